// MERIDOX report as scripts run it: a real process on a scratch network of
// two servers, its rows held against the files the console saves for the
// same log, period and choice; the peak of concurrent use over small logs;
// and every refusal with its message and exit status.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/cli/output.h"
#include "usage/dates.h"
#include "console/stats/histogram.h"
#include "console/stats/report.h"
#include "console/stats/stats_test_support.h"
#include "console/ui/keys.h"
#include "tests/report/report_text.h"
#include "tests/support/process.h"
#include "tests/support/tmux_session.h"

using namespace usage;

namespace console::stats {

namespace {

using reporttest::lines;
using scratchnet::dosLines;

// One run of the command: its exit status and its two output streams held apart, because the tests
// check rows on standard output and messages on standard error separately.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Fixture for tests that start the real MERIDOX program. The scratch network comes from StatsTest;
// report() and reportOn() run the command on it and rec() writes log records timed from one fixed
// day.
class ReportCommand : public StatsTest {
 protected:
  // The base class is set up first, since everything after it builds on the scratch network and
  // replaces its drive map.
  void SetUp() override {
    StatsTest::SetUp();
    // A second server: SERVER2's volume APPS on H:.
    net.dir("apps/LOGS");
    // F: and G: are both mapped to SERVER1\SYS:, so F:\APPS\WP and G:\APPS\WP must count as one
    // application, while H: leads to another server. Several tests rest on this.
    net.configure("SERVER SERVER1 3.12 LOGIN ADMIN\n"
                  "SERVER SERVER2 3.12 LOGIN ADMIN\n"
                  "VOLUME SERVER1\\SYS: $ROOT/sys\n"
                  "VOLUME SERVER2\\APPS: $ROOT/apps\n"
                  "MAP F: SERVER1\\SYS:\n"
                  "MAP G: SERVER1\\SYS:\n"
                  "MAP H: SERVER2\\APPS:\n"
                  "PRINTER LPT1 $ROOT/lpt1.prn\n",
                  "NET.CFG");
    // The same directory that report() starts the command in by default (sys/ADMIN below the
    // scratch root), so the console functions called in this process and the separate command
    // begin from one place.
    StartDirectory = "F:\\ADMIN";
    // The version becomes part of the description in the reports, as "Word processor v5.1". The
    // drawing program's description has a comma and quotes on purpose, for the CSV tests. No spec
    // file is written for names such as NOSPEC or GONE, which tests use for runs that are left
    // out.
    writeSpec("sys/APPS/WP.GSS", "Word processor", "5.1");
    writeSpec("sys/APPS/CALC.GSS", "Spreadsheet");
    writeSpec("sys/APPS/DRAW.GSS", "Draw, \"Pro\"");
    // Second 0 for the offsets given to rec(): the start of 3/10/26. An offset of 9 * 3600 is nine
    // in the morning and 86400 the start of 3/11/26.
    day = parseDate("3/10/26");
  }

  // The command in F:\ADMIN (or another directory below the scratch root);
  // its standard error kept apart.
  Outcome report(const std::vector<std::string>& args, const std::string& cwd = "sys/ADMIN") {
    const std::string errFile = net.path("stderr.txt");
    termtest::Command c;
    // The shell only sends standard error to a file. MERIDOX_PATH arrives as $0 and "report" with
    // the arguments as $@, so arguments holding spaces or backslashes pass through unchanged. With
    // exec the program takes the shell's place, and the exit status is its own. The file's name
    // travels in the environment and so needs no quoting inside the script.
    c.argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$ERR_FILE\"", MERIDOX_PATH, "report"};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    c.env = {net.netCfgEnv(), "ERR_FILE=" + errFile};
    c.cwd = net.path(cwd);
    termtest::Result r = termtest::run(c);
    // The error file is read after the run has ended; each run's redirection empties it first, so
    // messages of an earlier run cannot show up here.
    return {r.exitCode, r.output, scratchnet::readFile(errFile)};
  }
  // Puts --log after the caller's arguments, so the report kind stays in first place. A test with
  // several logs, or with none, calls report() itself.
  Outcome reportOn(const std::string& log, std::vector<std::string> args) {
    args.insert(args.end(), {"--log", log});
    return report(args);
  }

  // The offset is the run's start in seconds from the start of 3/10/26, and the duration is in
  // seconds as well. A negative offset gives a run that began before that day, which the peak test
  // uses.
  std::string rec(int64_t offset, int64_t duration, const std::string& user,
                  const std::string& app = "F:\\APPS\\WP") const {
    return record(day + offset, duration, user, app);
  }

  int64_t day = 0;
};

// The saved file's lines from its title line on, without their CR.
std::vector<std::string> savedRows(const std::string& saved, const std::string& firstTitle) {
  // The saved file opens with heading lines that the command's tsv form lacks, so the rows are
  // taken from the column titles on. The tab after the first title keeps a heading that merely
  // begins with the same word from matching.
  std::vector<std::string> all = dosLines(saved);
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].rfind(firstTitle + "\t", 0) == 0) return std::vector<std::string>(all.begin() + i, all.end());
  }
  // No title line gives an empty list, which fails the comparison with the command's output rather
  // than passing unnoticed, as that output has at least its titles.
  return {};
}

