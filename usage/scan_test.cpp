// The totals' scan hook the report command builds on: each record taken
// into the totals with its entry, in log order, and the lines that are no
// record counted; records the totals leave out are not handed on.
#include "usage/loglines.h"
#include "usage/logparts.h"
#include "usage/usage_test_support.h"
#include "usage/parts.h"
#include "usage/usage.h"

namespace usage {

namespace {

TEST_F(UsageLogTest, ScanHandsOnEachRecordTakenWithItsEntry) {
  writeSpec("sys/APPS/WP.GSS", "Word processor");
  writeSpec("sys/APPS/CALC.GSS", "Spreadsheet");
  net.file(kLogHost, record(100, 5, "ANN", "F:\\APPS\\WP") + "junk\r\n" +
                         record(200, 6, "BOB", "G:\\APPS\\CALC") + record(300, 7, "ANN", "F:\\APPS\\NOSPEC") +
                         "\r\n" + record(400, 8, "CY", "g:\\apps\\wp") + record(999, 9, "ANN", "F:\\APPS\\WP"));
  dos::File log;
  std::string err;
  ASSERT_TRUE(log.open(kLog, dos::OpenRead | dos::OpenBinary, &err)) << err;
  AppUsageList list;
  list.logPath = kLog;
  std::vector<std::pair<size_t, int64_t>> seen;
  UsageScan scan;
  scan.onRecord = [&](size_t entry, const LogRecord& rec) {
    EXPECT_LT(entry, list.entries.size());
    seen.emplace_back(entry, rec.start() + rec.duration);
  };
  totalAppUsage(log, 0, 500, std::nullopt, &list, [] {}, &scan);
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[0].description, "Word processor");
  EXPECT_EQ(seen, (std::vector<std::pair<size_t, int64_t>>{{0, 105}, {1, 206}, {0, 408}}));
  EXPECT_EQ(scan.otherLines, 2);
}

// A line of a megabyte is one line that is no record, read in one part or
// in several.
TEST_F(UsageLogTest, LongLineIsOneLineSkipped) {
  writeSpec("sys/APPS/WP.GSS", "Word processor");
  net.file(kLogHost, record(100, 5, "ANN", "F:\\APPS\\WP") + std::string(1 << 20, 'X') + "\r\n" +
                         record(200, 6, "BOB", "F:\\APPS\\WP"));
  for (unsigned threads : {1u, 4u}) {
    setLogReadThreads(threads);
    setLogPartBytes(4096);
    dos::File log;
    std::string err;
    ASSERT_TRUE(log.open(kLog, dos::OpenRead | dos::OpenBinary, &err)) << err;
    AppUsageList list;
    list.logPath = kLog;
    UsageScan scan;
    totalAppUsage(log, 0, 500, std::nullopt, &list, [] {}, &scan);
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].requests, 2);
    EXPECT_EQ(scan.otherLines, 1) << threads << " threads";
  }
  setLogReadThreads(0);
  setLogPartBytes(int64_t{4} << 20);
}

}  // namespace

}  // namespace usage
