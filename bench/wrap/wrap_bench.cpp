// What one wrap costs beside a few files and in a directory of 10,000
// entries (every name the wrap looks up that does not exist yet reads the
// directory), with a 200 KB wrapper copied each time.
#include <benchmark/benchmark.h>

#include <string>

#include "console/apps/wrap.h"
#include "console/state.h"
#include "console/ui/screen.h"
#include "netware/netware.h"
#include "platform/dos/dos.h"
#include "platform/video/video.h"
#include "tests/support/scratch_network.h"

namespace console::apps {

namespace {

// Back to the unwrapped application, outside the timing.
void unwrap() {
  std::string err;
  for (const char* f : {"F:\\APPS\\WP.EXE", "F:\\APPS\\WP.@@@"}) dos::setAttributes(f, 0, &err);
  dos::removeFile("F:\\APPS\\WP.EXE", &err);
  dos::renameFile("F:\\APPS\\WP.@@@", "F:\\APPS\\WP.EXE", &err);
}

void BM_WrapApplication(benchmark::State& state) {
  scratchnet::Network net("wrap-bench");
  net.standard();
  net.file("sys/METER/KAVO.EXE", std::string(200 * 1024, 'k'), 0755);
  net.file("sys/APPS/WP.EXE", "real program", 0755);
  net.file("sys/APPS/WP.GSS", "[GENERAL]\r\nOS DOS\r\nDESCRIPTION WP\r\nNAME WP.EXE\r\n\r\n");
  for (int64_t i = 0; i < state.range(0); ++i)
    net.file("sys/APPS/F" + std::to_string(i) + ".DAT", "");
  netware::netInit();
  video::HeadlessPresenter headless;
  video::setPresenter(&headless);
  ui::initScreen();
  StartDirectory = "F:\\METER";
  CurrentVolumePath = "SERVER1\\SYS:";
  for (auto _ : state) {
    if (wrapFile("F:\\APPS\\", "WP.EXE") != WrapOutcome::Wrapped) state.SkipWithError("the wrap failed");
    state.PauseTiming();
    unwrap();
    state.ResumeTiming();
  }
  state.counters["messages"] = headless.presentCount();
  video::setPresenter(nullptr);
  ui::Screen.release();
}
BENCHMARK(BM_WrapApplication)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace console::apps

BENCHMARK_MAIN();
