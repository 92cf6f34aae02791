// Times meridox report unused over a volume of 100,000 files: 1,000
// directories in two levels, each with 100 files of which one in five is a
// spec file (half of them with logging on), and a log of a day's runs of
// some of the applications.
//
//   unused_bench [files]   (default 100000)
//
// UNUSED_BENCH_RUNS=n (default 5) runs; the median and the fastest.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/scratch_network.h"

namespace {

struct Run {
  double seconds = 0;
  long maxRssKb = 0;
  size_t rows = 0;
};

Run unused(const scratchnet::Network& net) {
  const std::string out = net.path("out.tsv");
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(out.c_str(), "w", stdout)) _exit(127);
    setenv("NET_CFG", net.netCfg().c_str(), 1);
    execl(MERIDOX_PATH, MERIDOX_PATH, "report", "unused", "--scan", "F:\\", "--log", "SERVER1\\SYS:LOGS\\USAGE.LOG",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run r{std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), usage.ru_maxrss, 0};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "meridox report unused failed\n");
  const std::string text = scratchnet::readFile(out);
  r.rows = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const long files = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
  const char* runsText = getenv("UNUSED_BENCH_RUNS");
  const int runs = runsText ? std::max(1, std::atoi(runsText)) : 5;
  scratchnet::Network net("unused_bench");
  net.configure("SERVER SERVER1 3.12 LOGIN ADMIN\nVOLUME SERVER1\\SYS: $ROOT/sys\nMAP F: SERVER1\\SYS:\n", "NET.CFG");
  std::string log;
  long made = 0;
  for (int top = 0; made < files; ++top) {
    for (int sub = 0; sub < 10 && made < files; ++sub) {
      char dir[64];
      std::snprintf(dir, sizeof dir, "sys/D%03d/S%d", top, sub);
      for (int f = 0; f < 100 && made < files; ++f, ++made) {
        char name[96];
        if (f % 5 == 0) {
          std::snprintf(name, sizeof name, "%s/A%05ld.GSS", dir, made);
          std::string spec = "[GENERAL]\r\nOS DOS\r\nDESCRIPTION App " + std::to_string(made) + "\r\n";
          if (f % 10 == 0) spec += "LOGFILE USAGE.LOG\r\nLOGPATH SERVER1\\SYS:LOGS\\\r\n";
          net.file(name, spec + "NAME A.EXE\r\n\r\n");
          if (made % 30 == 0) {
            char rec[160];
            std::snprintf(rec, sizeof rec, "C\t%" PRId64 "\t60\tANN\tF:\\D%03d\\S%d\\A%05ld  \r\n",
                          int64_t{1767225600} + made, top, sub, made);
            log += rec;
          }
        } else {
          std::snprintf(name, sizeof name, "%s/F%05ld.DAT", dir, made);
          net.file(name, "data");
        }
      }
    }
  }
  net.file("sys/LOGS/USAGE.LOG", log);
  std::vector<Run> all;
  for (int i = 0; i < runs; ++i) all.push_back(unused(net));
  std::sort(all.begin(), all.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  std::printf("%ld files, meridox report unused --scan F:\\, %d runs: median %.3f s, fastest %.3f s, peak RSS %ld KB, %zu rows\n",
              files, runs, all[all.size() / 2].seconds, all[0].seconds, all[all.size() / 2].maxRssKb,
              all[0].rows);
  return 0;
}
