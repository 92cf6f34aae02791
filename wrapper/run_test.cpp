/*
 * Checks the helpers behind a run: message column, extension swap, batch arguments and program
 * lookup, the last needing a host with sh in /bin or /usr/bin.
 */
#include "wrapper/run.h"

#include <gtest/gtest.h>

#include "wrapper/progpath.h"

namespace {

TEST(WrapperRun, StartMessageColumn) {
  EXPECT_EQ(kavo::centredColumn(0), 40);
  EXPECT_EQ(kavo::centredColumn(5), 38);
  EXPECT_EQ(kavo::centredColumn(79), 1);
  // 40 - 80/2 is 0, which is no valid column, so showCentred skips the cursor move.
  EXPECT_LT(kavo::centredColumn(80), 1);
}

TEST(WrapperRun, PathsAndBatchArguments) {
  EXPECT_EQ(kavo::replaceExtension("F:\\APPS\\WP.EXE", "gss"), "F:\\APPS\\WP.gss");
  EXPECT_EQ(kavo::replaceExtension("F:\\APPS\\WP.EXE", "@@@"), "F:\\APPS\\WP.@@@");
  std::vector<std::string> argv{"/x/SETUP.EXE"};
  for (int i = 1; i <= 12; ++i) argv.push_back(std::string("a").append(std::to_string(i)));
  const auto args = kavo::batchArguments(argv, "F:\\APPS\\SETUP1.BAT");
  // Four fixed arguments plus the first nine of the twelve given; a10 to a12 are dropped.
  ASSERT_EQ(args.size(), 13u);
  EXPECT_EQ(args[0], "/x/SETUP.EXE");
  EXPECT_EQ(args[1], "/e:1024");
  EXPECT_EQ(args[2], "/c");
  EXPECT_EQ(args[3], "F:\\APPS\\SETUP1.BAT");
  EXPECT_EQ(args[12], "a9");
}

TEST(WrapperRun, ProgramHostPath) {
  std::string path;
  // The slash bypasses PATH, so this holds whether or not the file exists.
  EXPECT_TRUE(kavo::programHostPath("./bin/../WP.EXE", "", "/srv/f/apps", &path));
  EXPECT_EQ(path, "/srv/f/apps/WP.EXE");
  EXPECT_TRUE(kavo::programHostPath("sh", "/nonexistent:/bin:/usr/bin", "/", &path));
  EXPECT_TRUE(path == "/bin/sh" || path == "/usr/bin/sh") << path;
  EXPECT_FALSE(kavo::programHostPath("no-such-program-here", "/bin", "/", &path));
}

}  // namespace
