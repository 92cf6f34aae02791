// Helpers for the demo network.
//   demolog log --out FILE [--seed N] [--days N] [--end YYYY-MM-DD] [--users N] [--spills N] APP[,WEIGHT[,MINUTES]]...
//     writes months of usage history into the usage log FILE (a host path),
//     and the latest N records as spill files beside it. Records already in
//     the log or in a spill file are not written again, so a second run
//     changes nothing.
//   demolog attrib HEX DOSPATH...
//     sets NetWare attributes through the DOS layer (NET_CFG names the network).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "platform/dos/dos.h"
#include "tools/demolog/history.h"

namespace fs = std::filesystem;

namespace {

// Exit status 2 marks a bad command line, apart from the 1 that fail() returns when the work
// itself went wrong.
int usage() {
  std::fputs("usage: demolog log --out FILE [--seed N] [--days N] [--end YYYY-MM-DD] [--users N] [--spills N] "
             "APP[,WEIGHT[,MINUTES]]...\n"
             "       demolog attrib HEX DOSPATH...\n",
             stderr);
  return 2;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "demolog: %s\n", message.c_str());
  return 1;
}

// The whole text has to be one number within lo..hi, and *out keeps its old value on failure, so
// defaults survive. Empty text needs its own test: strtoll would stop at the terminator and look
// successful with 0.
bool parseNumber(const std::string& text, long long lo, long long hi, long long* out) {
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// "f:\apps\wp,3,45" gives path F:\APPS\WP, weight 3 and 45 minutes; fields left out keep the
// DemoApp defaults. On failure *app may be half filled, so the caller has to drop it.
bool parseApp(const std::string& text, demolog::DemoApp* app) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  if (parts.empty() || parts.size() > 3 || parts[0].size() < 3 || parts[0][1] != ':') return false;
  app->path = parts[0];
  app->path = ascii::upper(app->path);
  char* end = nullptr;
  // The assignment runs before *end is read, so end already points behind the number. An empty
  // field parses as 0 and is refused like a negative one.
  if (parts.size() > 1 && ((app->weight = std::strtod(parts[1].c_str(), &end)) <= 0 || *end)) return false;
  if (parts.size() > 2 && ((app->minutes = std::strtod(parts[2].c_str(), &end)) <= 0 || *end)) return false;
  return true;
}

// Lines of a DOS text file with their CR LF.
std::vector<std::string> readLines(const fs::path& path) {
  // A file that cannot be opened gives no lines. Blank lines are dropped and a missing CR is put
  // back, so the lines compare equal to the text of recordLine.
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line + "\r\n");
  }
  return lines;
}

// "C\t100\t20" gives 120. A line that is no record gives -1 and so sorts ahead of the records.
int64_t endOfRecord(const std::string& line) {
  long long start = 0, duration = 0;
  if (std::sscanf(line.c_str(), "C\t%lld\t%lld", &start, &duration) != 2) return -1;
  return start + duration;
}

// Writes t in base 36, padded to eight digits (71 becomes 0000001Z), and counts upward while that
// name is taken, so runs ending in the same second get neighbouring names. The names have no
// extension, which is how writeLog finds spill files again.
std::string spillName(int64_t t, const fs::path& dir) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (uint64_t n = static_cast<uint64_t>(t);; ++n) {
    std::string name(8, '0');
    uint64_t v = n;
    for (int i = 7; i >= 0 && v; --i, v /= 36) name[static_cast<size_t>(i)] = digits[v % 36];
    if (!fs::exists(dir / name)) return name;
  }
}

struct LogArgs {
  std::string out;
  demolog::HistoryOptions history;
  long long spills = 0;
};

