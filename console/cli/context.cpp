/*
 * Carries a report's request, logs and period through its passes over the logs. The constructor
 * fixes the range of start times, then total() rewinds one log through startReading(), sums it and
 * keeps the counts of its first pass. The heading helpers and the gathered notes serve the report
 * once the figures are there.
 */
#include "console/cli/context.h"

#include <utility>

#include "usage/dates.h"
#include "usage/rows.h"

namespace cli {

using namespace usage;

namespace {

// Bounds of a period without dates: far beyond any record.
constexpr int64_t kEarliest = -(int64_t{1} << 50);
constexpr int64_t kLatest = int64_t{1} << 50;

}  // namespace

// The request is held by reference and must outlive the context. The logs are moved in first,
// since the progress line and the two per-log vectors are built from the member.
ReportContext::ReportContext(const ReportRequest& r, std::vector<ReportLog> opened)
    : request(r), logs(std::move(opened)), progress(logs), skipped(logs.size(), -1),
      unspecified(logs.size(), {-1, 0}) {
  from = request.from ? request.from->time : kEarliest;
  to = request.to ? request.to->time + kDay : kLatest;
}

void ReportContext::total(size_t i, int64_t since, int64_t until, const std::optional<std::string>& user,
                          AppUsageList* list, UsageScan* scan) {
  UsageScan own;
  // Without a scan of the caller's, a local one takes the counts, so the code below need not test
  // for null.
  if (!scan) scan = &own;
  scan->otherLines = 0;
  scan->keepUnspecified = request.all;
  *list = AppUsageList();
  list->logPath = logs[i].path;
  startReading(i);
  totalAppUsage(logs[i].file, since, until, user, list, progress.onLine(), scan);
  // A second pass over the same log would meet the same lines again; storing only while the value
  // is negative keeps them from being told twice.
  if (skipped[i] < 0) skipped[i] = scan->otherLines;
  if (unspecified[i].first < 0) unspecified[i] = {list->unspecifiedApps, list->unspecifiedRuns};
}

void ReportContext::startReading(size_t i) {
  // Log 0 marks a new pass for the progress line, so a pass has to begin with it.
  if (i == 0) progress.startPass();
  progress.startLog(logs[i]);
  logs[i].file.rewind();
}

std::string ReportContext::dateText(const DateArg& date) const {
  // Both ends in the form of the first date typed: ISO, or the console's MM/DD/YY.
  const DateArg& typed = request.from ? *request.from : request.to ? *request.to : date;
  // A dash in the typed text means ISO: 2024-03-05 keeps every date in that form, 03/05/24 leaves
  // them to usage::dateText.
  return typed.text.find('-') != std::string::npos ? localTimeText(date.time, "%Y-%m-%d")
                                                   : usage::dateText(date.time);
}

std::string ReportContext::periodLine(const std::string& prefix) const {
  return periodHeading(prefix, request.from ? dateText(*request.from) : "THE FIRST RECORD",
                       request.to ? dateText(*request.to) : "THE LAST RECORD");
}

std::vector<std::string> ReportContext::logLines() const {
  std::vector<std::string> lines;
  for (const ReportLog& log : logs) lines.push_back("LOG DATA FILE: " + log.path);
  return lines;
}

void ReportContext::nothingFound(std::string note) {
  found = false;
  notes.push_back(std::move(note));
}

}  // namespace cli
