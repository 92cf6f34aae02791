/*
 * Runs the two readers of MERIDOX.CFG against files written into a scratch network: each test
 * writes a text with cfg, then reads it back through path(). Listing the log sources and looking
 * up one volume follow different rules for the same lines, so each has its own tests. A lone
 * LOGFILE word, for one, is a directory to readLogSources and an error to findLogLocation.
 */
#include "usage/config.h"

#include <sys/stat.h>

#include <filesystem>

#include "usage/usage_test_support.h"

namespace usage {

namespace {

class ConfigTest : public UsageLogTest {
 protected:
  // The host directory sys/ADMIN and the DOS path F:\ADMIN have to name the same place, since cfg
  // writes by the first and the readers open by the second.
  void cfg(const std::string& text) { net.file("sys/ADMIN/MERIDOX.CFG", scratchnet::dosText(text)); }
  std::string path() const { return configFilePath("F:\\ADMIN"); }
};

TEST_F(ConfigTest, PathFollowsTheStartDirectory) {
  EXPECT_EQ(configFilePath("F:\\ADMIN"), "F:\\ADMIN\\MERIDOX.CFG");
  // A start directory that already ends in a separator, of either kind, gets no second one.
  EXPECT_EQ(configFilePath("F:\\"), "F:\\MERIDOX.CFG");
  EXPECT_EQ(configFilePath("F:/X/"), "F:/X/MERIDOX.CFG");
}

TEST_F(ConfigTest, LogSourcesJoinEveryDirectoryWithTheLastLogFile) {
  // The last LOGFILE line serves every directory, also those listed before it, so first.log leaves
  // no trace. The file name comes out in upper case while directories keep their letters. A line
  // of several words that does not begin with LOGFILE is skipped, and words after the file name
  // are ignored.
  cfg("LOGFILE first.log\n"
      "SERVER1\\SYS:LOGS\\\n"
      "SERVER2\\APPS:USAGE\n"
      "SERVER1\\SYS:LOGS\\\n"   // twice: offered once
      "SERVER1\\SYS:LOGS\n"     // the same log without the backslash: once too
      "server1\\sys:logs\\\n"   // other letter case: offered again
      "SERVER3\\VOL:X/\n"
      "some other line\n"
      "\n"
      "logfile usage.log extra\n");
  std::vector<std::string> paths;
  ASSERT_EQ(readLogSources(path(), &paths), LogSourcesResult::Ok);
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "SERVER1\\SYS:LOGS\\USAGE.LOG", "SERVER2\\APPS:USAGE\\USAGE.LOG",
                       "server1\\sys:logs\\USAGE.LOG", "SERVER3\\VOL:X/USAGE.LOG"}));
}

TEST_F(ConfigTest, ManyDirectoriesAreEachOfferedOnceInFileOrder) {
  // Odd directories are written with a final backslash, and every third one is repeated without
  // it; both spellings join to one path. At this size, comparing each path with all earlier ones
  // would take over a billion comparisons.
  std::string text = "LOGFILE USAGE.LOG\n";
  std::vector<std::string> expected;
  for (int i = 0; i < 50000; ++i) {
    std::string dir = "S";
    dir += std::to_string(i);
    dir += "\\VOL:LOGS";
    text += dir + (i % 2 ? "\\\n" : "\n");
    if (i % 3 == 0) text += dir + "\n";  // again, written the other way half the time
    expected.push_back(dir + "\\USAGE.LOG");
  }
  cfg(text);
  std::vector<std::string> paths;
  ASSERT_EQ(readLogSources(path(), &paths), LogSourcesResult::Ok);
  EXPECT_EQ(paths, expected);
}

TEST_F(ConfigTest, LogSourcesRefuseIncompleteFiles) {
  std::vector<std::string> paths;
  // Has to run before the first cfg call, while there is no file yet.
  EXPECT_EQ(readLogSources(path(), &paths), LogSourcesResult::CannotOpen);
  // First names without a directory, then a directory without a name: either half alone is
  // Invalid.
  cfg("LOGFILE USAGE.LOG\nLOGFILE OTHER.LOG\n");
  EXPECT_EQ(readLogSources(path(), &paths), LogSourcesResult::Invalid);
  cfg("SERVER1\\SYS:LOGS\\\n");
  EXPECT_EQ(readLogSources(path(), &paths), LogSourcesResult::Invalid);
  // A bare LOGFILE is a directory of that name here.
  cfg("LOGFILE\nLOGFILE USAGE.LOG\n");
  ASSERT_EQ(readLogSources(path(), &paths), LogSourcesResult::Ok);
  EXPECT_EQ(paths, std::vector<std::string>{"LOGFILE\\USAGE.LOG"});
}

