#include "usage/peak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/time_zone.h"
#include "usage/dates.h"
#include "usage/peak_sorted.h"

namespace usage {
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

struct SweptRun {
  uint32_t app;
  int64_t start;
  int64_t duration;
};

// "app day peak first minutes" of each row, counted second by second over
// [from, to); by day, per local date.
std::vector<std::string> counted(const std::vector<SweptRun>& runs, uint32_t apps, int64_t from, int64_t to,
                                 bool byDay) {
  std::vector<std::string> out;
  for (uint32_t app = 0; app < apps; ++app) {
    std::map<int64_t, int> delta;
    for (const SweptRun& r : runs) {
      const int64_t b = std::max(r.start, from), e = std::min(r.start + std::max<int64_t>(r.duration, 1), to);
      if (r.app != app || b >= e) continue;
      ++delta[b];
      --delta[e];
    }
    if (delta.empty()) continue;
    // (date or "", peak, first, minutes, last minute)
    std::map<std::string, std::tuple<int, int64_t, int64_t, int64_t>> best;
    int level = 0;
    for (int64_t t = delta.begin()->first; t < delta.rbegin()->first; ++t) {
      if (auto d = delta.find(t); d != delta.end()) level += d->second;
      if (level == 0) continue;
      auto& [peak, first, minutes, lastMinute] = best[byDay ? usage::localTimeText(t, "%Y-%m-%d") : ""];
      if (level > peak) {
        peak = level;
        first = t;
        minutes = 0;
        lastMinute = INT64_MIN;
      }
      if (level == peak && t / 60 != lastMinute) {
        ++minutes;
        lastMinute = t / 60;
      }
    }
    for (const auto& [date, b] : best) {
      out.push_back(std::to_string(app) + " " + date + " " + std::to_string(std::get<0>(b)) + " " +
                    std::to_string(std::get<1>(b)) + " " + std::to_string(std::get<2>(b)));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> swept(const std::vector<SweptRun>& runs, int64_t from, int64_t to, bool byDay) {
  PeakSweep sweep(from, to, byDay, 86400);
  for (const SweptRun& r : runs) sweep.add(r.app, r.start, r.duration);
  std::vector<std::string> out;
  for (const PeakRow& p : sweep.finish()) {
    out.push_back(std::to_string(p.app) + " " + (byDay ? usage::localTimeText(p.day, "%Y-%m-%d") : "") + " " +
                  std::to_string(p.peak) + " " + std::to_string(p.first) + " " + std::to_string(p.minutes));
  }
  EXPECT_FALSE(sweep.anyLate());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(PeakSweep, DenseRunsAgainstACountSecondBySecond) {
  // Three applications, hundreds of runs an hour, in the order they end:
  // many in one second, runs of no seconds, runs across midnight and across
  // both ends of the period, applications idle for hours in between.
  std::vector<SweptRun> runs;
  uint64_t x = 0x2545F4914F6CDD1Dull;
  for (int i = 0; i < 6000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const int64_t end = kT + 20 * 3600 + i * 6 + static_cast<int64_t>(x % 4) * (i % 3 == 0 ? 0 : 1);
    int64_t duration = static_cast<int64_t>((x >> 8) % (i % 5 == 0 ? 20 : 9000));
    if ((x >> 40) % 11 == 0) duration = 0;
    uint32_t app = static_cast<uint32_t>((x >> 32) % 3);
    if (i > 2000 && i < 4000 && app == 2) continue;  // idle for a few hours
    runs.push_back({app, end - duration, duration});
  }
  std::stable_sort(runs.begin(), runs.end(), [](const SweptRun& a, const SweptRun& b) {
    return a.start + std::max<int64_t>(a.duration, 1) < b.start + std::max<int64_t>(b.duration, 1);
  });
  // UTC, and a zone whose midnight falls inside a bucket.
  for (const char* tz : {"UTC0", "XST0:30"}) {
    scratchnet::TimeZone zone(tz);
    for (bool byDay : {false, true}) {
      for (auto [from, to] : {std::pair<int64_t, int64_t>{kT, kT + 5 * 86400},
                              std::pair<int64_t, int64_t>{kT + 22 * 3600 + 17, kT + 26 * 3600 + 5}}) {
        SCOPED_TRACE(std::string(tz) + (byDay ? " by day " : " whole ") + std::to_string(from - kT));
        EXPECT_EQ(swept(runs, from, to, byDay), counted(runs, 3, from, to, byDay));
      }
    }
  }
}

TEST(PeakSweep, ADayBegunInsideABucketIsCountedFromItsMidnight) {
  // Midnight 30 minutes after UTC's falls 136 seconds into its bucket; the
  // new day's peak is the three runs in progress at its first second.
  scratchnet::TimeZone zone("XST0:30");
  const int64_t midnight = kT + 86400 + 1800;
  std::vector<SweptRun> runs;
  for (int i = 0; i < 5; ++i) runs.push_back({0, midnight - 7200, 200});
  runs.push_back({0, midnight - 300, 305});
  runs.push_back({0, midnight - 600, 4200});
  runs.push_back({0, midnight - 600, 4200});
  const std::vector<std::string> rows = swept(runs, kT, kT + 5 * 86400, true);
  EXPECT_EQ(rows, counted(runs, 1, kT, kT + 5 * 86400, true));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], "0 2026-03-11 3 " + std::to_string(midnight) + " 1");
}

TEST(PeakSweep, RunsAsLongAsTheLogGoThroughATemporaryFileInsteadOfTheWindow) {
  // Runs of up to an hour in the order they end, and each application's
  // one run left on from the first day to the last, logged at its end: the
  // window that settles them holds everything, so a sweep limited in what
  // it holds gives up and the runs, sorted in pieces, are swept in order.
  std::vector<SweptRun> runs;
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 12000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const int64_t end = kT + 3600 + i * 25, duration = static_cast<int64_t>((x >> 8) % 3600);
    runs.push_back({static_cast<uint32_t>((x >> 32) % 3), end - duration, duration});
  }
  for (uint32_t app = 0; app < 3; ++app) runs.push_back({app, kT + 100 + app, 12000 * 25});
  const int64_t from = kT, to = kT + 5 * 86400;
  for (bool byDay : {false, true}) {
    SCOPED_TRACE(byDay ? "by day" : "whole");
    PeakSweep first(from, to, byDay, 86400);
    for (const SweptRun& r : runs) first.add(r.app, r.start, r.duration);
    first.finish();
    ASSERT_TRUE(first.late(0));
    PeakSweep second(from, to, byDay, first.neededWindow());
    second.limitHeld(64 << 10);
    for (const SweptRun& r : runs) second.add(r.app, r.start, r.duration);
    EXPECT_TRUE(second.overflowed());
    EXPECT_TRUE(second.finish().empty());
    SortedRuns sorted(1);  // pieces of the fewest runs
    for (const SweptRun& r : runs) sorted.add(r.app, r.start, r.duration);
    PeakSweep third(from, to, byDay, SortedRuns::kWindow);
    std::string err;
    ASSERT_TRUE(sorted.drain(third, &err)) << err;
    std::vector<std::string> out;
    for (const PeakRow& p : third.finish()) {
      out.push_back(std::to_string(p.app) + " " + (byDay ? usage::localTimeText(p.day, "%Y-%m-%d") : "") + " " +
                    std::to_string(p.peak) + " " + std::to_string(p.first) + " " + std::to_string(p.minutes));
    }
    EXPECT_FALSE(third.anyLate());
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, counted(runs, 3, from, to, byDay));
  }
}

TEST(PeakSweep, AnApplicationNumberedBeyondTheMostIsLeftOutAndSaid) {
  PeakSweep sweep(kT, kT + 86400, false, 3600);
  sweep.add(0, kT, 60);
  EXPECT_FALSE(sweep.tooManyApps());
  sweep.add(PeakSweep::kMostApps, kT, 60);
  EXPECT_TRUE(sweep.tooManyApps());
  std::vector<PeakRow> rows = sweep.finish();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].app, 0u);
}

}  // namespace
}  // namespace usage
