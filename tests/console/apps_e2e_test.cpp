// MANAGE APPLICATION in a real terminal (tmux): the spec editor on a new
// and on a saved application, its keys and the batch-name box; then the
// whole cycle: edit and save, wrap, run through the new name, find the run
// in the overall report.
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "tests/support/scratch_network.h"
#include "tests/support/tmux_session.h"

namespace {

using scratchnet::joinDosLines;
using scratchnet::readFile;
using termtest::textAt;

const std::string kProgram = "#!/bin/sh\necho \"WP ran with $*\"\n";

class AppsInTerminal : public ::testing::Test {
 protected:
  // SERVER1\SYS: on F: (current directory APPS), the console's directory
  // C:\METER with MERIDOX.CFG and the real wrapper; F:\APPS\WP.EXE not
  // wrapped yet.
  AppsInTerminal() {
    net.writeWorkstation("SERVER SERVER1 3.12 LOGIN ADMIN\n"
                         "VOLUME SERVER1\\SYS: $ROOT/server1/sys\n"
                         "MAP C: $ROOT/local\n"
                         "MAP F: SERVER1\\SYS:APPS\n",
                         "NET.CFG");
    net.file("local/METER/MERIDOX.CFG", joinDosLines({"LOGFILE USAGE.LOG", "SERVER1\\SYS:LOGS\\"}));
    net.file("local/METER/KAVO.EXE", readFile(KAVO_PATH), 0755);
    net.file("server1/sys/APPS/WP.EXE", kProgram, 0755);
    net.dir("server1/sys/LOGS");
  }

