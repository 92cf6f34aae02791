// kavo_bench [runs [overhead]]: the wall time KAVO adds to a program that exits at
// once (logging on, log free), against the program run directly, run by
// env and run by a minimal C wrapper (posix_spawn, flock, one append); one writer spilling into and merging from a crowded log directory;
// then usage-log appends per second with 1, 8 and 32 writers.
// KAVO_BASELINE=/path/to/kavo adds another build of KAVO to the interleaved
// runs (an application of its own beside the same log), to compare two
// builds side by side. Where strace is installed, the system calls of one
// run of each way are counted too (strace -f -c: the process and its
// child; and the process alone). Run under taskset for 1 or 2 processors.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_network.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Takes its own copy, so sorting leaves the caller's times in run order. An even count gives the
// upper of the two middle values: 200 runs give v[100], the 101st smallest. v must not be empty,
// so overhead() needs at least one run.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Starts one append driver and returns at once; the caller must collect the pid with
// termtest::wait. The driver's output, stderr included, goes to outFile, which crowded() reads to
// learn that the log is held.
pid_t startDriver(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& cwd, const std::string& outFile) {
  return termtest::start({.argv = argv, .exe = APPEND_DRIVER, .env = env, .cwd = cwd, .withStderr = true},
                         outFile);
}

// A wrapped application APPS\<name>.EXE of the given KAVO build, logging
// to LOGS\USAGE.LOG.
void wrap(const std::string& apps, const std::string& name, const std::string& kavo) {
  // KAVO takes the .EXE name and the program sits beside it as .@@@, so starting <name>.EXE goes
  // through KAVO. The program is true, which leaves little to time but process start and wrapper
  // work.
  fs::copy_file(kavo, apps + name + ".EXE");
  fs::copy_file("/bin/true", apps + name + ".@@@");
  chmod((apps + name + ".EXE").c_str(), 0755);
  chmod((apps + name + ".@@@").c_str(), 0755);
  scratchnet::writeFile(apps + name + ".GSS",
                        "[MESSAGES]\r\n[GENERAL]\r\nOS DOS\r\nDESCRIPTION Bench\r\n"
                        "LOGFILE USAGE.LOG\r\nLOGPATH SERVER1\\SYS:LOGS\\\r\nNAME " + name +
                            ".EXE\r\n\r\n");
}

// The system calls of one run (with the child's, or the process's alone),
// as strace -c counts them; -1 without strace.
long systemCalls(const std::vector<std::string>& argv, const std::string& exe,
                 const std::vector<std::string>& env, const std::string& cwd, bool withChild) {
  static const bool have = termtest::run({.argv = {"strace", "-V"}}).exitCode == 0;
  if (!have) return -1;
  const std::string out = cwd + "/strace.txt";
  std::vector<std::string> args = {"strace", "-c", "-o", out};
  if (withChild) args.push_back("-f");
  args.push_back(exe);
  args.insert(args.end(), argv.begin() + 1, argv.end());
  termtest::run({.argv = args, .env = env, .cwd = cwd, .withStderr = true});
  const std::string text = scratchnet::readFile(out);
  const size_t total = text.rfind(" total");
  if (total == std::string::npos) return -1;
  const size_t line = text.rfind('\n', total);
  long calls = -1;
  double seconds = 0, usecs = 0;
  std::sscanf(text.c_str() + (line == std::string::npos ? 0 : line + 1), "%*f %lf %lf %ld", &seconds, &usecs, &calls);
  return calls;
}

void overhead(int runs) {
  scratchnet::Network net("kavo-net");
  net.serverAndLocal();
  const std::string apps = net.sys("APPS") + "/";
  wrap(apps, "WP", KAVO_BIN);
  const char* baseline = std::getenv("KAVO_BASELINE");
  if (baseline) wrap(apps, "BASE", baseline);
  const std::vector<std::string> env{"NET_CFG=" + net.netCfg()};
  struct Way {
    const char* name;
    std::string exe;
    std::vector<std::string> argv;
    std::vector<double> times;
  };
  std::vector<Way> ways = {
      {"direct", apps + "WP.@@@", {apps + "WP.@@@"}, {}},
      {"env", "/usr/bin/env", {"env", apps + "WP.@@@"}, {}},
      {"minimal", MINIMAL_WRAPPER, {"minimal_wrapper", net.sys("LOGS/MINIMAL.LOG"), apps + "WP.@@@"}, {}},
      {"kavo", apps + "WP.EXE", {apps + "WP.EXE"}, {}},
  };
  if (baseline) ways.push_back({"base", apps + "BASE.EXE", {apps + "BASE.EXE"}, {}});
  for (int i = 0; i < runs; ++i) {
    for (Way& w : ways) {  // interleaved, so drift hits all of them alike
      const auto t0 = Clock::now();
      const auto r = termtest::run({.argv = w.argv, .exe = w.exe, .env = env, .cwd = net.root(), .withStderr = true});
      w.times.push_back(seconds(t0, Clock::now()));
      if (r.exitCode != 0) std::fprintf(stderr, "%s: exit %d %s\n", w.name, r.exitCode, r.output.c_str());
    }
  }
  for (const Way& w : ways) {
    std::printf("%-7s median %.3f ms", w.name, median(w.times) * 1e3);
    const long all = systemCalls(w.argv, w.exe, env, net.root(), true);
    if (all >= 0) {
      std::printf("  %ld system calls (strace -f -c), %ld of its own process", all,
                  systemCalls(w.argv, w.exe, env, net.root(), false));
    }
    std::printf("\n");
  }
  const double direct = median(ways[0].times), byEnv = median(ways[1].times);
  const double minimal = median(ways[2].times), kavo = median(ways[3].times);
  std::printf("kavo adds %.3f ms over direct, %.3f ms over env, %.3f ms over the minimal wrapper\n",
              (kavo - direct) * 1e3, (kavo - byEnv) * 1e3, (kavo - minimal) * 1e3);
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int processors = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
  std::printf("kavo takes %.2fx the minimal wrapper's time, %.2fx env's (%d processors to run on)\n",
              kavo / minimal, kavo / byEnv, processors);
  if (baseline) {
    std::printf("base takes %.2fx the minimal wrapper's time; kavo takes %.2fx base's\n",
                median(ways[4].times) / minimal, kavo / median(ways[4].times));
  }
  const auto lines = scratchnet::dosLines(scratchnet::readFile(net.sys("LOGS/USAGE.LOG")));
  // Each build's runs, and its two counted runs where strace is.
  const int counted = systemCalls({"true"}, "/bin/true", env, net.root(), false) >= 0 ? 2 : 0;
  std::printf("log lines %zu of %d runs\n", lines.size(), (runs + counted) * (baseline ? 2 : 1));
}

