// What the launcher costs over a bare fork, exec and wait of the same program.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/spawn/spawn.h"

namespace {

const char kProgram[] = "/bin/true";

void BM_Spawnv(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(spawn::spawnv(spawn::P_WAIT, kProgram, {"true"}));
}
BENCHMARK(BM_Spawnv)->UseRealTime();

void BM_ForkExecWait(benchmark::State& state) {
  char* argv[] = {const_cast<char*>("true"), nullptr};
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      execv(kProgram, argv);
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_ForkExecWait)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
