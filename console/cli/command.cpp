#include "console/cli/command.h"

#include <malloc.h>

#include <cstdio>
#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "console/cli/args.h"
#include "console/cli/capacity_report.h"
#include "console/cli/logs.h"
#include "usage/merge.h"
#include "console/cli/output.h"
#include "usage/peak.h"
#include "usage/pipeline.h"
#include "usage/streams.h"
#include "usage/histogram.h"
#include "usage/loglines.h"
#include "usage/logparts.h"
#include "console/stats/report.h"
#include "usage/parts.h"
#include "usage/usage.h"

namespace cli {

using namespace usage;

namespace {

// Bounds of a period without dates: far beyond any record.
constexpr int64_t kEarliest = -(int64_t{1} << 50);
constexpr int64_t kLatest = int64_t{1} << 50;
constexpr int64_t kDay = 86400;
// How far before the newest start a record may start before the peak's
// first sweep cannot settle it: a day covers the runs of a usual log.
constexpr int64_t kPeakWindow = kDay;
// Runs of several logs handed to the sweeps at a time.
constexpr size_t kStreamBatch = 4096;

// Exit statuses.
constexpr int kNothingFound = 1;
constexpr int kBadUse = 2;

void complain(const std::string& what) { std::fprintf(stderr, "meridox: %s\n", what.c_str()); }

// A part's buffers (its block of the log, its key table, its runs) come
// and go with every part. Kept in the heap rather than mapped and unmapped
// each time: unmapping while many threads run makes the kernel interrupt
// every processor they run on. A few megabytes free at the heap's top are
// kept too; more go back, so memory stays as it was.
void keepFreedMemory() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 4 << 20);
#endif
}

