/*
 * Builds small logs and spec files in a scratch network, runs the application totals, user totals
 * and histogram over them, and checks the resulting figures. Logs are written by their host path
 * and read back by their DOS path, so path mapping and file reading are exercised too. Durations
 * are mostly chosen so that a sum shows which records were counted. The last test calls the
 * totalling function directly, because it needs a scan object and its own part size.
 */
#include "usage/usage.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "usage/dates.h"
#include "usage/histogram.h"
#include "usage/loglines.h"
#include "usage/logparts.h"
#include "usage/parts.h"
#include "usage/usage_test_support.h"

namespace usage {

namespace {

class UsageTest : public UsageLogTest {
 protected:
  // The base set-up must run first: it makes the sys/APPS directory these spec files go into.
  // Tests whose records name another application have to add its spec file themselves, or its runs
  // are left out.
  void SetUp() override {
    UsageLogTest::SetUp();
    writeSpec("sys/APPS/WP.GSS", "Word processor", "5.1");
    writeSpec("sys/APPS/CALC.GSS", "Spreadsheet");
  }
  AppUsageList readAll(int64_t from = 0, int64_t to = kFar) {
    return appTotals(kLog, from, to, std::nullopt);
  }
  // 2^40 seconds, later than any start the tests write, so the default range of readAll shuts out
  // no valid record.
  static constexpr int64_t kFar = int64_t{1} << 40;
  // In seconds, as record starts are: day + 86400 is exactly one day later.
  const int64_t day = parseDate("3/10/26");
};

TEST_F(UsageTest, TotalsPerApplicationAcrossDriveLetters) {
  net.file(kLogHost, record(day, 10, "ANN", "F:\\APPS\\WP") +
                          record(day + 5, 20, "BOB", "G:\\APPS\\WP") +
                          record(day + 9, 31, "ann", "f:\\apps\\wp") +
                          record(day + 7, 4, "ANN", "F:\\APPS\\CALC"));
  AppUsageList list = readAll();
  ASSERT_EQ(list.entries.size(), 2u);
  const AppUsage& wp = list.entries[0];  // first occurrence leads
  EXPECT_EQ(wp.name, "SERVER1\\SYS:\\APPS\\WP");
  EXPECT_EQ(wp.description, "Word processor v5.1");
  EXPECT_EQ(wp.requests, 3);
  EXPECT_EQ(wp.completions, 3);
  EXPECT_EQ(wp.totalSeconds, 61);
  // The average is cut to whole seconds: 10 + 20 + 31 = 61, and 61 / 3 gives 20.
  EXPECT_EQ(wp.averageSeconds, 20);
  EXPECT_EQ(list.entries[1].description, "Spreadsheet");
  EXPECT_EQ(list.entries[1].totalSeconds, 4);
}

TEST_F(UsageTest, RangeIsInclusiveAtBothEnds) {
  // The durations are powers of two, so the total names the records taken: 2 + 4 = 6 means both
  // boundary records and neither the one a second before nor the one a second after.
  net.file(kLogHost, record(day - 1, 1, "A", "F:\\APPS\\WP") + record(day, 2, "A", "F:\\APPS\\WP") +
                          record(day + 86400, 4, "A", "F:\\APPS\\WP") +
                          record(day + 86401, 8, "A", "F:\\APPS\\WP"));
  AppUsageList list = readAll(day, day + 86400);
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].totalSeconds, 6);
}

TEST_F(UsageTest, OnlyFiveWordCompletionLinesCount) {
  // Each bad line has its own large duration, so one wrongly counted would show in the total. The
  // last line proves that a small c and words beyond the fifth do no harm.
  net.file(kLogHost, "C\t" + std::to_string(day) + "\t100\tANN\r\n" +         // four words
                          "X\t" + std::to_string(day) + "\t200\tANN\tF:\\APPS\\WP\r\n" +  // not C
                          "\r\n   \r\n" +
                          "c\t" + std::to_string(day) + "\t7\tANN\tF:\\APPS\\WP\textra words\r\n");
  AppUsageList list = readAll();
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].totalSeconds, 7);
  EXPECT_EQ(list.entries[0].requests, 1);
}

