// The peak read in parts on several threads and swept by a worker per
// thread, against a count second by second: parts that cut across runs in
// progress, an application first seen in a later part, a record written
// days late in a later part, an application without a spec file, many
// applications over several workers, a Ctrl-Z inside a part. The command
// runs in this process, so the part reader's knobs apply to it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "console/cli/command.h"
#include "console/cli/output.h"
#include "tests/support/time_zone.h"
#include "usage/dates.h"
#include "usage/logparts.h"
#include "usage/rows.h"
#include "usage/usage_test_support.h"

using namespace usage;

namespace {

constexpr int kApps = 30;
constexpr int64_t kDay = 86400;

struct LoggedRun {
  int app;  // -1: the application without a spec file
  int64_t start;
  int64_t duration;
};

class PeakInParts : public usage::UsageLogTest {
 protected:
  void SetUp() override {
    UsageLogTest::SetUp();
    day = parseDate("3/10/26");
    for (int a = 0; a < kApps; ++a) writeSpec("sys/APPS/" + name(a) + ".GSS", "App " + name(a));
  }
  void TearDown() override {
    setLogPartCuts({});
    setLogReadThreads(0);

  }

  static std::string name(int app) {
    return std::string(app < 10 ? "A0" : "A") + std::to_string(app);
  }

  // Runs appended as they end, one a minute or so, up to three hours
  // long; A29 only in the last fifth; a run of A03 written three days
  // late in the fifth part; runs of an application without a spec file,
  // one of them starting far ahead (it must not move anything). lonely:
  // A00 alone in the first three fifths, so the other workers have none of
  // their own for many parts, and A29 first met with a run begun two days
  // before the newest start.
  std::vector<LoggedRun> runs(bool lonely = false) const {
    std::vector<LoggedRun> out;
    uint64_t x = 0x2545F4914F6CDD1Dull;
    const int n = 3000;
    for (int i = 0; i < n; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      int64_t end = day + 16 * 3600 + i * 60 + static_cast<int64_t>(x % 60);
      int64_t duration = (x >> 20) % 7 == 0 ? 0 : static_cast<int64_t>((x >> 8) % 10800);
      int app = static_cast<int>((x >> 32) % (i < n * 4 / 5 ? kApps - 1 : kApps));
      if (lonely && i < n * 3 / 5) app = 0;
      if (lonely && i == n * 4 / 5) out.push_back({kApps - 1, end - 2 * kDay, 4000});
      out.push_back({app, end - duration, duration});
      if (i == n * 4 / 5 + 7) out.push_back({3, day + 16 * 3600 - 3 * kDay, 5000});
      if (i % 500 == 250) out.push_back({-1, i == 1750 ? day + 400 * kDay : end - 60, 60});
    }
    return out;
  }
  // drives: the letters the workstations used for the applications, in turn.
  std::string logText(const std::vector<LoggedRun>& rs, const std::string& drives = "G") const {
    std::string text;
    size_t i = 0;
    for (const LoggedRun& r : rs) {
      const std::string drive(1, drives[i++ % drives.size()]);
      std::string user = "U";  // appended: GCC 12 at -O3 takes "U" + a temporary for an overlapping copy
      user += std::to_string(r.start % 7);
      text += record(r.start, r.duration, user,
                     r.app < 0 ? "F:\\APPS\\NOSPEC" : drive + ":\\APPS\\" + name(r.app));
    }
    return text;
  }

  // The rows, second by second over [from, to).
  std::vector<std::string> counted(const std::vector<LoggedRun>& rs, int64_t from, int64_t to) const {
    std::vector<std::string> rows = {"DESCRIPTION\tPEAK\tFIRST REACHED\tMINUTES AT PEAK"};
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (const LoggedRun& r : rs) {
      int64_t b = std::max(r.start, from), e = std::min(r.start + std::max<int64_t>(r.duration, 1), to);
      if (r.app < 0 || b >= e) continue;
      lo = std::min(lo, b);
      hi = std::max(hi, e);
    }
    if (lo > hi) return rows;
    std::vector<std::string> body;
    for (int a = 0; a < kApps; ++a) {
      std::vector<int> level(static_cast<size_t>(hi - lo + 1), 0);
      for (const LoggedRun& r : rs) {
        int64_t b = std::max(r.start, from), e = std::min(r.start + std::max<int64_t>(r.duration, 1), to);
        if (r.app != a || b >= e) continue;
        ++level[static_cast<size_t>(b - lo)];
        --level[static_cast<size_t>(e - lo)];
      }
      int peak = 0, at = 0;
      for (size_t s = 0; s + 1 < level.size(); ++s) {
        at += level[s];
        level[s] = at;
        peak = std::max(peak, at);
      }
      if (peak == 0) continue;
      int64_t first = -1, minutes = 0, lastMinute = INT64_MIN;
      for (size_t s = 0; s + 1 < level.size(); ++s) {
        if (level[s] != peak) continue;
        int64_t t = lo + static_cast<int64_t>(s);
        if (first < 0) first = t;
        if (t / 60 != lastMinute) ++minutes;
        lastMinute = t / 60;
      }
      body.push_back("App " + name(a) + "\t" + std::to_string(peak) + "\t" +
                     cli::localTimeText(first, "%Y-%m-%d %H:%M:%S") + "\t" + std::to_string(minutes));
    }
    std::sort(body.begin(), body.end());
    rows.insert(rows.end(), body.begin(), body.end());
    return rows;
  }

