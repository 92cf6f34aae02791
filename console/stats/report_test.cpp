#include "console/stats/report.h"
#include "console/stats/outputs.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "usage/dates.h"
#include "console/stats/stats_test_support.h"
#include "console/ui/keys.h"

using namespace usage;

namespace console::stats {

namespace {

class ReportTest : public StatsTest {
 protected:
  void SetUp() override {
    StatsTest::SetUp();
    writeSpec("sys/APPS/WP.GSS", "Word processor", "5.1");
    writeSpec("sys/APPS/CALC.GSS", "Spreadsheet");
    day = parseDate("3/10/26");
    // The three WP records last 10 + 20 + 31 = 61 seconds, so the average is 61 / 3 = 20 in whole
    // seconds. BOB starts WP from drive G, yet it counts as the same application as on F. The
    // single CALC use of 3723 seconds reads 0001:02:03.
    log = record(day, 10, "ANN", "F:\\APPS\\WP") + record(day + 60, 20, "BOB", "G:\\APPS\\WP") +
          record(day + 120, 31, "ANN", "F:\\APPS\\WP") +
          record(day + 3600, 3723, "BOB", "F:\\APPS\\CALC") +
          record(day + 2 * 86400 + 1, 99, "CY", "F:\\APPS\\CALC");  // just after the period
    net.file(kLogHost, log);
    Stats.logSource = kLog;
    // The end time is the midnight that begins 3/11; the reports add that day themselves.
    Stats.logPeriod = {day, day + 86400, "3/10/26", "3/11/26"};
  }
  // What the saved and printed outputs start with.
  std::string opening() const {
    return std::string(kProductBanner) + "\r\n\r\nLOG DATA FILE: " + kLog + "\r\n";
  }
  int64_t day = 0;
  std::string log;
};

TEST_F(ReportTest, OverallUsageShowsSortedRowsAndSavesThem) {
  keys({key::kF2});
  keys(typed("f:\\out.txt"));
  keys({key::kEnter});
  reportOverallUsage();
  EXPECT_TRUE(presenter.saw(" SERVER1\\SYS:LOGS\\USAGE.LOG "));
  EXPECT_TRUE(presenter.saw("Spreadsheet            0001:02:03 0001:02:03 1    1   "));
  EXPECT_TRUE(presenter.saw("F2 Save  F3 Print"));
  EXPECT_EQ(net.read("sys/OUT.TXT"),
            opening() +
                "OVERALL APPLICATION USAGE FROM 3/10/26 TO 3/11/26.\r\n\r\n"
                "DESCRIPTION\tTOTAL USAGE TIME(h:m:s)\tAVERAGE USAGE TIME(h:m:s)\tREQUESTS\tCOMPLETIONS\r\n"
                "Spreadsheet\t0001:02:03\t0001:02:03\t1\t1\r\n"
                "Word processor v5.1\t0000:01:01\t0000:00:20\t3\t3\r\n");
  EXPECT_FALSE(presenter.exhausted());
}

// 12,345 one-hour runs: on screen and in print each number that does not
// fit its cells shows in a compact form, never as another number; the
// saved file keeps the whole values.
TEST_F(ReportTest, ACountBeyondItsCellsIsNeverShownAsAnotherNumber) {
  std::string big;
  for (int i = 0; i < 12345; ++i) big += record(day + i % 80000, 3600, "ANN", "F:\\APPS\\CALC");
  net.file(kLogHost, big);
  const std::string row = "Spreadsheet            12345h     0001:00:00 12K  12K ";
  keys({key::kF3});
  keys(typed("lpt1"));
  keys({key::kEnter});
  reportOverallUsage();
  EXPECT_TRUE(presenter.saw(row));
  EXPECT_NE(net.read("lpt1.prn").find(row + "\r\n"), std::string::npos);
  keys({key::kF2});
  keys(typed("f:\\out.txt"));
  keys({key::kEnter});
  reportOverallUsage();
  EXPECT_NE(net.read("sys/OUT.TXT").find("Spreadsheet\t12345:00:00\t0001:00:00\t12345\t12345\r\n"), std::string::npos);
}

TEST_F(ReportTest, PrintingGoesToThePrinterPort) {
  keys({key::kF3});
  keys(typed("lpt1"));
  keys({key::kEnter});
  reportOverallUsage();
  EXPECT_EQ(net.read("lpt1.prn"),
            "\r\n" + opening() +
                "OVERALL APPLICATION USAGE FROM 3/10/26 TO 3/11/26.\r\n\r\n" +
                kAppColumnTitles + "\r\n"
                "Spreadsheet            0001:02:03 0001:02:03 1    1   \r\n"
                "Word processor v5.1    0000:01:01 0000:00:20 3    3   \r\n\f");
}

TEST_F(ReportTest, SavingOrPrintingOverTheLogIsRefused) {
  // The log by three names; each refusal leaves the viewer open.
  keys({key::kF2});
  keys(typed("F:\\LOGS\\USAGE.LOG"));
  keys({key::kEnter, 'x', key::kF2});
  keys(typed("g:\\logs\\usage.log"));
  keys({key::kEnter, 'x', key::kF3});
  keys(typed("F:\\LOGS\\USAGE.LOG"));
  keys({key::kEnter, 'x', key::kF2, key::kEnter, key::kF3, key::kEsc, key::kEsc});
  reportOverallUsage();
  EXPECT_TRUE(presenter.saw("Invalid filename."));
  EXPECT_TRUE(presenter.saw("Cannot access printer port."));
  EXPECT_EQ(net.read(kLogHost), log);
  EXPECT_FALSE(presenter.exhausted());
}

// Files the system keeps are never created over: every usage log that
// MERIDOX.CFG names and its spill files, MERIDOX.CFG, spec and program files.
TEST_F(ReportTest, SavingOverKeptFilesIsRefused) {
  const std::string otherLog = "C\t1\t1\tX\tF:\\Y  \r\n";
  const std::string cfg = "LOGFILE USAGE.LOG\r\nSERVER1\\SYS:LOGS\\\r\nSERVER1\\SYS:OTHER\\\r\n";
  net.file("sys/OTHER/USAGE.LOG", otherLog);
  net.file("sys/ADMIN/MERIDOX.CFG", cfg);
  net.file("sys/OTHER/AB12CD34", otherLog);
  for (const char* name : {"WP.EXE", "WP.COM", "WP.BAT", "WP.@@@"}) net.file(std::string("sys/APPS/") + name, "MZ");
  const char* const refused[] = {
      "F:\\OTHER\\USAGE.LOG", "F:\\ADMIN\\MERIDOX.CFG", "MERIDOX.CFG", "F:\\APPS\\WP.GSS",
      "F:\\APPS\\NEW.GSS", "F:\\OTHER\\AB12CD34", "F:\\LOGS\\ZZ99", "F:\\LOGS\\ZZ99.NEW",
      "F:\\APPS\\WP.EXE", "F:\\APPS\\WP.COM", "F:\\APPS\\WP.BAT", "F:\\APPS\\WP.@@@"};
  ASSERT_TRUE(dos::changeDirectory("F:\\ADMIN", nullptr));
  for (const char* name : refused) {
    presenter.forget();
    keys({key::kF2});
    keys(typed(name));
    keys({key::kEnter, 'x', key::kEsc});
    reportOverallUsage();
    EXPECT_TRUE(presenter.saw("Invalid filename.")) << name;
  }
  EXPECT_EQ(net.read("sys/OTHER/USAGE.LOG"), otherLog);
  EXPECT_EQ(net.read("sys/OTHER/AB12CD34"), otherLog);
  EXPECT_EQ(net.read("sys/ADMIN/MERIDOX.CFG"), cfg);
  EXPECT_EQ(net.read("sys/APPS/WP.EXE"), "MZ");
  EXPECT_FALSE(net.exists("sys/APPS/NEW.GSS"));
  EXPECT_FALSE(net.exists("sys/LOGS/ZZ99"));
  EXPECT_EQ(net.read(kLogHost), log);

  // An ordinary file beside them is still created (or emptied).
  net.file("sys/OTHER/REPORT.TXT", "old");
  keys({key::kF2});
  keys(typed("F:\\OTHER\\REPORT.TXT"));
  keys({key::kEnter});
  reportOverallUsage();
  EXPECT_TRUE(net.read("sys/OTHER/REPORT.TXT").starts_with(kProductBanner));
}

// Names that are hard links to a file outside the volume, to a spec file,
// to a program or to a spill file: the save (and the print into a file)
// would write the report into that file, so they are bad names.
TEST_F(ReportTest, SavingOverHardLinksIsRefused) {
  const std::string secret = net.file("outside/SECRET.TXT", "secret\r\n", 0600);
  net.file("sys/APPS/WP.EXE", "MZ", 0755);
  const std::string spill = record(day, 1, "ANN", "F:\\APPS\\WP");
  net.file("sys/LOGS/AB12CD34", spill);
  const std::pair<const char*, std::string> targets[] = {
      {"SECRET.TXT", secret}, {"SPEC.TXT", net.path("sys/APPS/WP.GSS")},
      {"PROGRAM.TXT", net.path("sys/APPS/WP.EXE")}, {"SPILL.TXT", net.path("sys/LOGS/AB12CD34")}};
  std::map<std::string, std::string> before;
  for (const auto& [name, target] : targets) {
    before[target] = scratchnet::readFile(target);
    std::filesystem::create_hard_link(target, net.path("sys/ADMIN/" + std::string(name)));
  }
  for (const auto& [name, target] : targets) {
    presenter.forget();
    keys({key::kF2});
    keys(typed(std::string("F:\\ADMIN\\") + name));
    keys({key::kEnter, 'x', key::kF3});
    keys(typed(std::string("F:\\ADMIN\\") + name));
    keys({key::kEnter, 'x', key::kEsc});
    reportOverallUsage();
    EXPECT_TRUE(presenter.saw("Invalid filename.")) << name;
    EXPECT_TRUE(presenter.saw("Cannot access printer port.")) << name;
  }
  for (const auto& [target, text] : before) EXPECT_EQ(scratchnet::readFile(target), text) << target;
  struct stat st;
  ASSERT_EQ(::stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(ReportTest, UnopenableNamesKeepTheViewerOpen) {
  keys({key::kF2});
  keys(typed("Q:\\NO.TXT"));
  keys({key::kEnter, 'x', key::kF3});
  keys(typed("LPT2"));
  keys({key::kEnter, 'x', key::kEsc});
  reportOverallUsage();
  EXPECT_TRUE(presenter.saw("Invalid filename."));
  EXPECT_TRUE(presenter.saw("Cannot access printer port."));
  EXPECT_FALSE(presenter.exhausted());
}

TEST_F(ReportTest, ReportLeavesTheScreenAsItWas) {
  std::vector<uint16_t> before(ui::Screen.cells(), ui::Screen.cells() + 2000);
  keys({key::kDown, key::kPgDn, key::kUp, key::kPgUp, 'z', key::kEsc});
  reportOverallUsage();
  EXPECT_EQ(std::vector<uint16_t>(ui::Screen.cells(), ui::Screen.cells() + 2000), before);
}

TEST_F(ReportTest, NoApplicationInThePeriod) {
  Stats.logPeriod = {day + 10 * 86400, day + 10 * 86400, "3/20/26", "3/20/26"};
  keys({key::kEsc});
  reportOverallUsage();
  EXPECT_TRUE(presenter.saw("No applications found in log file."));
}

TEST_F(ReportTest, AppsOfUserOffersEveryUserAndFiltersByTheChosenOne) {
  // The list is sorted: ANN, BOB, CY. CY used nothing within the period.
  keys({key::kDown, key::kDown, key::kEnter, 'x'});
  reportAppsOfUser();
  EXPECT_TRUE(presenter.saw("No applications found in log file."));

  presenter.forget();
  keys({'b', key::kEnter, key::kF2});
  keys(typed("F:\\BOB.TXT"));
  keys({key::kEnter});
  reportAppsOfUser();
  EXPECT_TRUE(presenter.saw(" USER: BOB  SERVER1\\SYS:LOGS\\USAGE.LOG "));
  EXPECT_EQ(net.read("sys/BOB.TXT"),
            opening() +
                "APPLICATION USAGE FROM 3/10/26 TO 3/11/26.\r\nUSER: BOB\r\n\r\n"
                "DESCRIPTION\tTOTAL USAGE TIME(h:m:s)\tAVERAGE USAGE TIME(h:m:s)\tREQUESTS\tCOMPLETIONS\r\n"
                "Spreadsheet\t0001:02:03\t0001:02:03\t1\t1\r\n"
                "Word processor v5.1\t0000:00:20\t0000:00:20\t1\t1\r\n");
}

TEST_F(ReportTest, UsersOfAppCountsOnlyThatApplication) {
  writeSpec("sys/APPS/WP2.GSS", "Word processor two");
  net.file(kLogHost, log + record(day, 500, "DEE", "F:\\APPS\\WP2"));
  // Sorted descriptions: Spreadsheet, Word processor two, Word processor v5.1.
  keys({key::kDown, key::kDown, key::kEnter, key::kF3});
  keys(typed("F:\\USERS.PRN"));
  keys({key::kEnter});
  reportUsersOfApp();
  EXPECT_TRUE(presenter.saw(" Word processor v5.1  SERVER1\\SYS:LOGS\\USAGE.LOG "));
  EXPECT_EQ(net.read("sys/USERS.PRN"),
            "\r\n" + opening() +
                "APPLICATION USAGE FROM 3/10/26 TO 3/11/26.\r\nAPPLICATION: Word processor v5.1\r\n\r\n" +
                kUserColumnTitles + "\r\n" + "ANN" + std::string(29, ' ') +
                " 0000:00:41 0000:00:20 2    2   \r\n" + "BOB" + std::string(29, ' ') +
                " 0000:00:20 0000:00:20 1    1   \r\n\f");
}

TEST_F(ReportTest, PrintedPagesHold56Rows) {
  ReportHeading heading{kLog, {"HEAD", ""}};
  const std::string header =
      "\r\n" + opening() + "HEAD\r\n\r\n" + std::string(kAppColumnTitles) + "\r\n";
  // The counts surround the page limit: 55 rows fit with no break, 56 bring a break with no row
  // after it, 57 put one row on page two, and 113 = 2 * 56 + 1 need two breaks.
  for (int n : {0, 55, 56, 57, 113}) {
    std::vector<std::string> rows;
    std::string expected = header;
    for (int i = 0; i < n; ++i) {
      rows.push_back("ROW " + std::to_string(1000 + i));
      expected += rows.back() + "\r\n";
      if ((i + 1) % 56 == 0) expected += "\f" + header;
    }
    expected += "\f";
    dos::File out;
    // Each round reuses the same file, relying on openOutput to empty it.
    ASSERT_TRUE(openOutput("F:\\PAGES.PRN", &out));
    std::string text = printedReportText(heading, kAppColumnTitles, rows);
    // The write count covers the characters passed in, not the carriage returns that text mode
    // adds to the file.
    ASSERT_EQ(out.write(text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
    out.close();
    EXPECT_EQ(net.read("sys/PAGES.PRN"), expected) << n << " rows";
  }
}

TEST_F(ReportTest, FrameTitleIsCutAtTheScreenEdge) {
  ui::ScreenSave save = drawReportFrame(std::string(100, 'T'));
  EXPECT_EQ(ui::cellAt(ui::Screen, 79, 1) & 0xFF, 'T');
  EXPECT_EQ(ui::cellAt(ui::Screen, 1, 1) & 0xFF, 0xDA);
  EXPECT_EQ(ui::cellAt(ui::Screen, 1, 22) >> 8, 0x1B);
  closeReportFrame(save);
  EXPECT_EQ(ui::cellAt(ui::Screen, 79, 1), ui::makeCell(' ', 0x07));
}

}  // namespace

}  // namespace console::stats
