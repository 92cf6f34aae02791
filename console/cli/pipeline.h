// Runs handed from the reading thread to a worker thread in batches, so
// the peak's sweep goes on beside the reading instead of after each record.
// A few batches at most are in flight: memory stays flat.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cli {

class RunPipeline {
 public:
  struct Run {
    size_t app;
    int64_t start;
    int64_t duration;
  };

  explicit RunPipeline(std::function<void(const Run&)> consume);
  ~RunPipeline();
  RunPipeline(const RunPipeline&) = delete;
  RunPipeline& operator=(const RunPipeline&) = delete;

  void push(size_t app, int64_t start, int64_t duration) {
    batch_.push_back({app, start, duration});
    if (batch_.size() == kBatch) handOver();
  }
  // Waits until every run has been consumed; throws std::bad_alloc when
  // the worker ran out of memory.
  void finish();

 private:
  static constexpr size_t kBatch = 4096;
  static constexpr size_t kInFlight = 4;

  void handOver();
  void work();

  std::function<void(const Run&)> consume_;
  std::vector<Run> batch_;
  std::deque<std::vector<Run>> full_;
  std::vector<std::vector<Run>> spare_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closing_ = false;
  bool failed_ = false;
  bool finished_ = false;
  std::thread worker_;
};

}  // namespace cli
