// Reading a workstation file of many SERVER lines (and a VOLUME and a MAP
// for the first), as every start of the wrapper does: parsed from memory,
// and loaded from a file. With LOGIN each line names its login; without,
// each takes the host user's.
//
//   workstation_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "platform/workstation/workstation.h"
#include "tests/support/scratch_network.h"

namespace {

std::string serverLines(int64_t count, bool login) {
  std::string text;
  for (int64_t i = 0; i < count; ++i) {
    text += "SERVER S";
    text += std::to_string(i);
    text += " 3.12";
    if (login) {
      text += " LOGIN USER";
      text += std::to_string(i % 100);
    }
    text += '\n';
  }
  text += "VOLUME S0\\SYS: /srv/s0/sys\nMAP F: S0\\SYS:APPS\n";
  return text;
}

// Each reading into a workstation of its own, as a wrapper's start has it;
// the one before is let go outside the timing.
void Parse(benchmark::State& state) {
  const std::string text = serverLines(state.range(0), state.range(1) != 0);
  std::optional<workstation::Config> cfg;
  std::string err;
  size_t servers = 0;
  for (auto _ : state) {
    cfg.emplace();
    if (!workstation::parseConfig(text, "NET.CFG", &*cfg, &err)) state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(cfg->servers.data());
    state.PauseTiming();
    servers = cfg->servers.size();
    cfg.reset();
    state.ResumeTiming();
  }
  state.counters["servers"] = static_cast<double>(servers);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Parse)->ArgNames({"lines", "login"})->ArgsProduct({{10000, 100000}, {1, 0}})->Unit(benchmark::kMillisecond);

void Load(benchmark::State& state) {
  scratchnet::Network net("workstation_bench");
  const std::string path = net.file("NET.CFG", serverLines(state.range(0), false));
  std::optional<workstation::Config> cfg;
  std::string err;
  for (auto _ : state) {
    cfg.emplace();
    if (!workstation::loadConfig(path, &*cfg, &err)) state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(cfg->servers.data());
    state.PauseTiming();
    cfg.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Load)->ArgName("lines")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
