// The capacity sweep over any runs in any order, as the report sweeps them
// (the first sweep in batches, as the pipeline hands them over, a second
// one for the applications found late): every row and column, the refusals
// for each count tried and for the count owned included, equals a count
// second by second; PEAK and when first reached equal the peak's sweep.
// The hours a sweep of any buckets keeps too equal the count's by hour.
// In UTC, so that the count's hours, days, weeks and months are plain
// arithmetic.
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "usage/capacity.h"
#include "usage/capacity_check.h"
#include "usage/peak.h"

using namespace usage;

namespace {

constexpr int64_t kT = 1774814400;  // Sunday 2026-03-29 20:00 UTC: a Monday and a new month within the span
constexpr int64_t kSpan = 200000;   // seconds the runs start in
constexpr int64_t kDay = 86400;
constexpr uint32_t kApps = 4;

struct Run {
  CheckRun run;
  bool batchEnds;  // the first sweep's batch ends after this run
};

void utcBucket(CapacityBuckets kind, int64_t from, int64_t to, int64_t t, int64_t* s, int64_t* e) {
  const int64_t day = t / kDay;  // times here are positive
  switch (kind) {
    case CapacityBuckets::Whole:
      *s = from;
      *e = to;
      return;
    case CapacityBuckets::Hour:
      *s = t / 3600 * 3600;
      *e = *s + 3600;
      return;
    case CapacityBuckets::Day:
      *s = day * kDay;
      *e = *s + kDay;
      return;
    case CapacityBuckets::Week:
      *s = ((day + 3) / 7 * 7 - 3) * kDay;
      *e = *s + 7 * kDay;
      return;
    case CapacityBuckets::Month: {
      // Days of March and April 2026 only, by the span.
      const int64_t april = 1775001600;  // 2026-04-01
      *s = t < april ? april - 31 * kDay : april;
      *e = t < april ? april : april + 30 * kDay;
      return;
    }
  }
}

std::vector<std::string> peakTexts(PeakSweep& sweep) {
  std::vector<std::string> out;
  for (const PeakRow& p : sweep.finish()) {
    out.push_back(std::to_string(p.app) + " " + std::to_string(p.peak) + " " + std::to_string(p.first));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool zoned = [] {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    return true;
  }();
  (void)zoned;
  if (size < 5) return 0;
  const uint8_t flags = data[0];
  // data[4]: hours for buckets (bit 0), the hours kept too (bit 1).
  const CapacityBuckets kind = data[4] & 1 ? CapacityBuckets::Hour : static_cast<CapacityBuckets>(flags & 3);
  const int64_t windows[] = {600, 3600, 7200, 86400};
  CapacitySweep::Options o;
  o.buckets = kind;
  o.window = windows[(flags >> 2) & 3];
  o.hourPeaks = (data[4] & 2) != 0;
  o.from = kT + 5000 * ((flags >> 4) & 3);
  o.to = kT + kSpan + 3600 - 5000 * ((flags >> 6) & 3);
  if (data[1] & 1) o.hours = {data[1] >> 1 & 7, 10 + (data[1] >> 4) % 15};
  for (int i = 0; i < (data[2] & 3); ++i) o.counts.push_back((data[2] >> (2 + 2 * i)) & 3);
  const uint8_t ownedBits = data[3];  // two bits an application: none, 1, 2, 3
  auto owned = [ownedBits](uint32_t app) {
    const int64_t bits = (ownedBits >> (2 * app)) & 3;
    return bits == 0 ? int64_t{-1} : bits;
  };
  std::vector<Run> runs;
  for (size_t i = 5; i + 4 <= size && runs.size() < 400; i += 4) {
    const uint8_t* b = data + i;
    const int64_t start = kT - 3600 + (static_cast<int64_t>(b[1]) << 8 | b[2]) * kSpan / 65536;
    int64_t duration = b[3] % 8 == 0 ? 0 : static_cast<int64_t>(b[3]) * (b[0] & 4 ? 37 : 1);
    if (b[3] == 255 && (b[0] & 8)) duration = int64_t{1} << 33;  // past 32 bits
    runs.push_back({{b[0] % kApps, start, duration}, (b[0] & 0x70) == 0x70});
  }

  auto ownedOf = [&](size_t app) { return owned(static_cast<uint32_t>(app)); };
  CapacitySweep first(o, ownedOf);
  const uint32_t appOfKey[kApps] = {3, 0, 2, 1};
  const uint32_t keyOfApp[kApps] = {1, 3, 2, 0};
  std::vector<CapacitySweep::Run> batch;
  auto sweepBatch = [&] {
    first.addRuns(batch.data(), batch.data() + batch.size(), appOfKey, kApps);
    batch.clear();
  };
  for (const Run& r : runs) {
    const uint32_t key = keyOfApp[r.run.app];
    if (r.run.duration >= PartRun::kLongRun) {
      batch.push_back({r.run.start, key, PartRun::kLongRun});
      batch.push_back({r.run.duration, key, 0});
    } else {
      batch.push_back({r.run.start, key, static_cast<uint32_t>(std::max<int64_t>(r.run.duration, 1))});
    }
    if (r.batchEnds) sweepBatch();
  }
  sweepBatch();
  std::vector<CapacityRow> rows = first.finish();
  std::vector<CapacityHour> hours = first.hours();
  fuzz::check(o.hourPeaks || hours.empty(), "hours kept only when asked");
  for (const CapacityRow& row : rows) fuzz::check(!first.late(row.app), "no row of a late application");
  std::vector<CheckRun> all, late;
  for (const Run& r : runs) {
    all.push_back(r.run);
    if (first.late(r.run.app)) late.push_back(r.run);
  }
  if (!late.empty()) {
    CapacitySweep::Options again = o;
    again.window = first.neededWindow();
    CapacitySweep second(again, ownedOf);
    for (const CheckRun& r : late) second.add(r.app, r.start, r.duration);
    std::vector<CapacityRow> more = second.finish();
    fuzz::check(!second.anyLate(), "the measured window settles every application");
    rows.insert(rows.end(), more.begin(), more.end());
    const std::vector<CapacityHour> moreHours = second.hours();
    hours.insert(hours.end(), moreHours.begin(), moreHours.end());
  }
  const std::vector<std::string> want = checkCapacity(
      all, o.from, o.to, [&](int64_t t, int64_t* s, int64_t* e) { utcBucket(kind, o.from, o.to, t, s, e); },
      [&](int64_t t) {
        const int64_t second = t % kDay;
        return second >= o.hours.first * 3600 && second < o.hours.last * 3600;
      },
      o.counts, owned);
  fuzz::check(capacityRowTexts(rows) == want, "the rows of a count second by second");
  if (o.hourPeaks) {
    // "app start peak refused-under-owned" of each hour, as a count by hour has them.
    std::vector<std::string> wantHours, gotHours;
    for (const std::string& row : checkCapacity(
             all, o.from, o.to,
             [&](int64_t t, int64_t* s, int64_t* e) { utcBucket(CapacityBuckets::Hour, o.from, o.to, t, s, e); },
             [](int64_t) { return true; }, o.counts, owned)) {
      std::vector<std::string> f;
      for (size_t at = 0, blank; at <= row.size(); at = blank + 1) {
        blank = std::min(row.find(' ', at), row.size());
        f.push_back(row.substr(at, blank - at));
      }
      const uint32_t app = static_cast<uint32_t>(std::stoul(f[0]));
      std::string text = f[0] + " " + f[1] + " " + f[2];
      appendNumber(&text, owned(app) >= 0 ? std::stoll(f.back()) : 0);
      wantHours.push_back(text);
    }
    for (const CapacityHour& h : hours) {
      std::string text = std::to_string(h.app);
      appendNumber(&text, h.start);
      appendNumber(&text, h.peak);
      appendNumber(&text, h.refused);
      gotHours.push_back(text);
    }
    std::sort(wantHours.begin(), wantHours.end());
    std::sort(gotHours.begin(), gotHours.end());
    fuzz::check(gotHours == wantHours, "the hours kept as a count by hour has them");
  }
  if (kind == CapacityBuckets::Whole || kind == CapacityBuckets::Day) {
    PeakSweep peak(o.from, o.to, kind == CapacityBuckets::Day, 2 * kSpan);  // wider than any disorder here
    for (const CheckRun& r : all) peak.add(r.app, r.start, r.duration);
    std::vector<std::string> peaks = peakTexts(peak), capacities;
    for (const CapacityRow& r : rows) {
      capacities.push_back(std::to_string(r.app) + " " + std::to_string(r.peak) + " " + std::to_string(r.first));
    }
    std::sort(peaks.begin(), peaks.end());
    std::sort(capacities.begin(), capacities.end());
    fuzz::check(peaks == capacities, "PEAK and its first second as the peak's sweep finds them");
  }
  return 0;
}
