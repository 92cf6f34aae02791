// What MERIDOX report is asked for: the kind of report, what it is about,
// the logs, the period, the output form and each kind's options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

enum class ReportKind { Overall, User, App, Histogram, Peak, Capacity, Unused, Html };
enum class OutputFormat { Tsv, Csv, Text };

// A date as typed and the local midnight it stands for.
struct DateArg {
  std::string text;
  int64_t time = 0;
};

struct ReportRequest {
  ReportKind kind = ReportKind::Overall;
  std::string user;                // user
  std::string app;                 // app, and histogram when given
  DateArg day;                     // histogram
  std::vector<std::string> logs;   // --log, in the order given; empty: MERIDOX.CFG's
  std::optional<DateArg> from, to;
  OutputFormat format = OutputFormat::Tsv;
  bool byDay = false;
  bool all = false;  // applications without a spec file too
  bool help = false;
  // capacity (capacity_report.h): --by, --licences, --hours, --what-if
  std::string by;                    // "hour", "day", "week", "month"; empty: the whole period
  std::string licences;
  bool hoursGiven = false;
  int firstHour = 0, lastHour = 24;  // --hours HH-HH
  std::vector<int64_t> whatIf;
  // unused: --scan, in the order given
  std::vector<std::string> scans;
  // html: --out; also takes --licences and --scan
  std::string out;
};

}  // namespace cli
