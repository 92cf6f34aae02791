// The peak's sweeps (or the capacity's), as many as the caller gives, each
// a worker: each sweeps the applications that fall to it, by a hash of their
// path, so the part readers hand each worker its own runs and no worker
// reads the others'.
// Runs come in batches (a part of the log, or a few thousand runs), in file
// order; each worker settles by its own runs' starts, which finds no late
// application one sweep over everything would not. A worker's batches are
// swept on a thread of its own, or by whichever of the callers' threads
// has time (the part readers between parts), one at a time and in order. A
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

#include "usage/peak.h"
#include "usage/parts.h"
#include "usage/usage.h"

namespace usage {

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
    // It points into itself.
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    // take()'s way when a key's room is full or not given yet, or the
    // duration does not fit.
    void onRecord(uint32_t key, int64_t start, int64_t duration, std::string_view app) override;
    // A run for a batch of one worker (several logs' runs, keyed by the
    // merged application).
    void add(uint32_t key, int64_t start, int64_t duration) { take(key, start, duration, {}); }
    const Run* begin(size_t worker) const { return lanes_[worker].runs.get(); }
    const Run* end(size_t worker) const { return lanes_.size() == 1 ? lane_.next : lanes_[worker].room.next; }
    // Runs held, a long one counting twice.
    size_t size() const;
    // Empty again, its room kept.
    void clear();

    std::vector<uint32_t> apps;

   private:
    // A worker's runs; with one worker, its room is take()'s lane_.
    struct Lane {
      std::unique_ptr<Run[]> runs;
      PartLane room;
    };
    [[gnu::noinline]] static void addAway(std::unique_ptr<Run[]>& runs, PartLane& room, uint32_t key,
                                          int64_t start, int64_t duration);
    std::vector<Lane> lanes_;  // never resized: roomOfKey_ points into it
    // Each key's worker (kUnknown: not worked out yet) and its room
    // (full_ till then); with one worker, not used.
    static constexpr uint32_t kUnknown = UINT32_MAX;
    std::vector<uint32_t> workerOfKey_;
    std::vector<PartLane*> roomOfKey_;
    PartLane full_;
  };

  // Who sweeps: threads of the pipeline's own, one for each sweep, or the
  // callers' threads, through sweepSome() (and post() and finish()).
  enum class Sweepers { Own, Callers };
  // Worker w feeds sweeps[w] the runs handed to it of the applications for
  // which takes(w, app).
  SweepPipeline(std::vector<PeakSweep>& sweeps, std::function<bool(size_t worker, uint32_t app)> takes,
                Sweepers sweepers = Sweepers::Own);
  // The same for sweeps of another kind: feed(w, begin, end, appOfKey, keys)
  // as PeakSweep::addRuns takes them.
  using Feed = std::function<void(size_t worker, const Run* begin, const Run* end, const uint32_t* appOfKey,
                                  size_t keys)>;
  SweepPipeline(size_t workers, Feed feed, std::function<bool(size_t worker, uint32_t app)> takes,
                Sweepers sweepers = Sweepers::Own);
  ~SweepPipeline();
  SweepPipeline(const SweepPipeline&) = delete;
  SweepPipeline& operator=(const SweepPipeline&) = delete;

  // An empty batch, its room used before where there is one.
  std::unique_ptr<Batch> newBatch();
  // Hands the batch to every worker; waits while one of them has a few to
  // do (with the callers' threads, sweeping them meanwhile).
  void post(std::unique_ptr<Batch> batch);
  // With the callers' threads: sweeps one batch of a sweep no other thread
  // is at, where one waits, the furthest behind; false when none does.
  bool sweepSome();
  // Waits until every batch has been swept; throws std::bad_alloc when a
  // worker ran out of memory.
  void finish();

 private:
  void work(size_t w);
  // Sweeps the next batch of w, which waits and which no other thread
  // sweeps; the lock is let go meanwhile.
  void sweepNext(size_t w, std::unique_lock<std::mutex>& lock);
  void sweep(size_t w, const Batch& batch);

  const size_t workerCount_;
  Feed feed_;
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
  const Sweepers sweepers_;
  std::vector<char> sweeping_;               // by worker, under mutex_: a thread is at it
  std::vector<std::thread::id> owners_;      // by worker, under mutex_: the thread sweepSome() keeps it for
  std::vector<std::vector<uint32_t>> what_;  // by worker, for the thread at it: what sweep() asks of each key
  bool closing_ = false;
  std::atomic<bool> failed_{false};
  bool finished_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace usage