// Ctrl-Z ends the log only as its last bytes; a line holding one anywhere
// else is a bad line, and the records after it count.
TEST_F(UsageTest, CtrlZEndsTheLogOnlyAsItsLastBytes) {
  const std::string r = record(day, 10, "ANN", "F:\\APPS\\WP");
  const struct {
    std::string log;
    int64_t runs;
  } cases[] = {
      {r + "\x1a\r\n" + r + r, 3},
      {r + "C\t" + std::to_string(day) + "\t5\tBOB\x1a\tF:\\APPS\\WP  \r\n" + r, 2},
      {r + r + "\x1a", 2},
      {r + r + "\x1a\x1a\x1a", 2},
      {"\x1a" + r, 0},  // on the record's own line
      {r + "\x1a" + r, 1},  // the second record shares the Ctrl-Z's line
  };
  for (const auto& c : cases) {
    net.file(kLogHost, c.log);
    AppUsageList list = readAll();
    // With no valid record the list has no entry at all, rather than one with zero requests, so
    // entries[0] may be read only after this check.
    const int64_t runs = list.empty() ? 0 : list.entries[0].requests;
    EXPECT_EQ(runs, c.runs) << ::testing::PrintToString(c.log);
  }
}

// A start or duration that no run has makes the line no record: totals
// never wrap and never take a negative or non-numeric time.
TEST_F(UsageTest, DurationsThatNoRunHasAreNotCounted) {
  std::string log = record(day, 3600, "ANN", "F:\\APPS\\WP");
  // Some of these would pass if narrowed or wrapped: 4294967296 is 2^32 and becomes 0 in 32 bits,
  // 18446744073709551615 becomes -1 in signed 64 bits, and the first, the largest signed 64-bit
  // value, would overflow once added to 3600.
  for (const char* duration : {"9223372036854775807", "4294967296", "18446744073709551615", "-5", "abc", "315576001"}) {
    log += "C\t" + std::to_string(day) + "\t" + duration + "\tANN\tF:\\APPS\\WP  \r\n";
  }
  log += "C\t-5\t10\tANN\tF:\\APPS\\WP  \r\nC\tabc\t10\tANN\tF:\\APPS\\WP  \r\n";
  net.file(kLogHost, log);
  // The range starts far below zero so that the record starting at -5 lies inside it; it must be
  // refused for its start, not for falling outside the period.
  AppUsageList list = readAll(-(int64_t{1} << 40));
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].requests, 1);
  EXPECT_EQ(list.entries[0].totalSeconds, 3600);
}

TEST_F(UsageTest, ApplicationWithoutSpecFileIsNotCounted) {
  // GONE leads the log and has two runs, so finding WP at index 0 shows that an application left
  // out leaves no gap in the entries.
  net.file(kLogHost, record(day, 5, "ANN", "F:\\APPS\\GONE") + record(day, 6, "ANN", "F:\\APPS\\WP") +
                          record(day, 7, "BOB", "F:\\APPS\\GONE"));
  AppUsageList list = readAll();
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].name, "SERVER1\\SYS:\\APPS\\WP");
}

TEST_F(UsageTest, DescriptionWithoutValueStaysEmpty) {
  // The version is given here on purpose: with an empty description it must not be appended, or
  // the result would be " v2".
  net.file("sys/APPS/EMPTY.GSS", "VERSION 2\r\nDESCRIPTION \r\n");
  net.file(kLogHost, record(day, 5, "ANN", "F:\\APPS\\EMPTY"));
  AppUsageList list = readAll();
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].description, "");
}

TEST_F(UsageTest, UserFilterIgnoresCase) {
  net.file(kLogHost, record(day, 5, "ANN", "F:\\APPS\\WP") + record(day, 6, "BOB", "F:\\APPS\\CALC") +
                          record(day, 7, "ann", "F:\\APPS\\CALC"));
  AppUsageList list = appTotals(kLog, 0, kFar, std::string("Ann"));
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[0].totalSeconds, 5);
  // BOB's 6 seconds on the same application stay out; without the filter this would be 13.
  EXPECT_EQ(list.entries[1].totalSeconds, 7);
}

