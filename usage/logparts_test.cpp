#include "usage/logparts.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <numeric>
#include <thread>

#include "usage/dates.h"
#include "usage/histogram.h"
#include "usage/parts.h"
#include "usage/usage_test_support.h"
#include "usage/usage.h"

namespace usage {

namespace {

// The log read in parts, cut at chosen places, against the one-thread
// reader: the same lists in the same order and the same histogram.
class LogPartsTest : public UsageLogTest {
 protected:
  void SetUp() override {
    UsageLogTest::SetUp();
    writeSpec("sys/APPS/WP.GSS", "Word processor", "5.1");
    writeSpec("sys/APPS/CALC.GSS", "Spreadsheet");
    writeSpec("sys/APPS/LATE.GSS", "Seen only late");
    writeSpec("sys/LONGDIRS/SUBDIR01/PROGRAM1.GSS", "Long key");
  }
  void TearDown() override {
    setLogPartCuts({});
    setLogReadThreads(0);

  }

  struct Totals {
    std::vector<std::string> apps, users;
    std::array<int32_t, 1440> minutes{};
    std::vector<std::string> everyApp;  // each application's minutes of the day, counted in its parts
    bool operator==(const Totals&) const = default;
  };
  static std::string row(const std::string& name, const std::string& description, int64_t requests,
                         int64_t completions, int64_t total, int64_t average) {
    return name + "|" + description + "|" + std::to_string(requests) + "|" + std::to_string(completions) + "|" +
           std::to_string(total) + "|" + std::to_string(average);
  }
  Totals read() {
    Totals t;
    for (const AppUsage& a : appTotals(kLog, day, day + 86400, std::nullopt).entries) {
      t.apps.push_back(row(a.name, a.description, a.requests, a.completions, a.totalSeconds, a.averageSeconds));
    }
    for (const AppUsage& a : appTotals(kLog, day, day + 86400, std::string("bob")).entries) {
      t.apps.push_back("bob " + row(a.name, a.description, a.requests, a.completions, a.totalSeconds, a.averageSeconds));
    }
    for (const UserUsage& u : userTotals(kLog, day, day + 86400, "SERVER1\\SYS:\\APPS\\WP").entries) {
      t.users.push_back(row(u.userName, "", u.requests, u.completions, u.totalSeconds, u.averageSeconds));
    }
    dos::File log;
    std::string err;
    EXPECT_TRUE(log.open(kLog, dos::OpenRead, &err)) << err;
    Histogram h;
    countHistogram(log, day, "SERVER1\\SYS:\\APPS\\WP", &h);
    t.minutes = h.minutes;
    // Every application's counts through the totals' part hooks, each the
    // same as its own histogram's.
    AppUsageList list;
    list.logPath = kLog;
    std::vector<Histogram> every;
    UsageScan scan;
    countEveryHistogram(&scan, day, [&](size_t entry, const Histogram& part) {
      if (entry >= every.size()) every.resize(entry + 1);
      for (size_t m = 0; m < part.minutes.size(); ++m) every[entry].minutes[m] += part.minutes[m];
    });
    EXPECT_TRUE(log.rewind());
    totalAppUsage(log, day, day + 86400, std::nullopt, &list, [] {}, &scan);
    every.resize(list.entries.size());
    for (size_t e = 0; e < list.entries.size(); ++e) {
      EXPECT_TRUE(log.rewind());
      Histogram own;
      countHistogram(log, day, list.entries[e].name, &own);
      EXPECT_EQ(every[e].minutes, own.minutes) << list.entries[e].name;
      std::string text = list.entries[e].name;
      for (size_t m = 0; m < 1440; ++m) {
        if (!every[e].minutes[m]) continue;
        text += ' ';  // appended: GCC 12 at -O3 takes " " + a temporary for an overlapping copy
        text += std::to_string(m);
        text += ':';
        text += std::to_string(every[e].minutes[m]);
      }
      t.everyApp.push_back(text);
    }
    return t;
  }
  // The one-thread reading, then every way of cutting at the given offsets
  // on one thread and on three.
  void expectSameInParts(const std::string& what, const std::string& log, const std::vector<int64_t>& cuts) {
    net.file(kLogHost, log);
    setLogPartCuts({});
    setLogReadThreads(1);
    const Totals want = read();
    EXPECT_FALSE(want.apps.empty()) << what;
    for (unsigned threads : {1u, 3u}) {
      setLogReadThreads(threads);
      for (size_t n = 1; n <= cuts.size(); ++n) {
        setLogPartCuts(std::vector<int64_t>(cuts.begin(), cuts.begin() + static_cast<ptrdiff_t>(n)));
        EXPECT_EQ(read(), want) << what << ", " << threads << " threads, " << n << " cuts";
      }
      setLogPartCuts(cuts);
      for (int again = 0; again < 5; ++again) EXPECT_EQ(read(), want) << what << ", " << threads << " threads";
    }
  }
  std::string rec(int64_t offset, int64_t duration, const std::string& user, const std::string& app) {
    return record(day + offset, duration, user, app);
  }
  static int64_t at(const std::string& log, const std::string& text, int64_t plus = 0) {
    size_t p = log.find(text);
    EXPECT_NE(p, std::string::npos) << text;
    return static_cast<int64_t>(p) + plus;
  }

