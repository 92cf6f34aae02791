/*
 * Holds the capacity sweep, the local calendar and the percentile level against answers reached
 * another way: rows worked out by hand, one sweep for each count, a count second by second, and
 * the peak's sweep. The sweep tests list runs, add them in list order and call finish() before
 * reading rows or lateness. That order matters, since a run starting too far behind the newest
 * start can make its application late. Where local time matters, the zone is set before a sweep or
 * calendar is built, because a calendar keeps the spans it has met.
 */
#include "usage/capacity.h"
#include "usage/dates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/time_zone.h"
#include "usage/capacity_check.h"
#include "usage/peak.h"

namespace usage {
namespace {

constexpr int64_t kT = 1773100800;  // Tuesday 2026-03-10 00:00 UTC
constexpr int64_t kH = 3600;
constexpr int64_t kD = 86400;

struct Swept {
  std::vector<CapacityRow> rows;
  bool late = false;
};

// Every application gets the same `owned`, -1 for none. Lateness is read after finish(), which
// settles the events still waiting and so has seen them all.
Swept sweepOf(const std::vector<CheckRun>& runs, CapacitySweep::Options o, int64_t owned = -1) {
  CapacitySweep sweep(o, [owned](size_t) { return owned; });
  for (const CheckRun& r : runs) sweep.add(r.app, r.start, r.duration);
  Swept s;
  s.rows = sweep.finish();
  s.late = sweep.anyLate();
  // Tests pick rows by index, so they are put in order of application, then bucket start, whatever
  // order finish() gives.
  std::sort(s.rows.begin(), s.rows.end(), [](const CapacityRow& a, const CapacityRow& b) {
    return a.app < b.app || (a.app == b.app && a.start < b.start);
  });
  return s;
}

// What is not set here keeps its default: the whole day's hours, a window of one day and no hour
// peaks.
CapacitySweep::Options options(int64_t from, int64_t to, CapacityBuckets b = CapacityBuckets::Whole,
                               std::vector<int64_t> counts = {}) {
  CapacitySweep::Options o;
  o.from = from;
  o.to = to;
  o.buckets = b;
  o.counts = std::move(counts);
  return o;
}

// Every column of small logs, worked out by hand (UTC): one application,
// tried with one licence, and owning two.
TEST(CapacitySweep, KnownAnswersForEveryColumn) {
  scratchnet::TimeZone zone("UTC0");
  // `minutes` and `refusedOwned` hold only when two licences are owned; the other columns must
  // come out the same with or without a count owned.
  struct Expected {
    int64_t start, peak, first, busy, runSeconds, p95, p99, minutes, refusedAt1, refusedOwned;
  };
  struct Case {
    const char* what;
    std::vector<CheckRun> runs;
    CapacityBuckets buckets;
    int64_t from, to;
    std::vector<Expected> rows;
  };
  // For the run across midnight: 23:50 to 00:10 with 23:55 to 00:05 inside it gives each day 600
  // busy seconds, 300 of them at level two, so 900 run seconds and 5 minutes at two. The refusal
  // under one licence falls on the first day alone, where the second run starts.
  const int64_t m = 23 * kH + 50 * 60;  // 23:50
  // The 95 % case traced: 1850 of 1900 busy seconds are at level one and 50 at level three. 1850 *
  // 100 reaches 1900 * 95 = 180500, so p95 is 1, but not 1900 * 99 = 188100, so p99 is 3. The
  // seconds from 100 up to 150 touch minutes 1 and 2, hence 2 minutes. Of the two short runs, one
  // licence refuses both and two licences refuse one.
  const Case cases[] = {
      {"overlapping: 2 from 00:05 to 00:10",
       {{0, kT, 600}, {0, kT + 300, 600}},
       CapacityBuckets::Whole, kT, kT + kD,
       {{kT, 2, kT + 300, 900, 1200, 2, 2, 5, 1, 0}}},
      {"touching runs do not overlap",
       {{0, kT + 600, 600}, {0, kT, 600}},
       CapacityBuckets::Whole, kT, kT + kD,
       {{kT, 1, kT, 1200, 1200, 1, 1, 0, 0, 0}}},
      {"zero-second runs count at their start second",
       {{0, kT, 0}, {0, kT, 0}, {0, kT + 30, 0}, {0, kT + 30, 0}, {0, kT + 30, 0}},
       CapacityBuckets::Whole, kT, kT + kD,
       {{kT, 3, kT + 30, 2, 5, 3, 3, 1, 3, 1}}},
      {"95 % of the busy seconds at one, the rest at three",
       {{0, kT, 1900}, {0, kT + 100, 50}, {0, kT + 100, 50}},
       CapacityBuckets::Whole, kT, kT + kD,
       {{kT, 3, kT + 100, 1900, 2000, 1, 3, 2, 2, 1}}},
      {"across midnight, by day: refused on the day it starts",
       {{0, kT + m, 1200}, {0, kT + m + 300, 600}},
       CapacityBuckets::Day, kT, kT + 3 * kD,
       {{kT, 2, kT + m + 300, 600, 900, 2, 2, 5, 1, 0}, {kT + kD, 2, kT + kD, 600, 900, 2, 2, 5, 0, 0}}},
      {"a run longer than a bucket",
       {{0, kT + 12 * kH, 2 * kD}},
       CapacityBuckets::Day, kT, kT + 5 * kD,
       {{kT, 1, kT + 12 * kH, 12 * kH, 12 * kH, 1, 1, 0, 0, 0},
        {kT + kD, 1, kT + kD, kD, kD, 1, 1, 0, 0, 0},
        {kT + 2 * kD, 1, kT + 2 * kD, 12 * kH, 12 * kH, 1, 1, 0, 0, 0}}},
      {"weeks from Monday: a run across the edge",
       {{0, kT + 6 * kD - 60, 120}, {0, kT + 6 * kD - 60, 60}},
       CapacityBuckets::Week, kT, kT + 14 * kD,
       {{kT - kD, 2, kT + 6 * kD - 60, 60, 120, 2, 2, 1, 1, 0}, {kT + 6 * kD, 1, kT + 6 * kD, 60, 60, 1, 1, 0, 0, 0}}},
      {"months: the period's first month from its first day",
       {{0, kT + 22 * kD - 30, 60}},
       CapacityBuckets::Month, kT, kT + 40 * kD,
       {{kT - 9 * kD, 1, kT + 22 * kD - 30, 30, 30, 1, 1, 0, 0, 0},
        {kT + 22 * kD, 1, kT + 22 * kD, 30, 30, 1, 1, 0, 0, 0}}},
      {"runs begun before the period start at its start, the shorter first",
       {{0, kT - 100, 4000}, {0, kT - 3600, 7200}, {0, kT - 7200, 60}},
       CapacityBuckets::Whole, kT, kT + kD,
       {{kT, 2, kT, 3900, 7500, 2, 2, 60, 1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case runs without and with a count owned: owning must add one refusal column at the end
    // and fill the minutes, and change nothing else.
    for (int64_t owned : {-1, 2}) {
      Swept s = sweepOf(c.runs, options(c.from, c.to, c.buckets, {1}), owned);
      // Asserted, not just expected, since the loop below indexes both lists by the same i.
      ASSERT_EQ(s.rows.size(), c.rows.size());
      for (size_t i = 0; i < c.rows.size(); ++i) {
        const CapacityRow& r = s.rows[i];
        const Expected& e = c.rows[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.start, e.start);
        EXPECT_EQ(r.peak, e.peak);
        EXPECT_EQ(r.first, e.first);
        EXPECT_EQ(r.busySeconds, e.busy);
        EXPECT_EQ(r.runSeconds, e.runSeconds);
        EXPECT_EQ(r.p95, e.p95);
        EXPECT_EQ(r.p99, e.p99);
        EXPECT_EQ(r.owned, owned >= 0);
        ASSERT_EQ(r.refused.size(), owned >= 0 ? 2u : 1u);
        EXPECT_EQ(r.refused[0], e.refusedAt1);
        if (owned >= 0) {
          EXPECT_EQ(r.minutesAtOwned, e.minutes);
          EXPECT_EQ(r.refused[1], e.refusedOwned);
        } else {
          EXPECT_EQ(r.minutesAtOwned, 0);
        }
      }
    }
  }
}

TEST(CapacitySweep, RefusingARunLetsALaterOneIn) {
  // One licence: B is refused while A runs; A ends before C starts, and B,
  // refused, holds none, so C gets the licence B would have held.
  const std::vector<CheckRun> runs = {{0, kT, 100}, {0, kT + 50, 250}, {0, kT + 150, 50}};
  Swept s = sweepOf(runs, options(kT, kT + kD, CapacityBuckets::Whole, {1, 2}));
  ASSERT_EQ(s.rows.size(), 1u);
  EXPECT_EQ(s.rows[0].refused, (std::vector<int64_t>{1, 0}));
  // The peak counts runs as logged, refused or not: B is still in progress at 50 beside A and at
  // 150 beside C.
  EXPECT_EQ(s.rows[0].peak, 2);
}

TEST(CapacitySweep, SeveralCountsEqualOneSweepForEach) {
  std::vector<CheckRun> runs;
  // A xorshift generator with a fixed seed gives the same runs each time; the state must not be
  // zero, or it would stay zero.
  uint64_t x = 88172645463325252ull;
  for (int i = 0; i < 3000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // A start lies at most 899 seconds before i * 20, so no record falls behind the newest start
    // by more than that, far inside the one-day window. With a run about every 60 seconds per
    // application, lasting 900 on average, some 15 are in progress, enough for the counts tried to
    // refuse runs.
    runs.push_back({static_cast<uint32_t>(x % 3), kT + i * 20 - static_cast<int64_t>((x >> 8) % 900),
                    static_cast<int64_t>((x >> 20) % 1800)});
  }
  // A few counts, and more than a run's refusals hold as bits of one word.
  std::vector<int64_t> many;
  // Gives 0, 7, 3, 10, 6 and so on: unsorted, repeated, and with zero, under which every run is
  // refused. Refusals must come back in the order the counts were given.
  for (int64_t i = 0; i < 70; ++i) many.push_back((i * 7) % 11);
  for (const std::vector<int64_t>& counts : {std::vector<int64_t>{1, 3, 5, 8}, many}) {
    SCOPED_TRACE(counts.size());
    Swept all = sweepOf(runs, options(kT, kT + 2 * kD, CapacityBuckets::Whole, counts), 4);
    ASSERT_EQ(all.rows.size(), 3u);
    for (size_t i = 0; i < counts.size(); ++i) {
      // A sweep of its own with a single trial keeps its refusals as mask bits, so the long list
      // also compares the wide rows with the mask.
      Swept one = sweepOf(runs, options(kT, kT + 2 * kD, CapacityBuckets::Whole, {counts[i]}));
      ASSERT_EQ(one.rows.size(), 3u);
      for (size_t a = 0; a < 3; ++a) EXPECT_EQ(all.rows[a].refused[i], one.rows[a].refused[0]) << counts[i];
    }
    // The count owned, last, is the same trial as that count asked for.
    Swept four = sweepOf(runs, options(kT, kT + 2 * kD, CapacityBuckets::Whole, {4}));
    for (size_t a = 0; a < 3; ++a) EXPECT_EQ(all.rows[a].refused[counts.size()], four.rows[a].refused[0]);
  }
}

TEST(CapacitySweep, ARunStartingBeforeSettledTimeMakesItsApplicationLate) {
  CapacitySweep::Options o = options(kT, kT + 10 * kD, CapacityBuckets::Whole, {1});
  o.window = kH;
  // The run of application 1 moves the newest start two days on, so with a window of one hour the
  // first run of application 0 is settled. The two runs of application 0 that follow start in time
  // already settled.
  const std::vector<CheckRun> runs = {{0, kT + 300, 600}, {1, kT + 2 * kD, 60}, {0, kT + 400, 60}, {0, kT, 600}};
  CapacitySweep first(o, nullptr);
  for (const CheckRun& r : runs) first.add(r.app, r.start, r.duration);
  std::vector<CapacityRow> rows = first.finish();
  // The late application is left out of the rows altogether, not reported with partial figures.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].app, 1u);
  EXPECT_TRUE(first.late(0));
  EXPECT_FALSE(first.late(1));
  // The second sweep takes the same runs in the same order; only the window differs, now wide
  // enough for the furthest start behind.
  o.window = first.neededWindow();
  Swept second = sweepOf(runs, o);
  EXPECT_FALSE(second.late);
  ASSERT_EQ(second.rows.size(), 2u);
  EXPECT_EQ(second.rows[0].peak, 3);
  EXPECT_EQ(second.rows[0].first, kT + 400);
  // In start order the run from 0 to 600 is admitted, and those at 300 and 400 find it still
  // running; all three overlap at 400, which gives the peak above.
  EXPECT_EQ(second.rows[0].refused[0], 2);
}

// Dense runs of three applications in the order they end, against the count
// second by second; PEAK and its first second as the peak's sweep finds them.
TEST(CapacitySweep, DenseRunsAgainstACountSecondBySecond) {
  std::vector<CheckRun> runs;
  uint64_t x = 0x2545F4914F6CDD1Dull;
  for (int i = 0; i < 1500; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Ends run from 22:00 to about 06:20 the next day, so the runs cross midnight; every third end
    // has no jitter, and the rest move by up to 3 seconds.
    const int64_t end = kT + 22 * kH + i * 20 + static_cast<int64_t>(x % 4) * (i % 3 == 0 ? 0 : 1);
    int64_t duration = static_cast<int64_t>((x >> 8) % (i % 5 == 0 ? 20 : 6000));
    if ((x >> 40) % 11 == 0) duration = 0;
    runs.push_back({static_cast<uint32_t>((x >> 32) % 3), end - duration, duration});
  }
  // A zero-second run occupies its start second, so it sorts as if it ended one second later. In
  // order of end, a start trails the newest start by less than 6000 seconds, which is why no
  // application may be late below.
  std::stable_sort(runs.begin(), runs.end(), [](const CheckRun& a, const CheckRun& b) {
    return a.start + std::max<int64_t>(a.duration, 1) < b.start + std::max<int64_t>(b.duration, 1);
  });
  // The second zone is half an hour behind UTC, so its local midnight is 00:30 UTC and day edges
  // fall off the UTC hour.
  for (const char* tz : {"UTC0", "XST0:30"}) {
    scratchnet::TimeZone zone(tz);
    for (CapacityBuckets kind : {CapacityBuckets::Whole, CapacityBuckets::Day, CapacityBuckets::Week}) {
      // The second period begins and ends at odd seconds amid the runs, so runs are clipped at
      // both edges.
      for (auto [from, to] : {std::pair<int64_t, int64_t>{kT, kT + 3 * kD},
                              std::pair<int64_t, int64_t>{kT + 23 * kH + 17, kT + 26 * kH + 5}}) {
        SCOPED_TRACE(std::string(tz) + " " + std::to_string(static_cast<int>(kind)) + " " +
                     std::to_string(from - kT));
        CapacitySweep::Options o = options(from, to, kind, {1, 4});
        o.hours = {8, 18};
        // Made anew for each zone, as it keeps the days it has met. The plain count takes its
        // buckets from here, so this test checks the sweep's counting; the calendar has tests of
        // its own with fixed answers.
        LocalCalendar calendar(o.hours);
        auto bucketOf = [&](int64_t t, int64_t* s, int64_t* e) {
          // The calendar's Whole bucket has no real bounds, while the sweep's rows report the
          // period itself.
          if (kind == CapacityBuckets::Whole) {
            *s = from;
            *e = to;
          } else {
            calendar.bucketOf(kind, t, s, e);
          }
        };
        auto inWindow = [&](int64_t t) {
          LocalCalendar::Day d = calendar.dayOf(t);
          return d.windowStart <= t && t < d.windowEnd;
        };
        // Application 1 owns three, so its rows carry three refusal counts and the others two.
        auto owned = [](uint32_t app) { return app == 1 ? int64_t{3} : int64_t{-1}; };
        CapacitySweep sweep(o, [&](size_t app) { return owned(static_cast<uint32_t>(app)); });
        for (const CheckRun& r : runs) sweep.add(r.app, r.start, r.duration);
        const std::vector<CapacityRow> rows = sweep.finish();
        EXPECT_FALSE(sweep.anyLate());
        EXPECT_EQ(capacityRowTexts(rows), checkCapacity(runs, from, to, bucketOf, inWindow, o.counts, owned));
        // The peak's sweep is told here only whether to go by day, so weeks are held against the
        // plain count alone.
        if (kind == CapacityBuckets::Week) continue;
        PeakSweep peak(from, to, kind == CapacityBuckets::Day, kD);
        for (const CheckRun& r : runs) peak.add(r.app, r.start, r.duration);
        std::vector<std::string> peaks, capacities;
        for (const PeakRow& p : peak.finish()) {
          peaks.push_back(std::to_string(p.app) + " " + std::to_string(p.peak) + " " + std::to_string(p.first));
        }
        for (const CapacityRow& r : rows) {
          capacities.push_back(std::to_string(r.app) + " " + std::to_string(r.peak) + " " + std::to_string(r.first));
        }
        // Text order is not numeric order, but both lists sort alike, which is all the comparison
        // needs.
        std::sort(peaks.begin(), peaks.end());
        std::sort(capacities.begin(), capacities.end());
        EXPECT_EQ(capacities, peaks);
      }
    }
  }
}

TEST(LocalCalendar, BucketsAndHoursFollowTheLocalClock) {
  // Central Europe: summer time from 2026-03-29 02:00 (a day of 23 hours).
  scratchnet::TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  LocalCalendar calendar({8, 18});
  const int64_t midnight = kT - kH;  // 2026-03-10 00:00 local
  int64_t s = 0, e = 0;
  // Five hours after midnight lies past the clock change, so the day's start must be found across
  // it.
  calendar.bucketOf(CapacityBuckets::Day, midnight + 19 * kD + 5 * kH, &s, &e);
  EXPECT_EQ(s, midnight + 19 * kD);
  EXPECT_EQ(e - s, 23 * kH);
  calendar.bucketOf(CapacityBuckets::Week, midnight + 19 * kD, &s, &e);  // Sunday the 29th
  EXPECT_EQ(s, midnight + 13 * kD);                                      // Monday the 23rd
  EXPECT_EQ(e - s, 7 * kD - kH);
  calendar.bucketOf(CapacityBuckets::Month, midnight, &s, &e);
  EXPECT_EQ(s, midnight - 9 * kD);
  EXPECT_EQ(e - s, 31 * kD - kH);
  // 08-18 is ten hours on the short day too.
  EXPECT_EQ(calendar.windowSeconds(midnight + 19 * kD, midnight + 20 * kD - kH), 10 * kH);
  // From 07:00 to 09:00 the next day: ten hours of the first window and one of the second.
  EXPECT_EQ(calendar.windowSeconds(midnight + 7 * kH, midnight + kD + 9 * kH), 11 * kH);
}

// Hours by the local clock: none for the hour skipped in spring, two for
// the hour repeated in autumn; in India, from half past the UTC hour.
TEST(LocalCalendar, HoursFollowTheLocalClock) {
  int64_t s = 0, e = 0;
  {
    scratchnet::TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    LocalCalendar calendar;
    const int64_t spring = kT - kH + 19 * kD;  // 2026-03-29 00:00 local
    calendar.bucketOf(CapacityBuckets::Hour, spring + kH + 10, &s, &e);  // 01:00 CET
    EXPECT_EQ(s, spring + kH);
    // The hour from 01:00 is followed at once by 03:00, so it still lasts 3600 seconds.
    EXPECT_EQ(e, spring + 2 * kH);  // 03:00 CEST
    calendar.bucketOf(CapacityBuckets::Hour, spring + 2 * kH, &s, &e);
    EXPECT_EQ(s, spring + 2 * kH);
    EXPECT_EQ(localTimeText(s, "%H"), "03");
    const int64_t autumn = 1792879200;  // 2026-10-25 00:00 CEST
    calendar.bucketOf(CapacityBuckets::Hour, autumn + 2 * kH + 60, &s, &e);  // 02:01 CEST
    EXPECT_EQ(s, autumn + 2 * kH);
    EXPECT_EQ(e - s, kH);
    // Both hours read 02 on the clock; only their start seconds, an hour apart, tell them apart.
    calendar.bucketOf(CapacityBuckets::Hour, autumn + 3 * kH + 60, &s, &e);  // 02:01 CET
    EXPECT_EQ(s, autumn + 3 * kH);
    EXPECT_EQ(localTimeText(s, "%H"), "02");
  }
  {
    scratchnet::TimeZone zone("IST-5:30");
    LocalCalendar calendar;
    // The moment is 05:30:10 local, in the hour from 05:00, which is 23:30 UTC.
    calendar.bucketOf(CapacityBuckets::Hour, kT + 10, &s, &e);
    EXPECT_EQ(s % kH, 1800);
    EXPECT_EQ(e - s, kH);
  }
}

TEST(LevelNotExceeded, SmallestLevelHoldingThePercentOfBusySeconds) {
  EXPECT_EQ(levelNotExceeded({}, 95), 0);
  // Exactly 95 of 100 seconds is enough; one second fewer, as on the next line, moves the answer
  // up a level.
  EXPECT_EQ(levelNotExceeded({0, 95, 5}, 95), 1);
  EXPECT_EQ(levelNotExceeded({0, 94, 6}, 95), 2);
  EXPECT_EQ(levelNotExceeded({0, 0, 0, 7}, 99), 3);
  EXPECT_EQ(levelNotExceeded({99, 1, 0}, 50), 1);  // seconds at level 0 do not count
  // The seconds add up to just below INT64_MAX, so multiplying them by a percent in 64 bits would
  // overflow. Half lie at level one, hence 2.
  EXPECT_EQ(levelNotExceeded({0, INT64_MAX / 2, INT64_MAX / 2}, 99), 2);
}

}  // namespace
}  // namespace usage
