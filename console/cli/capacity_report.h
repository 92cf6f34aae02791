// MERIDOX report capacity and unused: the licence planning reports.
#pragma once

#include <string>
#include <vector>

#include "console/cli/args.h"
#include "usage/logfile.h"

namespace cli {

// --by, --licences, --hours, --what-if and --scan.
bool isCapacityOption(const std::string& option);
// False with a one-line reason for a value the option does not take.
bool takeCapacityOption(const std::string& option, const std::string& value, ReportRequest* r, std::string* err);
// Those options only with the kinds that take them; unused needs a --scan.
bool checkCapacityOptions(const ReportRequest& r, std::string* err);

// The exit status; the report on standard output, notes on standard error.
int capacityReport(const ReportRequest& r, std::vector<usage::ReportLog> logs);
int unusedReport(const ReportRequest& r, std::vector<usage::ReportLog> logs);

}  // namespace cli
