/*
 * Charts how one application was used over one day and saves or prints that chart on request. The
 * action asks for the day, lists the applications found in it and lets one be picked, then reads
 * the log again to fill the Histogram that the screen, F2 and F3 share. Log path and day travel
 * through the global Stats, so both must be settled before any reading.
 */
#include "console/stats/histogram.h"

#include <algorithm>
#include <optional>

#include "common/ascii.h"
#include "console/stats/outputs.h"
#include "console/stats/report.h"
#include "console/stats/selection.h"
#include "console/stats/reading.h"
#include "usage/histogram.h"
#include "usage/usage.h"
#include "console/ui/dialogs.h"
#include "console/ui/keys.h"

using namespace usage;

namespace console::stats {

namespace {

constexpr const char* kContinue = "Press a key to continue...";
constexpr int64_t kDay = 86400;

bool writeAll(dos::File& file, const std::string& text) {
  bool ok = file.write(text.data(), static_cast<int>(text.size())) >= 0;
  // close() stands first so that it runs even after a failed write; its own failure counts as
  // well.
  return file.close() && ok;
}

void drawChart(const Histogram& h) {
  ui::putText(ui::Screen, ui::ScreenPoint(2, 21), kHistogramAxis, 0x0B);
  // Chart row 0 is the bottom one, on screen row 20 just above the axis; row 17 lands on screen
  // row 3.
  for (int r = 0; r < 18; ++r) ui::putText(ui::Screen, ui::ScreenPoint(4, 20 - r), chartRow(h, r), 0x0B);
  for (int slot = 0; slot < 24; ++slot) {
    if (h.hours[static_cast<size_t>(slot)] == 0) continue;
    // A bar of height 2 fills rows 20 and 19, so its count goes on row 18. Slots are 3 columns
    // apart, hence the limit of 3. Drawn after the rows, whose blanks would overwrite it.
    ui::putText(ui::Screen, ui::ScreenPoint(4 + 3 * slot, 20 - h.barHeight(slot)),
                compactCount(h.hours[static_cast<size_t>(slot)], 3), 0x0C);
  }
}

// F2 and F3 on the chart; the chart stays whatever happens.
void saveChart(const Histogram& h, const std::string& description, bool print) {
  const HistogramDay& day = Stats.histogramDay;
  std::string name = ascii::upper(ui::PromptBox(print ? "ENTER PRINTER PORT" : "ENTER FILENAME",
                                                print ? 20 : 50));
  if (name.empty()) return;
  const char* refusal = print ? "Cannot access printer port." : "Cannot save histogram data.";
  dos::File out;
  // The kept-file test comes first, so that such a name is refused before openOutput() touches it.
  if (isKeptFile(name, Stats.logSource) || !openOutput(name, &out)) {
    ui::MessageBox(refusal, kContinue);
    return;
  }
  std::string text = print ? printedHistogramText(h, Stats.logSource, description, day.dayText)
                           : savedHistogramText(h, Stats.logSource, description, day.dayText);
  if (!writeAll(out, text)) {
    ui::MessageBox(print ? "Cannot write to the printer port." : "Cannot write histogram data.",
                   kContinue);
  }
}

}  // namespace

int reportDailyUsage() {
  if (!requireLogSource()) return 0;
  if (askHistogramDay() != 0) return 0;
  const int64_t day = Stats.histogramDay.dayTime;
  AppUsageList list;
  if (!readAppUsage(Stats.logSource, day, day + kDay, std::nullopt, &list)) return endOutOfMemory();
  if (list.empty()) {
    ui::MessageBox("No applications found in log file.", kContinue);
    return 0;
  }
  // Points into list, which must therefore stay unchanged until the chart is closed.
  const AppUsage* app = pickApplication(list);
  if (!app) return 0;

  Histogram h;
  {
    // The inner block ends the File's life before the chart starts waiting for keys.
    dos::File log;
    std::string err;
    if (!log.open(Stats.logSource, dos::OpenRead | dos::OpenBinary, &err)) {
      ui::MessageBox("Cannot find the log file.", kContinue);
      return 0;
    }
    countHistogram(log, day, app->name, &h);
  }
  ui::ScreenSave frame =
      drawReportFrame(ascii::upper(" " + app->description + "  DATE: " + Stats.histogramDay.dayText + " "));
  drawChart(h);
  // Only Esc leaves the chart; other keys are ignored or return here after saving.
  for (;;) {
    int key = ui::readKey();
    if (key == key::kEsc) break;
    if (key == key::kF2 || key == key::kF3) saveChart(h, app->description, key == key::kF3);
  }
  closeReportFrame(frame);
  freeAppUsageList(&list);
  return 0;
}

}  // namespace console::stats