  // MERIDOX report ARGS in this process, its standard output.
  std::string report(std::vector<std::string> args) {
    args.insert(args.begin(), {"meridox", "report"});
    args.insert(args.end(), {"--log", kLog});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = net.path("out.txt");
    std::fflush(stdout);
    int saved = ::dup(1);
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::close(fd);
    int status = cli::runCommandLine(static_cast<int>(args.size()), argv.data());
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    EXPECT_EQ(status, 0);
    return scratchnet::readFile(out);
  }
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      out.push_back(text.substr(start, nl - start));
    }
    return out;
  }

  // Every way of reading: 1 to 7 threads (up to three sweep workers), no
  // cuts, a dozen even cuts, and forty cuts inside records (more parts than
  // may be read ahead).
  template <typename Check>
  void everyWay(int64_t size, Check&& check) {
    std::vector<int64_t> even, odd;
    for (int i = 1; i <= 12; ++i) even.push_back(size * i / 13);
    for (int i = 1; i <= 40; ++i) odd.push_back(size * i / 41 + 17);
    for (unsigned threads : {1u, 2u, 4u, 7u}) {
      setLogReadThreads(threads);
      for (const std::vector<int64_t>* cuts : {&even, &odd}) {
        setLogPartCuts(threads == 1 ? std::vector<int64_t>() : *cuts);
        check(std::to_string(threads) + " threads, " + std::to_string(cuts->size()) + " cuts");
      }
    }
  }

  int64_t day = 0;
};

TEST_F(PeakInParts, EveryWayOfCuttingGivesTheCountedPeaks) {
  const std::vector<LoggedRun> rs = runs();
  const std::string text = logText(rs);
  net.file(kLogHost, text);
  const int64_t size = static_cast<int64_t>(text.size());
  const std::vector<std::string> whole = counted(rs, -(int64_t{1} << 50), int64_t{1} << 50);
  ASSERT_EQ(whole.size(), 1u + kApps);
  // A day in the middle: runs begun the day before count in it.
  const int64_t next = parseDate("3/11/26");
  const std::vector<std::string> oneDay = counted(rs, next, next + kDay);
  EXPECT_GT(oneDay.size(), kApps / 2u);
  std::string byDay;
  everyWay(size, [&](const std::string& way) {
    EXPECT_EQ(lines(report({"peak"})), whole) << way;
    EXPECT_EQ(lines(report({"peak", "--from", "3/11/26", "--to", "2026-03-11"})), oneDay) << way;
    std::string days = report({"peak", "--by-day"});
    if (byDay.empty()) byDay = days;
    EXPECT_EQ(days, byDay) << way;
  });
  EXPECT_GT(lines(byDay).size(), 2u * kApps);
}

TEST_F(PeakInParts, WorkersWithoutRunsOfTheirOwnForManyPartsSettleInStep) {
  const std::vector<LoggedRun> rs = runs(true);
  const std::string text = logText(rs);
  net.file(kLogHost, text);
  const std::vector<std::string> whole = counted(rs, -(int64_t{1} << 50), int64_t{1} << 50);
  ASSERT_EQ(whole.size(), 1u + kApps);
  const int64_t next = parseDate("3/11/26");
  const std::vector<std::string> oneDay = counted(rs, next, next + kDay);
  everyWay(static_cast<int64_t>(text.size()), [&](const std::string& way) {
    EXPECT_EQ(lines(report({"peak"})), whole) << way;
    EXPECT_EQ(lines(report({"peak", "--from", "3/11/26", "--to", "2026-03-11"})), oneDay) << way;
  });
}

// Each application's runs are swept by one worker whatever drive letter
// its records name it by.
TEST_F(PeakInParts, AnApplicationUnderSeveralDriveLettersIsSweptOnce) {
  const std::vector<LoggedRun> rs = runs();
  const std::string text = logText(rs, "FGHX");
  net.file(kLogHost, text);
  const std::vector<std::string> whole = counted(rs, -(int64_t{1} << 50), int64_t{1} << 50);
  everyWay(static_cast<int64_t>(text.size()),
           [&](const std::string& way) { EXPECT_EQ(lines(report({"peak"})), whole) << way; });
}