// Once a sweep is done the report is all but made and the process ends (a
// second sweep, where one is needed, holds no more than the first): what
// is freed from then on is kept, as handing it back makes the kernel
// interrupt every processor a thread ran on, some milliseconds in all.
void keepAllFreedMemory() {
#ifdef __GLIBC__
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

class Reporter {
 public:
  Reporter(const ReportRequest& request, std::vector<ReportLog> logs)
      : r_(request), logs_(std::move(logs)), progress_(logs_), skipped_(logs_.size(), -1) {
    from_ = r_.from ? r_.from->time : kEarliest;
    to_ = r_.to ? r_.to->time + kDay : kLatest;
  }

  // Exit status; the report on standard output.
  int run() {
    Table t;
    int status = 0;
    switch (r_.kind) {
      case ReportKind::Overall:
      case ReportKind::User:
        t = appsReport();
        break;
      case ReportKind::App:
        status = usersReport(&t);
        break;
      case ReportKind::Histogram:
        status = r_.app.empty() ? histogramOfAll(&t) : histogramOfApp(&t);
        break;
      case ReportKind::Peak:
        t = peakReport();
        break;
      case ReportKind::Capacity:
      case ReportKind::Unused:
        break;  // capacity_report.cpp
    }
    progress_.clear();
    if (!failure_.empty()) {
      complain(failure_);
      return kBadUse;
    }
    tellSkipped();
    for (const std::string& note : notes_) complain(note);
    if (!writeOut(formatTable(t, r_.format), stdout)) {
      complain("cannot write the report to standard output");
      return kBadUse;
    }
    return status;
  }

 private:
  // One pass of the totals over log i into *list; lines that are no
  // record are counted on the first.
  void total(size_t i, int64_t from, int64_t to, const std::optional<std::string>& user,
             AppUsageList* list, UsageScan* scan = nullptr) {
    UsageScan own;
    if (!scan) scan = &own;
    scan->otherLines = 0;
    *list = AppUsageList();
    list->logPath = logs_[i].path;
    startReading(i);
    totalAppUsage(logs_[i].file, from, to, user, list, progress_.onLine(), scan);
    if (skipped_[i] < 0) skipped_[i] = scan->otherLines;
  }

  void startReading(size_t i) {
    if (i == 0) progress_.startPass();
    progress_.startLog(logs_[i]);
    logs_[i].file.rewind();
  }

  void tellSkipped() const {
    for (size_t i = 0; i < logs_.size(); ++i) {
      if (skipped_[i] > 0) {
        complain(logs_[i].path + ": " + std::to_string(skipped_[i]) +
                 (skipped_[i] == 1 ? " line" : " lines") + " skipped: not usage records");
      }
    }
  }

  std::string periodLine(const std::string& prefix) const {
    return periodHeading(prefix, r_.from ? r_.from->text : "THE FIRST RECORD",
                         r_.to ? r_.to->text : "THE LAST RECORD");
  }

  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    for (const ReportLog& log : logs_) lines.push_back("LOG DATA FILE: " + log.path);
    return lines;
  }

  Table appsTable(std::vector<std::string> heading) const {
    Table t;
    t.heading = logLines();
    t.heading.insert(t.heading.end(), heading.begin(), heading.end());
    t.titles = splitTabs(kAppSaveTitles);
    t.columnLine = kAppColumnTitles;
    t.widths = kAppColumnWidths;
    return t;
  }

  Table appsReport() {
    std::optional<std::string> user;
    if (r_.kind == ReportKind::User) user = r_.user;
    AppMerge merge;
    for (size_t i = 0; i < logs_.size(); ++i) {
      AppUsageList list;
      total(i, from_, to_, user, &list);
      for (size_t e = 0; e < list.entries.size(); ++e) merge.add(i, e, list.entries[e]);
    }
    merge.finish();
    Table t = user ? appsTable({periodLine("APPLICATION USAGE"), "USER: " + *user, ""})
                   : appsTable({periodLine("OVERALL APPLICATION USAGE"), ""});
    for (const AppUsage& a : merge.apps()) t.rows.push_back(appRowFields(a));
    return t;
  }

  // The application asked for in each log (by key in every log that has
  // it, else by description), its name empty where a log lacks it; false
  // when no log has it.
  bool findApp(int64_t from, int64_t to, std::vector<AppUsage>* chosen, std::string* description) {
    std::vector<AppUsageList> lists(logs_.size());
    for (size_t i = 0; i < logs_.size(); ++i) total(i, from, to, std::nullopt, &lists[i]);
    chosen->assign(logs_.size(), AppUsage());
    const std::string key = upperText(r_.app);
    bool byKey = false;
    for (size_t i = 0; i < lists.size(); ++i) {
      for (const AppUsage& a : lists[i].entries) {
        if (upperText(a.name) == key) {
          (*chosen)[i] = a;
          byKey = true;
        }
      }
    }
    bool found = byKey;
    for (size_t i = 0; i < lists.size() && !byKey; ++i) {
      if (const AppUsage* a = findAppUsageByDescription(lists[i], r_.app)) {
        (*chosen)[i] = *a;
        found = true;
      }
    }
    for (const AppUsage& a : *chosen) {
      if (!a.name.empty()) {
        *description = a.description;
        break;
      }
    }
    if (!found) notes_.push_back("no application \"" + r_.app + "\" has runs in the period");
    return found;
  }

  int usersReport(Table* t) {
    std::vector<AppUsage> chosen;
    std::string description = r_.app;
    bool found = findApp(from_, to_, &chosen, &description);
    *t = appsTable({periodLine("APPLICATION USAGE"), "APPLICATION: " + description, ""});
    t->titles = splitTabs(kUserSaveTitles);
    t->columnLine = kUserColumnTitles;
    t->widths = kUserColumnWidths;
    std::vector<UserUsage> users;
    for (size_t i = 0; i < logs_.size(); ++i) {
      if (chosen[i].name.empty()) continue;
      UserUsageList list;
      list.logPath = logs_[i].path;
      list.matchText = applicationMatchText(chosen[i].name);
      list.from = from_;
      list.to = to_;
      startReading(i);
      totalUserUsage(logs_[i].file, &list, progress_.onLine());
      addUserTotals(list, &users);
    }
    for (const UserUsage& u : users) t->rows.push_back(userRowFields(u));
    return found ? 0 : kNothingFound;
  }

  Table histogramTable(const std::string& of) const {
    Table t;
    t.heading = logLines();
    t.heading.push_back("USAGE HISTOGRAM OF: " + of);
    t.heading.push_back("DATE: " + r_.day.text);
    t.heading.push_back("");
    return t;
  }

  int histogramOfApp(Table* t) {
    const int64_t day = r_.day.time;
    std::vector<AppUsage> chosen;
    std::string description = r_.app;
    bool found = findApp(day, day + kDay, &chosen, &description);
    Histogram sum;
    for (size_t i = 0; i < logs_.size(); ++i) {
      if (chosen[i].name.empty()) continue;
      Histogram h;
      startReading(i);
      countHistogram(logs_[i].file, day, chosen[i].name, &h);
      for (size_t m = 0; m < sum.minutes.size(); ++m) sum.minutes[m] += h.minutes[m];
    }
    finishHistogram(&sum);
    *t = histogramTable(upperText(description));
    t->titles = {"HOUR", "USES"};
    t->sorted = false;
    for (int slot = 0; slot < 24; ++slot) t->rows.push_back(histogramSlotFields(sum, slot));
    t->textBody = histogramChartText(sum);
    return found ? 0 : kNothingFound;
  }

  int histogramOfAll(Table* t) {
    const int64_t day = r_.day.time;
    AppMerge merge;
    std::vector<Histogram> counts;
    eachRecord(merge, day, day + kDay, [&](size_t id, const LogRecord& rec) {
      if (id >= counts.size()) counts.resize(id + 1);
      countUse(&counts[id], (rec.start() - day) / 60, rec.duration);
    });
    *t = histogramTable("ALL APPLICATIONS");
    t->titles = {"DESCRIPTION"};
    t->columns = {"DESCRIPTION"};
    t->widths = {22};
    for (int hour = 0; hour < 24; ++hour) {
      char title[8];
      std::snprintf(title, sizeof title, "%02d", hour);
      t->titles.push_back(title);
      t->columns.push_back(title);
      t->widths.push_back(4);
    }
    counts.resize(merge.apps().size());
    for (size_t id = 0; id < counts.size(); ++id) {
      finishHistogram(&counts[id]);
      std::vector<std::string> row = {merge.apps()[id].description};
      for (int32_t v : counts[id].hours) row.push_back(std::to_string(v));
      t->rows.push_back(row);
    }
    return 0;
  }

  // Every log's records taken into the totals from `from` to `to`:
  // onRun(application, record) for each.
  template <typename OnRun>
  void eachRecord(AppMerge& merge, int64_t from, int64_t to, OnRun&& onRun) {
    for (size_t i = 0; i < logs_.size(); ++i) {
      AppUsageList list;
      UsageScan scan;
      scan.onRecord = [&](size_t entry, const LogRecord& rec) {
        onRun(merge.idOf(i, entry, list.entries[entry]), rec);
      };
      total(i, from, to, std::nullopt, &list, &scan);
    }
  }

  // Every run of the logs that may be in progress in the period (runs that
  // start before it may be), to the sweeps: one log read in parts on every
  // processor, several at once by a reader each and taken earliest start
  // first (streams, started), so their runs meet the sweeps nearly in time
  // order. False when a reader failed.
  bool sweepLogs(AppMerge& merge, SweepPipeline& pipe, RecordStreams& streams) {
    using Batch = SweepPipeline::Batch;
    if (logs_.size() == 1) {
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
      total(0, INT64_MIN, to_, std::nullopt, &list, &scan);
      return true;
    }
    std::string err;
    bool ok = true;
    progress_.startAll();
    // Batches keyed by the merged application itself.
    std::unique_ptr<Batch> batch = pipe.newBatch();
    auto post = [&] {
      batch->apps.resize(merge.apps().size());
      std::iota(batch->apps.begin(), batch->apps.end(), 0u);
      pipe.post(std::move(batch));
      batch = pipe.newBatch();
    };
    RecordStreams::Run run;
    while (ok && streams.next(&run)) {
      progress_.onLine()();
      size_t id = merge.idOf(run.log, run.entry, streams.entry(run.log, run.entry));
      batch->add(static_cast<uint32_t>(id), run.start, run.duration);
      if (batch->size() == kStreamBatch) post();
    }
    if (batch->size() > 0) post();
    std::vector<int64_t> other;
    ok = ok && streams.finish(&other, &err);
    for (size_t i = 0; ok && i < logs_.size(); ++i) {
      if (skipped_[i] < 0) skipped_[i] = other[i];
    }
    if (!ok) failure_ = err;
    return ok;
  }

  // The rows of one sweep over the logs with a PeakSweep per worker.
  bool sweepRows(AppMerge& merge, std::vector<PeakSweep>& sweeps,
                 std::function<bool(size_t worker, uint32_t app)> takes, std::vector<PeakRow>* rows) {
    // Several logs' readers are forked before the sweeps' threads start: a
    // child forked beside running threads may inherit a lock one of them held.
    RecordStreams streams;
    std::string err;
    if (logs_.size() > 1 && !streams.start(logs_, INT64_MIN, to_, &err)) {
      failure_ = err;
      return false;
    }
    // One log's readers sweep its runs themselves; several logs' runs come
    // from the merge of their streams on this thread, and threads of the
    // pipeline's own sweep them.
    SweepPipeline pipe(sweeps, std::move(takes),
                       logs_.size() == 1 ? SweepPipeline::Sweepers::Callers : SweepPipeline::Sweepers::Own);
    bool ok = sweepLogs(merge, pipe, streams);
    pipe.finish();
    // By day the rows are many, and made after this: the memory the sweep
    // frees is wanted back for them.
    if (!r_.byDay) keepAllFreedMemory();
    for (PeakSweep& s : sweeps) {
      std::vector<PeakRow> more = s.finish();
      rows->insert(rows->end(), more.begin(), more.end());
    }
    return ok;
  }

  std::vector<PeakSweep> sweeps(size_t workers, int64_t window) const {
    std::vector<PeakSweep> out;
    for (size_t w = 0; w < workers; ++w) out.emplace_back(from_, to_, r_.byDay, window);
    return out;
  }

  Table peakReport() {
    AppMerge merge;
    // Each application is swept by the one worker its runs are handed to,
    // one for every two processors (so that about as many may be swept at
    // once as a processor's reading keeps busy); the rows are sorted anyway.
    // Several logs' runs come one by one from the merge of their readers:
    // one worker keeps up.
    const size_t workers = logs_.size() > 1 ? 1 : std::max(1u, logReadThreads() / 2);
    std::vector<PeakSweep> first = sweeps(workers, kPeakWindow);
    std::vector<PeakRow> rows;
    if (!sweepRows(merge, first, [](size_t, uint32_t) { return true; }, &rows)) {
      return Table();
    }
    for (const PeakSweep& s : first) {
      if (s.tooManyApps()) {
        failure_ = "more than " + std::to_string(PeakSweep::kMostApps) + " applications to sweep for the peak";
        return Table();
      }
    }
    int64_t window = 0;
    bool late = false;
    for (const PeakSweep& s : first) {
      late = late || s.anyLate();
      window = std::max(window, s.neededWindow());
    }
    if (late) {
      std::vector<PeakSweep> second = sweeps(workers, window);
      if (!sweepRows(merge, second, [&first](size_t w, uint32_t app) { return first[w].late(app); }, &rows)) {
        return Table();
      }
    }
    Table t;
    t.heading = logLines();
    t.heading.push_back(periodLine("PEAK CONCURRENT USAGE"));
    t.heading.push_back("");
    t.titles = {"DESCRIPTION", "PEAK", "FIRST REACHED", "MINUTES AT PEAK"};
    t.columns = {"DESCRIPTION", "PEAK", "FIRST REACHED", "MINUTES"};
    t.widths = {22, 5, 19, 7};
    if (r_.byDay) {
      t.titles.insert(t.titles.begin() + 1, "DATE");
      t.columns.insert(t.columns.begin() + 1, "DATE");
      t.widths.insert(t.widths.begin() + 1, 10);
    }
    for (const PeakRow& p : rows) {
      std::vector<std::string> row = {merge.apps()[p.app].description, std::to_string(p.peak),
                                      localTimeText(p.first, "%Y-%m-%d %H:%M:%S"),
                                      std::to_string(p.minutes)};
      if (r_.byDay) row.insert(row.begin() + 1, localTimeText(p.day, "%Y-%m-%d"));
      t.rows.push_back(row);
    }
    return t;
  }

  const ReportRequest& r_;
  std::vector<ReportLog> logs_;
  Progress progress_;
  std::vector<int64_t> skipped_;  // by log; -1 before its first pass
  std::vector<std::string> notes_;  // for standard error once the progress line is gone
  std::string failure_;             // the report could not be made
  int64_t from_ = 0, to_ = 0;     // start times taken, both ends included
};

