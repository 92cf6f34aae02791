#include "console/cli/command.h"

#include <malloc.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "console/cli/args.h"
#include "console/cli/capacity_report.h"
#include "console/cli/context.h"
#include "console/cli/html_report.h"
#include "console/cli/logs.h"
#include "console/cli/output.h"
#include "console/cli/peak_report.h"
#include "console/cli/reports.h"

namespace cli {

namespace {

// Exit statuses.
constexpr int kNothingFound = 1;
constexpr int kBadUse = 2;

void complain(const std::string& what) { std::fprintf(stderr, "meridox: %s\n", what.c_str()); }

// A part's buffers (its block of the log, its key table, its runs) come
// and go with every part. Kept in the heap rather than mapped and unmapped
// each time: unmapping while many threads run makes the kernel interrupt
// every processor they run on. A few megabytes free at the heap's top are
// kept too; more go back, so memory stays as it was.
void keepFreedMemory() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 4 << 20);
#endif
}

// The report of the request's kind. A new kind is its ReportKind (named
// and its operands taken in args.cpp), its function, and one line here.
Table makeReport(ReportContext& c) {
  switch (c.request.kind) {
    case ReportKind::Overall: return overallReport(c);
    case ReportKind::User: return userReport(c);
    case ReportKind::App: return appReport(c);
    case ReportKind::Histogram: return histogramReport(c);
    case ReportKind::Peak: return peakReport(c);
    case ReportKind::Capacity:
    case ReportKind::Unused:
    case ReportKind::Html:
      break;  // capacity_report.cpp, which reads the logs its own way
  }
  return Table();
}

// Exit status; the report on standard output.
int writeReport(ReportContext& c) {
  Table t = makeReport(c);
  c.progress.clear();
  if (!c.failure.empty()) {
    complain(c.failure);
    return kBadUse;
  }
  tellSkipped(c.logs, c.skipped);
  tellLeftOut(c.unspecified);
  for (const std::string& note : c.notes) complain(note);
  if (!writeTable(t, c.request.format, stdout)) {
    complain("cannot write the report to standard output");
    return kBadUse;
  }
  return c.found ? 0 : kNothingFound;
}

int runReport(const std::vector<std::string>& args) {
  keepFreedMemory();
  ReportRequest request;
  std::string err;
  if (!parseReportArgs(args, &request, &err)) {
    complain(err);
    return kBadUse;
  }
  if (request.help) return writeOut(kReportUsage, stdout) ? 0 : kBadUse;
  std::vector<ReportLog> logs;
  if (!openReportLogs(request.logs, &logs, &err)) {
    complain(err);
    return kBadUse;
  }
  try {
    if (request.kind == ReportKind::Capacity) return capacityReport(request, std::move(logs));
    if (request.kind == ReportKind::Unused) return unusedReport(request, std::move(logs));
    if (request.kind == ReportKind::Html) return htmlReport(request);
    ReportContext context(request, std::move(logs));
    return writeReport(context);
  } catch (const std::bad_alloc&) {
    complain("out of memory");
    return kBadUse;
  }
}

}  // namespace

int runCommandLine(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args[0] == "report") return runReport(std::vector<std::string>(args.begin() + 1, args.end()));
  if (args[0] == "--help" || args[0] == "-h") return writeOut(kReportUsage, stdout) ? 0 : kBadUse;
  complain("unknown command \"" + args[0] + "\"; without arguments MERIDOX is the console, "
           "reports are \"meridox report KIND\" (meridox report --help)");
  return kBadUse;
}

}  // namespace cli
