// One sweep over every run of the logs that may be in progress before a
// time, as the peak's report reads them: one log read in parts on every
// processor, its readers sweeping between parts; several logs read at once
// by a reader each and merged earliest start first. Applications are merged
// across the logs (merge.h) as they are met; the runs go to the pipeline's
// workers (pipeline.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "usage/logfile.h"
#include "usage/merge.h"
#include "usage/pipeline.h"

namespace usage {

struct LogSweepHooks {
  std::function<void()> onLine;              // once per run of lines read
  std::function<void(size_t log)> startLog;  // one log: before it is read
  std::function<void()> startAll;            // several logs: before they are read together
  // On the calling thread before each batch goes to the workers: the
  // applications its runs belong to are in the merge by then.
  std::function<void(const AppMerge&)> beforePost;
  // Runs of applications without a spec file swept too, under their key.
  bool keepUnspecified = false;
};

// What the reading of each log found beside the runs.
struct LogSweepCounts {
  std::vector<int64_t> otherLines;  // lines that are no record
  std::vector<std::pair<int64_t, int64_t>> unspecified;  // applications and runs left out for want of a spec file
};

// workers: the pipeline's; feed and takes as SweepPipeline takes them.
// counts: each log's, by its index. False with a reason when a reader
// failed; a worker out of memory throws std::bad_alloc.
bool sweepLogRuns(std::vector<ReportLog>& logs, int64_t to, AppMerge& merge, size_t workers,
                  SweepPipeline::Feed feed, std::function<bool(size_t worker, uint32_t app)> takes,
                  const LogSweepHooks& hooks, LogSweepCounts* counts, std::string* err);

}  // namespace usage