TEST_F(ConfigTest, OverlongValuesAreLeftOut) {
  // The file name has 24 characters, over the limit of 19, so the line is ignored and no name is
  // left. The 400 X are one more than the 399 characters a line may have; read in pieces, their
  // tail would turn up as a directory.
  cfg("LOGFILE ABCDEFGHIJKLMNOPQRST.LOG\n" + std::string(400, 'X') + "\nSERVER1\\SYS:LOGS\n");
  std::vector<std::string> paths;
  EXPECT_EQ(readLogSources(path(), &paths), LogSourcesResult::Invalid);
  cfg("LOGFILE USAGE.LOG\n" + std::string(400, 'X') + "\nSERVER1\\SYS:LOGS\n");
  ASSERT_EQ(readLogSources(path(), &paths), LogSourcesResult::Ok);
  EXPECT_EQ(paths, std::vector<std::string>{"SERVER1\\SYS:LOGS\\USAGE.LOG"});
}

// One file text and the answer expected for one volume. The dir and file members are compared only
// when the result is Ok; the empty texts in other rows claim nothing, as a failed lookup may
// already have filled one of them.
struct LookupCase {
  const char* text;  // nullptr: no file
  const char* volume;
  LookupResult result;
  const char* dir;
  const char* file;
};

// A LOGFILE line without a name ends the lookup at once, so the B.LOG after it is not reached.
// Unlike the source list, the lookup returns the file name in its written letter case.
TEST_F(ConfigTest, LookupTable) {
  const LookupCase cases[] = {
      {"LOGFILE UsAge.Log\nSERVER1\\SYS:LOGS\\\nSERVER2\\APPS:USAGE\n", "SERVER2\\APPS:",
       LookupResult::Ok, "SERVER2\\APPS:USAGE", "UsAge.Log"},
      // The last matching line wins, further words and all; the last LOGFILE too.
      {"LOGFILE A.LOG\nSERVER2\\APPS:ONE\nSERVER2\\APPS:TWO more words\nLOGFILE B.LOG\n",
       "SERVER2\\APPS:", LookupResult::Ok, "SERVER2\\APPS:TWO", "B.LOG"},
      {nullptr, "SERVER2\\APPS:", LookupResult::CannotOpen, "", ""},
      {"SERVER2\\APPS:USAGE\nLOGFILE\nLOGFILE B.LOG\n", "SERVER2\\APPS:",
       LookupResult::NoLogFileName, "", ""},
      {"LOGFILE A.LOG\nSERVER1\\SYS:LOGS\n", "SERVER2\\APPS:", LookupResult::NoLogPath, "", ""},
      {"SERVER1\\SYS:LOGS\n", "SERVER2\\APPS:", LookupResult::Invalid, "", ""},
      // A directory but no LOGFILE line: the writer is not left without a name.
      {"SERVER2\\APPS:USAGE\n", "SERVER2\\APPS:", LookupResult::NoLogFileName, "", ""},
      // No volume (no NetWare drive) matches nothing.
      {"LOGFILE A.LOG\nSERVER2\\APPS:USAGE\n", "", LookupResult::NoLogPath, "", ""},
  };
  for (const LookupCase& c : cases) {
    // Clears the file of the row before, which the row without a text would otherwise find.
    // Removing a file that does not exist is no error here.
    std::filesystem::remove(net.path("sys/ADMIN/MERIDOX.CFG"));
    if (c.text) cfg(c.text);
    std::string dir, file;
    LookupResult r = findLogLocation(path(), c.volume, &dir, &file);
    EXPECT_EQ(r, c.result) << (c.text ? c.text : "(no file)");
    if (r == LookupResult::Ok) {
      EXPECT_EQ(dir, c.dir);
      EXPECT_EQ(file, c.file);
    }
  }
  EXPECT_STREQ(lookupMessage(LookupResult::CannotOpen), "Cannot find MERIDOX.CFG.");
  EXPECT_STREQ(lookupMessage(LookupResult::NoLogFileName), "There is no log filename in MERIDOX.CFG.");
  EXPECT_STREQ(lookupMessage(LookupResult::NoLogPath),
               "There is no log path for this volume in MERIDOX.CFG.");
  EXPECT_STREQ(lookupMessage(LookupResult::Invalid), "Invalid MERIDOX.CFG.  See manual for help.");
}

// A FIFO as MERIDOX.CFG is answered at once, as a file that cannot be opened.
TEST_F(ConfigTest, FifoIsRefusedAtOnce) {
  // Nothing writes to this FIFO, so an ordinary blocking open for reading would wait forever and
  // hang the test.
  ASSERT_EQ(::mkfifo(net.path("sys/ADMIN/MERIDOX.CFG").c_str(), 0666), 0);
  std::vector<std::string> paths;
  EXPECT_EQ(readLogSources(path(), &paths), LogSourcesResult::CannotOpen);
  std::string dir, file;
  EXPECT_EQ(findLogLocation(path(), "SERVER1\\SYS:", &dir, &file), LookupResult::CannotOpen);
}

}  // namespace

}  // namespace usage
