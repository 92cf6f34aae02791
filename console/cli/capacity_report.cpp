/*
 * Builds the licence capacity table and the table of metered applications not run in a period, and
 * prints either in the chosen format. For capacity, the logs' runs are spread over several
 * CapacitySweep workers while one AppMerge numbers the applications, and the workers' rows are
 * joined and turned into text. Applications whose first result cannot stand are swept a second
 * time. The sweep must be finished before the table is made, because it fills the counts owned and
 * the first and last second that the table reads. Failures are told on stderr and come back as a
 * nonzero status.
 */
#include "console/cli/capacity_report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <new>
#include <thread>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/cli/logs.h"
#include "console/cli/output.h"
#include "platform/dos/dos.h"
#include "usage/capacity.h"
#include "usage/licences.h"
#include "usage/logparts.h"
#include "usage/logsweep.h"
#include "usage/merge.h"
#include "usage/rows.h"
#include "usage/unused.h"

namespace cli {

using namespace usage;

namespace {

// Bounds of a period without dates: far beyond any record (as the peak's).
constexpr int64_t kEarliest = -(int64_t{1} << 50);
// Well short of INT64_MAX, so adding days or a window to a bound cannot overflow.
constexpr int64_t kLatest = int64_t{1} << 50;
constexpr int64_t kDay = 86400;
constexpr int kBadUse = 2;
// Differs from -1, which means no count is known, so that an application the sweep did not ask
// about is not mistaken for one whose count changed.
constexpr int64_t kNotAsked = -2;

void complain(const std::string& what) { std::fprintf(stderr, "meridox: %s\n", what.c_str()); }




// The licence file's text through the DOS layer (a host path as it is).
bool readLicenceFile(const std::string& name, std::string* text, std::string* err) {
  if (!name.empty() && name[0] == '/') {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream all;
    if (in) all << in.rdbuf();
    // For an empty file the failure bit is set on the output stream, not on this one, so the file
    // counts as read and gives an empty text.
    if (!in || in.bad()) {
      *err = name + ": cannot read the licence file";
      return false;
    }
    *text = all.str();
    return true;
  }
  dos::File f;
  std::string why;
  if (!f.open(name, dos::OpenRead, &why)) {
    *err = name + ": cannot read the licence file: " + why;
    return false;
  }
  char buf[1 << 14];
  // Zero ends the file and a negative number is an error. The pieces are appended, so text should
  // come in empty and may hold a part of the file after a failure.
  for (int n; (n = f.read(buf, sizeof buf)) != 0;) {
    if (n < 0) {
      *err = name + ": cannot read the licence file";
      return false;
    }
    text->append(buf, static_cast<size_t>(n));
  }
  return true;
}

// Repeats the dates as the user typed them, and words in place of a date left out.
std::string periodLine(const ReportRequest& r, const std::string& prefix) {
  return periodHeading(prefix, r.from ? r.from->text : "THE FIRST RECORD", r.to ? r.to->text : "THE LAST RECORD");
}

std::vector<std::string> logLines(const std::vector<ReportLog>& logs) {
  std::vector<std::string> lines;
  for (const ReportLog& log : logs) lines.push_back("LOG DATA FILE: " + log.path);
  return lines;
}

// runSeconds / seconds to two decimals, rounded half up.
std::string average(int64_t runSeconds, int64_t seconds) {
  // A period without any counted seconds has no average; the cell stays blank instead of dividing
  // by zero.
  if (seconds <= 0) return "";
  char text[64];
  // Keeps the multiplication by 200 within 64 bits; larger sums go through long double below.
  if (runSeconds <= INT64_MAX / 200) {
    // 5 run-seconds over 3 seconds: (1000 + 3) / 6 = 167, printed as 1.67. Doubling both sides
    // lets the half be added in whole numbers.
    const int64_t hundredths = (runSeconds * 200 + seconds) / (2 * seconds);
    std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(hundredths / 100),
                  static_cast<long long>(hundredths % 100));
  } else {
    std::snprintf(text, sizeof text, "%.2Lf", static_cast<long double>(runSeconds) / static_cast<long double>(seconds));
  }
  return text;
}

// Local times as text, the time-zone rules asked once per day: in a day of
// 24 hours the clock reads midnight plus the seconds since.
class TimeTexts {
 public:
  explicit TimeTexts(LocalCalendar& calendar) : calendar_(calendar) {}
  // With the dates another one has met.
  TimeTexts(LocalCalendar& calendar, const TimeTexts& met) : calendar_(calendar), dates_(met.dates_) {}
  // The reference stays good while more dates are added, since an unordered_map does not move its
  // elements when it grows.
  const std::string& date(int64_t dayStart) {
    auto at = dates_.find(dayStart);
    if (at == dates_.end()) at = dates_.emplace(dayStart, localTimeText(dayStart, "%Y-%m-%d")).first;
    return at->second;
  }
  std::string dateTime(int64_t t) {
    const LocalCalendar::Day d = calendar_.dayOf(t);
    // On a day when the clock changes, midnight plus the seconds since would be off by the change,
    // so the time-zone rules are asked directly.
    if (d.end - d.start != kDay) return localTimeText(t, "%Y-%m-%d %H:%M:%S");
    const int64_t s = t - d.start;
    char clock[16];
    // 3661 seconds after midnight reads 01:01:01.
    std::snprintf(clock, sizeof clock, " %02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                  static_cast<int>(s % 60));
    return date(d.start) + clock;
  }

 private:
  // Borrowed, and changed by look-ups as far as this class can tell, so threads must not share
  // one.
  LocalCalendar& calendar_;
  std::unordered_map<int64_t, std::string> dates_;
};

// Serves one report: hours_, firstSecond_ and lastSecond_ pile up during a run and are not reset,
// so make a new object for another. The request is held by reference and must outlive it.
class CapacityReport {
 public:
  // hours: each application's hours too, in the same sweep.
  CapacityReport(const ReportRequest& r, std::vector<ReportLog> logs, bool hours)
      : r_(r), logs_(std::move(logs)), progress_(logs_), calendar_({r.firstHour, r.lastHour}), wantHours_(hours) {
    from_ = r_.from ? r_.from->time : kEarliest;
    // The end date belongs to the period, so the bound lies a day after its midnight.
    to_ = r_.to ? r_.to->time + kDay : kLatest;
    // An empty --by falls through to Whole, a single row for the whole period.
    buckets_ = r_.by == "hour"          ? CapacityBuckets::Hour
               : r_.by == "day"         ? CapacityBuckets::Day
               : r_.by == "week"        ? CapacityBuckets::Week
               : r_.by == "month"       ? CapacityBuckets::Month
                                        : CapacityBuckets::Whole;
  }

