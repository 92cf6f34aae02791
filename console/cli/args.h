// The command line of MERIDOX report: the kind of report, what it is about,
// the logs, the period and the output form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

enum class ReportKind { Overall, User, App, Histogram, Peak };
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
};

// args are the words after "report". False with a one-line reason.
bool parseReportArgs(const std::vector<std::string>& args, ReportRequest* request, std::string* err);

// Local midnight of a date the console's date fields accept (12/31/26,
// 12/31/2026) or of an ISO date (2026-12-31); 0 when it is neither.
int64_t parseReportDate(const std::string& text);

// What --help prints.
extern const char* const kReportUsage;

}  // namespace cli
