#include "console/cli/peak_report.h"

#include <malloc.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "usage/dates.h"
#include "usage/rows.h"
#include "usage/logparts.h"
#include "usage/merge.h"
#include "usage/peak.h"
#include "usage/peak_sorted.h"
#include "usage/pipeline.h"
#include "usage/streams.h"

namespace cli {

using namespace usage;

namespace {

// How far before the newest start a record may start before the peak's
// first sweep cannot settle it: a day covers the runs of a usual log.
constexpr int64_t kPeakWindow = kDay;
// Runs of several logs handed to the sweeps at a time.
constexpr size_t kStreamBatch = 4096;
// What the second sweep may hold of its events, in all; and the third's
// runs before a sorted piece of them goes to the temporary file.
constexpr size_t kSecondSweepHeld = size_t{24} << 20;
constexpr size_t kSortedHeld = size_t{32} << 20;

// Once a sweep is done the report is all but made and the process ends (a
// second sweep, where one is needed, holds no more than the first): what
// is freed from then on is kept, as handing it back makes the kernel
// interrupt every processor a thread ran on, some milliseconds in all.
void keepAllFreedMemory() {
#ifdef __GLIBC__
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

using Batch = SweepPipeline::Batch;

// One log's runs that may be in progress in the period (runs that start
// before it may be), read in parts on every processor: each part's reader
// fills a batch, and the readers sweep too, between parts.
void sweepOneLog(ReportContext& c, AppMerge& merge, SweepPipeline& pipe) {
  AppUsageList list;
  UsageScan scan;
  scan.startPart = [&pipe] { return pipe.newBatch(); };
  // The readers (one on every processor, as by default) sweep too, between parts.
  scan.between = [&pipe] { return pipe.sweepSome(); };
  scan.mergePart = [&](std::unique_ptr<UsagePartRecords> part, const std::vector<uint32_t>& entries) {
    std::unique_ptr<Batch> batch(static_cast<Batch*>(part.release()));
    batch->apps.resize(entries.size());
    for (size_t k = 0; k < entries.size(); ++k) {
      const uint32_t e = entries[k];
      batch->apps[k] = e == kNoUsageEntry ? SweepPipeline::kNoApp
                                          : static_cast<uint32_t>(merge.idOf(0, e, list.entries[e]));
    }
    pipe.post(std::move(batch));
  };
  c.total(0, INT64_MIN, c.to, std::nullopt, &list, &scan);
}

// Several logs' runs, from the merge of their readers' streams (started),
// earliest start first, so they meet the sweeps nearly in time order; in
// batches keyed by the merged application itself. False when a reader
// failed.
bool sweepStreams(ReportContext& c, AppMerge& merge, SweepPipeline& pipe, RecordStreams& streams) {
  std::string err;
  bool ok = true;
  c.progress.startAll();
  std::unique_ptr<Batch> batch = pipe.newBatch();
  auto post = [&] {
    batch->apps.resize(merge.apps().size());
    std::iota(batch->apps.begin(), batch->apps.end(), 0u);
    pipe.post(std::move(batch));
    batch = pipe.newBatch();
  };
  RecordStreams::Run run;
  while (ok && streams.next(&run)) {
    c.progress.onLine()();
    size_t id = merge.idOf(run.log, run.entry, streams.entry(run.log, run.entry));
    batch->add(static_cast<uint32_t>(id), run.start, run.duration);
    if (batch->size() == kStreamBatch) post();
  }
  if (batch->size() > 0) post();
  std::vector<int64_t> other;
  ok = ok && streams.finish(&other, &err);
  for (size_t i = 0; ok && i < c.logs.size(); ++i) {
    if (c.skipped[i] < 0) c.skipped[i] = other[i];
    if (c.unspecified[i].first < 0) c.unspecified[i] = streams.unspecified(i);
  }
  if (!ok) c.fail(err);
  return ok;
}

// One sweep over the logs, its runs fed to each worker's sweep.
bool sweepLogs(ReportContext& c, AppMerge& merge, size_t workers, SweepPipeline::Feed feed,
               std::function<bool(size_t worker, uint32_t app)> takes) {
  const bool oneLog = c.logs.size() == 1;
  // Several logs' readers are forked before the sweeps' threads start: a
  // child forked beside running threads may inherit a lock one of them held.
  RecordStreams streams;
  std::string err;
  if (!oneLog && !streams.start(c.logs, INT64_MIN, c.to, &err, c.request.all)) {
    c.fail(err);
    return false;
  }
  // One log's readers sweep its runs themselves; several logs' runs come
  // from the merge of their streams on this thread, and threads of the
  // pipeline's own sweep them.
  SweepPipeline pipe(workers, std::move(feed), std::move(takes),
                     oneLog ? SweepPipeline::Sweepers::Callers : SweepPipeline::Sweepers::Own);
  bool ok = true;
  if (oneLog) {
    sweepOneLog(c, merge, pipe);
  } else {
    ok = sweepStreams(c, merge, pipe, streams);
  }
  pipe.finish();
  return ok;
}

// The rows of one sweep over the logs with a PeakSweep per worker.
bool sweepRows(ReportContext& c, AppMerge& merge, std::vector<PeakSweep>& sweeps,
               std::function<bool(size_t worker, uint32_t app)> takes, std::vector<PeakRow>* rows) {
  auto feed = [&sweeps](size_t w, const SweepPipeline::Run* begin, const SweepPipeline::Run* end,
                        const uint32_t* appOfKey, size_t keys) { sweeps[w].addRuns(begin, end, appOfKey, keys); };
  const bool ok = sweepLogs(c, merge, sweeps.size(), feed, std::move(takes));
  // By day the rows are many, and made after this: the memory the sweep
  // frees is wanted back for them.
  if (!c.request.byDay) keepAllFreedMemory();
  for (PeakSweep& s : sweeps) {
    std::vector<PeakRow> more = s.finish();
    rows->insert(rows->end(), more.begin(), more.end());
  }
  return ok;
}

// The late applications of the workers whose second sweep overflowed: a
// third pass puts their runs in start order through a temporary file and
// sweeps them without a window.
bool sortedRunRows(ReportContext& c, AppMerge& merge, const std::vector<PeakSweep>& first,
                const std::vector<PeakSweep>& second, std::vector<PeakRow>* rows) {
  const size_t workers = first.size();
  bool any = false;
  for (const PeakSweep& s : second) any = any || s.overflowed();
  if (!any) return true;
  std::vector<SortedRuns> sorted;
  for (size_t w = 0; w < workers; ++w) sorted.emplace_back(kSortedHeld / workers);
  auto feed = [&sorted](size_t w, const SweepPipeline::Run* begin, const SweepPipeline::Run* end,
                        const uint32_t* appOfKey, size_t keys) { sorted[w].addRuns(begin, end, appOfKey, keys); };
  auto takes = [&](size_t w, uint32_t app) { return second[w].overflowed() && first[w].late(app); };
  if (!sweepLogs(c, merge, workers, feed, takes)) return false;
  std::vector<std::vector<PeakRow>> more(workers);
  std::vector<std::string> errs(workers);
  {
    std::vector<std::jthread> drains;
    for (size_t w = 0; w < workers; ++w) {
      if (!second[w].overflowed()) continue;
      drains.emplace_back([&, w] {
        PeakSweep third(c.from, c.to, c.request.byDay, SortedRuns::kWindow);
        if (sorted[w].drain(third, &errs[w])) more[w] = third.finish();
      });
    }
  }
  for (size_t w = 0; w < workers; ++w) {
    if (!errs[w].empty()) {
      c.fail(errs[w]);
      return false;
    }
    rows->insert(rows->end(), more[w].begin(), more[w].end());
  }
  return true;
}

std::vector<PeakSweep> newSweeps(const ReportContext& c, size_t workers, int64_t window) {
  std::vector<PeakSweep> out;
  for (size_t w = 0; w < workers; ++w) out.emplace_back(c.from, c.to, c.request.byDay, window);
  return out;
}

// Every application's rows: a first sweep with a window of a day, then a
// second one, with the window the first measured, of the applications it
// found late. False when the report cannot be made.
bool peakRows(ReportContext& c, AppMerge& merge, std::vector<PeakRow>* rows) {
  // Each application is swept by the one worker its runs are handed to,
  // one for every two processors (so that about as many may be swept at
  // once as a processor's reading keeps busy); the rows are sorted anyway.
  // Several logs' runs come one by one from the merge of their readers:
  // one worker keeps up.
  const size_t workers = c.logs.size() > 1 ? 1 : std::max(1u, logReadThreads() / 2);
  std::vector<PeakSweep> first = newSweeps(c, workers, kPeakWindow);
  if (!sweepRows(c, merge, first, [](size_t, uint32_t) { return true; }, rows)) return false;
  for (const PeakSweep& s : first) {
    if (s.tooManyApps()) {
      c.fail("more than " + std::to_string(PeakSweep::kMostApps) + " applications to sweep for the peak");
      return false;
    }
  }
  int64_t window = 0;
  bool late = false;
  for (const PeakSweep& s : first) {
    late = late || s.anyLate();
    window = std::max(window, s.neededWindow());
  }
  if (!late) return true;
  std::vector<PeakSweep> second = newSweeps(c, workers, window);
  for (PeakSweep& s : second) s.limitHeld(kSecondSweepHeld / workers);
  if (!sweepRows(c, merge, second, [&first](size_t w, uint32_t app) { return first[w].late(app); }, rows)) {
    return false;
  }
  return sortedRunRows(c, merge, first, second, rows);
}

// A row's values in column order.
std::vector<std::string> rowFields(const AppMerge& merge, const PeakRow& p, bool byDay) {
  std::vector<std::string> row = {merge.apps()[p.app].description, std::to_string(p.peak),
                                  localTimeText(p.first, "%Y-%m-%d %H:%M:%S"), std::to_string(p.minutes)};
  if (byDay) row.insert(row.begin() + 1, localTimeText(p.day, "%Y-%m-%d"));
  return row;
}

std::string formRow(const std::vector<std::string>& fields, OutputFormat format, const std::vector<size_t>& widths) {
  if (format == OutputFormat::Tsv) return saveFormRow(fields);
  std::string row;
  if (format == OutputFormat::Text) {
    row = screenFormRow(fields, widths);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) row += ',';
    row += csvField(fields[i]);
  }
  return row;
}

// The rows' lines, sorted by byte value and distinct, as the table would
// give them, without a table of strings for each row: the rows are put in
// the order of their application's description and their day, which is
// that of their lines unless descriptions tie or one begins another; if
// it is not, the lines are sorted as they are.
std::string formedRows(const AppMerge& merge, std::vector<PeakRow>& rows, bool byDay, OutputFormat format,
                       const std::vector<size_t>& widths) {
  std::vector<uint32_t> rank(merge.apps().size());
  {
    std::vector<uint32_t> order(merge.apps().size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return merge.apps()[a].description < merge.apps()[b].description;
    });
    for (size_t i = 0; i < order.size(); ++i) rank[order[i]] = static_cast<uint32_t>(i);
  }
  std::sort(rows.begin(), rows.end(), [&](const PeakRow& a, const PeakRow& b) {
    return std::tie(rank[a.app], a.day) < std::tie(rank[b.app], b.day);
  });
  std::string out;
  size_t last = 0, lastSize = 0;  // the last line in out
  bool inOrder = true;
  for (const PeakRow& p : rows) {
    const std::string line = formRow(rowFields(merge, p, byDay), format, widths);
    if (!out.empty()) {
      const int order = std::string_view(line).compare(std::string_view(out).substr(last, lastSize));
      if (order == 0) continue;
      if (order < 0) {
        inOrder = false;
        break;
      }
    }
    last = out.size();
    lastSize = line.size();
    out += line;
    out += '\n';
  }
  if (inOrder) return out;
  out = std::string();
  std::vector<std::string> lines;
  lines.reserve(rows.size());
  for (const PeakRow& p : rows) lines.push_back(formRow(rowFields(merge, p, byDay), format, widths));
  for (const std::string& line : sortedRows(std::move(lines))) {
    out += line;
    out += '\n';
  }
  return out;
}

Table peakTable(const ReportContext& c, const AppMerge& merge, std::vector<PeakRow>& rows) {
  const bool byDay = c.request.byDay;
  Table t;
  t.heading = c.logLines();
  t.heading.push_back(c.periodLine("PEAK CONCURRENT USAGE"));
  t.heading.push_back("");
  t.titles = {"DESCRIPTION", "PEAK", "FIRST REACHED", "MINUTES AT PEAK"};
  t.columns = {"DESCRIPTION", "PEAK", "FIRST REACHED", "MINUTES"};
  t.widths = {22, 5, 19, 7};
  if (byDay) {
    t.titles.insert(t.titles.begin() + 1, "DATE");
    t.columns.insert(t.columns.begin() + 1, "DATE");
    t.widths.insert(t.widths.begin() + 1, 10);
  }
  // The text form's columns after the first widened to their longest
  // values, as the table's rows would widen them.
  if (c.request.format == OutputFormat::Text) {
    for (const PeakRow& p : rows) {
      const std::vector<std::string> fields = rowFields(merge, p, byDay);
      for (size_t i = 1; i < fields.size(); ++i) t.widths[i] = std::max(t.widths[i], fields[i].size());
    }
  }
  t.formedRows = formedRows(merge, rows, byDay, c.request.format, t.widths);
  return t;
}

}  // namespace

Table peakReport(ReportContext& c) {
  AppMerge merge;
  std::vector<PeakRow> rows;
  if (!peakRows(c, merge, &rows)) return Table();
  return peakTable(c, merge, rows);
}

}  // namespace cli