// Holds the command against the console itself: key presses are queued, a console report function
// uses them and saves a file, and the command's rows must equal that file's. The log mixes upper
// and lower case names, two drives for one program, a line that is no record, an application
// without a spec file and a run after the period.
TEST_F(ReportCommand, RowsEqualTheConsolesSavedReports) {
  const std::string log =
      rec(0, 10, "ANN") + rec(60, 20, "bob", "G:\\apps\\wp") + rec(120, 31, "ANN") +
      rec(3600, 3723, "BOB", "F:\\APPS\\CALC") + "not a record\r\n" +
      rec(4000, 45, "CY", "F:\\APPS\\DRAW") + rec(4100, 5, "ANN", "F:\\APPS\\NOSPEC") +
      rec(86400 + 50, 600, "CY", "F:\\APPS\\WP") + rec(86400 + 100, 60, "ANN", "F:\\APPS\\WP") +
      rec(3 * 86400, 99, "DEE", "F:\\APPS\\CALC");  // after the period
  net.file(kLogHost, log);
  Stats.logSource = kLog;
  // The second number is the start of the last day, 3/11/26, not its end; the runs of that day at
  // 86400 + 50 and 86400 + 100 belong to the period.
  Stats.logPeriod = {day, day + 86400, "3/10/26", "3/11/26"};
  Stats.histogramDay.dayText = "3/10/26";
  const std::vector<std::string> period = {"--from", "3/10/26", "--to", "3/11/26"};

  // The console saves each report: overall, ANN's applications, WP's users
  // (the third description), and WP's histogram of 3/10/26.
  keys({key::kF2});
  keys(typed("F:\\OVERALL.TXT"));
  keys({key::kEnter});
  reportOverallUsage();
  keys({'A', key::kEnter, key::kF2});
  keys(typed("F:\\ANN.TXT"));
  keys({key::kEnter});
  reportAppsOfUser();
  // Two steps down reach the third description, the word processor, because the list is sorted:
  // Draw, Spreadsheet, Word processor. Another spec file with runs in the period could shift this
  // choice.
  keys({key::kDown, key::kDown, key::kEnter, key::kF2});
  keys(typed("F:\\USERS.TXT"));
  keys({key::kEnter});
  reportUsersOfApp();
  keys({key::kCtrlLeft});
  keys(typed("3/10/26"));
  keys({key::kEnter, key::kDown, key::kDown, key::kEnter, key::kF2});
  keys(typed("F:\\HIST.TXT"));
  keys({key::kEnter, key::kEsc});
  reportDailyUsage();
  // Settled before any comparison, since key presses that went astray would leave wrong or missing
  // files to compare with.
  ASSERT_FALSE(presenter.exhausted());

  std::vector<std::string> args = period;
  // The kind goes in front of the date options; reportOn() adds the log behind them.
  args.insert(args.begin(), "overall");
  Outcome overall = reportOn(kLog, args);
  EXPECT_EQ(overall.status, 0) << overall.err;
  EXPECT_EQ(lines(overall.out), savedRows(net.read("sys/OVERALL.TXT"), "DESCRIPTION"));
  // Both notes go to standard error, so the rows stay clean for a script. The skipped line is the
  // one reading "not a record", and the run left out is ANN's of NOSPEC. DEE's run after the
  // period is not mentioned.
  EXPECT_EQ(overall.err, std::string("meridox: ") + kLog + ": 1 line skipped: not usage records\n" +
                            "meridox: 1 run of 1 application left out: no spec file at the application's place "
                            "(--all takes them, under their key)\n");

  args = period;
  // The log has the user as ANN; the lower case shows that a user is found whatever the case.
  args.insert(args.begin(), {"user", "ann"});
  Outcome ann = reportOn(kLog, args);
  EXPECT_EQ(ann.status, 0) << ann.err;
  EXPECT_EQ(lines(ann.out), savedRows(net.read("sys/ANN.TXT"), "DESCRIPTION"));

  // By description and by key alike.
  for (const char* app : {"word PROCESSOR v5.1", "server1\\sys:\\apps\\wp"}) {
    // The list is built afresh for each name, because the kind and the name are inserted at its
    // front. Both names differ in case from the key and description they must find.
    args = period;
    args.insert(args.begin(), {"app", app});
    Outcome users = reportOn(kLog, args);
    EXPECT_EQ(users.status, 0) << users.err;
    EXPECT_EQ(lines(users.out), savedRows(net.read("sys/USERS.TXT"), "USER")) << app;
  }

  // The histogram takes its day as an argument of its own, in place of --from and --to.
  Outcome hist = reportOn(kLog, {"histogram", "3/10/26", "Word processor v5.1"});
  EXPECT_EQ(hist.status, 0) << hist.err;
  std::vector<std::string> saved = dosLines(net.read("sys/HIST.TXT"));
  ASSERT_GE(saved.size(), 24u);
  // The console's values hour by hour, the hour as 00 to 23 for scripts.
  std::vector<std::string> slots = {"HOUR\tUSES"};
  for (size_t hour = 0; hour < 24; ++hour) {
    // Counted from the end of the file, whose last 24 lines are the hours; what stands above them
    // may then change in length without harm.
    const std::string& row = saved[saved.size() - 24 + hour];
    char h[8];
    std::snprintf(h, sizeof h, "%02zu", hour);
    // Only the console's hour label is replaced; the tab and the value behind it are kept. A row
    // without a tab would make substr throw, so a changed file layout ends the test.
    slots.push_back(h + row.substr(row.find('\t')));
  }
  EXPECT_EQ(lines(hist.out), slots);
  EXPECT_NE(hist.out.find("09\t0"), std::string::npos);
  // Three runs of the word processor began in this hour, at 0, 60 and 120 seconds, lasting 10, 20
  // and 31 seconds. None overlap and the value is 1, so USES is not the number of runs but how
  // many were in use at once.
  EXPECT_NE(hist.out.find("00\t1"), std::string::npos);

  EXPECT_EQ(net.read(kLogHost), log) << "the command never writes to a log";
}

