// The file picker on directories of 10,000 entries (half subdirectories,
// half files, a quarter of all entries program files): opening it, one
// Enter into a subdirectory, one Right arrow listing program files, and
// whether the memory grows from one use to the next.
#include <unistd.h>

#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "console/apps/picker.h"
#include "console/ui/keys.h"
#include "console/ui/screen.h"
#include "platform/dos/dos.h"
#include "platform/video/video.h"
#include "tests/support/scratch_network.h"

namespace console::apps {

namespace {

constexpr int kEntries = 10000;

// F:\BIG and F:\BIG\D0000 each hold kEntries entries.
struct Crowd {
  scratchnet::Network net{"pickerbench"};
  video::HeadlessPresenter presenter;
  Crowd() {
    fill("sys/BIG");
    fill("sys/BIG/D0000");
    net.configure("SERVER S1 3.12 LOGIN U\nVOLUME S1\\SYS: $ROOT/sys\nMAP F: S1\\SYS:\n");
    video::setPresenter(&presenter);
    ui::initScreen();
  }
  void fill(const std::string& rel) {
    char name[16];
    for (int i = 0; i < kEntries / 2; ++i) {
      std::snprintf(name, sizeof name, "/D%04d", i);
      net.dir(rel + name);
    }
    static const char* const ext[] = {".EXE", ".DAT", ".COM", ".TXT"};
    for (int i = 0; i < kEntries / 2; ++i) {
      std::snprintf(name, sizeof name, "/F%04d%s", i, ext[i % 4]);
      net.file(rel + name, "");
    }
  }
  void at(const std::string& dir) {
    dos::setCurrentDrive(5);
    std::string err;
    if (!dos::changeDirectory(dir, &err)) std::fprintf(stderr, "%s\n", err.c_str());
  }
};

Crowd& crowd() {
  static Crowd c;
  return c;
}

void BM_OpenPicker(benchmark::State& state) {
  Crowd& c = crowd();
  c.at("F:\\BIG");
  for (auto _ : state) {
    std::unique_ptr<FilePicker> picker = openFilePicker();
    showFilePicker(*picker);
    if (picker->tree.size() != 3 + kEntries / 2) state.SkipWithError("not in F:\\BIG");
    hideFilePicker(*picker);
    releaseFilePicker(std::move(picker));
  }
}
BENCHMARK(BM_OpenPicker)->Unit(benchmark::kMillisecond);

// Enter on the subdirectory D0000 of F:\BIG: it becomes current and its
// 10,000 entries make the new tree.
void BM_EnterSubdirectory(benchmark::State& state) {
  Crowd& c = crowd();
  for (auto _ : state) {
    state.PauseTiming();
    c.at("F:\\BIG");
    std::unique_ptr<FilePicker> picker = openFilePicker();
    showFilePicker(*picker);
    c.presenter.pushKeys({key::kDown, key::kDown, key::kDown, key::kEnter, key::kEsc});
    state.ResumeTiming();
    runFilePicker(*picker);
    state.PauseTiming();
    if (picker->path != "F:\\BIG\\D0000\\") state.SkipWithError("Enter did not walk in");
    releaseFilePicker(std::move(picker));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EnterSubdirectory)->Unit(benchmark::kMillisecond);

// The Right arrow on the last component of F:\BIG\D0000: its 2,500
// program files listed, sorted and shown; Enter picks the first.
void BM_RightArrowList(benchmark::State& state) {
  Crowd& c = crowd();
  c.at("F:\\BIG\\D0000");
  std::unique_ptr<FilePicker> picker = openFilePicker();
  showFilePicker(*picker);
  for (auto _ : state) {
    c.presenter.pushKeys({key::kDown, key::kDown, key::kDown, key::kRight, key::kEnter});
    PickedFile picked = runFilePicker(*picker);
    if (picked.name != "F0000.EXE") state.SkipWithError("nothing picked");
    picker->top = 0;
  }
  releaseFilePicker(std::move(picker));
}
BENCHMARK(BM_RightArrowList)->Unit(benchmark::kMillisecond);

long residentKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Whole uses (open, Enter into D0000, Right arrow, pick): the resident size
// after the first uses against after all of them.
void BM_WholeUseMemory(benchmark::State& state) {
  Crowd& c = crowd();
  long afterWarmUp = 0;
  int64_t uses = 0;
  for (auto _ : state) {
    c.at("F:\\BIG");
    c.presenter.pushKeys({key::kDown, key::kDown, key::kDown, key::kEnter, key::kRight, key::kEnter});
    PickedFile picked = pickProgramFile();
    if (picked.name.empty()) state.SkipWithError("nothing picked");
    if (++uses == 5) afterWarmUp = residentKb();
  }
  state.counters["uses"] = static_cast<double>(uses);
  if (uses > 5) state.counters["rss_growth_kb"] = static_cast<double>(residentKb() - afterWarmUp);
}
BENCHMARK(BM_WholeUseMemory)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

}  // namespace console::apps

BENCHMARK_MAIN();