  // The table of the request's buckets, and with wantHours_ the hours.
  int run(Table* out, std::vector<AppHours>* hours) {
    // Read before the logs, so that a bad licence file is told without waiting for a sweep.
    if (!r_.licences.empty()) {
      std::string text, err;
      if (!readLicenceFile(r_.licences, &text, &err) || !parseLicences(text, r_.licences, &lines_, &err)) {
        complain(err);
        return kBadUse;
      }
    }
    std::vector<CapacityRow> rows;
    // The reason has been told where the failure arose.
    if (!sweep(&rows)) return kBadUse;
    // The progress display has to go before the notes below are written.
    progress_.clear();
    tellSkipped(logs_, counts_.otherLines);
    tellLeftOut(counts_.unspecified);
    tellLicenceLines();
    *out = table(rows, buckets_);
    if (hours) *hours = hoursOf();
    return 0;
  }

 private:
  // Sorts the flat list of hours into one entry per application. Entries are found by the merged
  // application number, so the empty ones may be erased only after the list has been handed out.
  // It empties hours_ and gives a result once.
  std::vector<AppHours> hoursOf() {
    std::vector<AppHours> out(merge_.apps().size());
    for (size_t app = 0; app < out.size(); ++app) out[app].description = merge_.apps()[app].description;
    for (const CapacityHour& c : hours_) {
      if (c.app < out.size()) out[c.app].hours.push_back({c.start, c.peak, c.refused});
    }
    // Assigning a new vector gives the memory back, which clear() would not promise.
    hours_ = std::vector<CapacityHour>();
    std::erase_if(out, [](const AppHours& a) { return a.hours.empty(); });
    auto earlier = [](const HourPeak& x, const HourPeak& y) { return x.start < y.start; };
    for (AppHours& a : out) {
      // Checking first spares the sort for lists that are already in order.
      if (!std::is_sorted(a.hours.begin(), a.hours.end(), earlier)) std::sort(a.hours.begin(), a.hours.end(), earlier);
    }
    return out;
  }

