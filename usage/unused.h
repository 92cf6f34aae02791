// Metered applications nobody runs: the spec files with logging on found by
// walking directories of the volumes, and the last run of each application
// in the logs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "usage/logfile.h"

namespace usage {

struct MeteredApp {
  std::string key;          // as the logs' applications are named: SERVER1\SYS:\APPS\WP
  std::string description;  // as the reports show it: DESCRIPTION, " v" VERSION
  std::string specFile;     // its DOS path: SERVER1\SYS:APPS\WP.GSS
};

// Spec files (*.GSS) with logging on under each directory (a DOS path),
// walked through the DOS layer, so never out of its drive or volume, each
// directory once however links lead back to it. A directory that cannot be
// read goes to unreadable(path, why) and is skipped. In key order, each once.
std::vector<MeteredApp> findMeteredApps(const std::vector<std::string>& dirs,
                                        const std::function<void(const std::string&, const std::string&)>& unreadable);

struct LastRun {
  bool inPeriod = false;      // a run in progress at some second of [from, to)
  int64_t last = INT64_MIN;   // the latest start of a run in the logs; INT64_MIN: never
};

// For each key (upper case), over every record of the logs. otherLines[i]:
// lines of log i that are no record.
std::vector<LastRun> lastRuns(std::vector<ReportLog>& logs, const std::vector<std::string>& keys, int64_t from,
                              int64_t to, const std::function<void()>& onLine, std::vector<int64_t>* otherLines);

}  // namespace usage