  void SetUp() override {
    if (!termtest::TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    std::string err;
    ASSERT_TRUE(term.start({.dir = net.root(), .shellTerm = "xterm-256color", .prompt = "$ "}, &err)) << err;
  }

  void startConsole(const std::string& dir) {
    term.runLine("cd " + dir + " && echo BEFORE-CONSOLE");
    ASSERT_TRUE(term.waitAnywhere("BEFORE-CONSOLE")) << term.dump();
    term.runLine("NET_CFG=" + net.netCfg() + " " + MERIDOX_PATH + "; echo \"STATUS=$?\"");
    ASSERT_TRUE(term.waitText(1, 24, "Manage application usage restrictions.")) << term.dump();
  }

  void step(const std::string& key, const std::string& text) {
    term.sendKeys({key});
    ASSERT_TRUE(term.waitAnywhere(text)) << "after " << key << " expected \"" << text << "\"\n" << term.dump();
  }
  void keys(const std::vector<std::string>& names) { term.sendKeys(names); }
  bool cursorAt(int col, int row) {
    const std::string want = std::to_string(col) + "," + std::to_string(row);
    return term.waitFor([&] { return term.format("#{cursor_x},#{cursor_y}") == want; });
  }
  void expectCursor(int col, int row, const std::string& why) {
    EXPECT_TRUE(cursorAt(col, row)) << why << ": cursor at " << term.format("#{cursor_x},#{cursor_y}") << "\n"
                                    << term.dump();
  }

  // From the main menu: MANAGE APPLICATION, then the item at index (0 EDIT
  // GSS FILE..., 1 WRAP APPLICATION...), and the picker's window.
  void openManageItem(int index) {
    step("Enter", "EDIT GSS FILE...");
    if (index == 1) step("Down", "Install the application metering wrapper.");
    step("Enter", "[DRIVES]");
  }
  // In a picker showing the path of `depth` components: the last one's files,
  // then the file named.
  void pickFile(int depth, const std::string& name) {
    keys(std::vector<std::string>(static_cast<size_t>(depth), "Down"));
    step("Right", name);
    term.typeText(name);
    term.sendKeys({"Enter"});
  }
  // The form of a picked file is up when its title stands on the top border.
  void waitForm(const std::string& name) {
    const int col = 40 - static_cast<int>(name.size()) / 2;
    ASSERT_TRUE(term.waitText(col, 1, " " + name + " ")) << term.dump();
    ASSERT_TRUE(term.waitText(11, 3, "DESCRIPTION")) << term.dump();
  }
  // The Manage submenu back, the form gone.
  void waitFormGone() {
    ASSERT_TRUE(term.waitGone("DESCRIPTION")) << term.dump();
    ASSERT_TRUE(term.waitText(28, 10, "EDIT GSS FILE...")) << term.dump();
  }
  void exitConsole() {
    step("Left", "Manage application usage restrictions.");
    keys({"Up"});
    step("Enter", "ARE YOU SURE?");
    keys({"Enter"});
    ASSERT_TRUE(term.waitAnywhere("STATUS=0")) << term.dump();
  }

  scratchnet::Network net{"meridox-apps"};
  const std::string apps = net.path("server1/sys/APPS");
  termtest::TmuxSession term;
};

TEST_F(AppsInTerminal, EditorSavesANewApplicationAndShowsItAgain) {
  startConsole(net.path("local/METER"));
  openManageItem(0);
  pickFile(2, "WP.EXE");  // below [DRIVES]: F:\ and APPS\ (the last)
  waitForm("WP.EXE");
  auto s = term.screen();
  EXPECT_EQ(textAt(s, 25, 3, 44), std::string(44, ' '));
  EXPECT_EQ(textAt(s, 24, 5, 24), "[■] DOS  [ ] WINDOWS 3.X");
  EXPECT_EQ(textAt(s, 24, 11, 15), "[ ] ON  [■] OFF");
  EXPECT_EQ(textAt(s, 7, 23, 10), " F:\\APPS\\ ");

  // Five Enters reach the question; YES saves.
  for (int i = 0; i < 4; ++i) keys({"Enter"});
  expectCursor(25, 20, "START MESSAGE after four Enters");
  step("Enter", "SAVE IT? ");
  keys({"Enter"});
  waitFormGone();
  EXPECT_EQ(readFile(apps + "/WP.GSS"), joinDosLines({"[MESSAGES]", "[GENERAL]", "OS DOS", "DESCRIPTION ", "NAME WP.EXE", ""}));

  // Again: typed values, LOGGING ON, saved, and shown as typed next time.
  keys({"Enter"});
  ASSERT_TRUE(term.waitAnywhere("[DRIVES]")) << term.dump();
  pickFile(2, "WP.EXE");
  waitForm("WP.EXE");
  term.typeText("Word processor");
  keys({"Tab"});
  term.typeText("5.1x");
  keys({"Tab", "Tab", "Right", "Tab"});
  term.typeText("Hello");
  step("Enter", "SAVE IT? ");
  keys({"Enter"});
  waitFormGone();
  EXPECT_EQ(readFile(apps + "/WP.GSS"),
            joinDosLines({"[MESSAGES]", "START Hello", "[GENERAL]", "OS DOS", "VERSION 5.1x", "DESCRIPTION Word processor",
                          "LOGFILE USAGE.LOG", "LOGPATH SERVER1\\SYS:LOGS\\", "NAME WP.EXE", ""}));

  keys({"Enter"});
  ASSERT_TRUE(term.waitAnywhere("[DRIVES]")) << term.dump();
  pickFile(2, "WP.EXE");
  waitForm("WP.EXE");
  s = term.screen();
  EXPECT_EQ(textAt(s, 25, 3, 15), "Word processor ");
  EXPECT_EQ(textAt(s, 25, 4, 4), "5.1X") << "the editor reads the version in capitals";
  EXPECT_EQ(textAt(s, 24, 11, 15), "[■] ON  [ ] OFF");
  EXPECT_EQ(textAt(s, 25, 20, 6), "Hello ");
  keys({"Escape"});
  waitFormGone();
  exitConsole();
}

TEST_F(AppsInTerminal, EditorKeysAndLeavingWithoutSaving) {
  startConsole(net.path("local/METER"));
  openManageItem(0);
  keys({"Escape"});
  ASSERT_TRUE(term.waitGone("[DRIVES]")) << term.dump();
  const auto before = term.screen();

  keys({"Enter"});
  ASSERT_TRUE(term.waitAnywhere("[DRIVES]")) << term.dump();
  pickFile(2, "WP.EXE");
  waitForm("WP.EXE");
  expectCursor(25, 3, "DESCRIPTION first");
  keys({"BTab"});
  expectCursor(25, 20, "Shift+Tab on DESCRIPTION: START MESSAGE");
  keys({"Tab"});
  expectCursor(25, 3, "Tab on START MESSAGE: DESCRIPTION");
  keys({"Tab", "Tab"});
  expectCursor(25, 5, "OS TYPE");
  keys({"Up", "Down"});
  expectCursor(25, 5, "arrows stay on OS TYPE");
  keys({"Right"});
  expectCursor(34, 5, "the mark moves to WINDOWS 3.X");
  term.typeText("x");
  keys({"Escape"});
  waitFormGone();
  EXPECT_EQ(term.screen(), before) << "Esc: the screen as it was\n" << term.dump();
  EXPECT_FALSE(net.exists("server1/sys/APPS/WP.GSS"));

  // NO to the question.
  keys({"Enter"});
  ASSERT_TRUE(term.waitAnywhere("[DRIVES]")) << term.dump();
  pickFile(2, "WP.EXE");
  waitForm("WP.EXE");
  term.typeText("Not saved");
  keys({"BTab"});
  step("Enter", "SAVE IT? ");
  keys({"Right", "Enter"});
  waitFormGone();
  EXPECT_EQ(term.screen(), before) << "NO: the screen as it was\n" << term.dump();
  EXPECT_FALSE(net.exists("server1/sys/APPS/WP.GSS"));
  exitConsole();
}

TEST_F(AppsInTerminal, TheBatchNameBoxOfANewBatchApplication) {
  net.file("server1/sys/APPS/SETUP.BAT", "@echo set up\r\n");
  startConsole(net.path("local/METER"));
  struct Case {
    std::string typed;
    bool invalid;
  };
  const Case cases[] = {{"SET.1", true}, {"S T", true}, {"", true}};
  openManageItem(0);
  for (const Case& c : cases) {
    pickFile(2, "SETUP.BAT");
    ASSERT_TRUE(term.waitAnywhere("WRAPPED BATCH NAME")) << term.dump();
    if (!c.typed.empty()) term.typeText(c.typed);
    step("Enter", "Invalid BAT name.");
    keys({"Enter"});
    ASSERT_TRUE(term.waitGone("Invalid BAT name.")) << term.dump();
    ASSERT_TRUE(term.waitText(28, 10, "EDIT GSS FILE...")) << term.dump();
    EXPECT_FALSE(termtest::contains(term.screen(), "WRAPPED BATCH NAME")) << "no form: " << c.typed;
    keys({"Enter"});
    ASSERT_TRUE(term.waitAnywhere("[DRIVES]")) << term.dump();
  }
  // A ninth character is not taken; the name is saved as NAME.
  pickFile(2, "SETUP.BAT");
  ASSERT_TRUE(term.waitAnywhere("WRAPPED BATCH NAME")) << term.dump();
  term.typeText("setup123Z");
  ASSERT_TRUE(term.waitText(45, 10, "setup123")) << term.dump();
  expectCursor(53, 10, "no room for a ninth character");
  keys({"Enter"});
  waitForm("SETUP.BAT");
  for (int i = 0; i < 5; ++i) keys({"Enter"});
  ASSERT_TRUE(term.waitAnywhere("SAVE IT? ")) << term.dump();
  keys({"Enter"});
  waitFormGone();
  EXPECT_EQ(readFile(apps + "/SETUP.GSS"),
            joinDosLines({"[MESSAGES]", "[GENERAL]", "OS BAT", "DESCRIPTION ", "NAME SETUP123.BAT", ""}));
  exitConsole();
}

// MM/DD/YY of today.
std::string today() {
  time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday, local.tm_year % 100);
  return buf;
}

TEST_F(AppsInTerminal, EditWrapRunAndReport) {
  // The console in F:\METER as on the demo network; the picker walks from
  // there to F:\APPS.
  net.file("server1/sys/METER/MERIDOX.CFG", joinDosLines({"LOGFILE USAGE.LOG", "SERVER1\\SYS:LOGS\\"}));
  net.file("server1/sys/METER/KAVO.EXE", readFile(KAVO_PATH), 0755);
  startConsole(net.path("server1/sys/METER"));
  openManageItem(0);
  // [DRIVES], F:\, METER\: up to F:\, Enter shows its subdirectories.
  keys({"Down"});
  step("Enter", "APPS\\");
  keys({"Down"});
  step("Enter", "APPS\\");
  ASSERT_TRUE(term.waitGone("METER\\")) << term.dump();
  step("Right", "WP.EXE");
  keys({"Enter"});
  waitForm("WP.EXE");
  term.typeText("Word processor");
  keys({"Tab", "Tab", "Tab", "Left", "Tab"});
  step("Enter", "SAVE IT? ");
  keys({"Enter"});
  waitFormGone();

  // WRAP APPLICATION...: the picker opens where the last one was left.
  keys({"Down"});
  ASSERT_TRUE(term.waitText(1, 24, "Install the application metering wrapper.")) << term.dump();
  step("Enter", "[DRIVES]");
  pickFile(2, "WP.EXE");
  ASSERT_TRUE(term.waitGone("[DRIVES]")) << term.dump();
  ASSERT_TRUE(term.waitText(28, 11, "WRAP APPLICATION...")) << term.dump();
  EXPECT_EQ(readFile(apps + "/WP.@@@"), kProgram);
  EXPECT_EQ(readFile(apps + "/WP.EXE"), readFile(KAVO_PATH));
  EXPECT_FALSE(net.exists("server1/sys/APPS/KAVO.EXE"));
  exitConsole();

  // The user runs WP under its own name: the wrapper runs the real program.
  term.runLine("NET_CFG=" + net.netCfg() + " " + apps + "/WP.EXE LETTER; echo \"WP-STATUS=$?\"");
  ASSERT_TRUE(term.waitAnywhere("WP-STATUS=0")) << term.dump();
  EXPECT_TRUE(termtest::contains(term.screen(), "WP ran with LETTER")) << term.dump();
  ASSERT_TRUE(net.exists("server1/sys/LOGS/USAGE.LOG"));

  // The run in the overall report.
  startConsole(net.path("server1/sys/METER"));
  step("Down", "Software usage statistics.");
  step("Enter", "SELECT LOG FILE SERVER...");
  step("Enter", "SERVER1\\SYS:LOGS\\USAGE.LOG");
  keys({"Enter"});
  ASSERT_TRUE(term.waitGone("SERVER1\\SYS:LOGS\\USAGE.LOG")) << term.dump();
  keys({"Down"});
  step("Enter", "START DATE");
  keys({"Tab", "Enter"});
  ASSERT_TRUE(term.waitGone("START DATE")) << term.dump();
  ASSERT_FALSE(termtest::contains(term.screen(), "Invalid date input.")) << term.dump();
  keys({"Down"});
  ASSERT_TRUE(term.waitText(1, 24, "Overall usage of all applications")) << term.dump();
  keys({"Enter"});
  ASSERT_TRUE(term.waitText(3, 3, "Word processor")) << today() << "\n" << term.dump();
  EXPECT_EQ(textAt(term.screen(), 48, 3, 6), "1    1") << term.dump();
  keys({"Escape"});
  ASSERT_TRUE(term.waitGone("F2 Save")) << term.dump();
  keys({"Left"});
  ASSERT_TRUE(term.waitText(1, 24, "Software usage statistics.")) << term.dump();
  keys({"Down"});
  step("Down", "Exit Meridox.");
  step("Enter", "ARE YOU SURE?");
  keys({"Enter"});
  ASSERT_TRUE(term.waitAnywhere("STATUS=0")) << term.dump();
}

}  // namespace
