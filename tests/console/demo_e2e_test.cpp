// The full demo network as grow-demo.sh lays it out: the console offers the
// logs of both volumes and reports the history, a wrapped demo application
// runs and logs, and a second run of the script changes nothing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/scratch_network.h"
#include "tests/support/tmux_session.h"

namespace {

namespace fs = std::filesystem;

using scratchnet::readFile;

// An entry counts as a spill file when its name has no extension, so USAGE.LOG is left out. In a
// directory with USAGE.LOG and three spill files the result is 3.
int spillCount(const std::string& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += !e.path().has_extension();
  return n;
}

// The log and its spill files together.
std::string everyRecord(const std::string& dir) {
  // The files are joined in whatever order the directory gives them, with nothing put in between,
  // so the result suits a search for repeated lines but not a check of record order.
  std::string all;
  for (const auto& e : fs::directory_iterator(dir)) all += readFile(e.path().string());
  return all;
}

// Each repeat of a line adds one: a line found three times gives 2. Text after the last LF is not
// looked at.
int duplicateLines(const std::string& text) {
  std::set<std::string> seen;
  int dup = 0;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    dup += !seen.insert(text.substr(start, end - start)).second;
  return dup;
}

// MM/DD/YY of the local day daysAgo days before today.
std::string dateText(int daysAgo) {
  // The days are taken off as seconds before the conversion to local time, so month and year
  // borders need no care here.
  time_t t = time(nullptr) - static_cast<time_t>(daysAgo) * 86400;
  tm local{};
  localtime_r(&t, &local);
  char buf[40];
  // tm_mon counts from 0 and tm_year from 1900, hence the + 1 and the remainder: 126 is printed as
  // 26.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday, local.tm_year % 100);
  return buf;
}

class DemoNetwork : public ::testing::Test {
 protected:
  // The arguments are the same on each call, so a second call in one test is a rerun over the
  // directory the first one filled. Standard error is collected too, for the failure message.
  int grow(std::string* out) {
    return termtest::runProgram({"bash", GROW_DEMO, BUILD_DIR, demo, "7"}, out, true);
  }
  // This must stay declared before demo, which is initialised from net.path(); members are built
  // in order of declaration.
  scratchnet::Network net{"meridox-demo"};
  const std::string demo = net.path("demo");  // the script makes it
};

TEST_F(DemoNetwork, GrowsToTwoVolumesWithHistoryAndTheConsoleReportsIt) {
  std::string out;
  ASSERT_EQ(grow(&out), 0) << out;
  const std::string sys = demo + "/server1/sys", apps = demo + "/server2/apps";
  std::string netCfg = readFile(demo + "/NET.CFG");
  for (const char* line : {"SERVER SERVER2", "VOLUME SERVER2\\APPS:", "MAP G: SERVER2\\APPS:", "PRINTER LPT1"})
    EXPECT_NE(netCfg.find(line), std::string::npos) << line << "\n" << netCfg;
  // The whole file is compared, so the order of the two log directories counts as well as the CRLF
  // line ends.
  EXPECT_EQ(readFile(sys + "/METER/MERIDOX.CFG"), "LOGFILE USAGE.LOG\r\nSERVER1\\SYS:LOGS\\\r\nSERVER2\\APPS:LOGS\\\r\n");
  for (const char* f : {"/APPS/WP.EXE", "/APPS/WP.@@@", "/APPS/WP.GSS", "/APPS/REPORTS.BAT", "/APPS/REPORTS1.BAT",
                        "/METER/KAVO.EXE", "/LOGS/USAGE.LOG"})
    EXPECT_TRUE(fs::exists(sys + f)) << f;
  std::string sysLog = readFile(sys + "/LOGS/USAGE.LOG");
  EXPECT_GT(std::count(sysLog.begin(), sysLog.end(), '\n'), 1000);
  // rfind with position 0 can match at the very start alone, which makes it a prefix test: the
  // first record has to be of type C.
  EXPECT_EQ(sysLog.rfind("C\t", 0), 0u);
  EXPECT_NE(sysLog.find("  \r\n"), std::string::npos);

  // Again: nothing is added twice (a run that ended in between may join).
  ASSERT_EQ(grow(&out), 0) << out;
  EXPECT_EQ(readFile(demo + "/NET.CFG"), netCfg);
  for (const std::string& dir : {sys + "/LOGS", apps + "/LOGS"}) {
    // These are lower bounds, since a rerun may add a run that ended in the meantime: at least two
    // spill files on APPS and three on SYS.
    EXPECT_GE(spillCount(dir), dir == apps + "/LOGS" ? 2 : 3);
    // Log and spill files are searched as one text, so a record that was both merged and left in
    // its spill file would be found too.
    EXPECT_EQ(duplicateLines(everyRecord(dir)), 0) << dir;
  }
  // The rerun may have added to the log. The size of this fresh copy marks where the wrapped run's
  // record is looked for.
  sysLog = readFile(sys + "/LOGS/USAGE.LOG");

  // A wrapped application runs its real program and leaves its record.
  ASSERT_EQ(termtest::runProgram({"sh", "-c", "cd " + sys + "/APPS && NET_CFG=" + demo + "/NET.CFG ./WP.EXE letter.txt </dev/null"},
                            &out, true),
            0)
      << out;
  EXPECT_NE(out.find("Word Processor v5.1 (demo)"), std::string::npos) << out;
  // The search begins 200 bytes before the log's former end, so older runs of the same program
  // further up cannot satisfy it.
  EXPECT_NE(readFile(sys + "/LOGS/USAGE.LOG").find("\tF:\\APPS\\WP  \r\n", sysLog.size() - 200), std::string::npos);

  // The checks above need no terminal and have run by now; the rest drives the console through
  // tmux.
  if (!termtest::TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  termtest::TmuxSession term;
  std::string err;
  ASSERT_TRUE(term.start({.dir = net.root(), .shellTerm = "xterm-256color", .prompt = "$ "}, &err)) << err;
  // The exit status is echoed to the screen. The typed line itself reads STATUS=$?, so a later
  // wait for STATUS=0 cannot match it.
  term.runLine("cd " + sys + "/METER && NET_CFG=" + demo + "/NET.CFG " + MERIDOX_PATH + "; echo STATUS=$?");
  ASSERT_TRUE(term.waitText(1, 24, "Manage application usage restrictions.")) << term.dump();
  // The console draws in its own time in another process, so the keys of a step are sent after the
  // screen they act on has appeared.
  term.sendKeys({"Down", "Enter"});
  ASSERT_TRUE(term.waitText(28, 11, "SELECT LOG FILE SERVER...")) << term.dump();
  term.sendKeys({"Enter"});
  ASSERT_TRUE(term.waitAnywhere("SERVER2\\APPS:LOGS\\USAGE.LOG")) << term.dump();
  EXPECT_TRUE(termtest::contains(term.screen(), "SERVER1\\SYS:LOGS\\USAGE.LOG"));
  term.sendKeys({"Down", "Enter"});
  ASSERT_TRUE(term.waitGone("SERVER2\\APPS:LOGS\\USAGE.LOG")) << term.dump();
  term.sendKeys({"Down", "Enter"});
  ASSERT_TRUE(term.waitAnywhere("START DATE")) << term.dump();
  // Eight backspaces remove a date of the form MM/DD/YY, which has eight characters.
  term.sendKeys(std::vector<std::string>(8, "BSpace"));
  term.typeText(dateText(60));
  term.sendKeys({"Enter", "Enter"});
  ASSERT_TRUE(term.waitGone("START DATE")) << term.dump();
  term.sendKeys({"Down", "Enter"});
  ASSERT_TRUE(term.waitText(3, 3, "Accounting Ledger v2.0")) << term.dump();
  // One snapshot serves both checks below, so the two rows are compared in the same picture.
  auto s = term.screen();
  EXPECT_EQ(termtest::textAt(s, 3, 4, 18), "Floor Planner v4.0");
  EXPECT_EQ(termtest::textAt(s, 3, 5, 12), "Payroll v3.1");
  term.sendKeys({"Escape"});
  ASSERT_TRUE(term.waitGone("F2 Save")) << term.dump();
  term.sendKeys({"Left"});
  ASSERT_TRUE(term.waitText(1, 24, "Software usage statistics.")) << term.dump();
  term.sendKeys({"Down", "Down", "Enter"});
  ASSERT_TRUE(term.waitAnywhere("ARE YOU SURE?")) << term.dump();
  term.sendKeys({"Enter"});
  ASSERT_TRUE(term.waitAnywhere("STATUS=0")) << term.dump();
}

// The script that runs the wrapped demo application says what the run did:
// its own record, and the spill files it merged on the way.
TEST_F(DemoNetwork, RunWrappedSaysWhatTheRunAddedAndMerged) {
  const std::string scripts = fs::path(GROW_DEMO).parent_path().string();
  std::string out;
  ASSERT_EQ(termtest::runProgram({"bash", scripts + "/make-demo.sh", BUILD_DIR, demo}, &out, true), 0) << out;
  ASSERT_EQ(grow(&out), 0) << out;
  const std::string logs = demo + "/server1/sys/LOGS";
  // The count is taken before the run because merging empties the directory of spill files; the
  // script's message must name this number. With none waiting the test would show nothing about
  // merging.
  const int waiting = spillCount(logs);
  ASSERT_GE(waiting, 1);
  ASSERT_EQ(termtest::runProgram({"bash", scripts + "/run-wrapped.sh", demo}, &out, true), 0) << out;
  EXPECT_EQ(spillCount(logs), 0);
  EXPECT_NE(out.find("This run's record, added to F:\\LOGS\\USAGE.LOG (type, start, seconds, user, application):\n"
                     "  C  "),
            std::string::npos)
      << out;
  // The end of the record line and the heading after it are matched as one text, so nothing may
  // stand between them.
  EXPECT_NE(out.find("  ADMIN  F:\\APPS\\WP\nThis run also merged " + std::to_string(waiting) +
                     " waiting spill file(s) into the log, records of earlier runs:\n"),
            std::string::npos)
      << out;
  const size_t merged = out.find("records of earlier runs:\n");
  ASSERT_NE(merged, std::string::npos) << out;
  // The heading's own LF is counted, then one line for each merged spill file: 3 waiting files
  // give 4. Any further output would break the count.
  EXPECT_EQ(std::count(out.begin() + static_cast<long>(merged), out.end(), '\n'), waiting + 1) << out;

  // Again, with nothing waiting: the record alone.
  ASSERT_EQ(termtest::runProgram({"bash", scripts + "/run-wrapped.sh", demo}, &out, true), 0) << out;
  EXPECT_NE(out.find("This run's record"), std::string::npos) << out;
  EXPECT_EQ(out.find("merged"), std::string::npos) << out;
}

}  // namespace