  CapacitySweep::Options options(int64_t window) const {
    CapacitySweep::Options o;
    o.hourPeaks = wantHours_;
    o.from = from_;
    o.to = to_;
    o.buckets = buckets_;
    o.hours = {r_.firstHour, r_.lastHour};
    o.window = window;
    // The sweep returns its refusals in this order; rowOf matches them to the what-if columns by
    // position.
    o.counts = r_.whatIf;
    return o;
  }

  // Reads the logs once as the peak does; a second time for the
  // applications the first sweep found late, or that a later line of the
  // licence file took from the count the first sweep was given.
  bool sweep(std::vector<CapacityRow>* rows) {
    // As the peak's, but a worker for every processor: a run costs this
    // sweep about twice what it costs the peak's. Several logs' runs come
    // one by one from the merge of their readers: one worker keeps up.
    const size_t workers = logs_.size() > 1 ? 1 : std::max(1u, logReadThreads());
    std::mutex mutex;
    // Both are indexed by application: the counts owned as far as known now, and the counts
    // actually handed to the sweeps.
    std::vector<int64_t> tentative, given;  // under mutex
    size_t known = 0;
    // Notes every answer it gives, so that it can be compared with the final count after the pass.
    auto ownedFirst = [&](size_t app) {
      std::lock_guard<std::mutex> lock(mutex);
      const int64_t owned = app < tentative.size() ? tentative[app] : -1;
      if (app >= given.size()) given.resize(app + 1, kNotAsked);
      given[app] = owned;
      return owned;
    };
    std::vector<CapacitySweep> first;
    for (size_t w = 0; w < workers; ++w) first.emplace_back(options(kDay), ownedFirst);
    LogSweepHooks hooks = this->hooks();
    hooks.beforePost = [&](const AppMerge& merge) {
      if (lines_.empty() || merge.apps().size() == known) return;
      // A licence line can find a new match only when an application has been added, so the
      // matching is skipped while their number stands still.
      known = merge.apps().size();
      std::vector<int64_t> owned = licencesOwned(lines_, merge);
      // Worked out before taking the lock, so the workers wait only for the exchange.
      std::lock_guard<std::mutex> lock(mutex);
      tentative = std::move(owned);
    };
    if (!pass(first, hooks, [](size_t, uint32_t) { return true; }, &counts_)) return false;
    // Settled to the end first: an application may be asked its count only then.
    std::vector<CapacityRow> firstRows = finishAll(first);
    // With every application known, the matching is final; the answers given during the pass were
    // provisional.
    owned_ = licencesOwned(lines_, merge_);
    // Pads with -1, so the loop below can index an entry for every application.
    owned_.resize(merge_.apps().size(), -1);
    std::vector<char> again(merge_.apps().size(), 0);
    bool anyAgain = false;
    int64_t window = kDay;
    for (const CapacitySweep& s : first) {
      // The second pass needs a window wide enough for the worst of the late sweeps; without late
      // ones it stays at a day.
      if (s.anyLate()) window = std::max(window, s.neededWindow());
    }
    for (size_t app = 0; app < again.size(); ++app) {
      bool late = false;
      for (const CapacitySweep& s : first) late = late || s.late(app);
      // If the sweep was given 10 and the file finally says 25, its minutes and refusals were
      // measured against the wrong number, and the application is swept again.
      const bool changed = app < given.size() && given[app] != kNotAsked && given[app] != owned_[app];
      again[app] = late || changed;
      anyAgain = anyAgain || again[app];
    }
    for (CapacityRow& row : firstRows) {
      if (!again[row.app]) rows->push_back(std::move(row));
    }
    // The second pass delivers these hours afresh; left in, they would appear twice.
    std::erase_if(hours_, [&again](const CapacityHour& h) { return again[h.app] != 0; });
    if (!anyAgain) return true;
    std::vector<CapacitySweep> second;
    for (size_t w = 0; w < workers; ++w) {
      // No lock is needed here, as owned_ no longer changes during this pass.
      second.emplace_back(options(window), [this](size_t app) { return app < owned_.size() ? owned_[app] : -1; });
    }
    // Counts of the repeated reading, dropped on purpose: counts_ keeps those of the first pass,
    // so that skipped lines are not counted twice.
    LogSweepCounts counts;
    if (!pass(second, this->hooks(), [&again](size_t, uint32_t app) { return app < again.size() && again[app]; },
              &counts)) {
      return false;
    }
    for (CapacityRow& row : finishAll(second)) rows->push_back(std::move(row));
    return true;
  }

