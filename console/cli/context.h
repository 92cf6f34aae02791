// What every report of the command works over: the request (its kind,
// what it is about, the period and the format), the open logs, the
// progress line, and what is told on standard error once the report is
// made. A report is a function of it: Table xxxReport(ReportContext&).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/cli/args.h"
#include "console/cli/logs.h"
#include "console/cli/output.h"
#include "usage/parts.h"
#include "usage/usage.h"

namespace cli {

inline constexpr int64_t kDay = 86400;

struct ReportContext {
  ReportContext(const ReportRequest& r, std::vector<ReportLog> opened);

  // One pass of the totals over log i, of the starts from since to until,
  // into *list; lines that are no record are counted on the first.
  void total(size_t i, int64_t since, int64_t until, const std::optional<std::string>& user,
             usage::AppUsageList* list, usage::UsageScan* scan = nullptr);
  // Log i is read from its start now.
  void startReading(size_t i);

  // "PREFIX FROM ... TO ...." over the dates in the form typed.
  std::string periodLine(const std::string& prefix) const;
  // A date in the form the period's dates were typed in.
  std::string dateText(const DateArg& date) const;
  // A heading line for each log.
  std::vector<std::string> logLines() const;

  // What the report is about has no runs in the period: the note says so
  // and the exit status is 1, the report written all the same.
  void nothingFound(std::string note);
  // The report cannot be made: the reason alone is told.
  void fail(std::string reason) { failure = std::move(reason); }

  const ReportRequest& request;
  std::vector<ReportLog> logs;
  Progress progress;
  std::vector<int64_t> skipped;     // by log; -1 before its first pass
  // By log, from its first pass: applications left out for want of a spec
  // file, and their runs; -1 applications before that pass.
  std::vector<std::pair<int64_t, int64_t>> unspecified;
  std::vector<std::string> notes;   // for standard error once the progress line is gone
  std::string failure;              // the report could not be made
  bool found = true;                // false: nothingFound()
  int64_t from = 0, to = 0;         // start times taken, both ends included
};

}  // namespace cli
