/*
 * Counts how many uses of an application ran in each minute of a day, reduces the minutes to
 * hourly peaks and a scale, and lays these out as screen rows, a saved table and a printed chart.
 * The counts come from a pass over the log for one application, or from hooks on a totalling scan
 * that count all of them. Both add through countUse. finishHistogram has to follow the last
 * addition, because the texts read only hours and scale; the hooks leave that call to whoever
 * receives the counts.
 */
#include "usage/histogram.h"

#include <algorithm>
#include <memory>

#include "usage/loglines.h"
#include "usage/logparts.h"
#include "usage/parts.h"
#include "usage/rows.h"
#include "common/ascii.h"
#include "usage/usage.h"

namespace usage {

// The number for hour k starts at column 3k + 1, just left of slot k's bar, which
// histogramChartText puts at 3k + 2: the first 1 stands in column 4, slot 1's bar in column 5.
const char* const kHistogramAxis =
    "A12 1  2  3  4  5  6  7  8  9  10 11 12 1  2  3  4  5  6  7  8  9  10 11 12P";

const char* const kHourSlotLabels[24] = {
    "AM 12..1", "    1..2",  "    2..3",  "    3..4",  "    4..5",  "    5..6",
    "    6..7", "    7..8",  "    8..9",  "    9..10", "   10..11", "   11..12",
    "   12..1", "    1..2",  "    2..3",  "    3..4",  "    4..5",  "    5..6",
    "    6..7", "    7..8",  "    8..9",  "    9..10", "   10..11", "PM 11..12"};

namespace {

constexpr int64_t kDay = 86400;
constexpr int kMinutes = 1440;

std::string headerLines(const std::string& logSource, const std::string& description,
                        const std::string& dayText) {
  return "LOG DATA FILE: " + logSource + "\nUSAGE HISTOGRAM OF: " + ascii::upper(description) +
         "\nDATE: " + dayText + "\n\n";
}

// One part's minute counts by its key number. Only the runs of the day
// reach it, so each comes as a call (the part has no rooms for runs).
class DayCounts : public UsagePartRecords {
 public:
  explicit DayCounts(int64_t dayStart) : day_(dayStart) {}
  void onRecord(uint32_t key, int64_t start, int64_t duration, std::string_view) override {
    // Widening before the addition keeps the largest key from wrapping to 0 where size_t is 64
    // bits. A key without a record costs just a null pointer, not 1440 counters.
    if (key >= byKey.size()) byKey.resize(size_t{key} + 1);
    if (!byKey[key]) byKey[key] = std::make_unique<Histogram>();
    countUse(byKey[key].get(), (start - day_) / 60, duration);
  }
  std::vector<std::unique_ptr<Histogram>> byKey;

