/*
 * Fills batches with runs sorted into one lane per worker, queues each batch to the workers, and
 * feeds each worker's lane to its sweep in posting order. A batch goes from newBatch() through
 * onRecord() to post(), which shares it among the queues; the last reference dropped puts it back
 * in spare_. Sweeping happens in work() on own threads, or in sweepNext() on the callers'. Queues,
 * spare batches and flags are shared under mutex_, which is let go while a sweep runs. After a
 * failed allocation batches are still taken off unswept, and finish() throws.
 */
#include "usage/pipeline.h"

#include <algorithm>
#include <new>
#include <utility>

#include "usage/loglines.h"
#include "usage/parts.h"
#include "usage/usage.h"

namespace usage {

// The same path gives the same worker for a given count, so an application's runs are not split
// between sweeps. The count must not be zero.
size_t SweepPipeline::workerOf(std::string_view path, size_t workers) {
  uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
  for (char c : path) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  return static_cast<size_t>(h % workers);
}

void SweepPipeline::Batch::onRecord(uint32_t key, int64_t start, int64_t duration, std::string_view app) {
  if (lanes_.size() == 1) {
    addAway(lanes_[0].runs, lane_, key, start, duration);
    return;
  }
  // Resizing may move the table, so laneOfKey_ and its count are set again each time. Keys skipped
  // over stay kUnknown until their own first record.
  if (key >= workerOfKey_.size()) {
    workerOfKey_.resize(key + size_t{1}, kUnknown);
    roomOfKey_.resize(key + size_t{1}, &full_);
    laneOfKey_ = roomOfKey_.data();
    keysWithLanes_ = static_cast<uint32_t>(roomOfKey_.size());
  }
  if (workerOfKey_[key] == kUnknown) {
    // The first record of the key: its worker's room from now on. The
    // records handed over all have a path.
    std::string_view path;
    appFieldPath(app, &path);
    workerOfKey_[key] = static_cast<uint32_t>(workerOf(path, lanes_.size()));
    roomOfKey_[key] = &lanes_[workerOfKey_[key]].room;
  }
  Lane& lane = lanes_[workerOfKey_[key]];
  addAway(lane.runs, lane.room, key, start, duration);
}

void SweepPipeline::Batch::addAway(std::unique_ptr<Run[]>& runs, PartLane& room, uint32_t key, int64_t start,
                                   int64_t duration) {
  const bool isLong = duration >= kLongRun;
  // A long run takes two entries that must stay together, so one free entry is not enough for it.
  // An empty lane grows to 1024 entries, a full one of 1024 to 2048.
  if (room.limit - room.next < (isLong ? 2 : 1)) {
    const size_t size = static_cast<size_t>(room.next - runs.get());
    const size_t grown = std::max<size_t>(1024, 2 * static_cast<size_t>(room.limit - runs.get()));
    std::unique_ptr<Run[]> more = std::make_unique_for_overwrite<Run[]>(grown);
    std::copy(runs.get(), room.next, more.get());
    runs = std::move(more);
    room.next = runs.get() + size;
    room.limit = runs.get() + grown;
  }
  // A reader that meets kLongRun as the length takes the duration from the next entry's start:
  // 2^40 seconds become {start, key, kLongRun} and {2^40, key, 0}. A duration of -3 is stored as
  // 1.
  if (isLong) {
    *room.next++ = {start, key, kLongRun};
    *room.next++ = {duration, key, 0};
  } else {
    *room.next++ = {start, key, static_cast<uint32_t>(std::max<int64_t>(duration, 1))};
  }
}

size_t SweepPipeline::Batch::size() const {
  size_t n = 0;
  for (size_t w = 0; w < lanes_.size(); ++w) n += static_cast<size_t>(end(w) - begin(w));
  return n;
}

// Only the next pointers go back; the limits stay, so the arrays are filled again without
// allocating. Key tables are emptied because a key may mean another path in the next batch.
void SweepPipeline::Batch::clear() {
  for (Lane& l : lanes_) l.room.next = l.runs.get();
  lane_.next = lanes_.size() == 1 ? lanes_[0].runs.get() : nullptr;
  workerOfKey_.clear();
  roomOfKey_.clear();
  laneOfKey_ = nullptr;
  keysWithLanes_ = 0;
  apps.clear();
}

// The feed keeps a reference to the vector, which must outlive the pipeline.
SweepPipeline::SweepPipeline(std::vector<PeakSweep>& sweeps, std::function<bool(size_t, uint32_t)> takes,
                             Sweepers sweepers)
    : SweepPipeline(
          sweeps.size(),
          [&sweeps](size_t w, const Run* begin, const Run* end, const uint32_t* appOfKey, size_t keys) {
            sweeps[w].addRuns(begin, end, appOfKey, keys);
          },
          std::move(takes), sweepers) {}

SweepPipeline::SweepPipeline(size_t workers, Feed feed, std::function<bool(size_t, uint32_t)> takes,
                             Sweepers sweepers)
    : workerCount_(workers),
      feed_(std::move(feed)),
      takes_(std::move(takes)),
      inFlight_(workers > 1 ? 16 : 4),
      ready_(workers),
      queues_(workers),
      sweepers_(sweepers),
      sweeping_(workers, 0),
      owners_(workers),
      what_(workers) {
  if (sweepers_ != Sweepers::Own) return;
  for (size_t w = 0; w < workerCount_; ++w) workers_.emplace_back([this, w] { work(w); });
}

SweepPipeline::~SweepPipeline() {
  try {
    finish();
  } catch (const std::bad_alloc&) {
    // Already said by the caller's finish(), or dropped with the report.
  }
}

std::unique_ptr<SweepPipeline::Batch> SweepPipeline::newBatch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!spare_.empty()) {
      std::unique_ptr<Batch> batch = std::move(spare_.back());
      spare_.pop_back();
      batch->clear();
      return batch;
    }
  }
  return std::make_unique<Batch>(workerCount_);
}