TEST_F(UsageTest, LongLinesAreReadInPiecesOf699) {
  // The tail of an over-long line is a line of its own, as the log was always read.
  std::string pad(699 - 1, ' ');
  // X and 698 spaces fill the first piece exactly, so the record starts the second one. Read as a
  // single line, it would begin with X and not count.
  net.file(kLogHost, "X" + pad + record(day, 9, "ANN", "F:\\APPS\\WP"));
  AppUsageList list = readAll();
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].totalSeconds, 9);
}

TEST_F(UsageTest, LinesLongerThanOneMaskAndSmallLettersCount) {
  // Sixty letters plus the fields before them push the application field beyond the line's 64th
  // byte. The filter is in capitals while the log has small letters, and X's one second must stay
  // out of the total.
  std::string user(60, 'u');
  net.file(kLogHost, record(day, 9, user, "f:\\apps\\wp") + record(day, 1, "X", "F:\\APPS\\WP"));
  AppUsageList list = appTotals(kLog, 0, kFar, std::string(60, 'U'));
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].totalSeconds, 9);
}

TEST_F(UsageTest, UserUsageOfOneApplicationWhateverTheDrive) {
  // ANN's runs through two drives add up to 10 + 30 = 40. WP2 checks that the path must be equal
  // and not merely begin alike, and CY starts one second after the range ends.
  net.file(kLogHost, record(day, 10, "ANN", "F:\\APPS\\WP") + record(day, 20, "BOB", "G:\\APPS\\WP") +
                          record(day, 30, "ANN", "G:\\apps\\wp") +
                          record(day, 40, "ANN", "F:\\APPS\\WP2") +
                          record(day + 86401, 50, "CY", "F:\\APPS\\WP"));
  UserUsageList users = userTotals(kLog, day, day + 86400, "SERVER1\\SYS:\\APPS\\WP");
  EXPECT_EQ(users.matchText, ":\\APPS\\WP");
  ASSERT_EQ(users.entries.size(), 2u);
  EXPECT_EQ(users.entries[0].userName, "ANN");
  EXPECT_EQ(users.entries[0].totalSeconds, 40);
  EXPECT_EQ(users.entries[0].averageSeconds, 20);
  EXPECT_EQ(users.entries[1].userName, "BOB");
  EXPECT_EQ(users.entries[1].requests, 1);
}

TEST_F(UsageTest, FindByDescriptionIgnoresCaseAndTakesTheFirst) {
  writeSpec("sys/APPS/WP2.GSS", "Word processor", "5.1");
  // Both applications now share one description. WP2 comes first in the log, so it must be the one
  // found, although the spec file of WP was written earlier.
  net.file(kLogHost, record(day, 1, "A", "F:\\APPS\\WP2") + record(day, 1, "A", "F:\\APPS\\WP"));
  AppUsageList list = readAll();
  const AppUsage* found = findAppUsageByDescription(list, "WORD PROCESSOR V5.1");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name, "SERVER1\\SYS:\\APPS\\WP2");
  // CALC has a spec file but no record in this log, so it has no entry to find.
  EXPECT_EQ(findAppUsageByDescription(list, "Spreadsheet"), nullptr);
  freeAppUsageList(&list);
  EXPECT_TRUE(list.empty());
}

// The totals, the user list and the histogram take the same records: a
// path without a drive letter and colon belongs to no application.
TEST_F(UsageTest, OneRuleForTheRecordsOfAnApplication) {
  writeSpec("sys/APPS/OD.GSS", "Organiser");
  // Only BOB's field has a letter followed by a colon. ANN's second character is Q, CAT's first is
  // a digit, and DAN's field starts with the colon itself.
  net.file(kLogHost, record(day + 60, 120, "ANN", "QQ\\APPS\\OD") + record(day + 600, 60, "BOB", "F:\\APPS\\OD") +
                          record(day + 700, 60, "CAT", "1:\\APPS\\OD") + record(day + 800, 60, "DAN", ":\\APPS\\OD"));
  AppUsageList apps = readAll(day, day + 86400);
  ASSERT_EQ(apps.entries.size(), 1u);
  EXPECT_EQ(apps.entries[0].name, "SERVER1\\SYS:\\APPS\\OD");
  EXPECT_EQ(apps.entries[0].requests, 1);
  UserUsageList users = userTotals(kLog, day, day + 86400, apps.entries[0].name);
  ASSERT_EQ(users.entries.size(), 1u);
  EXPECT_EQ(users.entries[0].userName, "BOB");
  dos::File log;
  ASSERT_TRUE(log.open(kLog, dos::OpenRead, nullptr));
  Histogram h;
  // BOB starts 600 seconds into the day, which is minute 10; ANN's 60 seconds would be minute 1.
  // All four starts lie in hour 0, so a count of 1 there rules out the other three.
  countHistogram(log, day, apps.entries[0].name, &h);
  EXPECT_EQ(h.hours[0], 1) << "BOB's run, and only it";
  EXPECT_EQ(h.minutes[1], 0) << "not ANN's";
  EXPECT_EQ(h.minutes[10], 1);
}

