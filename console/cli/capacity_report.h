// MERIDOX report capacity and unused: the licence planning reports.
#pragma once

#include <string>
#include <vector>

#include "console/cli/args.h"
#include "usage/logfile.h"

#include "console/cli/output.h"

namespace cli {

// The exit status; the report on standard output, notes on standard error.
int capacityReport(const ReportRequest& r, std::vector<usage::ReportLog> logs);
int unusedReport(const ReportRequest& r, std::vector<usage::ReportLog> logs);

// An hour of an application's: the most runs in progress at once, and the
// runs the licences owned turned away that started in it (0 with none owned).
struct HourPeak {
  int64_t start = 0;  // the local hour's first second
  int64_t peak = 0;
  int64_t refused = 0;
};
// An application's hours with a run in progress or a refusal, in time order.
struct AppHours {
  std::string description;
  std::vector<HourPeak> hours;
};

// The tables those reports write, their notes on standard error; the exit
// status. With hours, the same sweep gives each application's hours too,
// as --by hour has them.
int capacityTable(const ReportRequest& r, std::vector<usage::ReportLog> logs, Table* out,
                  std::vector<AppHours>* hours = nullptr);
int unusedTable(const ReportRequest& r, std::vector<usage::ReportLog> logs, Table* out);

}  // namespace cli
