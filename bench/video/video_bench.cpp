// What tick() costs against a plain call, with and without a presenter.
#include <benchmark/benchmark.h>

#include "platform/video/video.h"

namespace {

// Kept out of line so that each pass pays for a real call to compare tick() with; the clobber
// gives the body an effect that cannot be dropped.
__attribute__((noinline)) void plainCall() { benchmark::ClobberMemory(); }

void BM_PlainCall(benchmark::State& state) {
  for (auto _ : state) plainCall();
}
BENCHMARK(BM_PlainCall);

void BM_TickNoPresenter(benchmark::State& state) {
  video::setPresenter(nullptr);
  for (auto _ : state) video::tick();
}
BENCHMARK(BM_TickNoPresenter);

void BM_TickHeadless(benchmark::State& state) {
  video::HeadlessPresenter headless;
  video::setPresenter(&headless);
  for (auto _ : state) video::tick();
  state.counters["presents"] = headless.presentCount();
  // headless is a local, so its pointer is withdrawn before it goes out of scope.
  video::setPresenter(nullptr);
}
BENCHMARK(BM_TickHeadless);

}  // namespace

BENCHMARK_MAIN();
