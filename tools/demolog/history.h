// Months of made-up but real-looking usage for the demo network: a dozen
// users on working days, each with favourite applications, runs from a few
// seconds to hours. Deterministic for a seed, the same days and "now".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demolog {

struct DemoApp {
  std::string path;      // the log's application field: "F:\APPS\WP"
  double weight = 1;     // how often it is started, relative to the others
  double minutes = 20;   // typical length of a run
};

struct HistoryOptions {
  uint32_t seed = 1;
  int64_t firstDay = 0;  // local midnight of the first day
  int days = 90;
  int64_t now = 0;       // runs that have not ended by now are left out
  std::vector<std::string> users;
  std::vector<DemoApp> apps;
};

struct Run {
  int64_t start = 0;
  int64_t duration = 0;
  std::string user;
  std::string app;
  int64_t end() const { return start + duration; }
};

// In the order the wrappers would have written them: by end of run.
std::vector<Run> makeHistory(const HistoryOptions& options);

// "C\t<start>\t<duration>\t<user>\t<app>  \r\n", as the usage log holds it.
std::string recordLine(const Run& run);

// The first count of the built-in login names (at most 16).
std::vector<std::string> demoUsers(int count);

// Local midnight of a calendar day, and of the day holding t.
int64_t localMidnight(int year, int month, int day);
int64_t localMidnightOf(int64_t t);

}  // namespace demolog