  // Each sweep settles the window it still holds and closes its buckets on
  // a thread of its own.
  std::vector<CapacityRow> finishAll(std::vector<CapacitySweep>& sweeps) {
    std::vector<std::vector<CapacityRow>> each(sweeps.size());
    std::vector<std::vector<CapacityHour>> hours(sweeps.size());
    // Chars and not bools, because vector<bool> packs its flags together and threads writing
    // neighbouring ones would race.
    std::vector<char> failed(sweeps.size(), 0);
    {
      // The threads are joined at the end of this block, so the results and flags are complete
      // when they are read below.
      std::vector<std::jthread> threads;
      for (size_t w = 1; w < sweeps.size(); ++w) {
        // An exception leaving a thread would end the program. Running out of memory is therefore
        // noted here and thrown again on the calling thread.
        threads.emplace_back([&, w] {
          try {
            each[w] = sweeps[w].finish();
            hours[w] = sweeps[w].hours();
          } catch (const std::bad_alloc&) {
            failed[w] = 1;
          }
        });
      }
      // The calling thread takes the first sweep itself, so a single worker starts no thread.
      if (!sweeps.empty()) {
        each[0] = sweeps[0].finish();
        hours[0] = sweeps[0].hours();
      }
    }
    for (char f : failed) {
      if (f) throw std::bad_alloc();
    }
    std::vector<CapacityRow> rows;
    for (size_t w = 0; w < sweeps.size(); ++w) {
      note(sweeps[w]);
      for (CapacityRow& row : each[w]) rows.push_back(std::move(row));
      // Adds to what earlier calls left, which lets the second pass join the hours kept from the
      // first.
      hours_.insert(hours_.end(), hours[w].begin(), hours[w].end());
    }
    return rows;
  }

  // The hooks point back into this object and must not be used after it is gone.
  LogSweepHooks hooks() {
    LogSweepHooks h;
    h.onLine = progress_.onLine();
    h.startLog = [this](size_t i) {
      progress_.startPass();
      progress_.startLog(logs_[i]);
    };
    h.startAll = [this] { progress_.startAll(); };
    h.keepUnspecified = r_.all;
    return h;
  }

  // Reads all the logs once, handing each batch of runs to the sweep with the worker's number.
  // takes decides which applications are swept, and the numbers come from merge_, which both
  // passes share. False means the reason has been told.
  bool pass(std::vector<CapacitySweep>& sweeps, const LogSweepHooks& hooks,
            std::function<bool(size_t, uint32_t)> takes, LogSweepCounts* counts) {
    std::string err;
    auto feed = [&sweeps](size_t w, const CapacitySweep::Run* b, const CapacitySweep::Run* e, const uint32_t* apps,
                          size_t keys) { sweeps[w].addRuns(b, e, apps, keys); };
    // The end of the period goes to the reader as well; the start reaches the sweeps through
    // options().
    if (!sweepLogRuns(logs_, to_, merge_, sweeps.size(), feed, std::move(takes), hooks, counts, &err)) {
      progress_.clear();
      complain(err);
      return false;
    }
    for (const CapacitySweep& s : sweeps) {
      // A sweep over its limit has no complete result, so the whole report is refused instead of
      // leaving applications out.
      if (s.tooManyApps()) {
        progress_.clear();
        complain("more than " + std::to_string(CapacitySweep::kMostApps) + " applications to sweep for the capacity");
        return false;
      }
    }
    return true;
  }

