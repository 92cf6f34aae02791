// MERIDOX report capacity and unused as scripts run them: a real process on
// a scratch network, in UTC. Every column of small logs with a licence
// file; buckets by day, week and month; --what-if against separate runs
// and the count owned; PEAK against the peak report, on random logs and on
// the demo history; every refusal; unused over a scratch volume.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/report/report_text.h"
#include "tests/support/process.h"
#include "tests/support/scratch_network.h"
#include "usage/usage_test_support.h"

namespace {

using reporttest::lines;
using reporttest::fields;

using usage::UsageLogTest;

constexpr int64_t kDay = 1773100800;  // 2026-03-10 00:00 UTC
constexpr int64_t kH = 3600;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class CapacityCommand : public UsageLogTest {
 protected:
  void SetUp() override {
    UsageLogTest::SetUp();
    writeSpec("sys/APPS/WP.GSS", "Word processor", "5.1");
    writeSpec("sys/APPS/CALC.GSS", "Spreadsheet");
    writeSpec("sys/APPS/DRAW.GSS", "Draw");
  }

  // In F:\ADMIN, in UTC; standard error kept apart. prefix: words before
  // the program (setpriv's).
  Outcome report(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {}) {
    const std::string errFile = net.path("stderr.txt");
    termtest::Command c;
    c.argv = {"/bin/sh", "-c", "exec \"$@\" 2>\"$ERR_FILE\"", "sh"};
    c.argv.insert(c.argv.end(), prefix.begin(), prefix.end());
    c.argv.insert(c.argv.end(), {MERIDOX_PATH, "report"});
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    c.env = {net.netCfgEnv(), "ERR_FILE=" + errFile, "TZ=UTC0"};
    c.cwd = net.path("sys/ADMIN");
    termtest::Result r = termtest::run(c);
    return {r.exitCode, r.output, scratchnet::readFile(errFile)};
  }
  Outcome capacity(std::vector<std::string> args) {
    args.insert(args.begin(), "capacity");
    args.insert(args.end(), {"--log", kLog});
    return report(args);
  }

  std::string rec(int64_t offset, int64_t duration, const std::string& app = "F:\\APPS\\WP") const {
    return record(kDay + offset, duration, "ANN", app);
  }

  // Runs of three applications, appended as they end, some a day late.
  std::string randomLog(int runs) const {
    struct R {
      int64_t start, duration;
      int app;
    };
    std::vector<R> all;
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < runs; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      int64_t duration = (x >> 40) % 9 == 0 ? 0 : static_cast<int64_t>((x >> 8) % 7200);
      const int64_t end = kDay + i * 40 + static_cast<int64_t>(x % 40);
      all.push_back({end - duration, duration, static_cast<int>((x >> 32) % 3)});
      if (i % 700 == 350) all.push_back({end - 86400 - 600, 500, 1});
    }
    const char* apps[] = {"F:\\APPS\\WP", "G:\\APPS\\CALC", "F:\\APPS\\DRAW"};
    std::string text;
    for (const R& r : all) text += rec(r.start - kDay, r.duration, apps[r.app]);
    return text;
  }
};

