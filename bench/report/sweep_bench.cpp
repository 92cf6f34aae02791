// The peak's sweep alone, fed the runs report_bench writes (in the order
// the log holds them, in batches as the pipeline hands them over):
// nanoseconds per run, with and without days, as the only worker and as one
// of 2 or 15 (sweeping only its own applications).
//
//   sweep_bench [runs [peak|capacity [workers [variant]]]]
//   (default 10000000, both, 1, 2 and 15; variant 0-3 of the capacity's:
//   whole, by day, whole with 3 counts, by day with 3 counts; all)
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "usage/capacity.h"
#include "usage/peak.h"

using namespace usage;

int main(int argc, char** argv) {
  const int64_t runs = argc > 1 ? std::strtoll(argv[1], nullptr, 10) : 10000000;
  const std::string only = argc > 2 ? argv[2] : "";
  std::vector<uint32_t> workerCounts = {1, 2, 15};
  if (argc > 3) workerCounts = {static_cast<uint32_t>(std::max(1L, std::strtol(argv[3], nullptr, 10)))};
  const int onlyVariant = argc > 4 ? std::atoi(argv[4]) : -1;
  struct Run {
    uint32_t app;
    int64_t start, duration;
  };
  std::vector<Run> log;
  log.reserve(static_cast<size_t>(runs));
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int64_t i = 0; i < runs; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    int64_t end = 1767225600 + i * 3 + static_cast<int64_t>(x % 3);
    int64_t duration = static_cast<int64_t>((x >> 8) % 7200);
    log.push_back({static_cast<uint32_t>((x >> 32) % 200), end - duration, duration});
  }
  // As one of n workers sweeps: only its own applications' runs are
  // handed to it, in batches as a part of 2 MB holds them.
  constexpr size_t kBatch = 47000;
  std::vector<uint32_t> appOfKey(200);
  for (uint32_t a = 0; a < 200; ++a) appOfKey[a] = a;
  for (uint32_t workers : workerCounts) {
    if (only == "capacity") break;
    std::vector<usage::PeakSweep::Run> own;
    for (const Run& r : log) {
      if (r.app % workers == 0) own.push_back({r.start, r.app, static_cast<uint32_t>(std::max<int64_t>(r.duration, 1))});
    }
    for (bool byDay : {false, true}) {
      double s = 1e9;
      size_t rows = 0;
      for (int again = 0; again < 3; ++again) {  // the fastest of three
        auto t0 = std::chrono::steady_clock::now();
        usage::PeakSweep sweep(-(int64_t{1} << 50), int64_t{1} << 50, byDay, 86400);
        for (size_t at = 0; at < own.size(); at += kBatch) {
          const size_t n = std::min(kBatch, own.size() - at);
          sweep.addRuns(own.data() + at, own.data() + at + n, appOfKey.data(), appOfKey.size());
        }
        rows = sweep.finish().size();
        s = std::min(s, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      }
      std::printf("1 of %u workers, %-8s %6zu rows  %.1f ns per own run\n", workers, byDay ? "by day" : "whole",
                  rows, s * 1e9 / static_cast<double>(own.size()));
    }
  }
  // The capacity's sweep the same way.
  for (uint32_t workers : workerCounts) {
    if (only == "peak") break;
    std::vector<usage::CapacitySweep::Run> own;
    for (const Run& r : log) {
      if (r.app % workers == 0) own.push_back({r.start, r.app, static_cast<uint32_t>(std::max<int64_t>(r.duration, 1))});
    }
    // Whole and by day, each with and without three counts tried.
    for (int variant = 0; variant < 4; ++variant) {
      if (onlyVariant >= 0 && variant != onlyVariant) continue;
      const bool byDay = variant & 1, counts = variant & 2;
      double s = 1e9;
      size_t rows = 0;
      for (int again = 0; again < 3; ++again) {
        auto t0 = std::chrono::steady_clock::now();
        usage::CapacitySweep::Options o;
        o.from = -(int64_t{1} << 50);
        o.to = int64_t{1} << 50;
        if (byDay) o.buckets = usage::CapacityBuckets::Day;
        if (counts) o.counts = {5, 10, 20};
        usage::CapacitySweep sweep(o, nullptr);
        for (size_t at = 0; at < own.size(); at += kBatch) {
          const size_t n = std::min(kBatch, own.size() - at);
          sweep.addRuns(own.data() + at, own.data() + at + n, appOfKey.data(), appOfKey.size());
        }
        rows = sweep.finish().size();
        s = std::min(s, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      }
      std::printf("capacity, 1 of %u workers, %-6s %-15s %6zu rows  %.1f ns per own run\n", workers,
                  byDay ? "by day" : "whole", counts ? "3 counts tried" : "", rows,
                  s * 1e9 / static_cast<double>(own.size()));
    }
  }
  return 0;
}
