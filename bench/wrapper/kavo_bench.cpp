// kavo_bench [runs [overhead]]: the wall time KAVO adds to a program that exits at
// once (logging on, log free), against the program run directly, run by
// env and run by a minimal C wrapper (posix_spawn, flock, one append); one writer spilling into and merging from a crowded log directory;
// then usage-log appends per second with 1, 8 and 32 writers.
// KAVO_BASELINE=/path/to/kavo adds another build of KAVO to the interleaved
// runs (an application of its own beside the same log), to compare two
// builds side by side.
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
  // The order matters: the medians below are read by index, 0 direct, 1 env, 2 minimal and 3 kavo.
  std::vector<Way> ways = {
      {"direct", apps + "WP.@@@", {apps + "WP.@@@"}, {}},
      {"env", "/usr/bin/env", {"env", apps + "WP.@@@"}, {}},
      {"minimal", MINIMAL_WRAPPER, {"minimal_wrapper", net.sys("LOGS/MINIMAL.LOG"), apps + "WP.@@@"}, {}},
      {"kavo", apps + "WP.EXE", {apps + "WP.EXE"}, {}},
  };
  // Has to come last, as it is read as ways[4] when a baseline is given.
  if (baseline) ways.push_back({"base", apps + "BASE.EXE", {apps + "BASE.EXE"}, {}});
  for (int i = 0; i < runs; ++i) {
    for (Way& w : ways) {  // interleaved, so drift hits all of them alike
      // The time covers the whole run, from before the start until termtest::run returns. A run
      // with a nonzero exit is reported, but its time still counts in the median.
      const auto t0 = Clock::now();
      const auto r = termtest::run({.argv = w.argv, .exe = w.exe, .env = env, .cwd = net.root(), .withStderr = true});
      w.times.push_back(seconds(t0, Clock::now()));
      if (r.exitCode != 0) std::fprintf(stderr, "%s: exit %d %s\n", w.name, r.exitCode, r.output.c_str());
    }
  }
  for (const Way& w : ways) std::printf("%-7s median %.3f ms\n", w.name, median(w.times) * 1e3);
  const double direct = median(ways[0].times), byEnv = median(ways[1].times);
  const double minimal = median(ways[2].times), kavo = median(ways[3].times);
  std::printf("kavo adds %.3f ms over direct, %.3f ms over env, %.3f ms over the minimal wrapper\n",
              (kavo - direct) * 1e3, (kavo - byEnv) * 1e3, (kavo - minimal) * 1e3);
  std::printf("kavo takes %.2fx the minimal wrapper's time, %.2fx env's (%ld processors online)\n",
              kavo / minimal, kavo / byEnv, sysconf(_SC_NPROCESSORS_ONLN));
  if (baseline) {
    std::printf("base takes %.2fx the minimal wrapper's time; kavo takes %.2fx base's\n",
                median(ways[4].times) / minimal, kavo / median(ways[4].times));
  }
  // Only the KAVO builds are set up to log here, one line a run: 200 runs with a baseline should
  // give 400 lines. The minimal wrapper writes to MINIMAL.LOG.
  const auto lines = scratchnet::dosLines(scratchnet::readFile(net.sys("LOGS/USAGE.LOG")));
  std::printf("log lines %zu of %d runs\n", lines.size(), runs * (baseline ? 2 : 1));
}

void appends(int writers, int total) {
  scratchnet::Network net("kavo-net");
  net.serverAndLocal();
  const std::vector<std::string> env{"NET_CFG=" + net.netCfg()};
  // Whole division, so a remainder is dropped and the report counts each * writers rather than
  // total. 6400 appends among 32 writers are 200 each.
  const int each = total / writers;
  std::vector<pid_t> pids;
  const auto t0 = Clock::now();
  for (int w = 0; w < writers; ++w) {
    // The tag also names the writer's output file, so it must differ between writers.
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
  // A name without a dot counts as a spill file, which leaves USAGE.LOG out.
  for (const auto& n : scratchnet::listDir(net.sys("LOGS"))) spills += n.find('.') == std::string::npos;
  std::printf("%2d writers: %6d appends in %.3f s = %8.0f appends/s, %zu spill files left\n",
              writers, each * writers, wall, each * writers / wall, spills);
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
  // Looked for only as the second argument, so a run count has to come before it.
  if (argc > 2 && std::string(argv[2]) == "overhead") return 0;
  crowded(3000);
  for (int writers : {1, 8, 32}) appends(writers, 6400);
  return 0;
}
