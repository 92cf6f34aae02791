// Times MERIDOX report against totalAppUsage alone on one generated log,
// written as the wrapper writes it (each run appended when it ends), with
// the peak memory of each:
//   totalAppUsage in a child process;
//   meridox report overall, the same file;
//   meridox report peak, the same file;
//   meridox report overall, the same records split across four logs;
//   meridox report peak on those four logs (read one after the other, so
//   the second sweep holds their runs);
//   meridox report capacity, and capacity --by day --what-if 5,10,20, on
//   the one file, against peak.
//
//   report_bench [records]   (default 10000000)
//
// REPORT_BENCH_RUNS=n (default 3) runs each n times, in turns; medians.
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/child.h"
#include "usage/usage.h"
#include "tests/support/scratch_network.h"

using namespace usage;

namespace {

constexpr int kApps = 200;
constexpr int kUsers = 2000;
constexpr int64_t kBase = 1767225600;  // 2026-01-01 00:00 UTC
const char* const kLog = "SERVER1\\SYS:LOGS\\USAGE.LOG";

struct Run {
  double seconds = 0;
  long maxRssKb = 0;
};

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void specFiles(const scratchnet::Network& net) {
  for (int a = 0; a < kApps; ++a) {
    char name[64];
    std::snprintf(name, sizeof name, "sys/APPS/P%03d.GSS", a);
    net.file(name, "[GENERAL]\r\nOS DOS\r\nVERSION 1." + std::to_string(a % 5) +
                       "\r\nDESCRIPTION Program " + std::to_string(a) + "\r\nNAME P.EXE\r\n\r\n");
  }
}

// Runs end about every three seconds, in order; each began up to two hours
// before. parts > 1 deals the records out to LOGS1 .. LOGSn in turn.
void writeLogs(const scratchnet::Network& net, int64_t records, int parts) {
  std::vector<std::FILE*> files;
  for (int p = 0; p < parts; ++p) {
    std::string rel = parts == 1 ? "sys/LOGS/USAGE.LOG" : "sys/LOGS" + std::to_string(p + 1) + "/USAGE.LOG";
    net.file(rel, "");
    files.push_back(std::fopen(net.path(rel).c_str(), "wb"));
  }
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int64_t i = 0; i < records; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    int64_t end = kBase + i * 3 + static_cast<int64_t>(x % 3);
    int64_t duration = static_cast<int64_t>((x >> 8) % 7200);
    std::fprintf(files[static_cast<size_t>(i % parts)], "C\t%" PRId64 "\t%" PRId64 "\tUSER%04d\t%c:\\APPS\\P%03d  \r\n",
                 end - duration, duration, static_cast<int>((x >> 24) % kUsers), "FG"[(x >> 50) & 1],
                 static_cast<int>((x >> 32) % kApps));
  }
  for (std::FILE* f : files) std::fclose(f);
}

Run readerAlone() {
  return benchsupport::inChild<Run>([](Run* r) {
    auto t0 = std::chrono::steady_clock::now();
    AppUsageList list = benchsupport::totalLog(kLog);
    r->seconds = since(t0);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    r->maxRssKb = usage.ru_maxrss;
    return list.entries.size() == kApps;
  });
}

Run command(const scratchnet::Network& net, const std::vector<std::string>& args) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<std::string> argv = {MERIDOX_PATH, "report"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> p;
    for (std::string& a : argv) p.push_back(a.data());
    p.push_back(nullptr);
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    setenv("NET_CFG", net.netCfg().c_str(), 1);
    execv(MERIDOX_PATH, p.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run r{since(t0), usage.ru_maxrss};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "meridox report failed\n");
  return r;
}

struct Series {
  const char* name;
  std::vector<Run> runs;
  Run median() {
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
  }
};

}  // namespace

int main(int argc, char** argv) {
  int64_t records = argc > 1 ? std::strtoll(argv[1], nullptr, 10) : 10000000;
  const char* runsText = getenv("REPORT_BENCH_RUNS");
  int runs = runsText ? std::max(1, std::atoi(runsText)) : 3;
  scratchnet::Network net("report_bench");
  net.configure("SERVER SERVER1 3.12 LOGIN ADMIN\nVOLUME SERVER1\\SYS: $ROOT/sys\n"
                "MAP F: SERVER1\\SYS:\nMAP G: SERVER1\\SYS:\n",
                "NET.CFG");
  specFiles(net);
  writeLogs(net, records, 1);
  writeLogs(net, records, 4);
  std::vector<std::string> four = {"overall"};
  for (int p = 1; p <= 4; ++p) four.insert(four.end(), {"--log", "F:\\LOGS" + std::to_string(p) + "\\USAGE.LOG"});
  for (const char* rel : {"sys/LOGS/USAGE.LOG", "sys/LOGS1/USAGE.LOG", "sys/LOGS2/USAGE.LOG",
                          "sys/LOGS3/USAGE.LOG", "sys/LOGS4/USAGE.LOG"}) {
    scratchnet::readFile(net.path(rel));  // into the page cache
  }

  Series reader{"totalAppUsage", {}}, overall{"report overall", {}}, peak{"report peak", {}},
      byDay{"report peak --by-day", {}}, split{"report overall, 4 logs", {}},
      splitPeak{"report peak, 4 logs", {}}, capacity{"report capacity", {}},
      capacityByDay{"capacity by day, 3 what-ifs", {}};
  for (int i = 0; i < runs; ++i) {
    reader.runs.push_back(readerAlone());
    overall.runs.push_back(command(net, {"overall", "--log", kLog}));
    peak.runs.push_back(command(net, {"peak", "--log", kLog}));
    byDay.runs.push_back(command(net, {"peak", "--by-day", "--log", kLog}));
    split.runs.push_back(command(net, four));
    four[0] = "peak";
    splitPeak.runs.push_back(command(net, four));
    four[0] = "overall";
    capacity.runs.push_back(command(net, {"capacity", "--log", kLog}));
    capacityByDay.runs.push_back(command(net, {"capacity", "--by", "day", "--what-if", "5,10,20", "--log", kLog}));
  }
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  int processors = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
  std::printf("records %" PRId64 " (%.0f MB), %d processors, median of %d\n", records,
              static_cast<double>(std::filesystem::file_size(net.path("sys/LOGS/USAGE.LOG"))) / 1e6,
              processors, runs);
  Run base = reader.median();
  Run over = overall.median();
  for (Series* s : {&reader, &overall, &peak, &byDay, &split, &splitPeak}) {
    Run m = s->median();
    std::printf("  %-24s %7.3f s  peak RSS %6ld KB  %.2fx totalAppUsage  %.2fx report overall\n", s->name,
                m.seconds, m.maxRssKb, m.seconds / base.seconds, m.seconds / over.seconds);
  }
  Run p = peak.median(), pd = byDay.median();
  for (Series* s : {&capacity, &capacityByDay}) {
    Run m = s->median();
    std::printf("  %-28s %7.3f s  peak RSS %6ld KB  %.2fx report peak  %.2fx report peak --by-day\n", s->name,
                m.seconds, m.maxRssKb, m.seconds / p.seconds, m.seconds / pd.seconds);
  }
  return 0;
}