TEST(ApplicationKey, ReplacesTheDriveWithServerAndVolume) {
  EXPECT_EQ(applicationKey("SERVER1\\SYS:LOGS\\USAGE.LOG", "F:\\APPS\\WP"), "SERVER1\\SYS:\\APPS\\WP");
  EXPECT_EQ(applicationMatchText("SERVER1\\SYS:\\APPS\\WP"), ":\\APPS\\WP");
  EXPECT_TRUE(appFieldMatches("G:\\APPS\\WP", ":\\APPS\\WP"));
  // One path being the beginning of the other is not enough for a match.
  EXPECT_FALSE(appFieldMatches("F:\\APPS\\WP", ":\\APPS\\WP2"));
  EXPECT_FALSE(appFieldMatches("", ":\\APPS\\WP"));
}

// Each application's distinct users, counted in the totals' own pass: read
// in many small parts (users met again in later parts, by another letter
// case in the log) and in one pass in file order alike.
TEST_F(UsageTest, DistinctUsersOfEachApplication) {
  std::string log;
  std::map<std::string, std::set<std::string>> want;
  const char* apps[] = {"F:\\APPS\\WP", "F:\\APPS\\CALC"};
  for (int i = 0; i < 600; ++i) {
    // 7 and 41 share no factor, so the 600 records go round all 41 users again and again, which
    // spreads each user over many parts of the log.
    const std::string user = "USER" + std::to_string(i * 7 % 41);
    // True for every fifth record. As 5 and 41 share no factor either, every user ends up with
    // runs of both applications.
    const int app = i * 13 % 5 == 0 ? 1 : 0;
    // Every third record has the user in small letters, while the expected set holds capitals
    // only: both spellings must merge into one user.
    log += record(day + i, 10, i % 3 ? user : "user" + user.substr(4), apps[app]);
    want[app ? "Spreadsheet" : "Word processor v5.1"].insert(user);
  }
  net.file(kLogHost, log + record(day, 1, "NOSPEC", "F:\\APPS\\NONE"));
  for (bool inFileOrder : {false, true}) {
    // A record is a few dozen bytes, so 512 gives many parts. The setting outlives the call, so it
    // is put back once the totals are taken.
    setLogPartBytes(512);
    AppUsageList list;
    list.logPath = kLog;
    dos::File f;
    std::string err;
    ASSERT_TRUE(f.open(kLog, dos::OpenRead | dos::OpenBinary, &err)) << err;
    UsageScan scan;
    scan.countUsers = true;
    // The callback may be empty: its being set is what selects the single pass.
    if (inFileOrder) scan.onRecord = [](size_t, const LogRecord&) {};
    totalAppUsage(f, 0, kFar, std::nullopt, &list, [] {}, &scan);
    setLogPartBytes(int64_t{4} << 20);
    std::map<std::string, std::set<std::string>> got;
    for (const AppUsage& a : list.entries) {
      EXPECT_TRUE(std::is_sorted(a.users.begin(), a.users.end()));
      got[a.description].insert(a.users.begin(), a.users.end());
      // The set would swallow a duplicate silently; comparing its size with the vector's exposes
      // one.
      EXPECT_EQ(got[a.description].size(), a.users.size()) << "each once";
    }
    EXPECT_EQ(got, want) << (inFileOrder ? "in file order" : "in parts");
  }
}

}  // namespace

}  // namespace usage