TEST_F(CapacityCommand, EveryColumnWithALicenceFile) {
  net.file(kLogHost, rec(9 * kH, 600) + rec(9 * kH + 300, 600) +                                // overlapping
                         rec(10 * kH, 60, "F:\\APPS\\CALC") + rec(10 * kH + 60, 60, "F:\\APPS\\CALC") +  // touching
                         rec(11 * kH, 0, "F:\\APPS\\DRAW") + rec(11 * kH, 0, "F:\\APPS\\DRAW"));  // zero seconds
  net.file("sys/LICENCES.TSV",
           "# owned at the last renewal\r\nserver1\\sys:\\apps\\wp\t1\r\n\r\nSpreadsheet\t 2\r\nNothing like it\t4\r\n");
  Outcome o = capacity({"--from", "2026-03-10", "--to", "2026-03-10", "--licences", "F:\\LICENCES.TSV",
                        "--what-if", "1,3"});
  EXPECT_EQ(o.status, 0) << o.err;
  // WP: 2 from 09:05 to 09:10, 1200 run-seconds over a day, 15 minutes at
  // one licence or more, the second run refused. DRAW: both zero-second
  // runs in one second, the shorter first: the second refused at one.
  EXPECT_EQ(lines(o.out),
            (std::vector<std::string>{
                "DESCRIPTION\tPEAK\tFIRST REACHED\tAVERAGE\tP95\tP99\tOWNED\tUSE%\tMINUTES AT OR OVER\tREFUSED\t"
                "REFUSED@1\tREFUSED@3",
                "Draw\t2\t2026-03-10 11:00:00\t0.00\t2\t2\t\t\t\t\t1\t0",
                "Spreadsheet\t1\t2026-03-10 10:00:00\t0.00\t1\t1\t2\t50\t0\t0\t0\t0",
                "Word processor v5.1\t2\t2026-03-10 09:05:00\t0.01\t2\t2\t1\t200\t15\t1\t1\t0"}));
  EXPECT_EQ(o.err, "meridox: F:\\LICENCES.TSV:5: no application in the logs is named \"Nothing like it\"\n");

  Outcome text = capacity({"--from", "2026-03-10", "--to", "2026-03-10", "--licences", "F:\\LICENCES.TSV",
                           "--format", "text"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(lines(text.out),
            (std::vector<std::string>{
                "LOG DATA FILE: SERVER1\\SYS:LOGS\\USAGE.LOG",
                "LICENCE CAPACITY FROM 2026-03-10 TO 2026-03-10.", "",
                "DESCRIPTION            PEAK  FIRST REACHED       AVERAGE  P95  P99  OWNED USE% MINUTES REFUSED",
                "Draw                   2     2026-03-10 11:00:00 0.00     2    2",
                "Spreadsheet            1     2026-03-10 10:00:00 0.00     1    1    2     50   0       0",
                "Word processor v5.1    2     2026-03-10 09:05:00 0.01     2    2    1     200  15      1"}));
}

// A licence line names its application as the report of one application
// does: by key, by its program's DOS path, by description, or by its
// program's name where only one application has that name.
TEST_F(CapacityCommand, ALicenceLineNamesItsApplicationEveryWayAppDoes) {
  net.file(kLogHost, rec(9 * kH, 600) + rec(10 * kH, 60, "F:\\APPS\\CALC") + rec(11 * kH, 60, "F:\\APPS\\DRAW"));
  net.file("sys/LICENCES.TSV", "G:\\APPS\\WP.EXE\t3\r\ncalc\t4\r\nDraw\t5\r\nF:\\NO\\SUCH\t6\r\n");
  Outcome o = capacity({"--licences", "F:\\LICENCES.TSV"});
  EXPECT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> rows = lines(o.out);
  ASSERT_EQ(rows.size(), 4u) << o.out;
  auto owned = [](const std::string& row) {
    std::vector<std::string> f;
    for (size_t at = 0;;) {
      const size_t tab = row.find('\t', at);
      f.push_back(row.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) return f.size() > 6 ? f[6] : std::string();
      at = tab + 1;
    }
  };
  EXPECT_EQ(owned(rows[1]), "5") << rows[1];  // Draw, by description
  EXPECT_EQ(owned(rows[2]), "4") << rows[2];  // Spreadsheet, by its program's name
  EXPECT_EQ(owned(rows[3]), "3") << rows[3];  // Word processor, by its DOS path on G:
  EXPECT_NE(o.err.find("LICENCES.TSV:4: no application in the logs is named"), std::string::npos) << o.err;
}

TEST_F(CapacityCommand, RowsByDayWeekAndMonth) {
  // 07:00 to 09:00, and 23:50 to 00:10 the next day.
  net.file(kLogHost, rec(7 * kH, 2 * kH) + rec(23 * kH + 50 * 60, 1200));
  const std::vector<std::string> period = {"--from", "2026-03-10", "--to", "2026-03-11"};
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> rows;
  };
  const std::string wp = "Word processor v5.1\t";
  const Case cases[] = {
      // Over 08:00 to 18:00 only: an hour of ten on the first day, none on the second.
      {{"--by", "day", "--hours", "08-18"},
       {"DESCRIPTION\tDATE\tPEAK\tFIRST REACHED\tAVERAGE\tP95\tP99",
        wp + "2026-03-10\t1\t2026-03-10 07:00:00\t0.10\t1\t1", wp + "2026-03-11\t1\t2026-03-11 00:00:00\t0.00\t1\t1"}},
      // 7,800 run-seconds over the two days of the week within the period.
      {{"--by", "week"}, {"DESCRIPTION\tWEEK\tPEAK\tFIRST REACHED\tAVERAGE\tP95\tP99",
                          wp + "2026-03-09\t1\t2026-03-10 07:00:00\t0.05\t1\t1"}},
      {{"--by", "month"}, {"DESCRIPTION\tMONTH\tPEAK\tFIRST REACHED\tAVERAGE\tP95\tP99",
                           wp + "2026-03\t1\t2026-03-10 07:00:00\t0.05\t1\t1"}},
      // Each hour a run is in progress in: its seconds of 3,600.
      {{"--by", "hour"},
       {"DESCRIPTION\tHOUR\tPEAK\tFIRST REACHED\tAVERAGE\tP95\tP99",
        wp + "2026-03-10 07:00\t1\t2026-03-10 07:00:00\t1.00\t1\t1",
        wp + "2026-03-10 08:00\t1\t2026-03-10 08:00:00\t1.00\t1\t1",
        wp + "2026-03-10 23:00\t1\t2026-03-10 23:50:00\t0.17\t1\t1",
        wp + "2026-03-11 00:00\t1\t2026-03-11 00:00:00\t0.17\t1\t1"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = period;
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome o = capacity(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(lines(o.out), c.rows) << c.args[1];
  }
}

// Two applications of one description: their rows are not in the order of
// their lines (one's second day sorts after the other's first), and one
// line of each is the same; the lines come sorted and distinct in every form.
TEST_F(CapacityCommand, RowsOfOneDescriptionSortedAndDistinct) {
  writeSpec("sys/APPS/DRAW2.GSS", "Draw");
  net.file(kLogHost, rec(7 * kH, kH, "F:\\APPS\\DRAW") + rec(7 * kH, kH, "F:\\APPS\\DRAW2") +
                         rec(31 * kH, kH, "F:\\APPS\\DRAW") + rec(31 * kH, kH, "F:\\APPS\\DRAW2") +
                         rec(31 * kH + 1800, kH, "F:\\APPS\\DRAW2"));
  const std::vector<std::string> args = {"--from", "2026-03-10", "--to", "2026-03-11", "--by", "day"};
  Outcome tsv = capacity(args);
  EXPECT_EQ(tsv.status, 0) << tsv.err;
  const std::vector<std::string> want = {"DESCRIPTION\tDATE\tPEAK\tFIRST REACHED\tAVERAGE\tP95\tP99",
                                         "Draw\t2026-03-10\t1\t2026-03-10 07:00:00\t0.04\t1\t1",
                                         "Draw\t2026-03-11\t1\t2026-03-11 07:00:00\t0.04\t1\t1",
                                         "Draw\t2026-03-11\t2\t2026-03-11 07:30:00\t0.08\t2\t2"};
  EXPECT_EQ(lines(tsv.out), want);
  std::vector<std::string> textArgs = args;
  textArgs.insert(textArgs.end(), {"--format", "text"});
  Outcome text = capacity(textArgs);
  EXPECT_EQ(text.status, 0) << text.err;
  std::vector<std::string> rows = lines(text.out);
  rows.erase(rows.begin(), std::find_if(rows.begin(), rows.end(), [](const std::string& l) { return l.starts_with("Draw"); }));
  ASSERT_EQ(rows.size(), 3u) << text.out;
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
  EXPECT_EQ(std::adjacent_find(rows.begin(), rows.end()), rows.end());
}

TEST_F(CapacityCommand, WhatIfEqualsSeparateRunsAndTheCountOwned) {
  net.file(kLogHost, randomLog(4000));
  net.file("sys/LICENCES.TSV", "Word processor v5.1\t2\r\nSpreadsheet\t2\r\nDraw\t2\r\n");
  Outcome all = capacity({"--by", "day", "--what-if", "1,2,3", "--licences", "F:\\LICENCES.TSV"});
  ASSERT_EQ(all.status, 0) << all.err;
  std::vector<std::string> rows = lines(all.out);
  ASSERT_GT(rows.size(), 6u);
  for (int n = 1; n <= 3; ++n) {
    Outcome one = capacity({"--by", "day", "--what-if", std::to_string(n)});
    ASSERT_EQ(one.status, 0) << one.err;
    std::vector<std::string> alone = lines(one.out);
    ASSERT_EQ(alone.size(), rows.size());
    for (size_t i = 1; i < rows.size(); ++i) {
      const std::vector<std::string> a = fields(rows[i]), b = fields(alone[i]);
      ASSERT_EQ(a.size(), 14u);
      EXPECT_EQ(a[10 + n], b.back()) << rows[i];
      EXPECT_EQ(std::vector<std::string>(a.begin(), a.begin() + 7), std::vector<std::string>(b.begin(), b.begin() + 7));
      if (n == 2) {
        EXPECT_EQ(a[10], a[12]) << "REFUSED at the count owned, 2";
      }
    }
  }
}

TEST_F(CapacityCommand, PeakIsThePeakReports) {
  net.file(kLogHost, randomLog(6000));
  for (bool byDay : {false, true}) {
    Outcome peak = report(byDay ? std::vector<std::string>{"peak", "--by-day", "--log", kLog}
                                : std::vector<std::string>{"peak", "--log", kLog});
    Outcome cap = capacity(byDay ? std::vector<std::string>{"--by", "day"} : std::vector<std::string>{});
    ASSERT_EQ(peak.status, 0) << peak.err;
    ASSERT_EQ(cap.status, 0) << cap.err;
    std::vector<std::string> p = lines(peak.out), c = lines(cap.out);
    ASSERT_EQ(p.size(), c.size());
    ASSERT_GT(p.size(), byDay ? 9u : 3u);
    const size_t n = byDay ? 4 : 3;  // description, date, peak, first reached
    for (size_t i = 1; i < p.size(); ++i) {
      const std::vector<std::string> pf = fields(p[i]), cf = fields(c[i]);
      EXPECT_EQ(std::vector<std::string>(pf.begin(), pf.begin() + n), std::vector<std::string>(cf.begin(), cf.begin() + n));
    }
  }
}

TEST_F(CapacityCommand, ARunWrittenDaysLateIsCountedInItsPlace) {
  // The 08:00 run is written two days after the 09:00 one: a second
  // reading counts WP with it, and it starts first, so 09:00's is refused.
  net.file(kLogHost, rec(9 * kH, 2 * kH) + rec(24 * kH, 60, "F:\\APPS\\CALC") + rec(48 * kH, 60, "F:\\APPS\\CALC") +
                         rec(8 * kH, 2 * kH));
  Outcome o = capacity({"--what-if", "1", "--from", "2026-03-10", "--to", "2026-03-12"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(lines(o.out), (std::vector<std::string>{"DESCRIPTION\tPEAK\tFIRST REACHED\tAVERAGE\tP95\tP99\tREFUSED@1",
                                                    "Spreadsheet\t1\t2026-03-11 00:00:00\t0.00\t1\t1\t0",
                                                    "Word processor v5.1\t2\t2026-03-10 09:00:00\t0.06\t2\t2\t1"}));
}

// A line that first names one application by its description and, once
// the log has shown an application with that key, that one: the first,
// swept with that line's count, is swept again with the count of the line
// naming it by its key.
TEST_F(CapacityCommand, ALicenceLineTakenByALaterKeyIsCountedAgain) {
  writeSpec("sys/APPS/DRAW.GSS", "SERVER1\\SYS:\\APPS\\CALC");
  std::string log;
  // Three days of DRAW (over 3 MB, so read in parts), settled as they are
  // read, before CALC is met.
  for (int i = 0; i < 3 * 21600; ++i) log += rec(i * 4, 8, "F:\\APPS\\DRAW");
  log += rec(3 * 86400 + 600, 60, "F:\\APPS\\CALC") + rec(3 * 86400 + 630, 60, "F:\\APPS\\CALC");
  net.file(kLogHost, log);
  // With a second log the runs reach the sweep in batches of a few
  // thousand, a few batches ahead of it: DRAW is swept well before CALC is met.
  net.file("sys/LOGS2/USAGE.LOG", rec(4 * 86400, 60));
  net.file("sys/LICENCES.TSV", "server1\\sys:\\apps\\calc\t1\r\nSERVER1\\SYS:\\APPS\\DRAW\t3\r\n");
  Outcome o = capacity({"--licences", "F:\\LICENCES.TSV", "--log", "F:\\LOGS2\\USAGE.LOG"});
  EXPECT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> rows = lines(o.out);
  ASSERT_EQ(rows.size(), 4u) << o.out;
  EXPECT_EQ(rows[1], "SERVER1\\SYS:\\APPS\\CALC\t2\t2026-03-10 00:00:04\t1.20\t2\t2\t3\t66\t0\t0");
  EXPECT_EQ(rows[2], "Spreadsheet\t2\t2026-03-13 00:10:30\t0.00\t2\t2\t1\t200\t2\t1");
  EXPECT_EQ(rows[3], "Word processor v5.1\t1\t2026-03-14 00:00:00\t0.00\t1\t1\t\t\t\t");
  EXPECT_EQ(o.err, "");
}

TEST_F(CapacityCommand, EveryRefusalIsOneLineAndStatusTwo) {
  net.file(kLogHost, rec(0, 10));
  net.file("sys/NOCOUNT.TSV", "Word processor v5.1\t3\r\nDraw\r\n");
  net.file("sys/NEG.TSV", "Draw\t-3\r\n");
  net.file("sys/WORDS.TSV", "# a comment\r\nDraw\tmany\r\n");
  net.file("sys/NONAME.TSV", "\t3\r\n");
  net.file("sys/HUGE.TSV", "Draw\t99999999999999999999\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"capacity", "--licences", "F:\\NONE.TSV"}, "F:\\NONE.TSV: cannot read the licence file"},
      {{"capacity", "--licences", "F:\\NOCOUNT.TSV"}, "F:\\NOCOUNT.TSV:2: no count"},
      {{"capacity", "--licences", "F:\\NEG.TSV"}, "F:\\NEG.TSV:1: the count \"-3\" is not a whole number"},
      {{"capacity", "--licences", "F:\\WORDS.TSV"}, "F:\\WORDS.TSV:2: the count \"many\" is not a whole number"},
      {{"capacity", "--licences", "F:\\NONAME.TSV"}, "F:\\NONAME.TSV:1: no application named"},
      {{"capacity", "--licences", "F:\\HUGE.TSV"}, "F:\\HUGE.TSV:1: the count 99999999999999999999 is more than"},
      {{"capacity", "--hours", "08-25"}, "--hours 08-25: out of range"},
      {{"capacity", "--hours", "18-08"}, "--hours 18-08: empty"},
      {{"capacity", "--hours", "08-08"}, "--hours 08-08: empty"},
      {{"capacity", "--hours", "8"}, "--hours: \"8\" is not HH-HH"},
      {{"capacity", "--hours", ""}, "--hours: \"\" is not HH-HH"},
      {{"capacity", "--by", "year"}, "--by: \"year\" is not hour, day, week or month"},
      {{"capacity", "--what-if", "2,,3"}, "--what-if: \"\" is not a count"},
      {{"capacity", "--what-if", "-1"}, "--what-if: \"-1\" is not a count"},
      {{"peak", "--by", "day"}, "apply to the capacity report only"},
      {{"capacity", "--scan", "F:\\APPS"}, "--scan applies to the unused and html reports only"},
      {{"unused"}, "unused needs a directory to walk: --scan DIR"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--log", kLog});
    Outcome o = report(args);
    EXPECT_EQ(o.status, 2) << c.message;
    EXPECT_EQ(o.out, "") << c.message;
    EXPECT_EQ(o.err.rfind("meridox: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << "got: " << o.err;
    EXPECT_EQ(lines(o.err).size(), 1u) << o.err;
  }
}

// A spec file as the console writes it, logging on or off.
std::string specText(const std::string& description, bool logging) {
  std::string text = "[MESSAGES]\r\n[GENERAL]\r\nOS DOS\r\nDESCRIPTION " + description + "\r\n";
  if (logging) text += "LOGFILE USAGE.LOG\r\nLOGPATH SERVER1\\SYS:LOGS\\\r\n";
  return text + "NAME X.EXE\r\n\r\n";
}

TEST_F(CapacityCommand, UnusedOnAScratchVolume) {
  net.file("sys/APPS/WP.GSS", specText("Word processor", true));
  net.file("sys/APPS/CALC.GSS", specText("Spreadsheet", true));
  net.file("sys/APPS/DRAW.GSS", specText("Draw", true));
  net.file("sys/APPS/OFF.GSS", specText("Not metered", false));
  net.file("sys/APPS/SUB/DEEP.GSS", specText("Deep one", true));
  net.file("sys/APPS/LOCKED/HIDDEN.GSS", specText("Behind a lock", true));
  net.file("outside/ELSE.GSS", specText("Out of the volume", true));
  ASSERT_EQ(symlink("..", net.path("sys/APPS/SUB/UP").c_str()), 0);                    // back to APPS
  ASSERT_EQ(symlink(net.path("outside").c_str(), net.path("sys/APPS/OUT").c_str()), 0);  // off the volume
  ASSERT_EQ(chmod(net.path("sys/APPS/LOCKED").c_str(), 0), 0);
  // WP used in the period; CALC only before it; DRAW and DEEP never.
  net.file(kLogHost, rec(-3 * 86400 + 5, 60, "F:\\APPS\\CALC") + rec(-86400 + 23 * kH, 2 * kH) +
                         rec(86400 * 2, 60, "F:\\APPS\\DRAW"));
  std::vector<std::string> prefix;
  if (geteuid() == 0) {
    // Root reads every directory unless it lets go of that power.
    if (termtest::runProgram({"sh", "-c", "command -v setpriv"}, nullptr) != 0) GTEST_SKIP() << "no setpriv";
    prefix = {"setpriv", "--inh-caps=-dac_override,-dac_read_search", "--bounding-set=-dac_override,-dac_read_search"};
  }
  Outcome o = report({"unused", "--scan", "F:\\APPS", "--from", "2026-03-10", "--to", "2026-03-11", "--log", kLog},
                     prefix);
  chmod(net.path("sys/APPS/LOCKED").c_str(), 0755);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(lines(o.out), (std::vector<std::string>{
                              "DESCRIPTION\tKEY\tSPEC FILE\tLAST RUN",
                              "Deep one\tSERVER1\\SYS:\\APPS\\SUB\\DEEP\tF:\\APPS\\SUB\\DEEP.GSS\tnever",
                              "Draw\tSERVER1\\SYS:\\APPS\\DRAW\tF:\\APPS\\DRAW.GSS\t2026-03-12 00:00:00",
                              "Spreadsheet\tSERVER1\\SYS:\\APPS\\CALC\tF:\\APPS\\CALC.GSS\t2026-03-07 00:00:05"}));
  EXPECT_NE(o.err.find("meridox: F:\\APPS\\LOCKED: cannot be read; skipped\n"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("Out of the volume"), std::string::npos);
}

// The demo network as grow-demo.sh lays it out, with its licence file: the
// peak of every day as the peak report gives it, and the file's counts
// leave some applications short and some idle.
TEST(DemoCapacity, PeakOfEveryDayAndTheLicencesOwned) {
  scratchnet::Network net("capacity-demo");
  const std::string demo = net.path("demo");
  std::string out;
  ASSERT_EQ(termtest::runProgram({"bash", GROW_DEMO, BUILD_DIR, demo, "7"}, &out, true), 0) << out;
  auto run = [&](std::vector<std::string> args) {
    termtest::Command c;
    c.argv = {MERIDOX_PATH, "report"};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    c.env = {"NET_CFG=" + demo + "/NET.CFG"};
    c.cwd = demo + "/server1/sys/METER";
    c.withStderr = true;
    termtest::Result r = termtest::run(c);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return lines(r.output);
  };
  const std::vector<std::string> peak = run({"peak", "--by-day"});
  const std::vector<std::string> byDay = run({"capacity", "--by", "day", "--licences", "LICENCES.TSV"});
  ASSERT_EQ(byDay.size(), peak.size());
  ASSERT_GT(peak.size(), 100u);
  for (size_t i = 1; i < peak.size(); ++i) {
    const std::vector<std::string> p = fields(peak[i]), c = fields(byDay[i]);
    EXPECT_EQ(std::vector<std::string>(p.begin(), p.begin() + 4), std::vector<std::string>(c.begin(), c.begin() + 4));
  }
  const std::vector<std::string> whole = run({"capacity", "--licences", "LICENCES.TSV"});
  int shortOf = 0, idle = 0, uncounted = 0;
  for (size_t i = 1; i < whole.size(); ++i) {
    const std::vector<std::string> f = fields(whole[i]);
    ASSERT_EQ(f.size(), 10u) << whole[i];
    if (f[6].empty()) {
      ++uncounted;
    } else if (std::stoi(f[9]) > 0 && std::stoi(f[8]) > 0) {
      ++shortOf;
    } else if (std::stoi(f[7]) < 100) {
      ++idle;
    }
  }
  EXPECT_GE(shortOf, 2);
  EXPECT_GE(idle, 2);
  EXPECT_GE(uncounted, 1);
  // The viewer is metered and has never run.
  const std::vector<std::string> unused = run({"unused", "--scan", "F:\\", "--scan", "G:\\"});
  EXPECT_EQ(unused, (std::vector<std::string>{
                        "DESCRIPTION\tKEY\tSPEC FILE\tLAST RUN",
                        "Plan Viewer v1.2\tSERVER2\\APPS:\\CAD\\VIEWER\tG:\\CAD\\VIEWER.GSS\tnever"}));
}

TEST_F(CapacityCommand, HelpTellsBothKinds) {
  Outcome help = report({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"capacity", "unused --scan DIR", "--by hour|day|week|month", "--licences FILE", "--hours HH-HH",
                           "--what-if N[,N...]", "--scan DIR"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
}

}  // namespace
