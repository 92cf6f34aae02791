// readLogSources over a MERIDOX.CFG of many log directories, each written
// twice (with and without its trailing backslash).
//
//   config_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "usage/config.h"
#include "tests/support/scratch_network.h"

using namespace usage;

namespace {

void LogSources(benchmark::State& state) {
  scratchnet::Network net("config_bench");
  net.dir("sys");
  net.configure("SERVER SERVER1 3.12 LOGIN ADMIN\nVOLUME SERVER1\\SYS: $ROOT/sys\nMAP F: SERVER1\\SYS:\n");
  std::string text = "LOGFILE USAGE.LOG\n";
  // Each directory gives two lines: for i = 0, SERVER0\VOL:LOGS and then the same with a trailing
  // backslash.
  for (int64_t i = 0; i < state.range(0); ++i) {
    std::string dir = "SERVER" + std::to_string(i) + "\\VOL:LOGS";
    text += dir + "\n" + dir + "\\\n";
  }
  net.dosFile("sys/MERIDOX.CFG", text);
  std::vector<std::string> paths;
  for (auto _ : state) {
    readLogSources("F:\\MERIDOX.CFG", &paths);
    benchmark::DoNotOptimize(paths.data());
  }
  // Taken after the loop, so it shows what the last pass left in paths, to be compared with the
  // number of directories.
  state.counters["paths"] = static_cast<double>(paths.size());
  // Items are directory lines, two for each directory: the argument 5000 counts 10,000 a pass,
  // leaving out the LOGFILE line.
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(LogSources)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