  // Starting from the largest and smallest values, the pair stays in reverse order until a sweep
  // has seen a run; table() tests for that.
  void note(const CapacitySweep& s) {
    firstSecond_ = std::min(firstSecond_, s.firstSecond());
    lastSecond_ = std::max(lastSecond_, s.lastSecond());
  }

  void tellLicenceLines() const {
    const std::vector<size_t> targets = licenceTargets(lines_, merge_);
    for (size_t i = 0; i < lines_.size(); ++i) {
      const std::string where = r_.licences + ":" + std::to_string(lines_[i].line) + ": ";
      // SIZE_MAX marks a licence line that matched no application. It must be passed over here, or
      // two unmatched lines would look like duplicates.
      if (targets[i] == SIZE_MAX) {
        complain(where + "no application in the logs is named \"" + lines_[i].name + "\"");
        continue;
      }
      for (size_t j = 0; j < i; ++j) {
        if (targets[j] == targets[i]) {
          complain(where + "names the application of line " + std::to_string(lines_[j].line) +
                   " again; that line's count is used");
          // One note per line is enough, even if several earlier lines name the same application.
          break;
        }
      }
    }
  }

  // Titles and widths are built up in step, and rowOf adds its cells in the same order; a column
  // added here needs its cell there.
  Table table(const std::vector<CapacityRow>& rows, CapacityBuckets buckets) {
    Table t;
    t.heading = logLines(logs_);
    t.heading.push_back(periodLine(r_, "LICENCE CAPACITY"));
    if (r_.hoursGiven) {
      char hours[64];
      std::snprintf(hours, sizeof hours, "AVERAGE FROM %02d:00 TO %02d:00 OF EACH DAY.", r_.firstHour, r_.lastHour);
      t.heading.push_back(hours);
    }
    t.heading.push_back("");
    t.titles = {"DESCRIPTION", "PEAK", "FIRST REACHED", "AVERAGE", "P95", "P99"};
    t.widths = {22, 5, 19, 8, 4, 4};
    if (buckets != CapacityBuckets::Whole) {
      const char* title = buckets == CapacityBuckets::Day    ? "DATE"
                          : buckets == CapacityBuckets::Week ? "WEEK"
                          : buckets == CapacityBuckets::Hour ? "HOUR"
                                                             : "MONTH";
      // Goes in right after DESCRIPTION, where rowOf puts the bucket's date.
      t.titles.insert(t.titles.begin() + 1, title);
      t.widths.insert(t.widths.begin() + 1, buckets == CapacityBuckets::Hour ? 16 : 10);
    }
    const bool licences = !r_.licences.empty();
    if (licences) {
      t.titles.insert(t.titles.end(), {"OWNED", "USE%", "MINUTES AT OR OVER", "REFUSED"});
      t.widths.insert(t.widths.end(), {5, 4, 7, 7});
    }
    for (int64_t n : r_.whatIf) {
      t.titles.push_back("REFUSED@" + std::to_string(n));
      // A title such as REFUSED@25 is 10 characters wide and gets 10, while shorter ones get 7.
      t.widths.push_back(std::max<size_t>(7, t.titles.back().size()));
    }
    t.columns = t.titles;
    if (licences) {
      for (std::string& c : t.columns) {
        if (c == "MINUTES AT OR OVER") c = "MINUTES";
      }
    }
    // The period of the averages: the days given, else the days of the runs.
    int64_t periodStart = from_, periodEnd = to_;
    // Open ends are drawn in to whole days, from the day of the first run to the day of the last;
    // otherwise the average would be spread over the huge default bounds.
    if (!r_.from && firstSecond_ <= lastSecond_) periodStart = calendar_.dayOf(firstSecond_).start;
    if (!r_.to && firstSecond_ <= lastSecond_) periodEnd = calendar_.dayOf(lastSecond_).end;
    // Many rows (by day, a row per application and day) are made in slices
    // side by side, each with a calendar of its own.
    t.rows.resize(rows.size());
    // Fewer than 4096 rows are made on this thread alone, more in at most 8 slices.
    const size_t slices = rows.size() < 4096 ? 1 : std::min<size_t>(8, std::max(1u, logReadThreads()));
    // The days of the rows met here first, so that the slices do not ask
    // the time-zone rules (behind one lock) for the same days side by side.
    LocalCalendar metCalendar({r_.firstHour, r_.lastHour});
    TimeTexts met(metCalendar);
    // An empty range, so the first row cannot be taken for one of a day already met.
    LocalCalendar::Day last{0, 0, 0, 0};
    for (size_t i = 0; slices > 1 && i < rows.size(); ++i) {
      if (rows[i].first >= last.start && rows[i].first < last.end) continue;
      last = metCalendar.dayOf(rows[i].first);
      // Called for what it leaves in the cache; the text itself is dropped.
      met.dateTime(rows[i].first);
      // Day, week and month rows also print the date of their bucket's start, which may be another
      // day than that of the peak.
      if (buckets != CapacityBuckets::Whole && buckets != CapacityBuckets::Hour) met.date(rows[i].start);
    }
    auto makeRows = [&](size_t slice) {
      // Copies for this slice alone: look-ups add to them, so sharing them between threads would
      // race.
      LocalCalendar calendar = metCalendar;
      TimeTexts times(calendar, met);
      // With 10000 rows and 8 slices, slice 1 makes rows 1250 to 2499. Each slice ends where the
      // next begins, so no row is missed or made twice.
      for (size_t i = slice * rows.size() / slices; i < (slice + 1) * rows.size() / slices; ++i) {
        // The rows were sized beforehand, so every thread writes to elements of its own and the
        // vector does not move.
        t.rows[i] = rowOf(rows[i], buckets, calendar, times, periodStart, periodEnd, licences, t.titles.size());
      }
    };
    {
      // Joined at the end of this block, before the table is returned. The first slice runs on the
      // calling thread.
      std::vector<std::jthread> threads;
      for (size_t slice = 1; slice < slices; ++slice) threads.emplace_back(makeRows, slice);
      makeRows(0);
    }
    return t;
  }

