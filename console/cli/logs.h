// The usage logs a report reads: named on the command line or by the
// MERIDOX.CFG of the current directory, each opened once for reading, and
// the progress line shown while they are read.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "usage/logfile.h"

namespace cli {

using usage::ReportLog;

// Opens the logs named (MERIDOX.CFG's when none is), a file named twice
// once. False with a one-line reason.
bool openReportLogs(const std::vector<std::string>& names, std::vector<ReportLog>* logs,
                    std::string* err);

// Said on standard error after a reading: each log's lines that are no
// record (skipped[i], for logs[i]); the runs left out for want of a spec
// file (unspecified: applications and runs, a pair a log; a negative count
// of applications: not known), so that a report with fewer runs than the
// logs hold is not taken for the whole story.
void tellSkipped(const std::vector<ReportLog>& logs, const std::vector<int64_t>& skipped);
void tellLeftOut(const std::vector<std::pair<int64_t, int64_t>>& unspecified);

// Bytes read of the total on standard error, when that is a terminal and
// a read has taken more than about a second; cleared when done.
class Progress {
 public:
  explicit Progress(const std::vector<ReportLog>& logs);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // A pass over the logs starts; then each log as it is read, or all of
  // them at once.
  void startPass();
  void startLog(const ReportLog& log);
  void startAll();
  // The readers' per-line callback.
  const std::function<void()>& onLine() const { return onLine_; }
  void clear();

 private:
  void show();

  const std::vector<ReportLog>& logs_;
  bool all_ = false;
  bool enabled_ = false;
  bool shown_ = false;
  int64_t total_ = 0;
  int64_t done_ = 0;  // bytes of the logs finished before the current one
  const ReportLog* current_ = nullptr;
  uint32_t calls_ = 0;
  std::chrono::milliseconds delay_{1000};  // MERIDOX_PROGRESS_DELAY
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point lastShown_;
  std::function<void()> onLine_;
};

}  // namespace cli
