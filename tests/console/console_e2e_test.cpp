// MERIDOX in a real terminal (tmux): a scratch network with a small known
// log, every report run, one saved and one printed and compared byte for
// byte, a histogram shown and saved, and EXIT back to the shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/stats/report.h"
#include "console/title.h"
#include "tests/support/scratch_network.h"
#include "tests/support/tmux_session.h"

using namespace usage;

namespace {

using termtest::textAt;

using scratchnet::joinDosLines;
using scratchnet::readFile;

// Seconds since 1970 of a UTC time. tm counts years from 1900 and months from 0, so 2025 and 1
// become 125 and 0. timegm ignores the TZ setting; utc(2025, 1, 10, 9, 0) gives 1736499600.
int64_t utc(int year, int month, int day, int hour, int minute) {
  tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return static_cast<int64_t>(timegm(&t));
}

// Tabs part the fields, and start and duration are in seconds. Two blanks follow the application
// path; the reports expected below match it to its application all the same.
std::string record(int64_t start, int duration, const std::string& user, const std::string& app) {
  return "C\t" + std::to_string(start) + "\t" + std::to_string(duration) + "\t" + user + "\t" + app + "  ";
}

const std::string kLog = "SERVER1\\SYS:LOGS\\USAGE.LOG";

// googletest builds a new fixture object for each test, so reports saved by one are not there for
// the next. The constructor writes the files; the terminal starts in SetUp because ASSERT and
// GTEST_SKIP return from a void function and cannot be used in a constructor. The helpers go on
// from the menu place where the previous one stopped, so their order matters.
class ConsoleInTerminal : public ::testing::Test {
 protected:
  // SERVER1\SYS: on F:, a local C:, LPT1 into a file; the console's directory
  // F:\METER with MERIDOX.CFG; two applications with spec files; the log.
  ConsoleInTerminal() {
    net.writeWorkstation("SERVER SERVER1 3.12 LOGIN ADMIN\n"
                         "VOLUME SERVER1\\SYS: $ROOT/server1/sys\n"
                         "MAP C: $ROOT/local\n"
                         "MAP F: SERVER1\\SYS:\n"
                         "PRINTER LPT1 $ROOT/LPT1.TXT\n",
                         "NET.CFG");
    net.dir("local");
    net.file("server1/sys/METER/MERIDOX.CFG", joinDosLines({"LOGFILE USAGE.LOG", "SERVER1\\SYS:LOGS\\"}));
    net.file("server1/sys/APPS/WP.GSS", joinDosLines({"[GENERAL]", "OS DOS", "VERSION 5.1", "DESCRIPTION Word Processor",
                                                  "NAME WP.EXE", ""}));
    net.file("server1/sys/APPS/CALC.GSS",
             joinDosLines({"[GENERAL]", "OS DOS", "DESCRIPTION Spreadsheet", "NAME CALC.EXE", ""}));
    // The runs include a second drive letter for WP, an application without a spec file, and
    // CAROL's run on the 12th, a day after the period the tests choose. ALICE's first run, 9:00 to
    // 9:10, overlaps BOB's, 9:05 to 9:25.
    net.file("server1/sys/LOGS/USAGE.LOG",
             joinDosLines({
                 record(utc(2025, 1, 10, 9, 0), 600, "ALICE", "F:\\APPS\\WP"),
                 record(utc(2025, 1, 10, 9, 5), 1200, "BOB", "F:\\APPS\\WP"),
                 record(utc(2025, 1, 10, 10, 30), 45, "ALICE", "F:\\APPS\\CALC"),
                 "a line that is no record",
                 record(utc(2025, 1, 10, 11, 0), 30, "BOB", "F:\\APPS\\NOSPEC"),
                 record(utc(2025, 1, 11, 14, 0), 3723, "ALICE", "G:\\APPS\\WP"),
                 record(utc(2025, 1, 12, 8, 0), 100, "CAROL", "F:\\APPS\\WP"),
             }));
  }

