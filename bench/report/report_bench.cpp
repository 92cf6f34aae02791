// Times MERIDOX report against totalAppUsage alone on one generated log,
// written as the wrapper writes it (each run appended when it ends), with
// the peak memory of each:
//   totalAppUsage in a child process;
//   meridox report overall, the same file;
//   meridox report peak, the same file;
//   meridox report peak (and --by-day) on the same records followed by
//   each application's run left on from the first second to the last,
//   logged as it ends (the runs that overlap are a whole log apart);
//   meridox report overall, the same records split across four logs;
//   meridox report peak on those four logs (read one after the other, so
//   the second sweep holds their runs);
//   meridox report histogram of one day, every application, the same file;
//   meridox report overall and peak on a log of 256 MB without a line end
//   (a sparse file), against a memchr pass over it.
//   meridox report capacity, and capacity --by day --what-if 5,10,20, on
//   the one file, against peak.
//
//   report_bench [records]   (default 10000000)
//
// REPORT_BENCH_RUNS=n (default 3) runs each n times, in turns; medians.
// REPORT_BENCH_ONLY=name,name... runs those series alone (names as printed,
// e.g. "report histogram,report overall"). REPORT_BENCH_BASELINE=<another
// meridox> runs each command of it too, in the same turns, to compare two
// builds side by side. Run under taskset for 1 or 2 processors.
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/child.h"
#include "bench/support/line_count.h"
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
// leftOn: the one log (in sys/LONG) ends with each application's run left
// on from the first second to the last, logged as it ends.
void writeLogs(const scratchnet::Network& net, int64_t records, int parts, bool leftOn = false) {
  std::vector<std::FILE*> files;
  for (int p = 0; p < parts; ++p) {
    std::string rel = parts == 1 ? (leftOn ? "sys/LONG/USAGE.LOG" : "sys/LOGS/USAGE.LOG")
                                 : "sys/LOGS" + std::to_string(p + 1) + "/USAGE.LOG";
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
  for (int a = 0; leftOn && a < kApps; ++a) {
    std::fprintf(files[0], "C\t%" PRId64 "\t%" PRId64 "\tUSER0000\tF:\\APPS\\P%03d  \r\n", kBase, records * 3, a);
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

Run command(const scratchnet::Network& net, const std::vector<std::string>& args, const char* meridox) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<std::string> argv = {meridox, "report"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> p;
    for (std::string& a : argv) p.push_back(a.data());
    p.push_back(nullptr);
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    setenv("NET_CFG", net.netCfg().c_str(), 1);
    if (!freopen("/dev/null", "w", stderr)) _exit(127);
    execv(meridox, p.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run r{since(t0), usage.ru_maxrss};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "meridox report %s failed\n", args[0].c_str());
  return r;
}

// The floor for a log: one pass of 128 KB reads and memchr from one line
// end to the next.
Run memchrPass(const std::string& host) {
  auto t0 = std::chrono::steady_clock::now();
  if (benchsupport::memchrLineCount(host) < 0) std::fprintf(stderr, "cannot read %s\n", host.c_str());
  return Run{since(t0), 0};
}

struct Series {
  std::string name;
  std::function<Run()> run;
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
  writeLogs(net, records, 1, true);
  const char* const kLeftOn = "SERVER1\\SYS:LONG\\USAGE.LOG";
  std::vector<std::string> four;
  for (int p = 1; p <= 4; ++p) four.insert(four.end(), {"--log", "F:\\LOGS" + std::to_string(p) + "\\USAGE.LOG"});
  for (const char* rel : {"sys/LOGS/USAGE.LOG", "sys/LONG/USAGE.LOG", "sys/LOGS1/USAGE.LOG", "sys/LOGS2/USAGE.LOG",
                          "sys/LOGS3/USAGE.LOG", "sys/LOGS4/USAGE.LOG"}) {
    scratchnet::readFile(net.path(rel));  // into the page cache
  }
  // 256 MB without a line end: a sparse file, all zeros.
  const char* const kFlat = "SERVER1\\SYS:FLAT\\USAGE.LOG";
  net.file("sys/FLAT/USAGE.LOG", "");
  if (truncate(net.path("sys/FLAT/USAGE.LOG").c_str(), int64_t{256} << 20) != 0) std::perror("truncate");
  // The middle day of the log, as an ISO date.
  char day[16];
  const time_t middle = static_cast<time_t>(kBase + records * 3 / 2);
  std::strftime(day, sizeof day, "%Y-%m-%d", std::localtime(&middle));

  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const char* baseline = getenv("REPORT_BENCH_BASELINE");
  std::vector<Series> all;
  all.push_back({"totalAppUsage", readerAlone, {}});
  auto commands = [&](const char* meridox, const std::string& tag) {
    auto add = [&](const std::string& name, std::vector<std::string> args) {
      all.push_back({name + tag, [&net, args, meridox] { return command(net, args, meridox); }, {}});
    };
    add("report overall", {"overall", "--log", kLog});
    add("report histogram", {"histogram", day, "--log", kLog});
    add("report peak", {"peak", "--log", kLog});
    add("report peak --by-day", {"peak", "--by-day", "--log", kLog});
    add("report peak, runs left on", {"peak", "--log", kLeftOn});
    add("report peak --by-day, runs left on", {"peak", "--by-day", "--log", kLeftOn});
    add("report overall, 4 logs", with({"overall"}, four));
    add("report peak, 4 logs", with({"peak"}, four));
    add("report capacity", {"capacity", "--log", kLog});
    add("capacity by day, 3 what-ifs", {"capacity", "--by", "day", "--what-if", "5,10,20", "--log", kLog});
    add("no line end: overall", {"overall", "--log", kFlat});
    add("no line end: peak", {"peak", "--log", kFlat});
  };
  commands(MERIDOX_PATH, "");
  if (baseline) commands(baseline, " (baseline)");
  const std::string flatHost = net.path("sys/FLAT/USAGE.LOG");
  memchrPass(flatHost);  // into the page cache
  all.push_back({"no line end: memchr pass", [flatHost] { return memchrPass(flatHost); }, {}});
  if (const char* only = getenv("REPORT_BENCH_ONLY")) {
    std::vector<Series> chosen;
    for (Series& s : all) {
      std::string name = s.name;
      const size_t tag = name.find(" (baseline)");
      if (tag != std::string::npos) name.resize(tag);
      const std::string list = std::string(",") + only + ",";
      if (list.find("," + name + ",") != std::string::npos || name == "report overall" ||
          s.name == "totalAppUsage") {
        chosen.push_back(std::move(s));
      }
    }
    all = std::move(chosen);
  }
  for (int i = 0; i < runs; ++i) {
    for (Series& s : all) s.runs.push_back(s.run());  // in turns, so drift hits all alike
  }
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  int processors = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
  std::printf("records %" PRId64 " (%.0f MB), histogram of %s, %d processors, median of %d\n", records,
              static_cast<double>(std::filesystem::file_size(net.path("sys/LOGS/USAGE.LOG"))) / 1e6, day,
              processors, runs);
  auto find = [&](const std::string& name) -> Series* {
    for (Series& s : all) {
      if (s.name == name) return &s;
    }
    return nullptr;
  };
  const Run base = find("totalAppUsage")->median();
  for (Series& s : all) {
    const Run m = s.median();
    const std::string tag = s.name.find(" (baseline)") != std::string::npos ? " (baseline)" : "";
    Series* over = find("report overall" + tag);
    std::printf("  %-36s %7.3f s  peak RSS %7ld KB  %5.2fx totalAppUsage  %5.2fx report overall%s", s.name.c_str(),
                m.seconds, m.maxRssKb, m.seconds / base.seconds, m.seconds / over->median().seconds, tag.c_str());
    if (s.name.starts_with("no line end") && find("no line end: memchr pass")) {
      std::printf("  %5.2fx the memchr pass", m.seconds / find("no line end: memchr pass")->median().seconds);
    }
    std::printf("\n");
  }
  Series* peak = find("report peak");
  Series* byDay = find("report peak --by-day");
  // The peak's targets, one figure each.
  if (Series* over = find("report overall"); peak && over) {
    std::printf("  target: report peak %.2fx report overall (at most 1.3x)\n", peak->median().seconds / over->median().seconds);
  }
  if (peak && byDay) {
    std::printf("  target: report peak --by-day %.2fx report peak (at most 1.5x), peak RSS %ld KB\n",
                byDay->median().seconds / peak->median().seconds, byDay->median().maxRssKb);
  }
  for (const char* name : {"report peak, runs left on", "report peak --by-day, runs left on"}) {
    Series* s = find(name);
    Series* plain = std::string(name).find("by-day") != std::string::npos ? byDay : peak;
    if (!s || !plain) continue;
    std::printf("  target: %s peak RSS %ld KB, %.2fx that of the log without them, %.2fx its time\n", name,
                s->median().maxRssKb, static_cast<double>(s->median().maxRssKb) / static_cast<double>(plain->median().maxRssKb),
                s->median().seconds / plain->median().seconds);
  }
  for (const char* name : {"report capacity", "capacity by day, 3 what-ifs"}) {
    Series* s = find(name);
    if (!s || !peak || !byDay) continue;
    const Run m = s->median();
    std::printf("  %-36s %.2fx report peak  %.2fx report peak --by-day\n", name, m.seconds / peak->median().seconds,
                m.seconds / byDay->median().seconds);
  }
  return 0;
}
