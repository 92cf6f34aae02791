#include "console/cli/pipeline.h"

#include <new>
#include <utility>

namespace cli {

RunPipeline::RunPipeline(std::function<void(const Run&)> consume) : consume_(std::move(consume)) {
  batch_.reserve(kBatch);
  worker_ = std::thread([this] { work(); });
}

RunPipeline::~RunPipeline() {
  try {
    finish();
  } catch (const std::bad_alloc&) {
    // Already said by the caller's finish(), or dropped with the report.
  }
}

void RunPipeline::handOver() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return full_.size() < kInFlight; });
  full_.push_back(std::move(batch_));
  if (spare_.empty()) {
    batch_ = std::vector<Run>();
  } else {
    batch_ = std::move(spare_.back());
    spare_.pop_back();
  }
  batch_.clear();
  batch_.reserve(kBatch);
  changed_.notify_all();
}

void RunPipeline::work() {
  for (;;) {
    std::vector<Run> runs;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !full_.empty() || closing_; });
      if (full_.empty()) return;
      runs = std::move(full_.front());
      full_.pop_front();
      changed_.notify_all();
    }
    if (!failed_) {
      try {
        for (const Run& r : runs) consume_(r);
      } catch (const std::bad_alloc&) {
        failed_ = true;  // read by finish() after the join
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    runs.clear();
    spare_.push_back(std::move(runs));
  }
}

void RunPipeline::finish() {
  if (finished_) return;
  finished_ = true;
  if (!batch_.empty()) handOver();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  worker_.join();
  if (failed_) throw std::bad_alloc();
}

}  // namespace cli