  std::vector<std::string> rowOf(const CapacityRow& c, CapacityBuckets buckets, LocalCalendar& calendar,
                                 TimeTexts& times, int64_t periodStart, int64_t periodEnd, bool licences,
                                 size_t columns) const {
    // A bucket is cut to the period: a week of a report that starts on Wednesday is averaged from
    // Wednesday on, not over days outside the report.
    const int64_t s = buckets == CapacityBuckets::Whole ? periodStart : std::max(c.start, periodStart);
    const int64_t e = buckets == CapacityBuckets::Whole ? periodEnd : std::min(c.end, periodEnd);
    std::vector<std::string> row;
    row.reserve(columns);
    row.push_back(merge_.apps()[c.app].description);
    if (buckets == CapacityBuckets::Hour) {
      std::string hour = times.dateTime(c.start);
      // "2026-12-01 08:00:00" is cut to "2026-12-01 08" and becomes "2026-12-01 08:00", the 16
      // characters of the column.
      hour.resize(std::min<size_t>(hour.size(), 13));
      hour += ":00";
      row.push_back(std::move(hour));
    } else if (buckets != CapacityBuckets::Whole) {
      const std::string& date = times.date(c.start);
      // The first 7 characters are year and month, as in 2026-12.
      row.push_back(buckets == CapacityBuckets::Month ? date.substr(0, 7) : date);
    }
    row.push_back(std::to_string(c.peak));
    row.push_back(times.dateTime(c.first));
    row.push_back(average(c.runSeconds, calendar.windowSeconds(s, e)));
    row.push_back(std::to_string(c.p95));
    row.push_back(std::to_string(c.p99));
    if (licences) {
      const int64_t owned = c.app < owned_.size() ? owned_[c.app] : -1;
      if (owned < 0) {
        // An application without a licence line still gets four blank cells, so that the what-if
        // columns stay in place.
        row.insert(row.end(), {"", "", "", ""});
      } else {
        row.push_back(std::to_string(owned));
        // A peak of 7 with 12 owned gives 58, rounded down. Owning 0 is a valid count but has no
        // percentage.
        row.push_back(owned > 0 ? std::to_string(c.peak * 100 / owned) : "");
        row.push_back(std::to_string(c.minutesAtOwned));
        // The refusals for the count owned come last, after those for the what-if counts read from
        // the front below.
        row.push_back(std::to_string(c.refused.back()));
      }
    }
    for (size_t i = 0; i < r_.whatIf.size(); ++i) row.push_back(std::to_string(c.refused[i]));
    return row;
  }