 private:
  const int64_t day_;
};

}  // namespace

void countEveryHistogram(UsageScan* scan, int64_t dayStart,
                         std::function<void(size_t entry, const Histogram& part)> onCounts) {
  scan->boundParts = false;
  scan->startPart = [dayStart] { return std::make_unique<DayCounts>(dayStart); };
  scan->mergePart = [onCounts = std::move(onCounts)](std::unique_ptr<UsagePartRecords> records,
                                                     const std::vector<uint32_t>& entries) {
    // The cast relies on startPart above creating nothing but DayCounts.
    const auto& byKey = static_cast<const DayCounts&>(*records).byKey;
    for (size_t k = 0; k < entries.size(); ++k) {
      // entries maps the part's key numbers to places in the pass's list. byKey grows only to the
      // highest key recorded, so it can be shorter than entries, and it holds null for keys
      // without a run.
      if (entries[k] != kNoUsageEntry && k < byKey.size() && byKey[k]) onCounts(entries[k], *byKey[k]);
    }
  };
}

// Duration counts in whole minutes, rounded down, but a use under a minute still counts once: 20
// and 119 seconds both fill one minute.
void countUse(Histogram* h, int64_t m, int64_t duration) {
  int64_t minutes = duration / 60;
  if (minutes == 0) {
    if (m >= 0 && m < kMinutes) ++h->minutes[static_cast<size_t>(m)];
    return;
  }
  // Both ends are cut to the day. A use of 7200 seconds from minute 1430 would end at 1550 and
  // fills 1430 to 1439.
  int64_t end = std::min<int64_t>(m + minutes, kMinutes);
  for (int64_t i = std::max<int64_t>(m, 0); i < end; ++i) ++h->minutes[static_cast<size_t>(i)];
}

void finishHistogram(Histogram* h) {
  int32_t max = 0;
  for (int slot = 0; slot < 24; ++slot) {
    auto first = h->minutes.begin() + slot * 60;
    h->hours[static_cast<size_t>(slot)] = *std::max_element(first, first + 60);
    max = std::max(max, h->hours[static_cast<size_t>(slot)]);
  }
  // The peak divided by 18, rounded up and at least 1, so barHeight never divides by zero: 18
  // gives 1, 19 gives 2, and an empty day gives 1.
  h->scale = max / 18 + ((max % 18 != 0 || max / 18 == 0) ? 1 : 0);
}

void countHistogram(dos::File& log, int64_t dayStart, const std::string& appName, Histogram* h) {
  *h = Histogram();
  const std::string match = ascii::upper(applicationMatchText(appName));
  const StartPeriod day(dayStart, dayStart + kDay - 1);
  readRecordsInParts<Histogram>(
      log,
      [&](const LogRecord& rec, Histogram& part) {
        if (!day.holds(rec) || !appFieldMatches(rec.app, match)) return;
        countUse(&part, (rec.start() - dayStart) / 60, rec.duration);
      },
      [&](const Histogram& part) {
        // Minute counts of the parts can be added, hourly peaks cannot: peaks of 2 and 3 in
        // different minutes do not make 5. That is why finishHistogram waits until all parts are
        // merged.
        for (size_t m = 0; m < h->minutes.size(); ++m) h->minutes[m] += part.minutes[m];
      },
      [] {});
  finishHistogram(h);
}

std::string chartRow(const Histogram& h, int r) {
  std::string row;
  for (int slot = 0; slot < 24; ++slot) {
    bool bar = h.barHeight(slot) > r;
    row += bar ? "\xB2\xB2 " : "   ";
  }
  return row;
}

std::vector<std::string> histogramSlotFields(const Histogram& h, int slot) {
  return {kHourSlotLabels[slot], std::to_string(h.hours[static_cast<size_t>(slot)])};
}

std::string savedHistogramText(const Histogram& h, const std::string& logSource,
                               const std::string& description, const std::string& dayText) {
  std::string out = std::string(kProductBanner) + "\n\n" + headerLines(logSource, description, dayText);
  for (int slot = 0; slot < 24; ++slot) out += saveFormRow(histogramSlotFields(h, slot)) + "\n";
  return out;
}

std::string histogramChartText(const Histogram& h) {
  std::string out;
  // Bars reach row 17 at most; row 18 is there for the value above a full bar.
  for (int r = 18; r >= 0; --r) {
    std::string row(72, ' ');
    for (int slot = 0; slot < 24; ++slot) {
      size_t at = static_cast<size_t>(3 * slot);
      char mark = h.barHeight(slot) > r ? '#' : ' ';
      row[at] = mark;
      row[at + 1] = mark;
      row[at + 2] = ' ';
      int32_t value = h.hours[static_cast<size_t>(slot)];
      // The value stands in the first row above its bar. One smaller than the scale has no bar and
      // stands in row 0; a zero prints nothing.
      if (value != 0 && h.barHeight(slot) == r) {
        // A slot has three cells: a longer value in its compact form.
        std::string digits = compactCount(value, 3);
        for (size_t i = 0; i < digits.size() && at + i < row.size(); ++i) row[at + i] = digits[i];
      }
    }
    out += "  " + row + "\n";
  }
  return out + kHistogramAxis + "\n";
}

std::string printedHistogramText(const Histogram& h, const std::string& logSource,
                                 const std::string& description, const std::string& dayText) {
  return std::string("\n") + kProductBanner + "\n\n" + headerLines(logSource, description, dayText) +
         histogramChartText(h) + "\n\f";
}

}  // namespace usage
