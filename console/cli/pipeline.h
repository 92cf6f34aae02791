// The peak's sweeps on threads of their own, as many as the caller gives
// sweeps: each sweeps the applications that fall to it, by a hash of their
// path, so the part readers hand each worker its own runs and no worker
// reads the others'. Runs come in batches (a part of the log, or a few
// thousand runs), in file order; each worker settles by its own runs' starts,
// which finds no late application one sweep over everything would not. A
// few batches at most are in flight: memory stays flat.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "console/cli/peak.h"
#include "console/stats/usage.h"

namespace cli {

class SweepPipeline {
 public:
  // A run in 16 bytes: its duration (at least 1, which the sweep counts
  // alike) in 32 bits, or kLongRun and the duration in the next run's start.
  struct Run {
    int64_t start;
    uint32_t key;
    uint32_t length;
  };
  static constexpr uint32_t kLongRun = UINT32_MAX;
  static constexpr uint32_t kNoApp = UINT32_MAX;
  // The worker of the application with that path (the record's application
  // field less its drive letter).
  static size_t workerOf(std::string_view path, size_t workers);

  // Runs by worker, each with a key of the batch, and the application of
  // each key (kNoApp: runs not swept).
  class Batch : public UsagePartRecords {
   public:
    explicit Batch(size_t workers) : runs_(workers) {}
    void onRecord(uint32_t key, int64_t start, int64_t duration, std::string_view app) override;
    void add(size_t worker, uint32_t key, int64_t start, int64_t duration) {
      std::vector<Run>& runs = runs_[worker];
      if (duration < kLongRun) {
        runs.push_back({start, key, static_cast<uint32_t>(std::max<int64_t>(duration, 1))});
      } else {
        runs.push_back({start, key, kLongRun});
        runs.push_back({duration, key, 0});
      }
      ++size_;
    }
    const std::vector<Run>& runs(size_t worker) const { return runs_[worker]; }
    size_t size() const { return size_; }
    // Empty again, its room kept.
    void clear();

    std::vector<uint32_t> apps;

   private:
    std::vector<std::vector<Run>> runs_;
    // The worker of a key's records, worked out at its first; with one
    // worker, not asked.
    size_t workerOfRecord(uint32_t key, std::string_view app);
    std::vector<uint32_t> workerOfKey_;
    size_t size_ = 0;
  };

  // Worker w feeds sweeps[w] the runs handed to it of the applications for
  // which takes(w, app).
  SweepPipeline(std::vector<PeakSweep>& sweeps, std::function<bool(size_t worker, uint32_t app)> takes);
  ~SweepPipeline();
  SweepPipeline(const SweepPipeline&) = delete;
  SweepPipeline& operator=(const SweepPipeline&) = delete;

  size_t workers() const { return sweeps_.size(); }
  // An empty batch, its room used before where there is one.
  std::unique_ptr<Batch> newBatch();
  // Hands the batch to every worker; waits while one of them has a few to do.
  void post(std::unique_ptr<Batch> batch);
  // Waits until every batch has been swept; throws std::bad_alloc when a
  // worker ran out of memory.
  void finish();

 private:
  void work(size_t w);
  void sweep(size_t w, const Batch& batch, std::vector<uint32_t>* what);

  std::vector<PeakSweep>& sweeps_;
  std::function<bool(size_t, uint32_t)> takes_;
  // Batches in flight for each worker: with several, enough that one a
  // batch behind does not hold up the others.
  const size_t inFlight_;
  std::mutex mutex_;
  std::condition_variable room_;               // for post()
  std::vector<std::condition_variable> ready_;  // for each worker
  std::vector<std::unique_ptr<Batch>> spare_;  // under mutex_
  // Declared after what a batch's last owner uses to give it back.
  std::vector<std::deque<std::shared_ptr<const Batch>>> queues_;
  bool closing_ = false;
  std::atomic<bool> failed_{false};
  bool finished_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace cli