  const ReportRequest& r_;
  // Must stay declared before progress_, which is built from it: members are initialised in the
  // order of declaration.
  std::vector<ReportLog> logs_;
  Progress progress_;
  LocalCalendar calendar_;
  AppMerge merge_;
  std::vector<LicenceLine> lines_;
  std::vector<int64_t> owned_;  // by merged application, -1: none
  LogSweepCounts counts_;  // of the first pass
  CapacityBuckets buckets_ = CapacityBuckets::Whole;
  bool wantHours_ = false;
  std::vector<CapacityHour> hours_;  // with wantHours_
  int64_t from_ = 0, to_ = 0;
  int64_t firstSecond_ = INT64_MAX, lastSecond_ = INT64_MIN;
};

}  // namespace




// Fills out and returns 0, or returns a nonzero status with the reason told. Hours are gathered
// only when the caller passes somewhere to put them.
int capacityTable(const ReportRequest& r, std::vector<ReportLog> logs, Table* out, std::vector<AppHours>* hours) {
  CapacityReport report(r, std::move(logs), hours != nullptr);
  return report.run(out, hours);
}

// Walks the --scan directories for metered applications, looks up the last run of each in the logs
// and lists those with none in the period. A directory that cannot be read is told and skipped; it
// does not fail the report.
int unusedTable(const ReportRequest& r, std::vector<ReportLog> logs, Table* out) {
  const int64_t from = r.from ? r.from->time : kEarliest;
  const int64_t to = r.to ? r.to->time + kDay : kLatest;
  std::vector<std::string> unreadable;
  std::vector<MeteredApp> apps = findMeteredApps(r.scans, [&](const std::string& dir, const std::string& why) {
    // Kept back until the progress display has been cleared, so that the notes do not run into it.
    unreadable.push_back(dir + ": " + why + "; skipped");
  });
  std::vector<std::string> keys;
  // In the order of apps, because the result of lastRuns is matched to the applications by
  // position.
  for (const MeteredApp& a : apps) keys.push_back(ascii::upper(a.key));
  Progress progress(logs);
  progress.startPass();
  std::vector<int64_t> skipped;
  std::vector<LastRun> last = lastRuns(logs, keys, from, to, progress.onLine(), &skipped);
  progress.clear();
  for (const std::string& u : unreadable) complain(u);
  tellSkipped(logs, skipped);
  Table& t = *out;
  // Clears whatever the caller's table held before.
  t = Table();
  t.heading = logLines(logs);
  t.heading.push_back(periodLine(r, "METERED APPLICATIONS UNUSED"));
  for (const std::string& dir : r.scans) t.heading.push_back("UNDER: " + dir);
  t.heading.push_back("");
  t.titles = {"DESCRIPTION", "KEY", "SPEC FILE", "LAST RUN"};
  t.columns = t.titles;
  t.widths = {22, 30, 30, 19};
  for (size_t i = 0; i < apps.size(); ++i) {
    if (last[i].inPeriod) continue;
    // INT64_MIN marks an application without any run found. Otherwise the time shown is that of a
    // run outside the period.
    t.rows.push_back({apps[i].description, apps[i].key, apps[i].specFile,
                      last[i].last == INT64_MIN ? "never" : localTimeText(last[i].last, "%Y-%m-%d %H:%M:%S")});
  }
  return 0;
}

namespace {

// A failed status is passed on and nothing is printed, so no partial table reaches standard
// output. A failed write, such as to a full disk, becomes a failure of the command.
int written(int status, const Table& t, OutputFormat format) {
  if (status != 0) return status;
  if (!writeOut(formatTable(t, format), stdout)) {
    complain("cannot write the report to standard output");
    return kBadUse;
  }
  return 0;
}

}  // namespace

int capacityReport(const ReportRequest& r, std::vector<ReportLog> logs) {
  Table t;
  const int status = capacityTable(r, std::move(logs), &t);
  return written(status, t, r.format);
}

int unusedReport(const ReportRequest& r, std::vector<ReportLog> logs) {
  Table t;
  const int status = unusedTable(r, std::move(logs), &t);
  return written(status, t, r.format);
}

}  // namespace cli
