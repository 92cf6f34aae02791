// MERIDOX report capacity and unused: the licence planning reports.
#pragma once

#include <string>
#include <vector>

#include "console/cli/args.h"
#include "usage/logfile.h"

namespace cli {

// The exit status; the report on standard output, notes on standard error.
int capacityReport(const ReportRequest& r, std::vector<usage::ReportLog> logs);
int unusedReport(const ReportRequest& r, std::vector<usage::ReportLog> logs);

}  // namespace cli
