/*
 * Checks counting on small logs written to the scratch network, and scaling and layout on
 * histograms filled directly through countUse. Log records are placed by seconds from the start of
 * 3/10/26, so an offset divided by 60 is the expected minute. They name the application by drive
 * path, while the count asks for it by server and volume.
 */
#include "usage/histogram.h"

#include "usage/dates.h"
#include "usage/rows.h"
#include "usage/usage_test_support.h"

namespace usage {
namespace {

class HistogramTest : public UsageLogTest {
 protected:
  void SetUp() override {
    UsageLogTest::SetUp();
    // One application's path is the beginning of the other's, so a match on the beginning alone
    // would show up as wrong counts.
    writeSpec("sys/APPS/WP.GSS", "Word processor", "5.1");
    writeSpec("sys/APPS/WP2.GSS", "Writer two");
    day = parseDate("3/10/26");
  }
  Histogram count(const std::string& log, const std::string& app = "SERVER1\\SYS:\\APPS\\WP") {
    net.file(kLogHost, log);
    dos::File f;
    std::string err;
    // EXPECT rather than ASSERT, because ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(f.open(kLog, dos::OpenRead, &err)) << err;
    Histogram h;
    countHistogram(f, day, app, &h);
    return h;
  }
  // Adds the minutes from "from" up to but not including "to".
  static int sum(const Histogram& h, int from, int to) {
    int s = 0;
    for (int i = from; i < to; ++i) s += h.minutes[static_cast<size_t>(i)];
    return s;
  }
  // A negative offset puts the start on the day before.
  std::string rec(int64_t offset, int64_t duration, const char* app = "F:\\APPS\\WP") {
    return record(day + offset, duration, "ANN", app);
  }
  int64_t day = 0;
};

TEST_F(HistogramTest, UseRunningPastMidnightCountsOnItsStartDayOnly) {
  // The first use starts at 23:50 and keeps 10 of its 120 minutes. The second starts at 23:50 the
  // day before and would fill minutes 0 to 109 if overlap counted.
  Histogram h = count(rec(23 * 3600 + 50 * 60, 7200) + rec(-600, 7200));
  EXPECT_EQ(sum(h, 1430, 1440), 10);
  EXPECT_EQ(sum(h, 0, 1430), 0) << "the use that started the day before is not counted";
  EXPECT_EQ(h.hours[23], 1);
}

TEST_F(HistogramTest, ShortUsesCountInTheirStartMinuteOnly) {
  // 630 seconds is minute 10, and 20 seconds still count there once. 119 seconds from minute 20
  // make one whole minute, so minute 21 stays empty.
  Histogram h = count(rec(600 + 30, 20) + rec(1200, 119));
  EXPECT_EQ(h.minutes[10], 1);
  EXPECT_EQ(h.minutes[20], 1);
  EXPECT_EQ(sum(h, 0, 1440), 2);
}

TEST_F(HistogramTest, HourValueIsThePeakOfSimultaneousUses) {
  // One starts at 01:50 for 20 minutes, the other at 02:05: they meet in minutes 125 to 129.
  Histogram h = count(rec(3600 + 50 * 60, 1200) + rec(2 * 3600 + 5 * 60, 600) +
                      // slot 5: two uses in one hour that never overlap
                      rec(5 * 3600, 600) + rec(5 * 3600 + 1800, 600));
  EXPECT_EQ(h.hours[1], 1);
  EXPECT_EQ(h.hours[2], 2);
  // The uses fill minutes 300 to 309 and 330 to 339; a count of uses per hour would give 2.
  EXPECT_EQ(h.hours[5], 1);
}

TEST_F(HistogramTest, CountsOnlyTheChosenApplicationWhateverTheDrive) {
  Histogram h = count(rec(0, 60, "F:\\APPS\\WP") + rec(0, 60, "G:\\apps\\wp") +
                          rec(3600, 60, "F:\\APPS\\WP") + rec(7200, 60, "F:\\APPS\\WP2"),
                      "SERVER1\\SYS:\\APPS\\WP2");
  EXPECT_EQ(h.hours[0], 0) << "records of \\APPS\\WP do not count for \\APPS\\WP2";
  EXPECT_EQ(h.hours[2], 1);
  // The drive letter and letter case differ, yet both records count.
  h = count(rec(0, 60, "F:\\APPS\\WP") + rec(0, 60, "G:\\apps\\wp"));
  EXPECT_EQ(h.hours[0], 2);
}

TEST_F(HistogramTest, ScaleKeepsTheHighestBarWithin18Rows) {
  struct Case {
    int peak, scale, height;
  };
  for (Case c : {Case{0, 1, 0}, Case{1, 1, 1}, Case{18, 1, 18}, Case{19, 2, 9}, Case{36, 2, 18},
                 Case{37, 3, 12}}) {
    Histogram h;
    // Minute 61 lies in slot 1, and a duration of 0 adds exactly one, so the loop sets the peak.
    for (int i = 0; i < c.peak; ++i) countUse(&h, 61, 0);
    finishHistogram(&h);
    EXPECT_EQ(h.scale, c.scale) << c.peak;
    EXPECT_EQ(h.barHeight(1), c.height) << c.peak;
  }
}

TEST_F(HistogramTest, SavedAndPrintedForms) {
  Histogram h;
  for (int i = 0; i < 19; ++i) countUse(&h, 0, 0);     // slot 0: 19, no rows
  // 1234 / 18 is 68 with a remainder, hence scale 69; 1234 / 69 then gives a bar of 17 rows.
  for (int i = 0; i < 1234; ++i) countUse(&h, 61, 0);  // slot 1: 1234, scale 69
  for (int i = 0; i < 69; ++i) countUse(&h, 23 * 60, 0);  // slot 23: 69, height 1
  finishHistogram(&h);
  ASSERT_EQ(h.scale, 69);
  ASSERT_EQ(h.barHeight(1), 17);

  std::string saved = savedHistogramText(h, kLog, "Word processor v5.1", "3/10/26");
  std::string expected = std::string(kProductBanner) +
                         "\n\nLOG DATA FILE: SERVER1\\SYS:LOGS\\USAGE.LOG\n"
                         "USAGE HISTOGRAM OF: WORD PROCESSOR V5.1\nDATE: 3/10/26\n\n"
                         "AM 12..1\t19\n    1..2\t1234\n";
  for (int s = 2; s < 23; ++s) expected += std::string(kHourSlotLabels[s]) + "\t0\n";
  expected += "PM 11..12\t69\n";
  EXPECT_EQ(saved, expected);

  std::string printed = printedHistogramText(h, kLog, "Word processor v5.1", "3/10/26");
  std::string head = std::string("\n") + kProductBanner +
                     "\n\nLOG DATA FILE: SERVER1\\SYS:LOGS\\USAGE.LOG\n"
                     "USAGE HISTOGRAM OF: WORD PROCESSOR V5.1\nDATE: 3/10/26\n\n";
  std::string rows;
  for (int r = 18; r >= 0; --r) {
    std::string row(72, ' ');
    // Slot s starts at column 3s, so slot 23 is at 69. Each value goes in the row numbered like
    // its bar's height, which the bar itself leaves free.
    if (r < 17) row[3] = row[4] = '#';
    if (r < 1) row[69] = row[70] = '#';
    if (r == 17) row.replace(3, 2, "1K");  // 1234 in its slot's three cells
    if (r == 0) row.replace(0, 2, "19");
    if (r == 1) row.replace(69, 2, "69");
    rows += "  " + row + "\n";
  }
  // The axis line's own line end is followed by one empty line and the form feed.
  EXPECT_EQ(printed, head + rows + kHistogramAxis + "\n\n\f");
}

}  // namespace
}  // namespace usage
