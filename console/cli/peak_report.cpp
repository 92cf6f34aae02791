#include "console/cli/peak_report.h"

#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <ctime>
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
#include "usage/logsweep.h"
#include "usage/pipeline.h"

namespace cli {

using namespace usage;

namespace {

// How far before the newest start a record may start before the peak's
// first sweep cannot settle it: a day covers the runs of a usual log.
constexpr int64_t kPeakWindow = kDay;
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


// What the sweeps found: the rows, and the local days they fall on.
struct Swept {
  std::vector<PeakRow> rows;
  std::vector<std::pair<int64_t, int64_t>> days;  // sorted, distinct

  // A sweep's rows and days, once it is finished.
  void take(PeakSweep& s) { add(s.finish(), s.days()); }
  void add(std::vector<PeakRow> more, const std::vector<std::pair<int64_t, int64_t>>& met) {
    if (rows.empty()) {
      rows = std::move(more);
    } else {
      rows.insert(rows.end(), more.begin(), more.end());
    }
    const size_t had = days.size();
    days.insert(days.end(), met.begin(), met.end());
    std::inplace_merge(days.begin(), days.begin() + static_cast<ptrdiff_t>(had), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
  }
};

// One sweep over the logs, as the engine reads them for every sweep (one log
// in parts on every processor, several merged earliest start first), its
// runs fed to each worker's sweep; what the reading found kept in the
// context for its notes.
bool sweepLogs(ReportContext& c, AppMerge& merge, size_t workers, SweepPipeline::Feed feed,
               std::function<bool(size_t worker, uint32_t app)> takes) {
  LogSweepHooks hooks;
  hooks.onLine = c.progress.onLine();
  hooks.startLog = [&c](size_t i) {
    c.progress.startPass();
    c.progress.startLog(c.logs[i]);
  };
  hooks.startAll = [&c] { c.progress.startAll(); };
  hooks.keepUnspecified = c.request.all;
  LogSweepCounts counts;
  std::string err;
  if (!sweepLogRuns(c.logs, c.to, merge, workers, std::move(feed), std::move(takes), hooks, &counts, &err)) {
    c.fail(err);
    return false;
  }
  for (size_t i = 0; i < c.logs.size(); ++i) {
    if (c.skipped[i] < 0) c.skipped[i] = counts.otherLines[i];
    if (c.unspecified[i].first < 0) c.unspecified[i] = counts.unspecified[i];
  }
  return true;
}

// The rows of one sweep over the logs with a PeakSweep per worker.
bool sweepRows(ReportContext& c, AppMerge& merge, std::vector<PeakSweep>& sweeps,
               std::function<bool(size_t worker, uint32_t app)> takes, Swept* swept) {
  auto feed = [&sweeps](size_t w, const SweepPipeline::Run* begin, const SweepPipeline::Run* end,
                        const uint32_t* appOfKey, size_t keys) { sweeps[w].addRuns(begin, end, appOfKey, keys); };
  const bool ok = sweepLogs(c, merge, sweeps.size(), feed, std::move(takes));
  // By day the rows are many, and made after this: the memory the sweep
  // frees is wanted back for them.
  if (!c.request.byDay) keepAllFreedMemory();
  for (PeakSweep& s : sweeps) swept->take(s);
  return ok;
}

std::vector<PeakSweep> newSweeps(const ReportContext& c, size_t workers, int64_t window) {
  std::vector<PeakSweep> out;
  for (size_t w = 0; w < workers; ++w) out.emplace_back(c.from, c.to, c.request.byDay, window);
  return out;
}

// The late applications of the workers whose second sweep overflowed: a
// third pass puts their runs in start order through a temporary file and
// sweeps them without a window.
bool sortedRunRows(ReportContext& c, AppMerge& merge, const std::vector<PeakSweep>& first,
                const std::vector<PeakSweep>& second, Swept* swept) {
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
  std::vector<PeakSweep> third = newSweeps(c, workers, SortedRuns::kWindow);
  std::vector<std::vector<PeakRow>> more(workers);
  std::vector<std::string> errs(workers);
  {
    std::vector<std::jthread> drains;
    for (size_t w = 0; w < workers; ++w) {
      if (!second[w].overflowed()) continue;
      drains.emplace_back([&, w] {
        if (sorted[w].drain(third[w], &errs[w])) more[w] = third[w].finish();
      });
    }
  }
  for (size_t w = 0; w < workers; ++w) {
    if (!errs[w].empty()) {
      c.fail(errs[w]);
      return false;
    }
    if (second[w].overflowed()) swept->add(std::move(more[w]), third[w].days());
  }
  return true;
}

// Every application's rows: a first sweep with a window of a day, then a
// second one, with the window the first measured, of the applications it
// found late. False when the report cannot be made.
bool peakRows(ReportContext& c, AppMerge& merge, Swept* rows) {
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

// Times whose local year has four digits in any zone: their texts are as
// long as the columns' titles.
constexpr int64_t kFourDigitYears[2] = {-30610224000 + 2 * kDay, 253402300799 - 2 * kDay};

bool fourDigitYear(int64_t t) { return t >= kFourDigitYears[0] && t <= kFourDigitYears[1]; }

void appendDigits(std::string* out, int64_t value, int digits) {
  char buf[4];
  for (int i = digits - 1; i >= 0; --i, value /= 10) buf[i] = static_cast<char>('0' + value % 10);
  out->append(buf, static_cast<size_t>(digits));
}

void appendNumber(std::string* out, int64_t value) {
  char buf[24];
  const auto done = std::to_chars(buf, buf + sizeof buf, value);
  out->append(buf, done.ptr);
}

// The local days the rows fall on, as localTimeText gives their texts,
// worked out once before the rows are formed on several threads: the time
// zone's rules take a lock of the C library's for every time asked.
class DayTexts {
 public:
  // days: each [midnight, next midnight), sorted and distinct.
  explicit DayTexts(const std::vector<std::pair<int64_t, int64_t>>& days) {
    days_.reserve(days.size());
    for (const auto& [midnight, next] : days) days_.push_back(dayOf(midnight, next));
  }

  // The date of a day's midnight; a time within a plain day of 86,400
  // seconds by its seconds from that midnight, any other by asking the zone.
  void date(std::string* out, int64_t midnight) const {
    const Day* d = find(midnight);
    *out += d ? d->text : localTimeText(midnight, "%Y-%m-%d");
  }
  void dateTime(std::string* out, int64_t midnight, int64_t t) const {
    const Day* d = find(midnight);
    if (!d || !d->plain || t < midnight || t - midnight >= kDay) {
      *out += localTimeText(t, "%Y-%m-%d %H:%M:%S");
      return;
    }
    const int64_t s = t - midnight;
    *out += d->text;
    *out += ' ';
    appendDigits(out, s / 3600, 2);
    *out += ':';
    appendDigits(out, s / 60 % 60, 2);
    *out += ':';
    appendDigits(out, s % 60, 2);
  }

 private:
  struct Day {
    int64_t midnight;
    bool plain;  // 00:00:00 at midnight, 86,400 seconds, one offset at every hour
    std::string text;
  };

  static Day dayOf(int64_t midnight, int64_t next) {
    Day d{midnight, false, localTimeText(midnight, "%Y-%m-%d")};
    if (next - midnight != kDay || !fourDigitYear(midnight)) return d;
    std::time_t t = static_cast<std::time_t>(midnight);
    std::tm tm{};
    localtime_r(&t, &tm);
    if (tm.tm_hour != 0 || tm.tm_min != 0 || tm.tm_sec != 0) return d;
    const long offset = tm.tm_gmtoff;
    for (int64_t probe = midnight + 3600;; probe += 3600) {
      t = static_cast<std::time_t>(std::min(probe, next - 1));
      localtime_r(&t, &tm);
      if (tm.tm_gmtoff != offset) return d;
      if (probe >= next - 1) break;
    }
    d.plain = true;
    return d;
  }

  const Day* find(int64_t midnight) const {
    auto at = std::lower_bound(days_.begin(), days_.end(), midnight,
                               [](const Day& d, int64_t m) { return d.midnight < m; });
    return at != days_.end() && at->midnight == midnight ? &*at : nullptr;
  }

  std::vector<Day> days_;
};

// Forms the rows' lines in one form: the values of each put straight into
// the text, no string of its own for each.
class RowFormer {
 public:
  RowFormer(const AppMerge& merge, bool byDay, OutputFormat format, const std::vector<size_t>& widths,
            const DayTexts& days)
      : merge_(merge), byDay_(byDay), format_(format), widths_(widths), days_(days) {}

  // The line of p, without its line end, at the end of out.
  void form(std::string* out, const PeakRow& p) {
    const size_t begin = out->size();
    field_ = 0;
    put(out, merge_.apps()[p.app].description);
    if (byDay_) {
      value_.clear();
      days_.date(&value_, p.day);
      put(out, value_);
    }
    value_.clear();
    appendNumber(&value_, p.peak);
    put(out, value_);
    value_.clear();
    if (byDay_) {
      days_.dateTime(&value_, p.day, p.first);
    } else {
      value_ = localTimeText(p.first, "%Y-%m-%d %H:%M:%S");
    }
    put(out, value_);
    value_.clear();
    appendNumber(&value_, p.minutes);
    put(out, value_);
    if (format_ == OutputFormat::Text) {
      while (out->size() > begin && out->back() == ' ') out->pop_back();
    }
  }

 private:
  // The next value, as saveFormRow, the CSV form or screenFormRow puts it.
  void put(std::string* out, std::string_view v) {
    const size_t i = field_++;
    if (format_ == OutputFormat::Tsv) {
      if (i > 0) *out += '\t';
      *out += v;
    } else if (format_ == OutputFormat::Csv) {
      if (i > 0) *out += ',';
      if (v.find_first_of(",\"\r\n") == std::string_view::npos) {
        *out += v;
      } else {
        *out += csvField(std::string(v));
      }
    } else if (i < widths_.size()) {
      if (i > 0) *out += ' ';
      const size_t w = widths_[i];
      *out += v.substr(0, w);
      if (v.size() < w) out->append(w - v.size(), ' ');
    }
  }

  const AppMerge& merge_;
  const bool byDay_;
  const OutputFormat format_;
  const std::vector<size_t>& widths_;
  const DayTexts& days_;
  std::string value_;
  size_t field_ = 0;
};

// The rows in the order of their application's description and their day:
// counted out by application, each one's rows then in day order already
// where they came from one sweep.
void sortRows(const AppMerge& merge, std::vector<PeakRow>& rows) {
  const size_t apps = merge.apps().size();
  std::vector<uint32_t> order(apps);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return merge.apps()[a].description < merge.apps()[b].description;
  });
  std::vector<size_t> at(apps + 1, 0);  // by rank: where its rows begin
  std::vector<uint32_t> rank(apps);
  for (size_t i = 0; i < apps; ++i) rank[order[i]] = static_cast<uint32_t>(i);
  for (const PeakRow& p : rows) ++at[rank[p.app] + 1];
  for (size_t i = 1; i <= apps; ++i) at[i] += at[i - 1];
  std::vector<PeakRow> sorted(rows.size());
  std::vector<size_t> next(at.begin(), at.end() - 1);
  for (const PeakRow& p : rows) sorted[next[rank[p.app]]++] = p;
  rows = std::vector<PeakRow>();
  auto byDay = [](const PeakRow& a, const PeakRow& b) { return a.day < b.day; };
  for (size_t i = 0; i < apps; ++i) {
    const auto b = sorted.begin() + static_cast<ptrdiff_t>(at[i]), e = sorted.begin() + static_cast<ptrdiff_t>(at[i + 1]);
    if (!std::is_sorted(b, e, byDay)) std::stable_sort(b, e, byDay);
  }
  rows.swap(sorted);
}

// Rows [begin, end) formed in order into one string; false where a line
// is below the one before it (a repeat is left out).
struct FormedPiece {
  std::string text;
  size_t firstSize = 0;  // the first line, without its end
  size_t lastAt = 0, lastSize = 0;
  bool inOrder = true;
};

FormedPiece formPiece(RowFormer former, const PeakRow* begin, const PeakRow* end, size_t reserve) {
  FormedPiece piece;
  std::string& out = piece.text;
  out.reserve(reserve);
  size_t last = 0, lastSize = 0;
  bool any = false;
  for (const PeakRow* p = begin; p < end; ++p) {
    const size_t at = out.size();
    former.form(&out, *p);
    const size_t size = out.size() - at;
    if (any) {
      const int order = std::string_view(out).substr(at, size).compare(std::string_view(out).substr(last, lastSize));
      if (order <= 0) {
        out.resize(at);
        if (order == 0) continue;
        piece.inOrder = false;
        return piece;
      }
    } else {
      piece.firstSize = size;
    }
    any = true;
    out += '\n';
    last = at;
    lastSize = size;
  }
  piece.lastAt = last;
  piece.lastSize = lastSize;
  return piece;
}

// Rows formed on each processor where they are many.
constexpr size_t kRowsPerPiece = 16384;

// The rows' lines, sorted by byte value and distinct, as the table would
// give them, without a table of strings for each row: the rows are put in
// the order of their application's description and their day, which is
// that of their lines unless descriptions tie or one begins another; if
// it is not, the lines are sorted as they are. Many rows are formed in
// pieces on every processor, each piece a string of its own.
std::vector<std::string> formedRows(const AppMerge& merge, std::vector<PeakRow>& rows, bool byDay,
                                    OutputFormat format, const std::vector<size_t>& widths, const DayTexts& days) {
  sortRows(merge, rows);
  const RowFormer former(merge, byDay, format, widths, days);
  const size_t threads = std::max<size_t>(1, std::min<size_t>(logReadThreads(), rows.size() / kRowsPerPiece));
  const size_t perPiece = (rows.size() + threads - 1) / std::max<size_t>(threads, 1);
  std::vector<FormedPiece> pieces(threads);
  {
    std::vector<std::jthread> formers;
    for (size_t t = 0; t < threads; ++t) {
      const size_t b = std::min(rows.size(), t * perPiece), e = std::min(rows.size(), b + perPiece);
      auto job = [&, t, b, e] { pieces[t] = formPiece(former, rows.data() + b, rows.data() + e, (e - b) * 56); };
      if (t + 1 == threads) {
        job();
      } else {
        formers.emplace_back(job);
      }
    }
  }
  bool inOrder = true;
  std::vector<std::string> out;
  std::string last;  // the last line of the pieces so far
  for (size_t t = 0; t < pieces.size() && inOrder; ++t) {
    FormedPiece& p = pieces[t];
    inOrder = p.inOrder;
    if (!inOrder || p.text.empty()) continue;
    if (!out.empty()) {
      const int order = std::string_view(p.text).substr(0, p.firstSize).compare(last);
      if (order < 0) inOrder = false;
      if (order == 0) {
        // A repeat: rare once the pieces are in order.
        p.text.erase(0, p.firstSize + 1);
        if (p.text.empty()) continue;
        p.lastAt -= p.firstSize + 1;
      }
    }
    if (!inOrder) break;
    last.assign(p.text, p.lastAt, p.lastSize);
    out.push_back(std::move(p.text));
  }
  if (inOrder) return out;
  out.clear();
  pieces.clear();
  std::vector<std::string> lines;
  lines.reserve(rows.size());
  RowFormer one = former;
  for (const PeakRow& p : rows) {
    lines.emplace_back();
    one.form(&lines.back(), p);
  }
  std::string all;
  for (const std::string& line : sortedRows(std::move(lines))) {
    all += line;
    all += '\n';
  }
  out.push_back(std::move(all));
  return out;
}

// The text form's widths after the first: the longest values' where they
// are longer (numbers, or a time whose year has not four digits).
void widenColumns(const std::vector<PeakRow>& rows, bool byDay, std::vector<size_t>* widths) {
  auto digits = [](int64_t v) {
    char buf[24];
    return static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf);
  };
  std::vector<size_t>& w = *widths;
  const size_t peak = byDay ? 2 : 1;
  for (const PeakRow& p : rows) {
    w[peak] = std::max(w[peak], digits(p.peak));
    w[peak + 2] = std::max(w[peak + 2], digits(p.minutes));
    if (!fourDigitYear(p.first)) w[peak + 1] = std::max(w[peak + 1], localTimeText(p.first, "%Y-%m-%d %H:%M:%S").size());
    if (byDay && !fourDigitYear(p.day)) w[1] = std::max(w[1], localTimeText(p.day, "%Y-%m-%d").size());
  }
}

Table peakTable(const ReportContext& c, const AppMerge& merge, Swept& swept) {
  std::vector<PeakRow>& rows = swept.rows;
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
  if (c.request.format == OutputFormat::Text) widenColumns(rows, byDay, &t.widths);
  t.formedRows = formedRows(merge, rows, byDay, c.request.format, t.widths, DayTexts(swept.days));
  return t;
}

}  // namespace

Table peakReport(ReportContext& c) {
  AppMerge merge;
  Swept swept;
  if (!peakRows(c, merge, &swept)) return Table();
  return peakTable(c, merge, swept);
}

}  // namespace cli