  void SetUp() override {
    if (!termtest::TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    std::string err;
    ASSERT_TRUE(term.start({.dir = net.root(), .shellTerm = "xterm-256color", .prompt = "$ "}, &err)) << err;
  }

  // Starts the console from the shell in its directory; the shell reports
  // the exit status and its working directory afterwards.
  void startConsole(const std::string& netCfg) {
    term.runLine("cd " + meter + " && echo BEFORE-CONSOLE");
    ASSERT_TRUE(term.waitAnywhere("BEFORE-CONSOLE")) << term.dump();
    // TZ=UTC makes the console's days and hours agree with utc(). The semicolon lets the status be
    // printed after a failed start too. No menu is awaited here, because the test without a
    // network does not get one.
    term.runLine("TZ=UTC NET_CFG=" + netCfg + " " + MERIDOX_PATH + "; echo \"STATUS=$? PWD=$(pwd)\"");
  }

  // One key, then wait until the screen shows what it leads to.
  void step(const std::string& key, int col, int row, const std::string& text) {
    // Columns and rows count from 0, so row 24 is the bottom line of the 80 x 25 screen. The text
    // must not stand there before the key, or the wait ends at once. A failed ASSERT leaves this
    // helper but not the calling test, so the first failure reported is the one to look at.
    term.sendKeys({key});
    ASSERT_TRUE(term.waitText(col, row, text)) << "after " << key << " expected \"" << text << "\" at " << col
                                               << "," << row << "\n" << term.dump();
  }
  void stepAnywhere(const std::string& key, const std::string& text) {
    term.sendKeys({key});
    ASSERT_TRUE(term.waitAnywhere(text)) << "after " << key << " expected \"" << text << "\"\n" << term.dump();
  }
  // Empties a date field and types the date.
  void typeDate(const std::string& date) {
    // Eight backspaces clear a date of the form MM/DD/YY. A field already holding 01/10/2025 would
    // keep its first two characters, so a four-digit year can be typed this way just once per
    // field.
    term.sendKeys(std::vector<std::string>(8, "BSpace"));
    term.typeText(date);
  }

  // From the main menu: STATISTICS, the first log, and the period typed
  // in full; the STATISTICS menu is left open.
  void chooseLogAndPeriod(const std::string& from, const std::string& to) {
    step("Down", 1, 24, "Software usage statistics.");
    step("Enter", 28, 11, "SELECT LOG FILE SERVER...");
    EXPECT_EQ(textAt(term.screen(), 26, 10, 1), "┌");
    stepAnywhere("Enter", kLog);
    term.sendKeys({"Enter"});
    ASSERT_TRUE(term.waitGone(kLog)) << term.dump();
    step("Down", 1, 24, "Select the desired time period");
    stepAnywhere("Enter", "START DATE");
    typeDate(from);
    term.sendKeys({"Tab"});
    typeDate(to);
    // The blank after the date shows where the field's text ends: 01/11/2025 cut to eight
    // characters would read "01/11/20 " and not match.
    ASSERT_TRUE(term.waitText(41, 11, to + " ")) << term.dump();
    term.sendKeys({"Enter"});
    ASSERT_TRUE(term.waitGone("START DATE")) << term.dump();
    ASSERT_FALSE(termtest::contains(term.screen(), "Invalid date input.")) << term.dump();
  }

  scratchnet::Network net{"meridox-e2e"};
  // sys and meter are built from net, and members are initialised in the order of declaration, so
  // net has to stay above them. Destruction runs the other way, with the terminal going before the
  // network.
  const std::string sys = net.path("server1/sys");
  const std::string meter = sys + "/METER";
  termtest::TmuxSession term;
};

const std::string kStatsDescription = "Select the server containing the desired log file.";

TEST_F(ConsoleInTerminal, ReportsSavedPrintedAndExitBackToTheShell) {
  startConsole(net.root() + "/NET.CFG");

  // Title screen and main menu where the console's layout puts them.
  ASSERT_TRUE(term.waitText(1, 24, "Manage application usage restrictions.")) << term.dump();
  auto s = term.screen();
  EXPECT_EQ(textAt(s, 0, 0, 2), "╔═");
  EXPECT_EQ(textAt(s, 79, 3, 1), "╝");
  EXPECT_EQ(textAt(s, 36, 1, 7), "Meridox");
  const std::string banner = console::kTitleBanner;
  EXPECT_EQ(textAt(s, 40 - static_cast<int>(banner.size()) / 2, 2, banner.size()), banner);
  EXPECT_EQ(textAt(s, 0, 12, 4), "▓▓░░");
  EXPECT_EQ(textAt(s, 76, 12, 4), "░░▓▓");
  EXPECT_EQ(textAt(s, 4, 7, 1), "┌");
  EXPECT_EQ(textAt(s, 30, 7, 1), "┐");
  EXPECT_EQ(textAt(s, 4, 12, 1), "└");
  EXPECT_EQ(textAt(s, 30, 12, 1), "┘");
  EXPECT_EQ(textAt(s, 6, 8, 18), "MANAGE APPLICATION");
  EXPECT_EQ(textAt(s, 29, 8, 1), "►");
  EXPECT_EQ(textAt(s, 6, 9, 10), "STATISTICS");
  EXPECT_EQ(textAt(s, 6, 10, 8), "ABOUT...");
  EXPECT_EQ(textAt(s, 6, 11, 4), "EXIT");

  // STATISTICS, the log, the period.
  chooseLogAndPeriod("01/10/25", "01/11/25");

  // Overall usage: on screen, then saved with F2.
  step("Down", 1, 24, "Overall usage of all applications");
  step("Enter", 3, 3, "Spreadsheet            0000:00:45 0000:00:45 1    1");
  s = term.screen();
  // WP ran three times in the period: 600 + 1200 + 3723 = 5523 seconds, shown as 1:32:03, and 5523
  // / 3 = 1841 seconds, shown as 0:30:41. The run from G: counts as the same application.
  EXPECT_EQ(textAt(s, 3, 4, 54), "Word Processor v5.1    0001:32:03 0000:30:41 3    3   ");
  EXPECT_EQ(textAt(s, 3, 2, 51), "DESCRIPTION            TUT(h:m:s) AUT(h:m:s) REQ  C");
  EXPECT_EQ(textAt(s, 2, 1, kLog.size() + 2), " " + kLog + " ");
  EXPECT_EQ(textAt(s, 1, 22, 18), " F2 Save  F3 Print");
  // A name that is a hard link to a spec file is a bad name: refused, and
  // the viewer stays.
  const std::string spec = readFile(sys + "/APPS/WP.GSS");
  // Both names lead to one file on disk, so a report written to LINKED.TXT would replace the
  // spec's text; the copy taken above is compared afterwards to show that it did not.
  std::filesystem::create_hard_link(sys + "/APPS/WP.GSS", meter + "/LINKED.TXT");
  stepAnywhere("F2", "ENTER FILENAME");
  term.typeText("linked.txt");
  stepAnywhere("Enter", "Invalid filename.");
  term.sendKeys({"Enter"});
  ASSERT_TRUE(term.waitGone("Invalid filename.")) << term.dump();
  EXPECT_EQ(readFile(sys + "/APPS/WP.GSS"), spec);
  stepAnywhere("F2", "ENTER FILENAME");
  term.typeText("overall.txt");
  term.sendKeys({"Enter"});
  ASSERT_TRUE(term.waitGone("F2 Save")) << term.dump();
  ASSERT_TRUE(term.waitText(1, 24, "Overall usage of all applications")) << term.dump();
  const std::string banner2 = kProductBanner;
  // The saved form has tabs between the fields where the screen has padded columns. NOSPEC, which
  // has no spec file, gets no row.
  EXPECT_EQ(readFile(meter + "/OVERALL.TXT"),
            joinDosLines({banner2, "", "LOG DATA FILE: " + kLog, "OVERALL APPLICATION USAGE FROM 01/10/25 TO 01/11/25.", "",
                     "DESCRIPTION\tTOTAL USAGE TIME(h:m:s)\tAVERAGE USAGE TIME(h:m:s)\tREQUESTS\tCOMPLETIONS",
                     "Spreadsheet\t0000:00:45\t0000:00:45\t1\t1", "Word Processor v5.1\t0001:32:03\t0000:30:41\t3\t3"}));

  // The daily histogram of WP on 1/10/25: two runs overlap from 9:05 to 9:10.
  step("Down", 1, 24, "Histogram of an application's usage");
  step("Enter", 31, 11, "DATE");
  typeDate("01/10/25");
  stepAnywhere("Enter", "Word Processor v5.1");
  term.sendKeys({"Down"});
  step("Enter", 2, 21, "A12 1  2  3  4  5  6  7  8  9  10 11 12 1  2  3  4  5  6  7  8  9  10 11 12P");
  s = term.screen();
  EXPECT_NE(textAt(s, 2, 1, 40).find("WORD PROCESSOR V5.1  DATE: 01/10/25"), std::string::npos) << term.dump();
  // Hour h has its bar at column 4 + 3 * h, so 9 o'clock stands at 4 + 27 = 31. Two runs at the
  // same time fill two rows, 20 and 19, with the number above them in row 18.
  EXPECT_EQ(textAt(s, 31, 20, 2), "▓▓");
  EXPECT_EQ(textAt(s, 31, 19, 2), "▓▓");
  EXPECT_EQ(textAt(s, 31, 18, 2), "2 ");
  // These 27 columns are the nine hours from midnight to 9 AM; the hours from 10 on are checked
  // through the saved file.
  EXPECT_EQ(textAt(s, 4, 20, 27), std::string(27, ' ')) << "no other hour has a bar";
  stepAnywhere("F2", "ENTER FILENAME");
  term.typeText("HIST.TXT");
  term.sendKeys({"Enter"});
  ASSERT_TRUE(term.waitGone("ENTER FILENAME")) << term.dump();
  ASSERT_TRUE(term.waitText(31, 18, "2")) << "the chart stays after saving\n" << term.dump();
  std::vector<std::string> hist = {banner2, "", "LOG DATA FILE: " + kLog, "USAGE HISTOGRAM OF: WORD PROCESSOR V5.1",
                                   "DATE: 01/10/25", ""};
  const char* slots[] = {"AM 12..1", "    1..2",  "    2..3",  "    3..4", "    4..5", "    5..6",
                         "    6..7", "    7..8",  "    8..9",  "    9..10", "   10..11", "   11..12",
                         "   12..1", "    1..2",  "    2..3",  "    3..4", "    4..5", "    5..6",
                         "    6..7", "    7..8",  "    8..9",  "    9..10", "   10..11", "PM 11..12"};
  // Slots are indexed by hour from 0, so index 9 is the morning's 9..10; the evening slot with the
  // same label is 21 and stays 0.
  for (int h = 0; h < 24; ++h) hist.push_back(std::string(slots[h]) + "\t" + (h == 9 ? "2" : "0"));
  EXPECT_EQ(readFile(meter + "/HIST.TXT"), joinDosLines(hist));
  term.sendKeys({"Escape"});
  ASSERT_TRUE(term.waitGone("A12 1  2")) << term.dump();

  // Applications used by ALICE, printed on LPT1.
  step("Down", 1, 24, "Overall application usage by a user.");
  // The list names CAROL although her one run lies outside the period. Enter then takes the first
  // name, ALICE.
  stepAnywhere("Enter", "CAROL");
  step("Enter", 3, 3, "Spreadsheet            0000:00:45 0000:00:45 1    1");
  // ALICE's two WP runs take 600 + 3723 = 4323 seconds, 1:12:03. Half of that is 2161.5, and the
  // expected 0:36:01 is 2161 seconds, so the fraction is dropped.
  EXPECT_EQ(textAt(term.screen(), 3, 4, 54), "Word Processor v5.1    0001:12:03 0000:36:01 2    2   ");
  EXPECT_EQ(textAt(term.screen(), 2, 1, 16), " USER: ALICE  SE");
  stepAnywhere("F3", "ENTER PRINTER PORT");
  term.typeText("lpt1");
  term.sendKeys({"Enter"});
  ASSERT_TRUE(term.waitGone("F2 Save")) << term.dump();
  // The printout starts with an empty line, keeps the padded columns of the screen, and ends in a
  // form feed, which ejects the page on a printer.
  std::string printed = joinDosLines({"", banner2, "", "LOG DATA FILE: " + kLog,
                                 "APPLICATION USAGE FROM 01/10/25 TO 01/11/25.", "USER: ALICE", "",
                                 "DESCRIPTION            TUT(h:m:s) AUT(h:m:s) REQ  C",
                                 "Spreadsheet            0000:00:45 0000:00:45 1    1   ",
                                 "Word Processor v5.1    0001:12:03 0000:36:01 2    2   "}) +
                        "\f";
  EXPECT_EQ(readFile(net.root() + "/LPT1.TXT"), printed);

  // The users of WP, whatever drive letter they ran it from.
  step("Down", 1, 24, "List of users that have used an application.");
  stepAnywhere("Enter", "Word Processor v5.1");
  term.sendKeys({"Down"});
  step("Enter", 3, 3, "ALICE                            0001:12:03 0000:36:01 2    2");
  s = term.screen();
  EXPECT_EQ(textAt(s, 3, 4, 64), "BOB                              0000:20:00 0000:20:00 1    1   ");
  EXPECT_EQ(textAt(s, 3, 5, 10), std::string(10, ' '));
  EXPECT_EQ(textAt(s, 2, 1, 22), " Word Processor v5.1  ");
  term.sendKeys({"Escape"});
  ASSERT_TRUE(term.waitGone("F2 Save")) << term.dump();

  // Back to the main menu and EXIT: the shell is back where it was.
  step("Left", 1, 24, "Software usage statistics.");
  term.sendKeys({"Down"});
  step("Down", 1, 24, "Exit Meridox.");
  stepAnywhere("Enter", "ARE YOU SURE?");
  term.sendKeys({"Enter"});
  ASSERT_TRUE(term.waitAnywhere("STATUS=0 PWD=" + meter)) << term.dump();
  EXPECT_TRUE(termtest::contains(term.screen(), "BEFORE-CONSOLE")) << "the shell's screen is back\n" << term.dump();
}

TEST_F(ConsoleInTerminal, FourDigitYearsAreTakenWhole) {
  startConsole(net.root() + "/NET.CFG");
  ASSERT_TRUE(term.waitText(1, 24, "Manage application usage restrictions.")) << term.dump();
  chooseLogAndPeriod("01/10/2025", "01/11/2025");
  // Cut to 01/10/20 the period would be in 2020, with nothing in the log.
  step("Down", 1, 24, "Overall usage of all applications");
  step("Enter", 3, 3, "Spreadsheet            0000:00:45 0000:00:45 1    1");
  term.sendKeys({"Escape"});
  ASSERT_TRUE(term.waitGone("F2 Save")) << term.dump();

  step("Down", 1, 24, "Histogram of an application's usage");
  step("Enter", 31, 11, "DATE");
  typeDate("01/10/2025");
  ASSERT_TRUE(term.waitText(38, 11, "01/10/2025 ")) << term.dump();
  stepAnywhere("Enter", "Word Processor v5.1");
  term.sendKeys({"Down"});
  step("Enter", 2, 21, "A12 1  2  3");
  EXPECT_NE(textAt(term.screen(), 2, 1, 40).find("DATE: 01/10/2025"), std::string::npos) << term.dump();
  EXPECT_EQ(textAt(term.screen(), 31, 18, 2), "2 ");
}

// Bytes waiting in a terminal's input queue, -1 when it cannot be asked.
int queuedInput(const std::string& tty) {
  // O_NOCTTY keeps the test from taking the pane's terminal as its own controlling terminal.
  // FIONREAD counts the waiting bytes without reading them, so the console still gets them.
  int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int n = -1;
  if (ioctl(fd, FIONREAD, &n) != 0) n = -1;
  ::close(fd);
  return n;
}

char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The line reads like "812 (meridox) T ...". The name in parentheses may itself hold blanks or a
  // ')', so the last one is sought, and the state letter is two characters further on. A process
  // that is gone leaves the text empty and gives '?'.
  size_t paren = all.rfind(')');
  return paren == std::string::npos || paren + 2 >= all.size() ? '?' : all[paren + 2];
}

TEST_F(ConsoleInTerminal, KeysTypedIntoATooSmallWindowAreDropped) {
  // Under sh without job control, so that stopping the console leaves the
  // shell alone; sh writes its pid and the console is its only child.
  const std::string shPid = net.path("sh.pid");
  term.runLine("cd " + meter + " && echo BEFORE-CONSOLE");
  ASSERT_TRUE(term.waitAnywhere("BEFORE-CONSOLE")) << term.dump();
  // Single quotes keep the outer shell from expanding $$ and $?, which would otherwise be its own
  // pid and an earlier status. The pid is written before the console starts, so it can be read
  // once the menu is up.
  term.runLine("sh -c 'echo $$ >" + shPid + "; TZ=UTC NET_CFG=" + net.root() + "/NET.CFG " + MERIDOX_PATH +
               "; echo STATUS=$?'");
  ASSERT_TRUE(term.waitText(1, 24, "Manage application usage restrictions.")) << term.dump();
  const std::string sh = readFile(shPid);
  const pid_t console = std::atoi(readFile("/proc/" + std::to_string(std::atoi(sh.c_str())) + "/task/" +
                                           std::to_string(std::atoi(sh.c_str())) + "/children")
                                      .c_str());
  // An empty list of children gives 0, and kill with pid 0 would signal the test's own process
  // group.
  ASSERT_GT(console, 0);
  const std::string tty = term.format("#{pane_tty}");
  ASSERT_GE(queuedInput(tty), 0) << tty;

  step("Down", 1, 24, "Software usage statistics.");
  step("Enter", 28, 11, "SELECT LOG FILE SERVER...");
  const auto before = term.screen();
  term.tmux({"resize-window", "-x", "70", "-y", "20"});
  ASSERT_TRUE(term.waitAnywhere("This window is 70 x 20")) << term.dump();
  EXPECT_TRUE(term.waitAnywhere("Keys are ignored")) << term.dump();

  // Enter reaches the console while the window is small: held until it is
  // seen waiting, then read.
  ASSERT_EQ(kill(console, SIGSTOP), 0);
  // kill may return before the process has stopped, so state T is awaited; otherwise the console
  // could take the Enter before it was seen in the queue.
  ASSERT_TRUE(term.waitFor([&] { return processState(console) == 'T'; }));
  term.sendKeys({"Enter"});
  ASSERT_TRUE(term.waitFor([&] { return queuedInput(tty) == 1; }));
  ASSERT_EQ(kill(console, SIGCONT), 0);
  // An empty queue shows that the Enter was read while the window was small. Enlarging the window
  // earlier could let the key act in the menu.
  ASSERT_TRUE(term.waitFor([&] { return queuedInput(tty) == 0; }));

  term.tmux({"resize-window", "-x", "80", "-y", "25"});
  // The redraw takes some time, so the comparison is repeated; a log list opened by the Enter
  // would keep it from matching.
  ASSERT_TRUE(term.waitFor([&] { return term.screen() == before; }))
      << "no log list was opened unseen\n" << term.dump();
  stepAnywhere("Enter", kLog);  // and keys act again
}

TEST_F(ConsoleInTerminal, WithoutANetworkTheConsoleSaysSoAndEnds) {
  startConsole(net.root() + "/NO-SUCH.CFG");
  ASSERT_TRUE(term.waitAnywhere("STATUS=1 PWD=" + meter)) << term.dump();
  auto s = term.screen();
  EXPECT_TRUE(termtest::contains(s, "NETWORK ERROR: Meridox cannot access a network.")) << term.dump();
  EXPECT_TRUE(termtest::contains(s, "BEFORE-CONSOLE")) << term.dump();
}

TEST_F(ConsoleInTerminal, ATerminalThatCannotPlaceTheCursorIsRefused) {
  // The assignment before the command holds for that command alone, so the pane keeps its own
  // terminal type and can show the message.
  term.runLine("TERM=dumb NET_CFG=" + net.root() + "/NET.CFG " + MERIDOX_PATH + "; echo \"STATUS=$?\"");
  ASSERT_TRUE(term.waitAnywhere("STATUS=1")) << term.dump();
  EXPECT_TRUE(termtest::contains(term.screen(), "meridox: the terminal type dumb is unknown or cannot place the"))
      << term.dump();
}

// There is no fixture here, so this runs without tmux as well; standard input from /dev/null is
// not a terminal.
TEST(ConsoleWithoutTerminal, RefusesToStart) {
  std::string out;
  int rc = termtest::runProgram({"sh", "-c", std::string(MERIDOX_PATH) + " </dev/null"}, &out, true);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(out.find("terminal"), std::string::npos) << out;
}

}  // namespace
