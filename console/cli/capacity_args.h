// The command line of the licence planning reports: their options.
#pragma once

#include <string>

#include "console/cli/request.h"

namespace cli {

// --by, --licences, --hours, --what-if and --scan.
bool isCapacityOption(const std::string& option);
// False with a one-line reason for a value the option does not take.
bool takeCapacityOption(const std::string& option, const std::string& value, ReportRequest* r, std::string* err);
// Those options only with the kinds that take them; unused needs a --scan.
bool checkCapacityOptions(const ReportRequest& r, std::string* err);

}  // namespace cli
