#include "console/cli/pipeline.h"

#include <algorithm>
#include <new>
#include <utility>

#include "console/stats/loglines.h"

namespace cli {

namespace {

// What a worker does with a key's runs besides add(): nothing, or observe().
constexpr uint32_t kSkip = UINT32_MAX;
constexpr uint32_t kObserve = UINT32_MAX - 1;

}  // namespace

void SweepPipeline::Batch::onRecord(uint32_t key, const LogRecord& record) {
  runs.push_back({key, record.start(), record.duration});
}

SweepPipeline::SweepPipeline(std::vector<PeakSweep>& sweeps, std::function<bool(size_t, uint32_t)> takes)
    : sweeps_(sweeps), takes_(std::move(takes)), ready_(sweeps.size()), queues_(sweeps.size()) {
  for (size_t w = 0; w < sweeps_.size(); ++w) workers_.emplace_back([this, w] { work(w); });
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
      batch->runs.clear();
      batch->apps.clear();
      return batch;
    }
  }
  return std::make_unique<Batch>();
}

void SweepPipeline::post(std::unique_ptr<Batch> owned) {
  // Back to the spare ones once the last worker is done with it.
  std::shared_ptr<const Batch> batch(owned.release(), [this](const Batch* done) {
    std::lock_guard<std::mutex> lock(mutex_);
    spare_.emplace_back(const_cast<Batch*>(done));
  });
  std::unique_lock<std::mutex> lock(mutex_);
  room_.wait(lock, [this] {
    for (const auto& q : queues_) {
      if (q.size() >= kInFlight) return false;
    }
    return true;
  });
  for (auto& q : queues_) q.push_back(batch);
  for (auto& r : ready_) r.notify_one();
}

void SweepPipeline::work(size_t w) {
  std::vector<uint32_t> local;
  for (;;) {
    std::shared_ptr<const Batch> batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_[w].wait(lock, [&] { return !queues_[w].empty() || closing_; });
      if (queues_[w].empty()) return;
      batch = std::move(queues_[w].front());
      if (queues_[w].size() == kInFlight) room_.notify_one();
      queues_[w].pop_front();
    }
    if (failed_) continue;
    try {
      sweep(w, *batch, &local);
    } catch (const std::bad_alloc&) {
      failed_ = true;  // the rest is only taken off the queue
    }
  }
}

void SweepPipeline::sweep(size_t w, const Batch& batch, std::vector<uint32_t>* local) {
  // What to do with each key's runs, asked once per batch.
  local->resize(batch.apps.size());
  for (size_t k = 0; k < batch.apps.size(); ++k) {
    uint32_t app = batch.apps[k];
    (*local)[k] = app == kNoApp ? kSkip : takes_(w, app) ? app : kObserve;
  }
  PeakSweep& sweep = sweeps_[w];
  const uint32_t* what = local->data();
  // Others' starts only move the newest start: observing the latest of a
  // row of them before the next add() settles exactly as each in turn would.
  int64_t seen = INT64_MIN;
  for (const Run& r : batch.runs) {
    uint32_t app = what[r.key];
    if (app < kObserve) {
      if (seen != INT64_MIN) sweep.observe(seen);
      seen = INT64_MIN;
      sweep.add(app, r.start, r.duration);
    } else if (app == kObserve) {
      seen = std::max(seen, r.start);
    }
  }
  if (seen != INT64_MIN) sweep.observe(seen);
}

void SweepPipeline::finish() {
  if (finished_) return;
  finished_ = true;
  {
    // Set under the mutex, so a worker about to wait cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  for (auto& r : ready_) r.notify_one();
  for (std::thread& t : workers_) t.join();
  if (failed_) throw std::bad_alloc();
}

}  // namespace cli
