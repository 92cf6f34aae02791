#include "usage/logsweep.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>
#include <thread>

#include "usage/logparts.h"
#include "usage/parts.h"
#include "usage/streams.h"
#include "usage/usage.h"

namespace usage {

namespace {

// Runs of several logs handed to the sweeps at a time.
constexpr size_t kStreamBatch = 4096;

}  // namespace

bool sweepLogRuns(std::vector<ReportLog>& logs, int64_t to, AppMerge& merge, size_t workers,
                  SweepPipeline::Feed feed, std::function<bool(size_t, uint32_t)> takes,
                  const LogSweepHooks& hooks, LogSweepCounts* counts, std::string* err) {
  using Batch = SweepPipeline::Batch;
  counts->otherLines.assign(logs.size(), 0);
  counts->unspecified.assign(logs.size(), {0, 0});
  auto beforePost = [&] {
    if (hooks.beforePost) hooks.beforePost(merge);
  };
  if (logs.size() == 1) {
    // The readers (one on every processor) sweep too, between parts.
    SweepPipeline pipe(workers, std::move(feed), std::move(takes), SweepPipeline::Sweepers::Callers);
    AppUsageList list;
    list.logPath = logs[0].path;
    UsageScan scan;
    scan.keepUnspecified = hooks.keepUnspecified;
    scan.startPart = [&pipe] { return pipe.newBatch(); };
    scan.between = [&pipe] { return pipe.sweepSome(); };
    scan.mergePart = [&](std::unique_ptr<UsagePartRecords> part, const std::vector<uint32_t>& entries) {
      std::unique_ptr<Batch> batch(static_cast<Batch*>(part.release()));
      batch->apps.resize(entries.size());
      for (size_t k = 0; k < entries.size(); ++k) {
        const uint32_t e = entries[k];
        batch->apps[k] = e == kNoUsageEntry ? SweepPipeline::kNoApp
                                            : static_cast<uint32_t>(merge.idOf(0, e, list.entries[e]));
      }
      beforePost();
      pipe.post(std::move(batch));
    };
    if (hooks.startLog) hooks.startLog(0);
    logs[0].file.rewind();
    totalAppUsage(logs[0].file, INT64_MIN, to, std::nullopt, &list, hooks.onLine ? hooks.onLine : [] {}, &scan);
    {
      // The readers are done; what they left queued is swept on as many
      // threads, not on this one alone.
      std::vector<std::jthread> helpers;
      for (unsigned t = 1; t < std::min<size_t>(logReadThreads(), workers); ++t) {
        helpers.emplace_back([&pipe] {
          while (pipe.sweepSome()) {
          }
        });
      }
      pipe.finish();
    }
    counts->otherLines[0] = scan.otherLines;
    counts->unspecified[0] = {list.unspecifiedApps, list.unspecifiedRuns};
    return true;
  }
  // The readers are forked before the pipeline's threads start: a child
  // forked beside running threads may inherit a lock one of them held.
  RecordStreams streams;
  if (!streams.start(logs, INT64_MIN, to, err, hooks.keepUnspecified)) return false;
  SweepPipeline pipe(workers, std::move(feed), std::move(takes), SweepPipeline::Sweepers::Own);
  if (hooks.startAll) hooks.startAll();
  // Batches keyed by the merged application itself.
  std::unique_ptr<Batch> batch = pipe.newBatch();
  auto post = [&] {
    batch->apps.resize(merge.apps().size());
    std::iota(batch->apps.begin(), batch->apps.end(), 0u);
    beforePost();
    pipe.post(std::move(batch));
    batch = pipe.newBatch();
  };
  RecordStreams::Run run;
  while (streams.next(&run)) {
    if (hooks.onLine) hooks.onLine();
    const size_t id = merge.idOf(run.log, run.entry, streams.entry(run.log, run.entry));
    batch->add(static_cast<uint32_t>(id), run.start, run.duration);
    if (batch->size() == kStreamBatch) post();
  }
  if (batch->size() > 0) post();
  pipe.finish();
  if (!streams.finish(&counts->otherLines, err)) return false;
  for (size_t i = 0; i < logs.size(); ++i) counts->unspecified[i] = streams.unspecified(i);
  return true;
}

}  // namespace usage
