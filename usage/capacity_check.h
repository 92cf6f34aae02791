// The capacity figures counted second by second, the plain way: for the
// tests and the fuzz target to hold the sweep against, on small logs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "usage/capacity.h"

namespace usage {

// A blank and the number, appended: GCC 12 at -O3 takes " " + a temporary
// for an overlapping copy.
inline void appendNumber(std::string* row, int64_t n) {
  *row += ' ';
  *row += std::to_string(n);
}

struct CheckRun {
  uint32_t app;
  int64_t start;
  int64_t duration;
};

// "app bucket peak first busy runSeconds p95 p99 minutes refused..." of
// each row, sorted. bucketOf(t) gives a second's bucket start and end;
// inWindow(t) whether it is within the hours; owned[app] < 0 for none.
inline std::vector<std::string> checkCapacity(const std::vector<CheckRun>& runs, int64_t from, int64_t to,
                                              const std::function<void(int64_t, int64_t*, int64_t*)>& bucketOf,
                                              const std::function<bool(int64_t)>& inWindow,
                                              const std::vector<int64_t>& counts,
                                              const std::function<int64_t(uint32_t)>& owned) {
  std::set<uint32_t> apps;
  for (const CheckRun& r : runs) apps.insert(r.app);
  std::vector<std::string> out;
  for (uint32_t app : apps) {
    struct Clipped {
      int64_t begin, stop;
    };
    std::vector<Clipped> mine;
    for (const CheckRun& r : runs) {
      const int64_t b = std::max(r.start, from), e = std::min(r.start + std::max<int64_t>(r.duration, 1), to);
      if (r.app == app && b < e) mine.push_back({b, e});
    }
    if (mine.empty()) continue;
    struct Bucket {
      int64_t end = 0, peak = 0, first = 0, busy = 0, runSeconds = 0;
      std::vector<int64_t> levels;  // seconds at each
      int64_t minutes = 0, lastMinute = INT64_MIN;
      std::vector<int64_t> refused;
    };
    std::vector<int64_t> tried = counts;
    if (owned(app) >= 0) tried.push_back(owned(app));
    std::map<int64_t, Bucket> buckets;
    int64_t shownFrom = 1, shownTo = 0;  // the bucket last asked for
    Bucket* shown = nullptr;
    auto bucket = [&](int64_t t) -> Bucket& {
      if (shown && shownFrom <= t && t < shownTo) return *shown;
      bucketOf(t, &shownFrom, &shownTo);
      shown = &buckets[shownFrom];
      shown->end = shownTo;
      shown->refused.resize(tried.size());
      return *shown;
    };
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (const Clipped& c : mine) {
      lo = std::min(lo, c.begin);
      hi = std::max(hi, c.stop);
    }
    std::vector<int64_t> delta(static_cast<size_t>(hi - lo + 1));
    for (const Clipped& c : mine) {
      ++delta[static_cast<size_t>(c.begin - lo)];
      --delta[static_cast<size_t>(c.stop - lo)];
    }
    int64_t level = 0;
    for (int64_t t = lo; t < hi; ++t) {
      level += delta[static_cast<size_t>(t - lo)];
      if (level == 0) continue;
      Bucket& b = bucket(t);
      if (level > b.peak) {
        b.peak = level;
        b.first = t;
      }
      ++b.busy;
      if (b.levels.size() <= static_cast<size_t>(level)) b.levels.resize(static_cast<size_t>(level) + 1);
      ++b.levels[static_cast<size_t>(level)];
      if (inWindow(t)) b.runSeconds += level;
      if (owned(app) >= 0 && level >= std::max<int64_t>(owned(app), 1)) {
        const int64_t minute = t >= 0 ? t / 60 : (t - 59) / 60;  // seconds come in order
        if (minute != b.lastMinute) ++b.minutes;
        b.lastMinute = minute;
      }
    }
    // Start order; in one second the shorter run first.
    std::sort(mine.begin(), mine.end(),
              [](const Clipped& x, const Clipped& y) { return x.begin < y.begin || (x.begin == y.begin && x.stop < y.stop); });
    for (size_t i = 0; i < tried.size(); ++i) {
      std::vector<int64_t> admitted;  // their ends
      for (const Clipped& c : mine) {
        int64_t inUse = 0;
        for (int64_t e : admitted) inUse += e > c.begin;
        if (inUse < tried[i]) {
          admitted.push_back(c.stop);
        } else {
          ++bucket(c.begin).refused[i];
        }
      }
    }
    for (const auto& entry : buckets) {
      const int64_t start = entry.first;
      const Bucket& b = entry.second;
      if (b.busy == 0) continue;
      auto within = [&b](int64_t percent) {
        int64_t seconds = 0;
        for (size_t l = 1; l < b.levels.size(); ++l) {
          seconds += b.levels[l];
          if (seconds * 100 >= b.busy * percent) return static_cast<int64_t>(l);
        }
        return int64_t{0};
      };
      std::string row = std::to_string(app) + " " + std::to_string(start) + " " + std::to_string(b.peak) + " " +
                        std::to_string(b.first) + " " + std::to_string(b.busy) + " " +
                        std::to_string(b.runSeconds) + " " + std::to_string(within(95)) + " " +
                        std::to_string(within(99)) + " " + std::to_string(b.minutes);
      for (int64_t n : b.refused) appendNumber(&row, n);
      out.push_back(row);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The sweep's rows in the same form.
inline std::vector<std::string> capacityRowTexts(const std::vector<CapacityRow>& rows) {
  std::vector<std::string> out;
  for (const CapacityRow& r : rows) {
    std::string row = std::to_string(r.app) + " " + std::to_string(r.start) + " " + std::to_string(r.peak) + " " +
                      std::to_string(r.first) + " " + std::to_string(r.busySeconds) + " " +
                      std::to_string(r.runSeconds) + " " + std::to_string(r.p95) + " " + std::to_string(r.p99) +
                      " " + std::to_string(r.minutesAtOwned);
    for (int64_t n : r.refused) appendNumber(&row, n);
    out.push_back(row);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace usage
