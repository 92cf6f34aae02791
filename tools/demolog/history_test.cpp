/*
 * Checks the generated history for repeatability, for plausible office habits and for the exact
 * text of a record. The first two tests share one set of options, varied only by seed, and judge
 * the habits by broad bounds and counts over the whole history. The last test builds a run by hand
 * and needs no generator.
 */
#include "tools/demolog/history.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>

namespace demolog {
namespace {

HistoryOptions ninetyDays(uint32_t seed) {
  HistoryOptions o;
  o.seed = seed;
  o.firstDay = localMidnight(2025, 1, 6);  // a Monday
  // 88 days from 6 January end on 3 April, both included: 26 + 28 + 31 + 3. `now` falls inside the
  // last day, so the cut-off for unfinished runs is exercised too.
  o.days = 88;
  o.now = localMidnight(2025, 4, 3) + 15 * 3600;  // the afternoon of the last day, a Thursday
  o.users = demoUsers(12);
  o.apps = {{"F:\\APPS\\WP", 6, 40}, {"F:\\APPS\\CALC", 3, 25}, {"F:\\UTIL\\ZIP", 1, 1}};
  return o;
}

int localHour(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  tm local{};
  localtime_r(&tt, &local);
  return local.tm_hour;
}

TEST(DemoHistory, TheSameSeedGivesTheSameHistory) {
  // Run needs its namespace here because a TEST body is a member of a class derived from
  // testing::Test, which has a member function named Run.
  std::vector<demolog::Run> a = makeHistory(ninetyDays(7)), b = makeHistory(ninetyDays(7)), c = makeHistory(ninetyDays(8));
  ASSERT_EQ(a.size(), b.size());
  // Comparing record lines covers all four fields at once.
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(recordLine(a[i]), recordLine(b[i]));
  EXPECT_NE(a.size(), c.size());
}

TEST(DemoHistory, RunsLookLikeAnOfficeAtWork) {
  HistoryOptions o = ninetyDays(3);
  std::vector<demolog::Run> runs = makeHistory(o);
  ASSERT_GT(runs.size(), 2000u) << "a dozen users over three months";
  std::set<std::string> users, apps;
  int weekday = 0, weekend = 0, working = 0, overlaps = 0, shortRuns = 0, longRuns = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    const demolog::Run& r = runs[i];
    EXPECT_GE(r.start, o.firstDay);
    EXPECT_LE(r.end(), o.now);
    // The bounds come from runLength(): 2 seconds for a mistaken start, six hours from the clamp.
    EXPECT_GE(r.duration, 2);
    EXPECT_LE(r.duration, 6 * 3600);
    if (i > 0) {
      EXPECT_LE(runs[i - 1].end(), r.end()) << "in the order the wrappers finished";
    }
    // The runs are sorted by end, so a start before the previous end means both were open
    // together, as when one ends at 10:00 and the next began at 9:50.
    if (i > 0 && r.start < runs[i - 1].end()) ++overlaps;
    users.insert(r.user);
    apps.insert(r.app);
    time_t t = static_cast<time_t>(r.start);
    tm local{};
    localtime_r(&t, &local);
    (local.tm_wday == 0 || local.tm_wday == 6 ? weekend : weekday)++;
    int hour = localHour(r.start);
    if (hour >= 7 && hour < 19) ++working;
    if (r.duration < 60) ++shortRuns;
    if (r.duration > 2 * 3600) ++longRuns;
  }
  EXPECT_EQ(users.size(), 12u);
  EXPECT_EQ(apps.size(), 3u);
  EXPECT_GT(weekday, 20 * weekend);
  EXPECT_GT(weekend, 0);
  EXPECT_GT(working, static_cast<int>(runs.size() * 95 / 100));
  EXPECT_GT(overlaps, static_cast<int>(runs.size() / 2));
  EXPECT_GT(shortRuns, 0);
  EXPECT_GT(longRuns, 0);
  // `now` is 15:00 on the last day, so the newest run must end after 15:00 the day before.
  EXPECT_GT(runs.back().end(), o.now - 86400) << "history reaches the last day";
}

TEST(DemoHistory, RecordLineIsTheUsageLogsFormat) {
  demolog::Run r{800000000, 95, "USER1", "F:\\APPS\\WP"};
  EXPECT_EQ(recordLine(r), "C\t800000000\t95\tUSER1\tF:\\APPS\\WP  \r\n");
}

}  // namespace
}  // namespace demolog
