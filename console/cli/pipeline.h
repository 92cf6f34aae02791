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
  using Run = PeakSweep::Run;
  static constexpr uint32_t kLongRun = PeakSweep::kLongRun;
  static constexpr uint32_t kNoApp = UINT32_MAX;
  // The worker of the application with that path (the record's application
  // field less its drive letter).
  static size_t workerOf(std::string_view path, size_t workers);

  // Runs by worker, each with a key of the batch, and the application of
  // each key (kNoApp: runs not swept).
  class Batch : public UsagePartRecords {
   public:
    explicit Batch(size_t workers) : lanes_(workers) {}
    // With one worker, take()'s way when its runs are full or the duration
    // does not fit; with several, every record's.
    void onRecord(uint32_t key, int64_t start, int64_t duration, std::string_view app) override;
    // A run to worker's lane: one store while it has room and the duration
    // fits in 32 bits; the rest out of the way.
    void add(size_t worker, uint32_t key, int64_t start, int64_t duration) {
      if (lanes_.size() == 1) {
        take(key, start, duration, {});
        return;
      }
      Lane& lane = lanes_[worker];
      if (lane.next == lane.limit || static_cast<uint64_t>(duration) - 1 >= kLongRun - 1) {
        addAway(lane.runs, lane.next, lane.limit, key, start, duration);
        return;
      }
      *lane.next++ = {start, key, static_cast<uint32_t>(duration)};
    }
    const Run* begin(size_t worker) const { return lanes_[worker].runs.get(); }
    // With one worker, its runs are take()'s.
    const Run* end(size_t worker) const { return lanes_.size() == 1 ? next_ : lanes_[worker].next; }
    // Runs held, a long one counting twice.
    size_t size() const;
    // Empty again, its room kept.
    void clear();

    std::vector<uint32_t> apps;

   private:
    // A worker's runs; with one worker, next and limit are take()'s.
    struct Lane {
      std::unique_ptr<Run[]> runs;
      Run* next = nullptr;
      Run* limit = nullptr;
    };
    [[gnu::noinline]] static void addAway(std::unique_ptr<Run[]>& runs, Run*& next, Run*& limit, uint32_t key,
                                          int64_t start, int64_t duration);
    // The first run of a key, whose worker is worked out then.
    [[gnu::noinline]] void addOfNewKey(uint32_t key, int64_t start, int64_t duration, std::string_view app);
    std::vector<Lane> lanes_;
    std::vector<uint32_t> workerOfKey_;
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