// A Ctrl-Z inside the log is no end of it: the line that holds it is no
// record, and every record after it counts, whichever part reads it.
TEST_F(PeakInParts, ACtrlZInsideAPartSpoilsOnlyItsLine) {
  std::vector<LoggedRun> rs = runs();
  std::vector<LoggedRun> kept(rs.begin(), rs.begin() + static_cast<ptrdiff_t>(rs.size() * 3 / 5));
  std::string text = logText(kept) + "C\t" + std::to_string(day) + "\x1A" + logText(rs);
  net.file(kLogHost, text);
  std::vector<LoggedRun> counting = kept;
  counting.insert(counting.end(), rs.begin() + 1, rs.end());  // the spoiled line held rs[0]
  const std::vector<std::string> want = counted(counting, -(int64_t{1} << 50), int64_t{1} << 50);
  everyWay(static_cast<int64_t>(text.size()),
           [&](const std::string& way) { EXPECT_EQ(lines(report({"peak"})), want) << way; });
}

}  // namespace

// Rows whose descriptions tie, or tie once cut to the text form's column,
// come in the order of their whole lines and once each, as the rows of
// distinct descriptions renamed.
TEST_F(PeakInParts, RowsOfTiedDescriptionsAreInTheOrderOfTheirLines) {
  net.file(kLogHost, logText(runs()));
  const std::string cut = "Description tied when ";  // 22 characters: the column
  for (const char* format : {"tsv", "text"}) {
    SCOPED_TRACE(format);
    const bool text = std::string(format) == "text";
    for (int a = 1; a <= 2; ++a) writeSpec("sys/APPS/" + name(a) + ".GSS", "App " + name(a));
    const std::vector<std::string> distinct = lines(report({"peak", "--by-day", "--format", format}));
    for (int a = 1; a <= 2; ++a) {
      writeSpec("sys/APPS/" + name(a) + ".GSS", text ? cut + "cut " + std::to_string(a) : std::string("Same"));
    }
    std::vector<std::string> want, head;
    for (const std::string& line : distinct) {
      std::string renamed = line;
      for (int a = 1; a <= 2; ++a) {
        const std::string was = text ? fixedField("App " + name(a), 22) : "App " + name(a) + "\t";
        if (renamed.starts_with(was)) renamed = (text ? cut : std::string("Same\t")) + renamed.substr(was.size());
      }
      (line.starts_with("App ") ? want : head).push_back(renamed);
    }
    std::sort(want.begin(), want.end());
    want.erase(std::unique(want.begin(), want.end()), want.end());
    want.insert(want.begin(), head.begin(), head.end());
    EXPECT_EQ(lines(report({"peak", "--by-day", "--format", format})), want);
  }
}

// By day where a day is not 86,400 seconds of one offset (a change of the
// clocks) or an offset is not whole hours: each day's rows are the peaks
// of that local day alone, their times as the zone gives them.
TEST_F(PeakInParts, DaysAroundAChangeOfTheClocksAreThoseOfTheirZone) {
  for (const char* zone : {"America/New_York", "Asia/Kathmandu"}) {
    SCOPED_TRACE(zone);
    scratchnet::TimeZone local(zone);
    const int64_t from = parseDate("3/7/26");  // New York's clocks go forward on the 8th
    std::vector<LoggedRun> rs = runs();
    for (LoggedRun& r : rs) r.start += from - day;
    net.file(kLogHost, logText(rs));
    std::vector<std::string> want;
    // From before the run written three days late.
    for (int64_t d = parseDate("3/3/26"); d < from + 4 * kDay;) {
      std::time_t t = static_cast<std::time_t>(d);
      std::tm tm{};
      localtime_r(&t, &tm);
      tm.tm_mday += 1;
      tm.tm_isdst = -1;
      const int64_t next = static_cast<int64_t>(std::mktime(&tm));
      const std::vector<std::string> rows = counted(rs, d, next);
      for (size_t i = 1; i < rows.size(); ++i) {
        const size_t tab = rows[i].find('\t') + 1;
        want.push_back(rows[i].substr(0, tab) + cli::localTimeText(d, "%Y-%m-%d") + "\t" + rows[i].substr(tab));
      }
      d = next;
    }
    std::sort(want.begin(), want.end());
    want.insert(want.begin(), "DESCRIPTION\tDATE\tPEAK\tFIRST REACHED\tMINUTES AT PEAK");
    EXPECT_EQ(lines(report({"peak", "--by-day"})), want);
  }
}