// `others` files beside the log that no append merges (old logs, say): a
// log directory that costs something to read.
void appends(int writers, int total, int others = 0) {
  scratchnet::Network net("kavo-net");
  net.serverAndLocal();
  for (int i = 0; i < others; ++i) {
    std::string name = "LOGS/OLD";
    name += std::to_string(10000 + i);
    name += ".LOG";
    scratchnet::writeFile(net.sys(name), "");
  }
  const std::vector<std::string> env{"NET_CFG=" + net.netCfg()};
  const int each = total / writers;
  std::vector<pid_t> pids;
  const auto t0 = Clock::now();
  for (int w = 0; w < writers; ++w) {
    std::string tag = "W";
    tag += std::to_string(w);
    pids.push_back(startDriver(
                                  {"append_driver", "append", "SERVER1\\SYS:LOGS\\", "USAGE.LOG",
                                   tag, std::to_string(each)},
                                  env, net.root(), net.root() + "/" + tag));
  }
  for (pid_t p : pids) termtest::wait(p);
  const double wall = seconds(t0, Clock::now());
  size_t spills = 0;
  for (const auto& n : scratchnet::listDir(net.sys("LOGS"))) spills += n.find('.') == std::string::npos;
  std::printf("%2d writers: %6d appends in %.3f s = %8.0f appends/s, %zu spill files left",
              writers, each * writers, wall, each * writers / wall, spills);
  std::printf(others > 0 ? ", beside %d other files\n" : "\n", others);
}

// One writer alone in a crowded log directory: `count` spills while another
// station holds the log, then the appends that merge them all back.
void crowded(int count) {
  scratchnet::Network net("kavo-net");
  net.serverAndLocal();
  const std::vector<std::string> env{"NET_CFG=" + net.netCfg()};
  const std::string dir = "SERVER1\\SYS:LOGS\\";
  const std::string stop = net.root() + "/stop";
  scratchnet::writeFile(net.sys("LOGS/USAGE.LOG"), "");
  // The holder's output file turns non-empty once it has the log, and the loop below waits for
  // that. Without the wait the first appends could reach the log itself instead of spilling.
  const pid_t holder = startDriver(
      {"append_driver", "hold", dir + "USAGE.LOG", stop}, env, net.root(),
      net.root() + "/held");
  while (scratchnet::readFile(net.root() + "/held").empty()) usleep(1000);
  auto t0 = Clock::now();
  termtest::wait(startDriver(
                               {"append_driver", "append", dir, "USAGE.LOG", "S",
                                std::to_string(count)},
                               env, net.root(), net.root() + "/s.out"));
  const double spill = seconds(t0, Clock::now());
  // The stop file tells the holder to let go; waiting for its exit means the log is free before
  // the merging appends start.
  scratchnet::writeFile(stop, "");
  termtest::wait(holder);
  // Rounds count / 30 up and adds one: for 3000 spills, 3029 / 30 is 100, plus 1 makes 101
  // appends.
  const int merges = (count + 29) / 30 + 1;
  t0 = Clock::now();
  termtest::wait(startDriver(
                               {"append_driver", "append", dir, "USAGE.LOG", "M",
                                std::to_string(merges)},
                               env, net.root(), net.root() + "/m.out"));
  const double merge = seconds(t0, Clock::now());
  // With every spill merged back the log holds each record once: 3000 + 101 = 3101 lines.
  const auto lines = scratchnet::dosLines(scratchnet::readFile(net.sys("LOGS/USAGE.LOG")));
  std::printf("crowded: %d spills %.3f ms each (0 to %d files), %d merging appends %.3f ms each,"
              " log lines %zu of %d\n",
              count, spill * 1e3 / count, count, merges, merge * 1e3 / merges, lines.size(),
              count + merges);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  overhead(runs);
  if (argc > 2 && std::string(argv[2]) == "overhead") return 0;
  crowded(3000);
  for (int writers : {1, 8, 32}) appends(writers, 6400);
  appends(1, 6400, 3000);
  return 0;
}
