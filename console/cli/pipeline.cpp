#include "console/cli/pipeline.h"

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
    : sweeps_(sweeps), takes_(std::move(takes)), queues_(sweeps.size()) {
  for (size_t w = 0; w < sweeps_.size(); ++w) workers_.emplace_back([this, w] { work(w); });
}

SweepPipeline::~SweepPipeline() {
  try {
    finish();
  } catch (const std::bad_alloc&) {
    // Already said by the caller's finish(), or dropped with the report.
  }
}

void SweepPipeline::post(std::shared_ptr<const Batch> batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] {
    for (const auto& q : queues_) {
      if (q.size() >= kInFlight) return false;
    }
    return true;
  });
  for (auto& q : queues_) q.push_back(batch);
  changed_.notify_all();
}

void SweepPipeline::work(size_t w) {
  std::vector<uint32_t> local;
  for (;;) {
    std::shared_ptr<const Batch> batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !queues_[w].empty() || closing_; });
      if (queues_[w].empty()) return;
      batch = std::move(queues_[w].front());
      queues_[w].pop_front();
      changed_.notify_all();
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
  for (const Run& r : batch.runs) {
    uint32_t app = what[r.key];
    if (app < kObserve) {
      sweep.add(app, r.start, r.duration);
    } else if (app == kObserve) {
      sweep.observe(r.start);
    }
  }
}

void SweepPipeline::finish() {
  if (finished_) return;
  finished_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : workers_) t.join();
  if (failed_) throw std::bad_alloc();
}

}  // namespace cli
