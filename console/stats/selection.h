// The console-wide choice of usage log and dates, and the boxes that set
// them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/ui/fields.h"
#include "console/ui/screen.h"

namespace console::stats {

struct LogPeriod {
  int64_t startTime = 0;  // local midnight of the first day; 0 = not set
  int64_t endTime = 0;    // local midnight of the last day; 0 = not set
  std::string startText;  // as last accepted, printed in report headers
  std::string endText;
  bool valid() const { return startTime != 0 && endTime != 0; }
};

struct HistogramDay {
  int64_t dayTime = 0;  // local midnight; 0 = not set
  std::string dayText;
};

struct StatsSelection {
  std::string logSource;  // NetWare path of the chosen log; empty while none
  LogPeriod logPeriod;
  HistogramDay histogramDay;
};

// Alive for the whole run of the console.
extern StatsSelection Stats;

// A date field with a label; edit() parses what was typed. Ten characters
// hold mm/dd/yyyy.
class DateField {
 public:
  static constexpr int kMaxLength = 10;
  DateField(std::string_view label, ui::ScreenPoint position, std::string_view text);

  struct Edit {
    int key = 0;
    int64_t time = 0;  // 0 for an invalid text
  };
  void draw() const { field_.draw(); }
  Edit edit();
  const std::string& text() const { return text_; }
  int64_t time() const { return time_; }

 private:
  ui::InputField field_;
  std::string text_;
  int64_t time_ = 0;
};

void initStatsSelection();
// 0 when the list was shown, 1 after a message.
int selectLogFileServer();
// 0 when a period was accepted, 1 otherwise.
int selectLogPeriod();
// 0 when a day was accepted, 1 otherwise.
int askHistogramDay();
// Each shows its message and returns false when a report may not run.
bool requireLogSourceAndPeriod();
bool requireLogSource();
// The log directory and file name MERIDOX.CFG gives for a volume
// ("SERVER2\APPS:"). False when the file cannot give them, with the first
// line of the message that ends the console.
bool lookupLogLocation(const std::string& volumePath, std::string* logDir, std::string* logFile,
                       std::string* failure);

}  // namespace console::stats
