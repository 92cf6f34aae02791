// What a busy box's tick costs with the headless presenter against the
// same loop without one, and the cost of opening and closing boxes.
#include <benchmark/benchmark.h>

#include "console/ui/dialogs.h"
#include "console/ui/menu.h"
#include "platform/video/video.h"

namespace console::ui {

namespace {

void BM_TickBusyBox(benchmark::State& state) {
  video::HeadlessPresenter headless;
  video::setPresenter(state.range(0) ? &headless : nullptr);
  initScreen();
  ScreenSave save = openBusyBox("Processing logfile data.", "Please wait...");
  for (auto _ : state) tickBusyBox();
  closeBusyBox(save);
  state.counters["presents"] = headless.presentCount();
  video::setPresenter(nullptr);
}
BENCHMARK(BM_TickBusyBox)->Arg(0)->Arg(1);

void BM_MenuDownArrowRedraw(benchmark::State& state) {
  initScreen();
  Menu menu(ScreenRect(1, 24, 80, 25));
  for (const char* label : {"MANAGE APPLICATION", "STATISTICS", "ABOUT...", "EXIT"})
    menu.add(label, [] { return 0; }, "A description of the item.");
  menu.setCurrent(menu.first());
  menu.moveTo({4, 7});
  menu.draw();
  for (auto _ : state) {
    MenuItem* cur = menu.currentItem();
    cur->current = false;
    (cur->next ? cur->next : menu.first())->current = true;
    menu.draw();
  }
  menu.close();
}
BENCHMARK(BM_MenuDownArrowRedraw);

}  // namespace

}  // namespace console::ui

BENCHMARK_MAIN();