void SweepPipeline::post(std::unique_ptr<Batch> owned) {
  runsStored();  // where this thread filled the batch (a part's reader does so itself)
  // Back to the spare ones once the last worker is done with it.
  std::shared_ptr<const Batch> batch(owned.release(), [this](const Batch* done) {
    std::lock_guard<std::mutex> lock(mutex_);
    spare_.emplace_back(const_cast<Batch*>(done));
  });
  std::unique_lock<std::mutex> lock(mutex_);
  // The lock is let go while sweeping or waiting, so all queues are looked at again until none is
  // full. Where callers sweep, a full queue nobody is at is worked off here, since no other thread
  // may come to do it.
  for (;;) {
    size_t full = queues_.size();
    for (size_t w = 0; w < queues_.size() && full == queues_.size(); ++w) {
      if (queues_[w].size() >= inFlight_) full = w;
    }
    if (full == queues_.size()) break;
    if (sweepers_ == Sweepers::Callers && !sweeping_[full]) {
      sweepNext(full, lock);
    } else {
      room_.wait(lock);
    }
  }
  for (auto& q : queues_) q.push_back(batch);
  for (auto& r : ready_) r.notify_one();
}

bool SweepPipeline::sweepSome() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A thread keeps to the sweep it took first: a sweep's room stays in the
  // cache of the processor that sweeps it.
  const std::thread::id self = std::this_thread::get_id();
  size_t own = queues_.size();
  for (size_t w = 0; w < owners_.size() && own == queues_.size(); ++w) {
    if (owners_[w] == self) own = w;
  }
  // A default id belongs to no thread and marks a sweep still free. Claims are not given up, so a
  // thread with a sweep returns false when that one has nothing waiting, even if others do.
  for (size_t w = 0; w < owners_.size() && own == queues_.size(); ++w) {
    if (owners_[w] == std::thread::id()) {
      owners_[w] = self;
      own = w;
    }
  }
  if (own != queues_.size()) {
    if (sweeping_[own] || queues_[own].empty()) return false;
    sweepNext(own, lock);
    return true;
  }
  // Only threads left without a sweep come here. With 2, 5 and 3 batches waiting and nobody
  // sweeping, the second queue is chosen.
  size_t most = queues_.size();
  for (size_t w = 0; w < queues_.size(); ++w) {
    if (sweeping_[w] || queues_[w].empty()) continue;
    if (most == queues_.size() || queues_[w].size() > queues_[most].size()) most = w;
  }
  if (most == queues_.size()) return false;
  sweepNext(most, lock);
  return true;
}

