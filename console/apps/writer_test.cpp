#include "console/apps/writer.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <filesystem>

#include "console/apps/apps_test_support.h"
#include "console/stats/quit.h"
#include "netware/netware.h"
#include "tests/support/process.h"

namespace console::apps {

namespace {

using scratchnet::dosText;

// As the menu action saves and the shell then ends: a failed save ends the
// console.
int saveOrQuit(const MeteringSpec& spec) {
  std::string failure;
  if (writeMeteringSpec(spec, &failure) == 1) return 1;
  stats::endConsole(failure, "Press a key to quit Meridox...");
  stats::returnToStart();
  std::exit(1);
}

MeteringSpec wordProcessor() {
  MeteringSpec spec;
  spec.directory = "F:\\APPS\\WP\\";
  spec.fileName = "WP.EXE";
  spec.description = "Word processor";
  spec.version = "5.1";
  spec.osType = OsType::Dos;
  spec.logging = true;
  spec.startMessage = "Welcome";
  return spec;
}

class WriterTest : public AppsTest {
 protected:
  void SetUp() override {
    AppsTest::SetUp();
    WrappedBatchName.clear();
  }
};

struct SavedCase {
  const char* what;
  MeteringSpec spec;
  const char* batchName;
  const char* text;  // with '\n' for CR LF
};

TEST_F(WriterTest, SavesTheLinesInTheirOrderWithCrLf) {
  MeteringSpec off = wordProcessor();
  off.logging = false;
  off.version.clear();
  off.startMessage.clear();
  MeteringSpec batch = wordProcessor();
  batch.fileName = "SETUP.BAT";
  batch.osType = OsType::Windows;
  MeteringSpec windows = off;
  windows.osType = OsType::Windows;
  windows.description.clear();
  const SavedCase cases[] = {
      {"logging on", wordProcessor(), "",
       "[MESSAGES]\nSTART Welcome\n[GENERAL]\nOS DOS\nVERSION 5.1\nDESCRIPTION Word processor\n"
       "LOGFILE USAGE.LOG\nLOGPATH SERVER1\\SYS:LOGS\\\nNAME WP.EXE\n\n"},
      {"logging off", off, "",
       "[MESSAGES]\n[GENERAL]\nOS DOS\nDESCRIPTION Word processor\nNAME WP.EXE\n\n"},
      {"batch", batch, "SETUP1.BAT",
       "[MESSAGES]\nSTART Welcome\n[GENERAL]\nOS BAT\nVERSION 5.1\nDESCRIPTION Word processor\n"
       "LOGFILE USAGE.LOG\nLOGPATH SERVER1\\SYS:LOGS\\\nNAME SETUP1.BAT\n\n"},
      {"windows, empty description", windows, "SETUP1.BAT",
       "[MESSAGES]\n[GENERAL]\nOS WINDOWS\nDESCRIPTION \nNAME WP.EXE\n\n"},
  };
  for (const SavedCase& c : cases) {
    WrappedBatchName = c.batchName;
    EXPECT_EQ(saveOrQuit(c.spec), 1) << c.what;
    const std::string host = c.spec.fileName == "SETUP.BAT" ? "sys/APPS/WP/SETUP.GSS" : "sys/APPS/WP/WP.GSS";
    EXPECT_EQ(net.read(host), dosText(c.text)) << c.what;
  }
  EXPECT_FALSE(presenter.saw("Error trying to flag file."));
}

// The second save clears what the first set, replaces the file whole and
// flags it again; nothing else is left in the directory.
TEST_F(WriterTest, TwoSavesInARowReplaceTheFileAndKeepItsAttributes) {
  MeteringSpec spec = wordProcessor();
  ASSERT_EQ(saveOrQuit(spec), 1);
  EXPECT_EQ(attributes("F:\\APPS\\WP\\WP.GSS"), 0x83);
  spec.description = "Writer";
  spec.logging = false;
  ASSERT_EQ(saveOrQuit(spec), 1);
  EXPECT_EQ(net.read("sys/APPS/WP/WP.GSS"),
            dosText("[MESSAGES]\nSTART Welcome\n[GENERAL]\nOS DOS\nVERSION 5.1\n"
                    "DESCRIPTION Writer\nNAME WP.EXE\n\n"));
  EXPECT_EQ(attributes("F:\\APPS\\WP\\WP.GSS"), 0x83);
  EXPECT_EQ(net.list("sys/APPS/WP"), std::vector<std::string>{"WP.GSS"});
  EXPECT_FALSE(presenter.saw("Error trying to flag file."));
  // A file of another letter case on the host is the same file.
  std::filesystem::remove(net.path("sys/APPS/WP/WP.GSS"));
  net.file("sys/APPS/WP/wp.gss", "old");
  ASSERT_EQ(saveOrQuit(spec), 1);
  EXPECT_EQ(net.list("sys/APPS/WP"), std::vector<std::string>{"wp.gss"});
  EXPECT_EQ(attributes("F:\\APPS\\WP\\WP.GSS"), 0x83);
}

// A spec file that is a hard link to a file outside (say a backup's) is
// replaced by the new file; the file outside keeps its text, mode and
// attributes.
TEST_F(WriterTest, LinkedSpecFileIsReplacedAndTheFileOutsideKept) {
  const std::string outside = net.file("backup/WP.GSS", "old\r\n", 0444);
  ASSERT_EQ(::setxattr(outside.c_str(), "user.nw.attrib", "83", 2, 0), 0);
  std::filesystem::create_hard_link(outside, net.path("sys/APPS/WP/WP.GSS"));
  ASSERT_EQ(saveOrQuit(wordProcessor()), 1);
  EXPECT_TRUE(net.read("sys/APPS/WP/WP.GSS").starts_with("[MESSAGES]\r\nSTART Welcome\r\n"));
  EXPECT_EQ(attributes("F:\\APPS\\WP\\WP.GSS"), 0x83);
  EXPECT_FALSE(presenter.saw("Error trying to flag file."));
  EXPECT_EQ(scratchnet::readFile(outside), "old\r\n");
  struct stat st;
  ASSERT_EQ(::stat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(st.st_nlink, 1u);
  char attr[4] = {};
  EXPECT_EQ(::getxattr(outside.c_str(), "user.nw.attrib", attr, sizeof attr - 1), 2);
  EXPECT_STREQ(attr, "83");
}

// The log location follows CurrentVolumePath, the file the picked directory.
TEST_F(WriterTest, LogPathComesFromTheVolumeBeingWorkedOn) {
  CurrentVolumePath = "SERVER2\\APPS:";
  MeteringSpec spec = wordProcessor();
  spec.directory = "G:\\WP\\";
  ASSERT_EQ(saveOrQuit(spec), 1);
  EXPECT_NE(net.read("apps/WP/WP.GSS").find("LOGPATH SERVER2\\APPS:LOGS\\\r\n"), std::string::npos);
  EXPECT_EQ(attributes("G:\\WP\\WP.GSS"), 0x83);
}

// The path's own drive decides the server, volume and directory, whatever
// volume the console works on.
TEST_F(WriterTest, FlagFileGoesThroughThePathsOwnDrive) {
  net.file("sys/APPS/WP/WP.GSS", "sys");
  net.file("sys/WP/WP.GSS", "sys, not below APPS");
  net.file("apps/WP/WP.GSS", "apps");
  CurrentVolumePath = "SERVER2\\APPS:";
  EXPECT_EQ(flagFile("H:\\WP\\WP.GSS", 0x83), 1);  // H: is SYS:APPS
  EXPECT_EQ(attributes("F:\\APPS\\WP\\WP.GSS"), 0x83);
  EXPECT_EQ(attributes("F:\\WP\\WP.GSS"), 0);
  EXPECT_EQ(attributes("G:\\WP\\WP.GSS"), 0);
  CurrentVolumePath = "SERVER1\\SYS:";
  EXPECT_EQ(flagFile("G:\\WP\\WP.GSS", 0x81), 1);  // the second server
  EXPECT_EQ(attributes("G:\\WP\\WP.GSS"), 0x81);
  EXPECT_EQ(attributes("F:\\WP\\WP.GSS"), 0);
  // Hidden files are found; attributes 0 clear them.
  EXPECT_EQ(flagFile("F:\\APPS\\WP\\WP.GSS", kFlagNone), 1);
  EXPECT_EQ(attributes("H:\\WP\\WP.GSS"), 0);
  EXPECT_FALSE(presenter.saw("Error trying to flag file."));

  for (const char* bad : {"F:\\APPS\\WP\\NONE.GSS", "C:\\WP.GSS", "Q:\\WP.GSS"}) {
    presenter.forget();
    EXPECT_EQ(flagFile(bad, 0x83), 0) << bad;
    EXPECT_TRUE(presenter.saw("Error trying to flag file.")) << bad;
    EXPECT_TRUE(presenter.saw("Press a key to continue...")) << bad;
  }
}

struct FatalCase {
  const char* what;
  const char* cfg;  // nullptr: no MERIDOX.CFG
  const char* message;
};

// Each failed lookup ends the console with its message before any file is
// touched; so does a spec file that cannot be written.
TEST_F(WriterTest, FatalMessagesEndTheConsoleAndTouchNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  net.file("sys/APPS/WP/WP.GSS", "old");
  ASSERT_TRUE(dos::setAttributes("F:\\APPS\\WP\\WP.GSS", 0x83, nullptr));
  const FatalCase cases[] = {
      {"no file", nullptr, "Cannot find MERIDOX\\.CFG\\."},
      {"LOGFILE without a name", "SERVER1\\SYS:LOGS\\\nLOGFILE\n",
       "There is no log filename in MERIDOX\\.CFG\\."},
      {"no directory for the volume", "SERVER2\\APPS:LOGS\\\nLOGFILE USAGE.LOG\n",
       "There is no log path for this volume in MERIDOX\\.CFG\\."},
      {"neither", "SOMETHING ELSE\n", "Invalid MERIDOX\\.CFG\\.  See manual for help\\."},
      // A directory for the volume but no LOGFILE line at all.
      {"no LOGFILE line", "SERVER1\\SYS:LOGS\\\n", "There is no log filename in MERIDOX\\.CFG\\."},
  };
  presenter.dump = true;
  for (const FatalCase& c : cases) {
    std::filesystem::remove(net.path("sys/METER/MERIDOX.CFG"));
    if (c.cfg) cfg(c.cfg);
    MeteringSpec spec = wordProcessor();
    spec.logging = false;  // read all the same
    EXPECT_EXIT(saveOrQuit(spec), ::testing::ExitedWithCode(1),
                std::string(c.message) + ".*Press a key to quit Meridox\\.\\.\\.")
        << c.what;
    EXPECT_EQ(net.read("sys/APPS/WP/WP.GSS"), "old") << c.what;
    EXPECT_EQ(attributes("F:\\APPS\\WP\\WP.GSS"), 0x83) << c.what;
    EXPECT_EQ(net.list("sys/APPS/WP"), std::vector<std::string>{"WP.GSS"}) << c.what;
  }
  cfg("SERVER1\\SYS:LOGS\\\nLOGFILE USAGE.LOG\n");
  MeteringSpec spec = wordProcessor();
  spec.directory = "F:\\APPS\\NONE\\";
  EXPECT_EXIT(saveOrQuit(spec), ::testing::ExitedWithCode(1),
              "Cannot update GSS file\\..*Press a key to quit Meridox\\.\\.\\.");
}

// A station holding the old file open for longer than the writer waits
// keeps it read-only: the save says so and ends the console, and the old
// file stays whole with its attributes.
TEST_F(WriterTest, AFileThatStaysReadOnlyIsLeftAsItWas) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  net.file("sys/APPS/WP/WP.GSS", "old");
  ASSERT_TRUE(dos::setAttributes("F:\\APPS\\WP\\WP.GSS", 0x83, nullptr));
  presenter.dump = true;
  EXPECT_EXIT(
      {
        dos::File holder;
        holder.open("F:\\APPS\\WP\\WP.GSS", dos::OpenRead, nullptr);
        saveOrQuit(wordProcessor());
      },
      ::testing::ExitedWithCode(1),
      "Error trying to flag file\\..*Cannot update GSS file\\.");
  EXPECT_EQ(net.read("sys/APPS/WP/WP.GSS"), "old");
  EXPECT_EQ(attributes("F:\\APPS\\WP\\WP.GSS"), 0x83);
  EXPECT_EQ(net.list("sys/APPS/WP"), std::vector<std::string>{"WP.GSS"});
}

}  // namespace

namespace {

// Real wrappers start over and over while the console saves their spec file
// again and again: every start finds a whole spec file and records its run.
TEST_F(WriterTest, WrappersStartingDuringSavesRecordEveryRun) {
  constexpr int kRuns = 60;
  const std::string exe = net.path("sys/APPS/WP/WP.EXE");
  std::filesystem::copy_file(KAVO_BIN, exe);
  net.file("sys/APPS/WP/WP.@@@", "#!/bin/sh\nexit 0\n", 0755);
  MeteringSpec spec = wordProcessor();
  spec.startMessage.clear();  // no five-second message
  ASSERT_EQ(saveOrQuit(spec), 1);

  const std::string loop = "i=0; while [ $i -lt " + std::to_string(kRuns) +
                           " ]; do '" + exe + "' || echo failed $i; i=$((i+1)); done; echo > '" +
                           net.path("done") + "'";
  const pid_t pid = termtest::start({.argv = {"/bin/sh", "-c", loop},
                                     .env = {net.netCfgEnv(), "PATH=/usr/bin:/bin"},
                                     .cwd = net.root(),
                                     .withStderr = true},
                                    net.path("loop.out"));
  ASSERT_GT(pid, 0);
  int saves = 0;
  for (; saves < 20 || !net.exists("done"); ++saves) {
    spec.description = saves % 2 ? "Word processor" : "Writer";
    ASSERT_EQ(saveOrQuit(spec), 1);
  }
  EXPECT_EQ(termtest::wait(pid), 0);
  EXPECT_EQ(net.read("loop.out"), "");
  EXPECT_EQ(scratchnet::dosLines(net.read("sys/LOGS/USAGE.LOG")).size(), static_cast<size_t>(kRuns));
  EXPECT_FALSE(presenter.saw("Error trying to flag file."));
  EXPECT_EQ(attributes("F:\\APPS\\WP\\WP.GSS"), 0x83);
}

}  // namespace

}  // namespace console::apps
