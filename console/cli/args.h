// The command line of MERIDOX report: the kind of report, what it is about,
// the logs, the period and the output form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/cli/request.h"

namespace cli {

// args are the words after "report". False with a one-line reason.
bool parseReportArgs(const std::vector<std::string>& args, ReportRequest* request, std::string* err);

// Local midnight of a date the console's date fields accept (12/31/26,
// 12/31/2026) or of an ISO date (2026-12-31); 0 when it is neither.
int64_t parseReportDate(const std::string& text);

// What --help prints.
extern const char* const kReportUsage;

}  // namespace cli
