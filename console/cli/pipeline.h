// The peak's sweeps on threads of their own, as many as the caller gives
// sweeps: each sweeps the applications that fall to it and sees every other
// run's start too, so it settles in step with the others and finds the same
// late applications as one sweep over everything would. Runs come in batches
// (a part of the log, or a few thousand runs), in file order; every worker
// reads every batch. A few batches at most are in flight: memory stays flat.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "console/cli/peak.h"
#include "console/stats/usage.h"

namespace cli {

class SweepPipeline {
 public:
  struct Run {
    uint32_t key;
    int64_t start;
    int64_t duration;
  };
  static constexpr uint32_t kNoApp = UINT32_MAX;
  // Runs, each with a key of the batch, and the application of each key
  // (kNoApp: runs not swept).
  struct Batch : UsagePartRecords {
    std::vector<Run> runs;
    std::vector<uint32_t> apps;
    void onRecord(uint32_t key, const LogRecord& record) override;
  };

  // Worker w feeds sweeps[w]: add() for the runs of the applications for
  // which takes(w, app), observe() for the others.
  SweepPipeline(std::vector<PeakSweep>& sweeps, std::function<bool(size_t worker, uint32_t app)> takes);
  ~SweepPipeline();
  SweepPipeline(const SweepPipeline&) = delete;
  SweepPipeline& operator=(const SweepPipeline&) = delete;

  // An empty batch, its room used before where there is one.
  std::unique_ptr<Batch> newBatch();
  // Hands the batch to every worker; waits while one of them has a few to do.
  void post(std::unique_ptr<Batch> batch);
  // Waits until every batch has been swept; throws std::bad_alloc when a
  // worker ran out of memory.
  void finish();

 private:
  static constexpr size_t kInFlight = 4;

  void work(size_t w);
  void sweep(size_t w, const Batch& batch, std::vector<uint32_t>* local);

  std::vector<PeakSweep>& sweeps_;
  std::function<bool(size_t, uint32_t)> takes_;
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
