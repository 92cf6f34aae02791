// The demo's applications not wrapped yet: each runs as it is, and once its
// spec file is saved and it is wrapped as the console does it, it runs
// through its new name and leaves a usage record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/apps/wrap.h"
#include "console/apps/writer.h"
#include "console/state.h"
#include "console/ui/screen.h"
#include "netware/netware.h"
#include "platform/video/video.h"
#include "tests/support/process.h"
#include "tests/support/scratch_network.h"

namespace console::apps {

namespace {

using scratchnet::readFile;

class DemoApplications : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string out;
    ASSERT_EQ(termtest::runProgram({"bash", GROW_DEMO, BUILD_DIR, demo, "7"}, &out, true), 0) << out;
    net.writeWorkstation(readFile(demo + "/NET.CFG"));
    net.use();
    ASSERT_EQ(netware::netInit(), 0) << netware::initError();
    video::setPresenter(&presenter);
    ui::initScreen();
    StartDirectory = "F:\\METER";
    CurrentVolumePath = "SERVER1\\SYS:";
  }
  void TearDown() override {
    video::setPresenter(nullptr);
    ui::Screen.release();
  }

  // A user's run in F:\TOOLS: a program started by its file, a batch file
  // through the command interpreter.
  termtest::Result run(std::vector<std::string> words) {
    if (words[0].ends_with(".BAT"))
      words.insert(words.begin(), {COMMAND_BIN, "/C"});
    else
      words[0] = tools + "/" + words[0];
    return termtest::run({.argv = words,
                          .env = {net.netCfgEnv(), std::string("COMSPEC=") + COMMAND_BIN},
                          .cwd = tools,
                          .withStderr = true});
  }

  void saveSpec(const std::string& name, const std::string& description) {
    MeteringSpec spec;
    spec.directory = "F:\\TOOLS\\";
    spec.fileName = name;
    spec.description = description;
    spec.logging = true;
    std::string failure;
    ASSERT_EQ(writeMeteringSpec(spec, &failure), 1) << failure;
  }

  scratchnet::Network net{"demo-apps"};
  const std::string demo = net.path("demo");
  const std::string tools = demo + "/server1/sys/TOOLS";
  video::HeadlessPresenter presenter;
};

TEST_F(DemoApplications, RunAsTheyAreThenWrappedThroughTheirNewNames) {
  struct Case {
    const char* picked;
    std::vector<std::string> before;  // the user's command before the wrap
    std::vector<std::string> after;   // and after it
    const char* shows;
    const char* logged;  // the application in the usage record
  };
  const Case cases[] = {
      {"NOTES.EXE", {"NOTES.EXE", "memo"}, {"NOTES.EXE", "memo"}, "Notes Editor (demo)", "\tF:\\TOOLS\\NOTES  \r\n"},
      {"CLOCK.COM", {"CLOCK.COM"}, {"CLOCK.EXE"}, "Desk Clock (demo)", "\tF:\\TOOLS\\CLOCK  \r\n"},
      // DOS finds BACKUP.EXE before BACKUP.BAT: the wrapper gets the arguments.
      {"BACKUP.BAT", {"BACKUP.BAT", "LETTERS"}, {"BACKUP.EXE", "LETTERS"}, "Arguments: LETTERS",
       "\tF:\\TOOLS\\BACKUP  \r\n"},
  };
  for (const Case& c : cases) {
    termtest::Result before = run(c.before);
    EXPECT_EQ(before.exitCode, 0) << c.picked << "\n" << before.output;
    EXPECT_NE(before.output.find(c.shows), std::string::npos) << c.picked << "\n" << before.output;
  }

  WrappedBatchName = "BACKUP1.BAT";
  const std::string log = demo + "/server1/sys/LOGS/USAGE.LOG";
  for (const Case& c : cases) {
    saveSpec(c.picked, std::string("Demo ") + c.picked);
    ASSERT_EQ(wrapFile("F:\\TOOLS\\", c.picked), WrapOutcome::Wrapped) << c.picked;
    const size_t logged = readFile(log).size();
    termtest::Result after = run(c.after);
    EXPECT_EQ(after.exitCode, 0) << c.picked << "\n" << after.output;
    EXPECT_NE(after.output.find(c.shows), std::string::npos) << c.picked << "\n" << after.output;
    const std::string added = readFile(log).substr(logged);
    EXPECT_EQ(added.rfind("C\t", 0), 0u) << c.picked << ": " << added;
    EXPECT_NE(added.find(c.logged), std::string::npos) << c.picked << ": " << added;
  }
  EXPECT_EQ(presenter.presentCount(), 0) << "no message box: every file was flagged";
  // The batch application's own batch file runs the wrapper too, with the
  // user's arguments, as before the wrap.
  const termtest::Result batch = run({"BACKUP.BAT", "LETTERS", "BILLS"});
  EXPECT_NE(batch.output.find("File Archiver (demo)"), std::string::npos) << batch.output;
  EXPECT_NE(batch.output.find("Backing up LETTERS"), std::string::npos) << batch.output;
  EXPECT_NE(batch.output.find("Arguments: LETTERS\n"), std::string::npos) << batch.output;

  // A second run of the script leaves the wrapped applications alone.
  std::string out;
  const std::string wrapper = readFile(tools + "/CLOCK.EXE");
  ASSERT_EQ(termtest::runProgram({"bash", GROW_DEMO, BUILD_DIR, demo, "7"}, &out, true), 0) << out;
  EXPECT_FALSE(net.exists("demo/server1/sys/TOOLS/CLOCK.COM"));
  EXPECT_EQ(readFile(tools + "/CLOCK.EXE"), wrapper);
  EXPECT_EQ(readFile(tools + "/BACKUP.BAT"), "@BACKUP.EXE %1 %2 %3 %4 %5 %6 %7 %8 %9\r\n");
}

}  // namespace

}  // namespace console::apps
