// Times MERIDOX report overall against the floor for its log: one pass of
// 128 KB reads and memchr from one line end to the next over the same file
// (report_bench's log: runs written as the wrapper writes them).
//
//   overall_bench [records]   (default 10000000)
//
// OVERALL_BENCH_RUNS=n (default 7) runs each n times, in turns; medians.
// OVERALL_BENCH_BASELINE=<another meridox> runs it too, in the same turns,
// and checks that both print the same bytes. Run under taskset for 1 or 2
// processors.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/line_count.h"
#include "tests/support/scratch_network.h"

namespace {

constexpr int kApps = 200;
constexpr int kUsers = 2000;
constexpr int64_t kBase = 1767225600;  // 2026-01-01 00:00 UTC
const char* const kLog = "SERVER1\\SYS:LOGS\\USAGE.LOG";

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void specFiles(const scratchnet::Network& net) {
  for (int a = 0; a < kApps; ++a) {
    char name[64];
    std::snprintf(name, sizeof name, "sys/APPS/P%03d.GSS", a);
    std::string text = "[GENERAL]\r\nOS DOS\r\nVERSION 1.";
    text += std::to_string(a % 5);
    text += "\r\nDESCRIPTION Program ";
    text += std::to_string(a);
    text += "\r\nNAME P.EXE\r\n\r\n";
    net.file(name, text);
  }
}

// The same records as report_bench's log.
void writeLog(const std::string& host, int64_t records) {
  std::FILE* f = std::fopen(host.c_str(), "wb");
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int64_t i = 0; i < records; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    int64_t end = kBase + i * 3 + static_cast<int64_t>(x % 3);
    int64_t duration = static_cast<int64_t>((x >> 8) % 7200);
    std::fprintf(f, "C\t%" PRId64 "\t%" PRId64 "\tUSER%04d\t%c:\\APPS\\P%03d  \r\n", end - duration, duration,
                 static_cast<int>((x >> 24) % kUsers), "FG"[(x >> 50) & 1], static_cast<int>((x >> 32) % kApps));
  }
  std::fclose(f);
}

// meridox report overall on the log, its output into outPath.
double overall(const scratchnet::Network& net, const char* meridox, const char* outPath) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(outPath, "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
    setenv("NET_CFG", net.netCfg().c_str(), 1);
    execl(meridox, meridox, "report", "overall", "--log", kLog, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = since(t0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "%s report overall failed\n", meridox);
  return seconds;
}

// The floor: one memchr pass over the log.
double memchrPass(const std::string& host) {
  auto t0 = std::chrono::steady_clock::now();
  if (benchsupport::memchrLineCount(host) < 0) std::fprintf(stderr, "cannot read %s\n", host.c_str());
  return since(t0);
}

struct Series {
  std::string name;
  std::function<double()> run;
  std::vector<double> runs;
  double median() {
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int64_t records = argc > 1 ? std::strtoll(argv[1], nullptr, 10) : 10000000;
  const char* runsText = getenv("OVERALL_BENCH_RUNS");
  const int runs = runsText ? std::max(1, std::atoi(runsText)) : 7;
  const char* baseline = getenv("OVERALL_BENCH_BASELINE");
  scratchnet::Network net("overall_bench");
  net.configure("SERVER SERVER1 3.12 LOGIN ADMIN\nVOLUME SERVER1\\SYS: $ROOT/sys\n"
                "MAP F: SERVER1\\SYS:\nMAP G: SERVER1\\SYS:\n",
                "NET.CFG");
  specFiles(net);
  const std::string host = net.file("sys/LOGS/USAGE.LOG", "");
  writeLog(host, records);
  memchrPass(host);  // into the page cache
  const std::string out = net.path("overall.txt"), baseOut = net.path("overall-baseline.txt");
  std::vector<Series> all;
  all.push_back({"memchr count", [&] { return memchrPass(host); }, {}});
  all.push_back({"report overall", [&] { return overall(net, MERIDOX_PATH, out.c_str()); }, {}});
  if (baseline) all.push_back({"report overall (baseline)", [&] { return overall(net, baseline, baseOut.c_str()); }, {}});
  for (int i = 0; i < runs; ++i) {
    for (Series& s : all) s.runs.push_back(s.run());  // in turns, so drift hits all alike
  }
  std::printf("records %" PRId64 ", median of %d\n", records, runs);
  const double floor = all[0].median();
  for (Series& s : all) std::printf("  %-28s %7.3f s  %5.2fx the memchr count\n", s.name.c_str(), s.median(), s.median() / floor);
  if (baseline) {
    const bool same = net.read("overall.txt") == net.read("overall-baseline.txt");
    std::printf("  outputs %s\n", same ? "identical" : "DIFFER");
    if (!same) return 1;
  }
  return 0;
}
