// What the toolkit costs on a real terminal presenter: bytes sent for the
// common redraws, and the busy box's tick against the headless presenter.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "console/ui/dialogs.h"
#include "console/ui/menu.h"
#include "console/ui/screen.h"
#include "platform/terminal/terminal_presenter.h"
#include "platform/video/video.h"

namespace console::ui {

namespace {

// A presenter that writes to /dev/null and reads keys from a pipe the
// benchmark fills.
struct PipedTerminal {
  int keys[2] = {-1, -1};
  int screen = -1;
  std::unique_ptr<terminal::TerminalPresenter> presenter;

  PipedTerminal() {
    if (pipe(keys) != 0) std::abort();
    screen = open("/dev/null", O_WRONLY | O_CLOEXEC);
    terminal::TerminalOptions o;
    o.inFd = keys[0];
    o.outFd = screen;
    o.takeTerminal = false;
    o.depth = terminal::ColorDepth::Colors16;
    presenter = std::make_unique<terminal::TerminalPresenter>(o);
    std::string err;
    presenter->open(&err);
    video::setPresenter(presenter.get());
  }
  ~PipedTerminal() {
    video::setPresenter(nullptr);
    presenter.reset();
    close(keys[0]);
    close(keys[1]);
    close(screen);
  }
  void type(const std::string& bytes) const {
    if (write(keys[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  }
  uint64_t bytes() const { return presenter->bytesWritten(); }
};

void paintBackdrop() {
  initScreen();
  fillRect(Screen, ScreenRect(0, 1, 80, 24), 0xB0, 0x17);
}

// The console's main menu shape: eight items; every action leaves the loop
// so that one Down arrow and one Enter make one run.
void BM_MenuDownArrowBytes(benchmark::State& state) {
  PipedTerminal term;
  paintBackdrop();
  Menu menu(ScreenRect(1, 24, 80, 25));
  for (const char* label : {"STATISTICS", "MANAGE APPLICATION", "SELECT LOG FILE SERVER...",
                            "SELECT LOG PERIOD...", "OVERALL USAGE", "ABOUT", "HELP", "EXIT"}) {
    menu.add(label, [&menu] { menu.leave(); return 0; }, std::string("Description of ") + label);
  }
  menu.setCurrent(menu.first());
  menu.moveTo({2, 2});
  menu.draw();
  video::flush();
  uint64_t total = 0;
  for (auto _ : state) {
    term.type("\x1b[B\r");
    uint64_t before = term.bytes();
    menu.run();
    total += term.bytes() - before;
  }
  state.counters["bytes_per_down"] = benchmark::Counter(static_cast<double>(total) / state.iterations());
}
BENCHMARK(BM_MenuDownArrowBytes);

void BM_MessageBoxOpenCloseBytes(benchmark::State& state) {
  PipedTerminal term;
  paintBackdrop();
  video::flush();
  uint64_t total = 0;
  for (auto _ : state) {
    term.type("x");
    uint64_t before = term.bytes();
    MessageBox("Invalid date input.", "Press a key to continue...");
    video::flush();
    total += term.bytes() - before;
  }
  state.counters["bytes_per_box"] = benchmark::Counter(static_cast<double>(total) / state.iterations());
}
BENCHMARK(BM_MessageBoxOpenCloseBytes);

// A unit of work as long as reading one log line might take.
uint32_t work(int spin) {
  static std::array<uint8_t, 64> line{};
  uint32_t sum = 0;
  for (int k = 0; k < spin; ++k) {
    for (uint8_t b : line) sum = sum * 31 + b;
  }
  return sum;
}

template <bool Real>
void BM_TickBusyBox(benchmark::State& state) {
  std::unique_ptr<PipedTerminal> term;
  video::HeadlessPresenter headless;
  if (Real) term = std::make_unique<PipedTerminal>();
  else video::setPresenter(&headless);
  paintBackdrop();
  ScreenSave save = openBusyBox("Processing logfile data.", "Please wait...");
  int spin = static_cast<int>(state.range(0));
  uint64_t before = Real ? term->bytes() : 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(work(spin));
    tickBusyBox();
  }
  if (Real) state.counters["bytes"] = benchmark::Counter(static_cast<double>(term->bytes() - before));
  else state.counters["presents"] = benchmark::Counter(headless.presentCount());
  closeBusyBox(save);
  video::setPresenter(nullptr);
}
// A million ticks, bare and with about a microsecond of work per tick.
BENCHMARK(BM_TickBusyBox<false>)->Name("TickBusyBox/headless")->Arg(0)->Arg(16)->Iterations(1000000);
BENCHMARK(BM_TickBusyBox<true>)->Name("TickBusyBox/terminal")->Arg(0)->Arg(16)->Iterations(1000000);

}  // namespace

}  // namespace console::ui

BENCHMARK_MAIN();
