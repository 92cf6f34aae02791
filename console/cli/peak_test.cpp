#include "console/cli/peak.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

constexpr int64_t kT = 1773100800;  // a Tuesday 00:00 UTC

TEST(PeakSweep, ARunStartingBeforeSettledTimeMakesItsApplicationLate) {
  PeakSweep first(kT, kT + 10 * 86400, false, 3600);
  first.add(0, kT + 300, 600);
  first.add(1, kT + 2 * 86400, 60);  // settles application 0's start
  first.add(0, kT + 400, 60);        // within it: too late for this sweep
  first.add(0, kT, 600);
  first.add(1, kT + 2 * 86400 + 30, 60);
  std::vector<PeakRow> rows = first.finish();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].app, 1u);
  EXPECT_EQ(rows[0].peak, 2);
  EXPECT_EQ(rows[0].first, kT + 2 * 86400 + 30);
  EXPECT_EQ(rows[0].minutes, 1);
  EXPECT_TRUE(first.late(0));
  EXPECT_FALSE(first.late(1));
  EXPECT_EQ(first.neededWindow(), 2 * 86400 + 1);

  // The second sweep, with the window the first measured, is exact.
  PeakSweep second(kT, kT + 10 * 86400, false, first.neededWindow());
  second.add(0, kT + 300, 600);
  second.observe(kT + 2 * 86400);
  second.add(0, kT + 400, 60);
  second.add(0, kT, 600);
  second.observe(kT + 2 * 86400 + 30);
  rows = second.finish();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(second.anyLate());
  EXPECT_EQ(rows[0].app, 0u);
  EXPECT_EQ(rows[0].peak, 3);
  EXPECT_EQ(rows[0].first, kT + 400);
  EXPECT_EQ(rows[0].minutes, 2);  // 00:06:40 to 00:07:40
}

TEST(PeakSweep, MinutesAtPeakCountEachMinuteOnce) {
  // Peak 2 from 00:00:30 to 00:01:10, again from 00:01:50 to 00:03:00: minutes 0, 1, 2.
  PeakSweep sweep(kT, kT + 86400, false, 3600);
  sweep.add(0, kT, 600);
  sweep.add(0, kT + 30, 40);
  sweep.add(0, kT + 110, 70);
  std::vector<PeakRow> rows = sweep.finish();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].peak, 2);
  EXPECT_EQ(rows[0].first, kT + 30);
  EXPECT_EQ(rows[0].minutes, 3);
}

TEST(PeakSweep, FarOffAndNegativeTimesStayWithinTheirBounds) {
  // After a start at the end of time every later record is late; the second
  // sweep then holds everything until the end, and is exact.
  auto feed = [](PeakSweep& sweep) {
    sweep.add(0, INT64_MAX, INT64_MAX);
    sweep.add(0, INT64_MIN, 5);
    sweep.add(0, kT, -7);  // a negative duration counts as its start second
    sweep.add(0, kT, 0);
  };
  const int64_t from = -(int64_t{1} << 50), to = int64_t{1} << 50;
  PeakSweep first(from, to, false, 86400);
  feed(first);
  first.finish();
  EXPECT_TRUE(first.late(0));
  EXPECT_EQ(first.neededWindow(), INT64_MAX);
  PeakSweep second(from, to, false, first.neededWindow());
  feed(second);
  std::vector<PeakRow> rows = second.finish();
  EXPECT_FALSE(second.anyLate());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].peak, 2);
  EXPECT_EQ(rows[0].first, kT);
  EXPECT_EQ(rows[0].minutes, 1);
}

}  // namespace
}  // namespace cli