// Needs the lock held, a batch waiting and sweeping_[w] unset. The flag keeps other threads off
// this sweep while the lock is open, which keeps its batches in order.
void SweepPipeline::sweepNext(size_t w, std::unique_lock<std::mutex>& lock) {
  std::shared_ptr<const Batch> batch = std::move(queues_[w].front());
  queues_[w].pop_front();
  sweeping_[w] = 1;
  lock.unlock();
  if (!failed_) {
    try {
      sweep(w, *batch);
    } catch (const std::bad_alloc&) {
      failed_ = true;  // the rest is only taken off the queues
    }
  }
  batch.reset();  // its deleter takes the lock
  lock.lock();
  sweeping_[w] = 0;
  // Both post() and finish() may be waiting on room_, for different queues, so all are woken.
  room_.notify_all();
}

void SweepPipeline::work(size_t w) {
  for (;;) {
    // Declared outside the locked block, so that it is released without the lock, which its
    // deleter takes.
    std::shared_ptr<const Batch> batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_[w].wait(lock, [&] { return !queues_[w].empty() || closing_; });
      // Closing ends the thread only once its queue is empty; batches posted before are still
      // taken.
      if (queues_[w].empty()) return;
      batch = std::move(queues_[w].front());
      // post() waits only for a full queue, so only the step down from full needs a signal.
      if (queues_[w].size() == inFlight_) room_.notify_one();
      queues_[w].pop_front();
    }
    if (failed_) continue;
    try {
      sweep(w, *batch);
    } catch (const std::bad_alloc&) {
      failed_ = true;  // the rest is only taken off the queue
    }
  }
}

void SweepPipeline::sweep(size_t w, const Batch& batch) {
  // What to do with each key's runs, asked once per batch.
  std::vector<uint32_t>& what = what_[w];
  what.resize(batch.apps.size());
  for (size_t k = 0; k < batch.apps.size(); ++k) {
    const uint32_t app = batch.apps[k];
    what[k] = app != kNoApp && takes_(w, app) ? app : PeakSweep::kSkipKey;
  }
  feed_(w, batch.begin(w), batch.end(w), what.data(), what.size());
}

void SweepPipeline::finish() {
  if (finished_) return;
  // Set before any work, so the destructor's call returns at once even when an earlier one threw.
  finished_ = true;
  if (sweepers_ == Sweepers::Callers) {
    // What is left, here; and what other threads are at, waited for.
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      bool swept = false, busy = false;
      for (size_t w = 0; w < queues_.size(); ++w) {
        if (!queues_[w].empty() && !sweeping_[w]) {
          sweepNext(w, lock);
          swept = true;
        }
        busy = busy || sweeping_[w];
      }
      // sweepNext() opened the lock, so queues already passed may have changed; the loop ends only
      // after a pass that finds nothing waiting and nobody sweeping.
      if (swept) continue;
      if (!busy) break;
      room_.wait(lock);
    }
    if (failed_) throw std::bad_alloc();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, or a worker between its check and its wait could miss the wake-up and
    // never be joined.
    closing_ = true;
  }
  for (auto& r : ready_) r.notify_one();
  for (std::thread& t : workers_) t.join();
  if (failed_) throw std::bad_alloc();
}

}  // namespace usage