int runReport(const std::vector<std::string>& args) {
  keepFreedMemory();
  ReportRequest request;
  std::string err;
  if (!parseReportArgs(args, &request, &err)) {
    complain(err);
    return kBadUse;
  }
  if (request.help) return writeOut(kReportUsage, stdout) ? 0 : kBadUse;
  std::vector<ReportLog> logs;
  if (!openReportLogs(request.logs, &logs, &err)) {
    complain(err);
    return kBadUse;
  }
  try {
    if (request.kind == ReportKind::Capacity) return capacityReport(request, std::move(logs));
    if (request.kind == ReportKind::Unused) return unusedReport(request, std::move(logs));
    Reporter reporter(request, std::move(logs));
    return reporter.run();
  } catch (const std::bad_alloc&) {
    complain("out of memory");
    return kBadUse;
  }
}

}  // namespace

int runCommandLine(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args[0] == "report") return runReport(std::vector<std::string>(args.begin() + 1, args.end()));
  if (args[0] == "--help" || args[0] == "-h") return writeOut(kReportUsage, stdout) ? 0 : kBadUse;
  complain("unknown command \"" + args[0] + "\"; without arguments MERIDOX is the console, "
           "reports are \"meridox report KIND\" (meridox report --help)");
  return kBadUse;
}

}  // namespace cli