// A host path inside a volume's directory is that volume's log, with the
// console's keys; a path inside no volume says which forms --log takes.
TEST_F(ReportCommand, AHostPathNamesTheVolumesLog) {
  net.file(kLogHost, rec(0, 30, "ANN"));
  // The output under the log's NetWare name is the yardstick for every host path below.
  Outcome byKey = reportOn(kLog, {"overall"});
  // The three spellings lead to one file: plain, with a step up and back down, and with a doubled
  // slash and a dot. Each has to be reduced to the same path before it is matched to a volume's
  // directory.
  for (const std::string& host : {net.path(kLogHost), net.path("sys/LOGS/../LOGS/USAGE.LOG"),
                                  net.path("sys") + "//LOGS/./USAGE.LOG"}) {
    // The text form is asked for because its heading names the log, which shows that the host path
    // was turned into the volume's name; the tsv form has no heading to tell this by.
    Outcome o = reportOn(host, {"overall", "--format", "text"});
    EXPECT_EQ(o.status, 0) << host << ": " << o.err;
    EXPECT_EQ(o.out.rfind("LOG DATA FILE: SERVER1\\SYS:LOGS\\USAGE.LOG\n", 0), 0u) << o.out;
    EXPECT_EQ(reportOn(host, {"overall"}).out, byKey.out) << host;
  }
  // The file exists, but at the scratch root, beside the directories of the two volumes. The
  // refusal is therefore about its place and not about a missing file.
  net.file("outside.log", rec(0, 30, "ANN"));
  Outcome outside = reportOn(net.path("outside.log"), {"overall"});
  EXPECT_EQ(outside.status, 2);
  EXPECT_NE(outside.err.find("inside no volume of the workstation file; --log takes a log as SERVER\\VOLUME:DIR\\FILE"),
            std::string::npos)
      << outside.err;
  // A general complaint about the name would not tell the user which form to type instead.
  EXPECT_EQ(outside.err.find("invalid file name"), std::string::npos) << outside.err;
}

TEST_F(ReportCommand, TextFormIsTheScreenFormUnderItsHeading) {
  // 3723 seconds are 1 hour, 2 minutes and 3 seconds, shown as 0001:02:03. Draw is listed first
  // although its run is later and shorter, since the rows go by description.
  net.file(kLogHost, rec(0, 3723, "ANN") + rec(60, 10, "BOB", "F:\\APPS\\DRAW"));
  Outcome text = report({"overall", "--format", "text", "--log", "F:\\LOGS\\USAGE.LOG", "--from", "2026-03-10"});
  EXPECT_EQ(text.status, 0) << text.err;
  // A DOS path on a NetWare drive is named as the console names the log.
  EXPECT_EQ(text.out, std::string("LOG DATA FILE: SERVER1\\SYS:LOGS\\USAGE.LOG\n"
                                  "OVERALL APPLICATION USAGE FROM 2026-03-10 TO THE LAST RECORD.\n\n") +
                          kAppColumnTitles + "\n" +
                          "Draw, \"Pro\"            0000:00:10 0000:00:10 1    1\n"
                          "Word processor v5.1    0001:02:03 0001:02:03 1    1\n");
  // Both applications have a spec file and each line is a record, so there is nothing to note.
  EXPECT_EQ(text.err, "");
}

// The text form widens a column for a number that does not fit it, so
// 12,345 one-hour runs read as they are.
TEST_F(ReportCommand, TextFormWidensColumnsForLongNumbers) {
  std::string log;
  // The starts lie one second apart, so the last run begins at second 12344 and the whole log
  // stays within the first day.
  for (int i = 0; i < 12345; ++i) log += rec(i % 80000, 3600, "ANN");
  net.file(kLogHost, log);
  Outcome text = reportOn(kLog, {"overall", "--format", "text"});
  EXPECT_EQ(text.status, 0) << text.err;
  // 12,345 runs of 3600 seconds make 12,345 hours, five digits where the usual column has four.
  // The titles are written out here instead of taken from kAppColumnTitles because they move along
  // with the widened columns.
  EXPECT_NE(text.out.find("DESCRIPTION            TUT(h:m:s)  AUT(h:m:s) REQ   C\n"
                          "Word processor v5.1    12345:00:00 0001:00:00 12345 12345\n"),
            std::string::npos)
      << text.out;
}

