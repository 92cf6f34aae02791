// One application's hour-by-hour peak of simultaneous uses on one day, and
// its chart as the console shows, saves and prints it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

namespace usage {

extern const char* const kHistogramAxis;
extern const char* const kHourSlotLabels[24];

struct Histogram {
  std::array<int32_t, 1440> minutes{};  // uses running in each minute of the day
  std::array<int32_t, 24> hours{};      // peak minute count of each hour
  int32_t scale = 1;                    // uses per chart row; the highest bar has 18 rows at most

  int barHeight(int hour) const { return hours[static_cast<size_t>(hour)] / scale; }
};

// Counts the records of one application (its applicationKey) started on the
// day that begins at dayStart, then derives the hours and the scale.
void countHistogram(dos::File& log, int64_t dayStart, const std::string& appName,
                    Histogram* histogram);
struct UsageScan;
// Sets the part hooks of a totalling pass over the day (totalAppUsage from
// dayStart to dayStart + 86400) so that it counts every application's uses
// of the day too: each part of the log, read on every core, keeps minute
// counts per application of its own; at the part's merge, in file order,
// onCounts(entry, counts) is called for each application the part has runs
// of (entry: its place in the pass's list). The part's bound is not asked
// for: what a part keeps grows with its applications, not its records.
void countEveryHistogram(UsageScan* scan, int64_t dayStart,
                         std::function<void(size_t entry, const Histogram& part)> onCounts);
// Adds one use to the minute counts; m is its start minute.
void countUse(Histogram* histogram, int64_t startMinute, int64_t duration);
// Hours and scale from the minute counts.
void finishHistogram(Histogram* histogram);

// Chart row r (0 = bottom) on screen: 24 slots of two shade cells and a blank.
std::string chartRow(const Histogram& histogram, int r);
// A slot's values in the saved form: its label and its peak.
std::vector<std::string> histogramSlotFields(const Histogram& histogram, int slot);
// The printed chart: 19 rows of "#" bars with their values, then the axis
// line; lines end in '\n'.
std::string histogramChartText(const Histogram& histogram);
// Lines end in '\n'; a text-mode file turns them into CR LF.
std::string savedHistogramText(const Histogram& histogram, const std::string& logSource,
                               const std::string& description, const std::string& dayText);
std::string printedHistogramText(const Histogram& histogram, const std::string& logSource,
                                 const std::string& description, const std::string& dayText);

}  // namespace usage