bool parseLogArgs(int argc, char** argv, LogArgs* a, std::string* err) {
  long long days = 90, users = 12, seed = 1, year = 0, month = 0, day = 0;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the option's value by moving the loop's own i, captured by reference, so the loop does
    // not see the value as an argument of its own.
    auto value = [&](long long lo, long long hi, long long* out) {
      if (i + 1 >= argc || !parseNumber(argv[++i], lo, hi, out)) return *err = "bad value for " + arg, false;
      return true;
    };
    bool ok = true;
    if (arg == "--out" && i + 1 < argc) a->out = argv[++i];
    else if (arg == "--seed") ok = value(0, 4294967295LL, &seed);
    else if (arg == "--days") ok = value(1, 3650, &days);
    else if (arg == "--users") ok = value(1, 16, &users);
    else if (arg == "--spills") ok = value(0, 1000, &a->spills);
    else if (arg == "--end" && i + 1 < argc) {
      ok = std::sscanf(argv[++i], "%lld-%lld-%lld", &year, &month, &day) == 3;
      if (!ok) *err = "--end wants YYYY-MM-DD";
    } else {
      // An option that is unknown, or is --out or --end without a value, also lands here and is
      // refused for want of a drive letter and colon.
      demolog::DemoApp app;
      if (!parseApp(arg, &app)) return *err = "not an application: " + arg, false;
      a->history.apps.push_back(app);
    }
    if (!ok) return false;
  }
  if (a->out.empty() || a->history.apps.empty()) return *err = "--out and at least one application are needed", false;
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  int64_t endDay = year ? demolog::localMidnight(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day))
                        : demolog::localMidnightOf(now);
  a->history.seed = static_cast<uint32_t>(seed);
  a->history.days = static_cast<int>(days);
  a->history.users = demolog::demoUsers(static_cast<int>(users));
  // 36 hours after the last day's midnight is about noon of the next day even where the clock
  // changes, so its midnight ends the last day. The current time caps it, so no run ends in the
  // future.
  a->history.now = std::min(now, demolog::localMidnightOf(endDay + 36 * 3600));
  a->history.firstDay = endDay;
  // Twelve hours before a midnight lies within the previous day whether that has 23, 24 or 25
  // hours. Counting starts at 1 because the end day is itself one of the days.
  for (long long d = 1; d < days; ++d) a->history.firstDay = demolog::localMidnightOf(a->history.firstDay - 12 * 3600);
  return true;
}

int writeLog(int argc, char** argv) {
  LogArgs a;
  std::string err;
  if (!parseLogArgs(argc, argv, &a, &err)) return fail(err), usage();
  const fs::path log(a.out);
  const fs::path dir = log.has_parent_path() ? log.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(dir, ec);

  std::vector<std::string> logLines = readLines(log);
  std::set<std::string> inLog(logLines.begin(), logLines.end());
  std::set<std::string> spilled;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.is_regular_file() && !entry.path().has_extension())
      for (const std::string& line : readLines(entry.path())) spilled.insert(line);
  }

  std::vector<demolog::Run> runs = demolog::makeHistory(a.history);
  // Runs come ordered by end, so the last ones are the latest. The min keeps the unsigned
  // subtraction from wrapping: 10 runs with 25 spills gives 0, and all are spilled.
  const size_t spillFrom = runs.size() - std::min(runs.size(), static_cast<size_t>(a.spills));
  int newSpills = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    std::string line = demolog::recordLine(runs[i]);
    // Looking in both places is what makes a second run change nothing, even if a record has since
    // moved from a spill file into the log.
    if (spilled.count(line) || inLog.count(line)) continue;
    if (i < spillFrom) {
      logLines.push_back(line);
      inLog.insert(line);
      continue;
    }
    // The temporary stream closes at the end of this statement, so the file exists when spillName
    // looks for the next free name.
    std::ofstream(dir / spillName(runs[i].end(), dir), std::ios::binary) << line;
    ++newSpills;
  }
  // Old and new records are merged by end of run; being stable, the sort leaves records with equal
  // ends in their order.
  std::stable_sort(logLines.begin(), logLines.end(),
                   [](const std::string& x, const std::string& y) { return endOfRecord(x) < endOfRecord(y); });
  // The log is written in full beside the old one and then renamed over it, so a failed write
  // leaves the old log as it was. The inner block closes the stream before the rename.
  const fs::path temp = log.string() + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    for (const std::string& line : logLines) out << line;
    if (!out.flush()) return fail("cannot write " + temp.string());
  }
  fs::rename(temp, log, ec);
  if (ec) return fail("cannot replace " + log.string() + ": " + ec.message());
  std::printf("%s: %zu records, %d new spill files\n", log.c_str(), logLines.size(), newSpills);
  return 0;
}

// Paths are handled in order and the first failure stops the rest; those already done keep their
// new attributes.
int setAttributes(int argc, char** argv) {
  if (argc < 4) return usage();
  char* end = nullptr;
  long attr = std::strtol(argv[2], &end, 16);
  if (!*argv[2] || *end || attr < 0 || attr > 255) return fail(std::string("not an attribute byte in hex: ") + argv[2]);
  for (int i = 3; i < argc; ++i) {
    std::string err;
    if (!dos::setAttributes(argv[i], static_cast<uint8_t>(attr), &err)) return fail(std::string(argv[i]) + ": " + err);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "log") return writeLog(argc, argv);
  if (mode == "attrib") return setAttributes(argc, argv);
  return usage();
}
