// The peak's sweep over any runs in any order, as the report sweeps them
// (the first sweep takes them in batches, as the pipeline hands them over):
// the applications the first sweep does not find late, and those a second
// sweep with the window the first measured settles, hold the rows of a
// count second by second, whole or by local day.
#include <time.h>

#include <ctime>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "usage/peak.h"
#include "fuzz/fuzz_support.h"

using namespace usage;

namespace {

constexpr int64_t kT = 1773100800;  // 2026-03-10 00:00 UTC
constexpr int64_t kSpan = 100000;   // seconds the runs start in
constexpr uint32_t kApps = 4;

struct Run {
  uint32_t app;
  int64_t start;
  int64_t duration;
  bool batchEnds;  // the first sweep's batch ends after this run
};

std::string dateOf(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

using Row = std::tuple<uint32_t, std::string, int64_t, int64_t, int64_t>;  // app, date, peak, first, minutes

std::vector<Row> counted(const std::vector<Run>& runs, uint32_t app, int64_t from, int64_t to, bool byDay) {
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  for (const Run& r : runs) {
    const int64_t b = std::max(r.start, from), e = std::min(r.start + std::max<int64_t>(r.duration, 1), to);
    if (r.app != app || b >= e) continue;
    lo = std::min(lo, b);
    hi = std::max(hi, e);
  }
  std::vector<Row> out;
  if (lo > hi) return out;
  std::vector<int> delta(static_cast<size_t>(hi - lo + 1));
  for (const Run& r : runs) {
    const int64_t b = std::max(r.start, from), e = std::min(r.start + std::max<int64_t>(r.duration, 1), to);
    if (r.app != app || b >= e) continue;
    ++delta[static_cast<size_t>(b - lo)];
    --delta[static_cast<size_t>(e - lo)];
  }
  std::string date;
  Row* row = nullptr;
  int64_t lastMinute = INT64_MIN;
  int level = 0;
  for (int64_t t = lo; t < hi; ++t) {
    if (byDay && (date.empty() || t % 60 == 0)) {  // midnights fall on minutes
      std::string now = dateOf(t);
      if (now != date) row = nullptr;
      date = now;
    }
    level += delta[static_cast<size_t>(t - lo)];
    if (level == 0) continue;
    if (!row) {
      out.push_back(Row{app, byDay ? date : "", 0, 0, 0});
      row = &out.back();
    }
    if (level > std::get<2>(*row)) {
      *row = Row{app, std::get<1>(*row), level, t, 0};
      lastMinute = INT64_MIN;
    }
    if (level == std::get<2>(*row) && t / 60 != lastMinute) {
      ++std::get<4>(*row);
      lastMinute = t / 60;
    }
  }
  return out;
}

std::vector<Row> rowsOf(usage::PeakSweep& sweep, bool byDay) {
  std::vector<Row> out;
  for (const usage::PeakRow& p : sweep.finish()) {
    out.push_back({static_cast<uint32_t>(p.app), byDay ? dateOf(p.day) : "", p.peak, p.first, p.minutes});
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  const bool byDay = flags & 1;
  const int64_t windows[] = {600, 3600, 7200, 86400};
  const int64_t window = windows[(flags >> 1) & 3];
  const int64_t from = kT + 5000 * ((flags >> 3) & 3), to = kT + kSpan + 3600 - 5000 * ((flags >> 5) & 3);
  std::vector<Run> runs;
  for (size_t i = 1; i + 4 <= size && runs.size() < 400; i += 4) {
    const uint8_t* b = data + i;
    const int64_t start = kT - 3600 + (static_cast<int64_t>(b[1]) << 8 | b[2]) * kSpan / 65536;
    int64_t duration = b[3] % 8 == 0 ? 0 : b[3] % 8 == 1 ? -1 : static_cast<int64_t>(b[3]) * (b[0] & 4 ? 37 : 1);
    if (b[3] == 255 && (b[0] & 8)) duration = int64_t{1} << 33;  // past 32 bits
    runs.push_back({b[0] % kApps, start, duration, (b[0] & 0x70) == 0x70});
  }

  // The first sweep takes the runs in batches as the pipeline hands them
  // over, each application under a key of its own.
  usage::PeakSweep first(from, to, byDay, window);
  const uint32_t appOfKey[kApps] = {3, 0, 2, 1};
  const uint32_t keyOfApp[kApps] = {1, 3, 2, 0};
  std::vector<usage::PeakSweep::Run> batch;
  auto sweepBatch = [&] {
    first.addRuns(batch.data(), batch.data() + batch.size(), appOfKey, kApps);
    batch.clear();
  };
  for (const Run& r : runs) {
    const uint32_t key = keyOfApp[r.app];
    if (r.duration >= usage::PeakSweep::kLongRun) {
      batch.push_back({r.start, key, usage::PeakSweep::kLongRun});
      batch.push_back({r.duration, key, 0});
    } else {
      batch.push_back({r.start, key, static_cast<uint32_t>(std::max<int64_t>(r.duration, 1))});
    }
    if (r.batchEnds) sweepBatch();
  }
  sweepBatch();
  std::vector<Row> got = rowsOf(first, byDay);
  std::vector<Run> late;
  for (const Run& r : runs) {
    if (first.late(r.app)) late.push_back(r);
  }
  for (const Row& row : got) fuzz::check(!first.late(std::get<0>(row)), "no row of a late application");
  if (!late.empty()) {
    usage::PeakSweep second(from, to, byDay, first.neededWindow());
    for (const Run& r : late) second.add(r.app, r.start, r.duration);
    std::vector<Row> more = rowsOf(second, byDay);
    fuzz::check(!second.anyLate(), "the measured window settles every application");
    got.insert(got.end(), more.begin(), more.end());
  }
  std::vector<Row> want;
  for (uint32_t app = 0; app < kApps; ++app) {
    std::vector<Row> rows = counted(runs, app, from, to, byDay);
    want.insert(want.end(), rows.begin(), rows.end());
  }
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  fuzz::check(got == want, "the rows of a count second by second");
  return 0;
}
