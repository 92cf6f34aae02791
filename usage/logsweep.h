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
};

// workers: the pipeline's; feed and takes as SweepPipeline takes them.
// otherLines[i]: the lines of log i that are no record. False with a reason
// when a reader failed; a worker out of memory throws std::bad_alloc.
bool sweepLogRuns(std::vector<ReportLog>& logs, int64_t to, AppMerge& merge, size_t workers,
                  SweepPipeline::Feed feed, std::function<bool(size_t worker, uint32_t app)> takes,
                  const LogSweepHooks& hooks, std::vector<int64_t>* otherLines, std::string* err);

}  // namespace usage