  const int64_t day = parseDate("3/10/26");
};

TEST_F(LogPartsTest, CutsInsideLinesEndsAndLongLines) {
  std::string log;
  for (int i = 0; i < 40; ++i) log += rec(i * 60, 10 + i, i % 3 ? "ANN" : "BOB", i % 2 ? "F:\\APPS\\WP" : "G:\\APPS\\CALC");
  log += rec(100, 7, "CY", "F:\\APPS\\WP");  // the record cut inside its CR LF
  log += rec(200, 8, "bob", "h:\\apps\\wp");
  log += "C\t" + std::to_string(day + 300) + "\t9\tDAN\t" + std::string(140000, 'X') + "\r\n";  // over a block
  log += rec(400, 11, "ANN", "F:\\APPS\\LATE");  // first seen after every cut
  log += rec(401, 12, "ANN", "F:\\LONGDIRS\\SUBDIR01\\PROGRAM1");
  for (int i = 0; i < 40; ++i) log += rec(500 + i * 60, 20 + i, "EVE", i % 2 ? "F:\\APPS\\LATE" : "G:\\APPS\\WP");
  log += rec(86401, 5, "ANN", "F:\\APPS\\WP");  // past the period
  // Written late: runs of the day that lasted days, after records of later days.
  for (int i = 0; i < 20; ++i) log += rec(2 * 86400 + i * 60, 30, "EVE", "F:\\APPS\\CALC");
  const auto late = static_cast<int64_t>(log.size());
  log += rec(3600, 3 * 86400, "ANN", "F:\\APPS\\CALC") + rec(7200, 2 * 86400, "BOB", "G:\\APPS\\WP");
  const std::string crlf = rec(100, 7, "CY", "F:\\APPS\\WP");
  expectSameInParts("cuts", log,
                    {at(log, "\tCY\t"), at(log, crlf, static_cast<int64_t>(crlf.size()) - 1), at(log, "XXXX", 65536),
                     at(log, "XXXX", 139000), at(log, "LATE") + 1, late});
}

TEST_F(LogPartsTest, CtrlZInOnePartEndsTheData) {
  std::string head, tail;
  for (int i = 0; i < 30; ++i) head += rec(i, 10, "ANN", "F:\\APPS\\WP");
  head += rec(50, 3, "BOB", "F:\\APPS\\CALC");
  for (int i = 0; i < 30; ++i) tail += rec(i, 99, "ZED", i % 2 ? "F:\\APPS\\LATE" : "F:\\APPS\\WP");
  // Ctrl-Z at a line start, just after a cut; and inside a record, the cut
  // then lying after that line's end.
  std::string log = head + "\x1a" + tail + tail;
  expectSameInParts("Ctrl-Z at a line start", log,
                    {at(log, "\x1a"), at(log, "\x1a") + 1, at(log, "ZED") + 500});
  log = head + rec(60, 4, "ANN", "F:\\APP\x1aS\\WP") + tail + tail;
  expectSameInParts("Ctrl-Z inside a record", log, {at(log, "\x1a") - 3, at(log, "\x1a") + 2, at(log, "ZED") + 900});
}

// Work that each merge makes, done by the reading threads between parts and
// while they wait for the merge, as a peak's sweeps are: all of it by the
// time the reading ends, none on the merging thread, parts merged in order,
// however many more parts there are than may be read ahead.
TEST_F(LogPartsTest, OtherWorkOfEveryMergeIsDoneBetweenParts) {
  std::string log;
  for (int i = 0; i < 400; ++i) log += rec(i, 10, "ANN", "F:\\APPS\\WP");
  net.file(kLogHost, log);
  std::vector<int64_t> cuts;
  for (int i = 1; i < 60; ++i) cuts.push_back(static_cast<int64_t>(log.size()) * i / 60);
  setLogPartCuts(cuts);
  for (unsigned threads : {1u, 2u, 5u}) {
    dos::File f;
    std::string err;
    ASSERT_TRUE(f.open(kLog, dos::OpenRead | dos::OpenBinary, &err)) << err;
    const std::thread::id merging = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<size_t> todo, done, merged;
    bool elsewhere = true;
    LogPartsBound bound{1, 3, threads, [&] {
                          std::lock_guard<std::mutex> lock(mutex);
                          if (todo.empty()) return false;
                          done.push_back(todo.front());
                          todo.erase(todo.begin());
                          elsewhere = elsewhere && std::this_thread::get_id() != merging;
                          return true;
                        }};
    runLogParts(
        f, [](size_t) {}, [](size_t, LogLineReader& lines, const std::function<void()>&) {
          lines.forEach([](LogLine, const LogRecord&) {}, [] {});
        },
        [&](size_t i) {
          std::lock_guard<std::mutex> lock(mutex);
          merged.push_back(i);
          todo.push_back(i);
        },
        [] {}, bound);
    std::vector<size_t> all(cuts.size() + 1);
    std::iota(all.begin(), all.end(), size_t{0});
    EXPECT_EQ(merged, all) << threads << " threads";
    EXPECT_EQ(done, all) << threads << " threads";
    EXPECT_TRUE(elsewhere) << threads << " threads";
  }
}

TEST(SplitLogAtLines, EdgesFallJustAfterLineEnds) {
  char path[] = "/tmp/logparts_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string text = "ab\r\ncd\n" + std::string(40000, 'e') + "\nf";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  const int64_t size = static_cast<int64_t>(text.size());
  struct Case {
    std::vector<int64_t> cuts;
    std::vector<int64_t> edges;  // where parts begin after the first
  } cases[] = {
      {{1}, {4}},          // inside a line
      {{3}, {4}},          // between CR and LF
      {{4}, {4}},          // just after the LF
      {{5, 6, 7}, {7}},    // two cuts in one line, one at its end
      {{8}, {size - 1}},   // inside a line over a block long
      {{size - 1}, {size - 1}},
      {{size}, {}},        // the last line has no end: one part
  };
  for (const Case& c : cases) {
    setLogPartCuts(c.cuts);
    std::vector<LogPart> parts = splitLogAtLines(fd, size, 2);
    std::vector<int64_t> edges;
    for (size_t i = 1; i < parts.size(); ++i) {
      EXPECT_EQ(parts[i].begin, parts[i - 1].end);
      edges.push_back(parts[i].begin);
    }
    EXPECT_EQ(edges, c.edges) << c.cuts[0];
    EXPECT_EQ(parts.front().begin, 0);
    EXPECT_EQ(parts.back().end, size);
  }
  setLogPartCuts({});
  close(fd);
  unlink(path);
}

}  // namespace

}  // namespace usage
