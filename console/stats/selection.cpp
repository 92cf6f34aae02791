#include "console/stats/selection.h"

#include <optional>
#include <vector>

#include "console/state.h"
#include "usage/config.h"
#include "usage/dates.h"
#include "console/stats/quit.h"
#include "console/ui/dialogs.h"
#include "console/ui/keys.h"
#include "console/ui/picklist.h"

using namespace usage;

namespace console::stats {

StatsSelection Stats;

namespace {

constexpr const char* kContinue = "Press a key to continue...";

// A w x h region at `at`: the face one column and row smaller, with a
// see-through shadow, composed off screen and shown in one piece.
class DateBox {
 public:
  DateBox(ui::ScreenPoint at, int w, int h) : at_(at) {
    ui::ScreenRect region(at.x, at.y, at.x + w, at.y + h);
    under_.save(ui::Screen, region);
    ui::ScreenSave canvas;
    canvas.save(ui::Screen, region);
    ui::paintAttr(canvas, ui::ScreenRect(1, 1, w, h), 0x07);
    ui::fillRect(canvas, ui::ScreenRect(0, 0, w - 1, h - 1), ' ', 0x70);
    ui::drawFrame(canvas, ui::ScreenRect(0, 0, w - 1, h - 1), ui::SingleBorder, 0x7F);
    canvas.restore(ui::Screen, at);
  }
  ~DateBox() { under_.restore(ui::Screen, at_); }
  DateBox(const DateBox&) = delete;
  DateBox& operator=(const DateBox&) = delete;

 private:
  ui::ScreenPoint at_;
  ui::ScreenSave under_;
};

}  // namespace

DateField::DateField(std::string_view label, ui::ScreenPoint position, std::string_view text)
    : field_(position, text, label, kMaxLength), text_(field_.text()), time_(parseDate(text_)) {}

DateField::Edit DateField::edit() {
  Edit result;
  result.key = field_.edit(&text_);
  time_ = parseDate(text_);
  result.time = time_;
  return result;
}

void initStatsSelection() {
  Stats = StatsSelection();
  std::string today = todayDateText();
  Stats.logPeriod.startText = today;
  Stats.logPeriod.endText = today;
  Stats.histogramDay.dayText = today;
}

int selectLogFileServer() {
  std::vector<std::string> paths;
  switch (readLogSources(configFilePath(StartDirectory), &paths)) {
    case LogSourcesResult::CannotOpen:
      ui::MessageBox("Cannot find MERIDOX.CFG", kContinue);
      return 1;
    case LogSourcesResult::Invalid:
      ui::MessageBox("Invalid MERIDOX.CFG.  See manual for help.", kContinue);
      return 1;
    case LogSourcesResult::Ok:
      break;
  }
  ui::StringList list;
  for (const std::string& p : paths) list.add(p);
  ui::PickList pick(ui::ScreenRect(10, 6, 70, 17), list);
  pick.draw(0);
  std::optional<std::string> chosen = pick.run();
  pick.close();
  if (chosen) Stats.logSource = *chosen;
  return 0;
}

int selectLogPeriod() {
  LogPeriod& period = Stats.logPeriod;
  // One column wider than the 8-character fields needed: two blanks before
  // the frame on either side.
  DateBox box(ui::ScreenPoint(25, 8), 31, 7);
  DateField fields[2] = {DateField("START DATE", ui::ScreenPoint(40, 10), period.startText),
                         DateField("END DATE", ui::ScreenPoint(40, 11), period.endText)};
  fields[0].draw();
  fields[1].draw();
  int current = 0;
  for (;;) {
    int key = fields[current].edit().key;
    if (key == key::kEsc) {
      // Cancel re-derives the times from what the fields hold; the texts stay.
      period.startTime = parseDate(fields[0].text());
      period.endTime = parseDate(fields[1].text());
      return 1;
    }
    if (current == 1 && key == key::kEnter) break;
    current = 1 - current;
  }
  int64_t start = parseDate(fields[0].text());
  int64_t end = parseDate(fields[1].text());
  if (start == 0 || end == 0) {
    ui::MessageBox("Invalid date input.", kContinue);
    return 1;
  }
  if (end < start) {
    ui::MessageBox("An ending date cannot happen before a starting date.", kContinue);
    return 1;
  }
  period.startTime = start;
  period.endTime = end;
  period.startText = fields[0].text();
  period.endText = fields[1].text();
  return 0;
}

int askHistogramDay() {
  HistogramDay& day = Stats.histogramDay;
  DateBox box(ui::ScreenPoint(28, 9), 25, 6);  // two columns for the longer field
  DateField field("DATE", ui::ScreenPoint(37, 11), day.dayText);
  field.draw();
  DateField::Edit e = field.edit();
  if (e.key == key::kEsc) return 1;
  if (e.time == 0) {
    ui::MessageBox("Invalid date input.", kContinue);
    return 1;
  }
  day.dayTime = e.time;
  day.dayText = field.text();
  return 0;
}

bool requireLogSourceAndPeriod() {
  bool haveLog = !Stats.logSource.empty();
  bool havePeriod = Stats.logPeriod.valid();
  if (!haveLog && havePeriod) {
    ui::MessageBox("Please select the desired log file first.", kContinue);
    return false;
  }
  if (!haveLog) {
    ui::MessageBox("Please select a log file and valid log period first.", kContinue);
    return false;
  }
  if (!havePeriod) {
    ui::MessageBox("Please select a valid log period first.", kContinue);
    return false;
  }
  return true;
}

bool requireLogSource() {
  if (Stats.logSource.empty()) {
    ui::MessageBox("Please select the desired log file first.", kContinue);
    return false;
  }
  return true;
}

bool lookupLogLocation(const std::string& volumePath, std::string* logDir, std::string* logFile,
                       std::string* failure) {
  LookupResult r = findLogLocation(configFilePath(StartDirectory), volumePath, logDir, logFile);
  if (r == LookupResult::Ok) return true;
  *failure = lookupMessage(r);
  return false;
}

}  // namespace console::stats