TEST_F(ReportCommand, CsvQuotesACommaAndAQuote) {
  net.file(kLogHost, rec(0, 10, "ANN", "F:\\APPS\\DRAW") + rec(5, 20, "ANN"));
  Outcome csv = reportOn(kLog, {"overall", "--format", "csv"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  // A field with a comma or a quote is put in quotes and its own quotes are doubled; the word
  // processor's description has neither and stays bare.
  EXPECT_EQ(csv.out,
            "DESCRIPTION,TOTAL USAGE TIME(h:m:s),AVERAGE USAGE TIME(h:m:s),REQUESTS,COMPLETIONS\n"
            "\"Draw, \"\"Pro\"\"\",0000:00:10,0000:00:10,1,1\n"
            "Word processor v5.1,0000:00:20,0000:00:20,1,1\n");
}

TEST_F(ReportCommand, HelpDescribesTheCommand) {
  // Help is given with or without a kind, and neither call names a log. The first element spells
  // out its type because the type of the list is deduced from it.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"peak", "--help"}}) {
    Outcome help = report(args);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: meridox report KIND [options]"), std::string::npos);
    for (const char* word : {"overall", "user NAME", "app APPLICATION", "its program's DOS path", "--all", "histogram DAY", "peak",
                             "--log", "--from", "--to", "--by-day", "--format"}) {
      EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
    EXPECT_EQ(help.err, "");
  }
}

TEST_F(ReportCommand, EveryRefusalIsOneLineAndStatusTwo) {
  net.file(kLogHost, rec(0, 10, "ANN"));
  // Three directories for the cases without --log, where the command looks for MERIDOX.CFG in its
  // working directory: EMPTY has none, BADCFG has one that names a file but no directory, and GONE
  // has one whose directory does not exist.
  net.dir("sys/EMPTY");
  net.file("sys/BADCFG/MERIDOX.CFG", "LOGFILE USAGE.LOG\r\n");
  net.file("sys/GONE/MERIDOX.CFG", "LOGFILE USAGE.LOG\r\nSERVER1\\SYS:NOWHERE\\\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string cwd;
    std::string message;
  };
  // Arguments, working directory and a part of the expected message. An empty directory means the
  // scratch root, which lies above both volumes and so is on no mapped drive. Where dates are at
  // fault the message repeats them as typed, even when the two are in different forms.
  const Case cases[] = {
      {{"overall", "--colour"}, "sys/ADMIN", "unknown option --colour"},
      {{"totals"}, "sys/ADMIN", "unknown report kind \"totals\""},
      // No real day: refused, where the console's field would carry it over.
      {{"overall", "--from", "2/30/2", "--log", "F:\\LOGS\\USAGE.LOG"}, "sys/ADMIN", "--from: not a date: \"2/30/2\""},
      {{"overall", "--to", "13/01/26", "--log", "F:\\LOGS\\USAGE.LOG"}, "sys/ADMIN", "--to: not a date: \"13/01/26\""},
      {{"overall", "--from", "13-01-2026"}, "sys/ADMIN", "--from: not a date: \"13-01-2026\""},
      {{"overall", "--from", "12/31/26", "--to", "2026-12-01"}, "sys/ADMIN",
       "the end date 2026-12-01 is before the start date 12/31/26"},
      {{"overall", "--log", "SERVER1\\SYS:LOGS\\NONE.LOG"}, "sys/ADMIN",
       "SERVER1\\SYS:LOGS\\NONE.LOG: no such log file"},
      {{"overall", "--log", "F:\\LOGS"}, "sys/ADMIN", "F:\\LOGS: not a log file"},
      {{"overall", "--log", "SERVER9\\SYS:LOGS\\USAGE.LOG"}, "sys/ADMIN", "unknown server SERVER9"},
      {{"overall", "--log", "Q:\\USAGE.LOG"}, "sys/ADMIN", "Q:\\USAGE.LOG: invalid drive"},
      {{"overall"}, "sys/EMPTY", "cannot find MERIDOX.CFG in F:\\EMPTY"},
      {{"overall"}, "sys/BADCFG", "F:\\BADCFG\\MERIDOX.CFG: Invalid MERIDOX.CFG"},
      {{"overall"}, "sys/GONE",
       "F:\\GONE\\MERIDOX.CFG names SERVER1\\SYS:NOWHERE\\USAGE.LOG: no such log file"},
      {{"overall"}, "", "the working directory is on no drive"},
  };
  for (const Case& c : cases) {
    Outcome o = report(c.args, c.cwd);
    if (c.message.empty()) {
      EXPECT_EQ(o.status, 0) << o.err;
      continue;
    }
    EXPECT_EQ(o.status, 2) << c.message;
    // A refused report leaves standard output empty, so a script cannot take half a report for a
    // whole one.
    EXPECT_EQ(o.out, "") << c.message;
    EXPECT_EQ(o.err.rfind("meridox: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << "got: " << o.err;
    // One line exactly: the first fault ends the command and brings no usage text or second
    // message with it.
    EXPECT_EQ(lines(o.err).size(), 1u) << o.err;
  }
}

TEST_F(ReportCommand, UnreadableLogIsRefused) {
  // Permission bits do not stop root, so the log could not be made unreadable for this test.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  net.file(kLogHost, rec(0, 10, "ANN"));
  // The permissions are taken away after the log has been written. The file is still there, which
  // sets this refusal apart from "no such log file".
  ASSERT_EQ(chmod(net.path(kLogHost).c_str(), 0), 0);
  Outcome o = reportOn(kLog, {"overall"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find(std::string(kLog) + ": cannot read the log"), std::string::npos) << o.err;
}

TEST_F(ReportCommand, ConfiguredLogsAreTotalledTogether) {
  // MERIDOX.CFG in F:\ADMIN names both servers' logs, SERVER1's twice.
  net.file("sys/ADMIN/MERIDOX.CFG",
           "LOGFILE usage.log\r\nSERVER1\\SYS:LOGS\\\r\nSERVER2\\APPS:LOGS\r\nSERVER1\\SYS:LOGS/\r\n");
  // The second server's program gets the same description and version as SERVER1's, so the two are
  // added up in one row although their keys differ.
  writeSpec("apps/WP.GSS", "Word processor", "5.1");
  net.file(kLogHost, rec(0, 10, "ANN"));
  net.file("apps/LOGS/USAGE.LOG", rec(0, 20, "BOB", "H:\\WP") + "junk\r\njunk\r\n");
  Outcome o = report({"overall", "--format", "text"});
  EXPECT_EQ(o.status, 0) << o.err;
  // SERVER1's directory is configured twice, once ending in a backslash and once in a slash, and
  // must be read once. ANN's 10 seconds and BOB's 20 give 30 in total, 15 on average and 2
  // requests; reading SERVER1's log twice would give 40 seconds and 3 requests.
  EXPECT_EQ(lines(o.out), (std::vector<std::string>{
                              "LOG DATA FILE: SERVER1\\SYS:LOGS\\USAGE.LOG",
                              "LOG DATA FILE: SERVER2\\APPS:LOGS\\USAGE.LOG",
                              "OVERALL APPLICATION USAGE FROM THE FIRST RECORD TO THE LAST RECORD.", "",
                              kAppColumnTitles, "Word processor v5.1    0000:00:30 0000:00:15 2    2"}));
  // The skipped lines are counted for each log and reported under that log's name; SERVER1's log
  // has none and is not mentioned.
  EXPECT_EQ(o.err, "meridox: SERVER2\\APPS:LOGS\\USAGE.LOG: 2 lines skipped: not usage records\n");
}

TEST_F(ReportCommand, AnApplicationWithoutRunsIsSaidSo) {
  net.file(kLogHost, rec(0, 10, "ANN"));
  Outcome o = reportOn(kLog, {"app", "Nothing like it"});
  // Status 1 means the question was valid but found no runs; 2 is kept for refusals. A script can
  // tell the two apart.
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, std::string(kUserSaveTitles) + "\n");
  EXPECT_EQ(o.err, "meridox: no application \"Nothing like it\" has runs in the period\n");
}

TEST_F(ReportCommand, PeakOfConcurrentRuns) {
  const int64_t h = 3600;
  // Expected times are formatted in the local time zone, so the test does not depend on the zone
  // of the machine it runs on.
  auto at = [this](int64_t offset) { return cli::localTimeText(day + offset, "%Y-%m-%d %H:%M:%S"); };
  const std::string wp = "Word processor v5.1\t", calc = "Spreadsheet\t";
  const std::string first = "3/10/26";
  // What the case shows, its log, the options after --from, and the expected rows without the
  // title line.
  struct Case {
    const char* what;
    std::string log;
    std::vector<std::string> args;
    std::vector<std::string> rows;
  };
  // Runs of 9:00 to 9:10 and 9:05 to 9:15 give a peak of 2 from 9:05, for 5 minutes. A run's end
  // second is not counted: 9:00 to 9:10 followed by 9:10 to 9:20 stays at 1, for 20 minutes. A run
  // of zero seconds still counts at its start second, and a part of a minute shows as a whole one.
  // So a 60-second run followed at once by a zero-second one gives 2 minutes.
  const Case cases[] = {
      {"overlapping runs", rec(9 * h, 600, "ANN") + rec(9 * h + 300, 600, "BOB"), {"--to", first},
       {wp + "2\t" + at(9 * h + 300) + "\t5"}},
      {"a run ending the second another starts", rec(9 * h + 600, 600, "BOB") + rec(9 * h, 600, "ANN"),
       {"--to", first}, {wp + "1\t" + at(9 * h) + "\t20"}},
      {"zero-second runs count at their start second",
       rec(9 * h, 0, "ANN") + rec(9 * h, 0, "BOB") + rec(9 * h + 30, 0, "CY") +
           rec(10 * h, 60, "ANN", "F:\\APPS\\CALC") + rec(10 * h + 60, 0, "BOB", "F:\\APPS\\CALC"),
       {"--to", first},
       {calc + "1\t" + at(10 * h) + "\t2", wp + "2\t" + at(9 * h) + "\t1"}},
      {"a run across midnight, day by day", rec(23 * h + 50 * 60, 1200, "ANN"),
       {"--to", "3/11/26", "--by-day"},
       {wp + cli::localTimeText(day, "%Y-%m-%d") + "\t1\t" + at(23 * h + 50 * 60) + "\t10",
        wp + cli::localTimeText(day + 24 * h, "%Y-%m-%d") + "\t1\t" + at(24 * h) + "\t10"}},
      {"runs across the period's start and its end",
       rec(-4 * h, 60, "ANN") + rec(-h, 2 * h, "BOB") + rec(24 * h, 60, "CY") + rec(30 * 60, 60, "DEE"),
       {"--to", first}, {wp + "2\t" + at(30 * 60) + "\t1"}},
      {"a run written days after later ones",
       rec(9 * h, 2 * h, "ANN") + rec(24 * h, 60, "BOB", "F:\\APPS\\CALC") +
           rec(48 * h, 60, "BOB", "F:\\APPS\\CALC") + rec(8 * h, 2 * h, "CY"),
       {}, {calc + "1\t" + at(24 * h) + "\t2", wp + "2\t" + at(9 * h) + "\t60"}},
      {"a run written days late, day by day, after days of its application were counted",
       rec(9 * h, 2 * h, "ANN") + rec(30 * h, 60, "BOB") + rec(56 * h, 60, "CY") + rec(8 * h, 2 * h, "DEE"),
       {"--to", "3/13/26", "--by-day"},
       {wp + cli::localTimeText(day, "%Y-%m-%d") + "\t2\t" + at(9 * h) + "\t60",
        wp + cli::localTimeText(day + 24 * h, "%Y-%m-%d") + "\t1\t" + at(30 * h) + "\t1",
        wp + cli::localTimeText(day + 48 * h, "%Y-%m-%d") + "\t1\t" + at(56 * h) + "\t1"}},
      {"a run of ten years, the longest a record may hold", rec(9 * h, 315576000, "ANN") + rec(9 * h + 315000000, 60, "BOB"),
       {}, {wp + "2\t" + at(9 * h + 315000000) + "\t1"}},
      {"a run of more than a hundred years is no record", rec(9 * h, 5000000000, "ANN") + rec(9 * h + 4500000000, 60, "BOB"),
       {}, {wp + "1\t" + at(9 * h + 4500000000) + "\t1"}},
  };
  for (const Case& c : cases) {
    net.file(kLogHost, c.log);
    std::vector<std::string> args = {"peak", "--log", kLog};
    // A case without options runs over the whole log; the others start on 3/10/26, which leaves
    // out earlier runs but still counts the part of a run that reaches into the day.
    if (!c.args.empty()) args.insert(args.end(), {"--from", first});
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome o = report(args);
    EXPECT_EQ(o.status, 0) << c.what << ": " << o.err;
    // The options are either "--to" with a date or those two and "--by-day", so more than two
    // means a report by day, which has a DATE column.
    std::vector<std::string> expected = {c.args.size() > 2 ? "DESCRIPTION\tDATE\tPEAK\tFIRST REACHED\tMINUTES AT PEAK"
                                                           : "DESCRIPTION\tPEAK\tFIRST REACHED\tMINUTES AT PEAK"};
    expected.insert(expected.end(), c.rows.begin(), c.rows.end());
    EXPECT_EQ(lines(o.out), expected) << c.what;
  }
}

TEST_F(ReportCommand, PeakOverThreeLogsOfTwoServers) {
  // The same application on both servers, by its description; SERVER1 keeps two logs.
  writeSpec("apps/WP.GSS", "Word processor", "5.1");
  // The runs last from 9:00 to 10:00, 9:10 to 10:10 and 9:20 to 10:20. The three are open together
  // from 9:20 to 10:00, which gives a peak of 3 for 40 minutes. No single log holds more than one
  // of them, so the peak appears only if the logs are taken together.
  const int64_t h = 3600;
  net.file(kLogHost, rec(9 * h, h, "ANN"));
  net.file("sys/LOGS2/USAGE.LOG", rec(9 * h + 600, h, "BOB", "G:\\APPS\\WP"));
  net.file("apps/LOGS/USAGE.LOG", rec(9 * h + 1200, h, "CY", "H:\\WP") + rec(12 * h, 60, "CY", "H:\\WP"));
  Outcome o = report({"peak", "--format", "text", "--log", kLog, "--log", "F:\\LOGS2\\USAGE.LOG", "--log",
                      "SERVER2\\APPS:LOGS\\USAGE.LOG"});
  EXPECT_EQ(o.status, 0) << o.err;
  // The logs are named in the order of the --log options.
  EXPECT_EQ(lines(o.out),
            (std::vector<std::string>{"LOG DATA FILE: SERVER1\\SYS:LOGS\\USAGE.LOG",
                                      "LOG DATA FILE: SERVER1\\SYS:LOGS2\\USAGE.LOG",
                                      "LOG DATA FILE: SERVER2\\APPS:LOGS\\USAGE.LOG",
                                      "PEAK CONCURRENT USAGE FROM THE FIRST RECORD TO THE LAST RECORD.", "",
                                      "DESCRIPTION            PEAK  FIRST REACHED       MINUTES",
                                      "Word processor v5.1    3     " + cli::localTimeText(day + 9 * h + 1200, "%Y-%m-%d %H:%M:%S") +
                                          " 40"}));
}

TEST_F(ReportCommand, HistogramOfEveryApplicationOfTheDay) {
  // ANN's run covers seconds 0 to 120 and BOB's 60 to 120, so hour 00 shows 2. The drawing program
  // runs only on the next day, yet has a row for this one.
  net.file(kLogHost, rec(0, 120, "ANN") + rec(60, 60, "BOB") + rec(9 * 3600, 60, "ANN", "F:\\APPS\\CALC") +
                         rec(86400, 60, "ANN", "F:\\APPS\\DRAW"));
  Outcome o = reportOn(kLog, {"histogram", "2026-03-10", "--format", "csv"});
  EXPECT_EQ(o.status, 0) << o.err;
  std::string header = "DESCRIPTION", calc = "Spreadsheet", wp = "Word processor v5.1", draw = "\"Draw, \"\"Pro\"\"\"";
  for (int hour = 0; hour < 24; ++hour) {
    char title[4];
    std::snprintf(title, sizeof title, "%02d", hour);
    // Without an application the table lies on its side: a row for each application and a column
    // for each hour.
    header += std::string(",") + title;
    calc += hour == 9 ? ",1" : ",0";
    wp += hour == 0 ? ",2" : ",0";
    draw += ",0";  // offered, as the console offers it, but not charted
  }
  EXPECT_EQ(lines(o.out), (std::vector<std::string>{header, draw, calc, wp}));
}

// A log long enough for the progress line to be looked at (every few
// thousand lines); MERIDOX_PROGRESS_DELAY=0 takes the second's wait away.
TEST_F(ReportCommand, ProgressLineOnATerminalOnly) {
  std::string log;
  for (int i = 0; i < 20000; ++i) log += rec(i, 10, "ANN");
  net.file(kLogHost, log);
  // The settings stand in the command line itself because this text is also typed into a terminal
  // session, which does not get the environment that report() passes.
  const std::string command = std::string("MERIDOX_PROGRESS_DELAY=0 NET_CFG=") + net.netCfg() + " " +
                              MERIDOX_PATH + " report overall --log 'SERVER1\\SYS:LOGS\\USAGE.LOG'";

  // Standard error a file: no progress line in it.
  termtest::Command c{{"/bin/sh", "-c", command + " 2>" + net.path("err.txt")}};
  termtest::Result r = termtest::run(c);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(scratchnet::readFile(net.path("err.txt")), "");

  // The check with standard error in a file has been made by now; only the terminal half needs
  // tmux.
  if (!termtest::TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  termtest::TmuxSession term;
  std::string err;
  ASSERT_TRUE(term.start({.dir = net.root(), .prompt = "$ "}, &err)) << err;
  const std::string raw = net.path("terminal.raw");
  // The progress line is wiped before the command ends, so the final screen cannot show that it
  // was there. The pane's raw output is therefore copied to a file, control characters included.
  term.tmux({"pipe-pane", "-t", "0", "-o", "cat >> " + raw});
  // Standard output goes to a file, which leaves the terminal to the progress line. The typed text
  // contains "STATUS=$?", so waiting for "STATUS=0" can match only what echo prints after the
  // command has succeeded.
  term.runLine(command + " > " + net.path("out.tsv") + "; echo STATUS=$?");
  ASSERT_TRUE(term.waitAnywhere("STATUS=0")) << term.dump();
  // Without a command, pipe-pane ends the copying; the file is read after that.
  term.tmux({"pipe-pane", "-t", "0"});
  std::string shown = scratchnet::readFile(raw);
  size_t line = shown.find("\rmeridox: reading SERVER1\\SYS:LOGS\\USAGE.LOG: 0 of 0 MB");
  EXPECT_NE(line, std::string::npos) << shown;
  // A carriage return and the terminal's code for erasing to the end of the line. It is searched
  // for behind the progress text, so an erasure before it does not count.
  EXPECT_NE(shown.find("\r\033[K", line + 1), std::string::npos) << "cleared when done";
  EXPECT_FALSE(termtest::contains(term.screen(), "meridox: reading")) << term.dump();
  // The titles and one application: the progress text did not get into the report.
  EXPECT_EQ(lines(scratchnet::readFile(net.path("out.tsv"))).size(), 2u);
}

// Every kind that names a user or an application: when it has no runs in
// the period, a report without rows, one line on standard error, status 1.
TEST_F(ReportCommand, WhatHasNoRunsGivesNoRowsANoteAndStatusOne) {
  net.file(kLogHost, rec(0, 10, "ANN"));
  // Two of the three names are in no record and the third asks for a histogram, whose table would
  // otherwise have 24 rows to fill with zeros.
  const std::vector<std::vector<std::string>> asks = {
      {"user", "NOBODY"}, {"app", "nosuchapp"}, {"histogram", "2026-03-10", "nosuchapp"}};
  for (const auto& ask : asks) {
    for (const char* format : {"tsv", "csv", "text"}) {
      std::vector<std::string> args = ask;
      args.insert(args.end(), {"--format", format});
      Outcome o = reportOn(kLog, args);
      EXPECT_EQ(o.status, 1) << ask[0] << " " << format << ": " << o.err;
      EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
      EXPECT_NE(o.err.find("runs in the period"), std::string::npos) << o.err;
      // The tsv and csv forms keep their title line, so a script reading columns finds them even
      // when no rows follow.
      if (std::string(format) != "text") {
        EXPECT_EQ(lines(o.out).size(), 1u) << ask[0] << " " << format << ": the title line only\n" << o.out;
      } else {
        EXPECT_EQ(o.out.find("\t"), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("1..2"), std::string::npos) << "no chart\n" << o.out;
      }
    }
  }
}

// An application by its key, its program's DOS path on any drive mapped to
// its volume (with or without the extension), its description, or its
// program's name where only one application has it.
TEST_F(ReportCommand, AnApplicationByEveryNameAUserMightType) {
  // A second program called WP makes that bare name ambiguous, while CALC remains the only one of
  // its name.
  writeSpec("sys/OLD/WP.GSS", "Old word processor");
  // Each application is run by a different user, so the user in the last row tells which
  // application was found.
  net.file(kLogHost, rec(0, 10, "ANN") + rec(60, 20, "BOB", "G:\\APPS\\CALC") + rec(90, 5, "CY", "F:\\OLD\\WP"));
  const std::string wpUsers = lines(reportOn(kLog, {"app", "SERVER1\\SYS:\\APPS\\WP"}).out).back();
  // The yardstick is checked first; otherwise the names below could agree with a wrong answer.
  ASSERT_EQ(wpUsers.rfind("ANN\t", 0), 0u) << wpUsers;
  for (const char* name : {"server1\\sys:\\apps\\wp", "F:\\APPS\\WP", "G:\\APPS\\WP", "f:\\apps\\wp.exe",
                           "SERVER1\\SYS:APPS\\WP.EXE", "Word processor v5.1"}) {
    Outcome o = reportOn(kLog, {"app", name});
    EXPECT_EQ(o.status, 0) << name << ": " << o.err;
    EXPECT_EQ(lines(o.out).back(), wpUsers) << name;
  }
  // The run was logged through G: and the name is in lower case without a path, yet it finds the
  // application.
  Outcome calc = reportOn(kLog, {"app", "calc"});
  EXPECT_EQ(calc.status, 0) << calc.err;
  EXPECT_EQ(lines(calc.out).back().rfind("BOB\t", 0), 0u) << calc.out;
  Outcome twice = reportOn(kLog, {"app", "WP"});
  // An ambiguous name is refused with 2, not answered with 1 as an unknown one is. The message
  // lists the keys, any of which can be typed instead.
  EXPECT_EQ(twice.status, 2);
  EXPECT_EQ(twice.out, "");
  EXPECT_NE(twice.err.find("several applications are named WP: SERVER1\\SYS:\\APPS\\WP, SERVER1\\SYS:\\OLD\\WP"),
            std::string::npos)
      << twice.err;
  EXPECT_EQ(std::count(twice.err.begin(), twice.err.end(), '\n'), 1) << twice.err;
}

TEST_F(ReportCommand, TheSingleApplicationHistogramInEveryForm) {
  // One run in hour 00 and one in hour 13; an hour after noon shows that the labels run to 23
  // instead of starting again at 12.
  net.file(kLogHost, rec(0, 10, "ANN") + rec(13 * 3600, 120, "BOB"));
  Outcome tsv = reportOn(kLog, {"histogram", "3/10/26", "Word processor v5.1"});
  ASSERT_EQ(tsv.status, 0) << tsv.err;
  std::vector<std::string> rows = lines(tsv.out);
  std::vector<std::string> want = {"HOUR\tUSES"};
  for (int h = 0; h < 24; ++h) {
    char hour[4];
    std::snprintf(hour, sizeof hour, "%02d", h);
    want.push_back(std::string(hour) + "\t" + (h == 0 || h == 13 ? "1" : "0"));
  }
  // The last 25 lines are the title and the 24 hours.
  std::vector<std::string> tail(rows.end() - 25, rows.end());
  EXPECT_EQ(tail, want);
  Outcome csv = reportOn(kLog, {"histogram", "3/10/26", "Word processor v5.1", "--format", "csv"});
  EXPECT_NE(csv.out.find("HOUR,USES\n00,1\n01,0\n"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find("\n13,1\n"), std::string::npos) << csv.out;
  Outcome text = reportOn(kLog, {"histogram", "3/10/26", "Word processor v5.1", "--format", "text"});
  // The text form draws the console's chart, with its twelve-hour labels, where the other two
  // forms list the hours.
  EXPECT_NE(text.out.find("A12 1  2  3"), std::string::npos) << "the console's chart and labels\n" << text.out;
  EXPECT_NE(text.out.find("DATE: 03/10/26\n"), std::string::npos) << text.out;
}

// Runs of an application without a spec file are left out as the console
// leaves them, and said; --all takes them under their key. The capacity,
// read by the engine's sweep of the logs, the same.
TEST_F(ReportCommand, RunsLeftOutForWantOfASpecFileAreSaid) {
  // GONE is run through F: and through G:, which are one volume, so it is one application with two
  // runs. With LOST that makes 3 runs of 2 applications.
  net.file(kLogHost, rec(0, 10, "ANN") + rec(60, 20, "BOB", "F:\\APPS\\GONE") + rec(70, 30, "CY", "G:\\APPS\\GONE") +
                         rec(80, 5, "DEE", "F:\\APPS\\LOST"));
  const std::string note =
      "meridox: 3 runs of 2 applications left out: no spec file at the application's place (--all takes them, under "
      "their key)\n";
  for (const char* kind : {"overall", "peak", "capacity"}) {
    Outcome o = reportOn(kLog, {kind});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, note) << kind;
    // The titles and the word processor, the one application here with a spec file.
    EXPECT_EQ(lines(o.out).size(), 2u) << o.out;
    Outcome all = reportOn(kLog, {kind, "--all"});
    EXPECT_EQ(all.err, "") << kind;
    EXPECT_NE(all.out.find("SERVER1\\SYS:\\APPS\\GONE\t"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("SERVER1\\SYS:\\APPS\\LOST\t"), std::string::npos) << all.out;
  }
  Outcome two = report({"peak", "--log", kLog, "--log", "SERVER2\\APPS:LOGS\\USAGE.LOG"});
  // This GONE lies on SERVER2's volume and has a key of its own, so the counts rise to 4 runs of 3
  // applications; the same program name on two servers is not merged.
  net.file("apps/LOGS/USAGE.LOG", rec(0, 5, "EVE", "H:\\GONE"));
  two = report({"peak", "--log", kLog, "--log", "SERVER2\\APPS:LOGS\\USAGE.LOG"});
  EXPECT_EQ(two.err, "meridox: 4 runs of 3 applications left out: no spec file at the application's place (--all "
                     "takes them, under their key)\n");
  two = report({"capacity", "--log", kLog, "--log", "SERVER2\\APPS:LOGS\\USAGE.LOG"});
  EXPECT_EQ(two.err, "meridox: 4 runs of 3 applications left out: no spec file at the application's place (--all "
                     "takes them, under their key)\n");
  two = report({"capacity", "--all", "--log", kLog, "--log", "SERVER2\\APPS:LOGS\\USAGE.LOG"});
  EXPECT_EQ(two.err, "");
  EXPECT_NE(two.out.find("SERVER2\\APPS:\\GONE\t"), std::string::npos) << two.out;
  // Asked for by its key and with --all, an application without a spec file has its users listed;
  // BOB came through F: and CY through G:.
  Outcome gone = reportOn(kLog, {"app", "SERVER1\\SYS:\\APPS\\GONE", "--all"});
  EXPECT_EQ(gone.status, 0) << gone.err;
  EXPECT_NE(gone.out.find("BOB\t"), std::string::npos) << gone.out;
  EXPECT_NE(gone.out.find("CY\t"), std::string::npos) << gone.out;
}

// The heading gives both ends in the form the first date was typed in.
TEST_F(ReportCommand, TheHeadingsDatesTakeOneForm) {
  net.file(kLogHost, rec(0, 10, "ANN"));
  // The first date given sets the form for both: 2026-03-10 turns 3/11/26 into 2026-03-11, and
  // 3/10/2026 turns 2026-03-11 into 03/11/26. Months and days are filled up to two digits. An
  // empty heading marks a date that must be refused.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--from", "2026-03-10", "--to", "3/11/26"}, "FROM 2026-03-10 TO 2026-03-11."},
      {{"--from", "3/10/2026", "--to", "2026-03-11"}, "FROM 03/10/26 TO 03/11/26."},
      {{"--from", "3/1/26"}, "FROM 03/01/26 TO THE LAST RECORD."},
      {{"--to", "2026-3-1"}, ""},
      {{"--to", "2026-03-11"}, "FROM THE FIRST RECORD TO 2026-03-11."},
  };
  for (const auto& [dates, heading] : cases) {
    std::vector<std::string> args = {"overall", "--format", "text"};
    args.insert(args.end(), dates.begin(), dates.end());
    Outcome o = reportOn(kLog, args);
    if (*heading == '\0') {
      EXPECT_EQ(o.status, 2) << o.err;
      continue;
    }
    EXPECT_NE(o.out.find(std::string("OVERALL APPLICATION USAGE ") + heading + "\n"), std::string::npos) << o.out;
    // No line of the text form ends in a space, so padding of the last column would fail here.
    for (const std::string& line : lines(o.out)) EXPECT_TRUE(line.empty() || line.back() != ' ') << "[" << line << "]";
  }
}


}  // namespace

}  // namespace console::stats
