// Test driver for the usage log: one process of a concurrency test.
//   append LOGDIR LOGFILE TAG COUNT [DIE_AT]  appends COUNT unique records,
//       printing "L id", "S id" or "F id<TAB>why" after each; with DIE_AT (own,
//       claimed or copied) it kills itself at that point of its first merge,
//       with written between writing a spill file and naming it
//   read LOGPATH STOPFILE   opens and closes the log until STOPFILE exists
//   hold LOGPATH STOPFILE   holds the log open until STOPFILE exists
// With DOS_CHECKED_OPENS set it opens as where the kernel has no openat2;
// with APPEND_CLOCK_AHEAD=SECONDS its clock is that far ahead.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "netware/netware.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "wrapper/usagelog.h"

namespace {

usagelog::MergeStage dieAt;
int64_t g_ahead = 0;

int64_t aheadClock() { return static_cast<int64_t>(std::time(nullptr)) + g_ahead; }

void die(usagelog::MergeStage stage) {
  if (stage == dieAt) raise(SIGKILL);
}

bool exists(const char* path) { return access(path, F_OK) == 0; }

void say(const std::string& text) {
  const std::string line = text + "\n";
  if (write(1, line.data(), line.size()) < 0) std::exit(3);
}

int append(int argc, char** argv) {
  if (argc < 6) return 2;
  const std::string dir = argv[2], file = argv[3], tag = argv[4];
  const int count = std::atoi(argv[5]);
  if (argc > 6) {
    const std::string at = argv[6];
    dieAt = at == "own"       ? usagelog::MergeStage::OwnRecordWritten
            : at == "claimed" ? usagelog::MergeStage::SpillClaimed
            : at == "written" ? usagelog::MergeStage::SpillWritten
                              : usagelog::MergeStage::SpillCopied;
    usagelog::setMergeHook(die);
  }
  netware::netInit();
  uint16_t handle = 0;
  if (netware::serverConnection("SERVER1", &handle) != 0) return 2;
  usagelog::setProgramConnection(handle);
  for (int i = 0; i < count; ++i) {
    const std::string id = tag + "-" + std::to_string(i);
    const std::string text = "C\t" + std::to_string(1000000 + i) + "\t1\t" + tag + "\tF:\\APPS\\R" +
                             std::to_string(i) + "  \n";
    const auto out = usagelog::appendToUsageLog(dir, file, text, usagelog::kSpillMergeAttempts);
    say((out.logged ? "L " : out.spilled ? "S " : "F ") + id + (out.error.empty() ? "" : "\t" + out.error));
  }
  return 0;
}

int readLoop(const char* logPath, const char* stopFile) {
  std::string err;
  while (!exists(stopFile)) {
    dos::File f;
    if (f.open(logPath, dos::OpenRead, &err)) {
      char buf[4096];
      while (f.read(buf, sizeof buf) > 0) {
      }
    }
    f.close();
    usleep(500);  // a console, not a lock: the log is free now and then
  }
  return 0;
}

int hold(const char* logPath, const char* stopFile) {
  std::string err;
  dos::File f;
  if (!f.open(logPath, dos::OpenRead, &err)) return 2;
  say("held");
  while (!exists(stopFile)) usleep(2000);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::getenv("DOS_CHECKED_OPENS")) dos::detail::forceCheckedOpens(true);
  if (const char* ahead = std::getenv("APPEND_CLOCK_AHEAD")) {
    g_ahead = std::atoll(ahead);
    usagelog::setClock(aheadClock);
  }
  const std::string mode = argv[1];
  if (mode == "append") return append(argc, argv);
  if (mode == "read" && argc == 4) return readLoop(argv[2], argv[3]);
  if (mode == "hold" && argc == 4) return hold(argv[2], argv[3]);
  return 2;
}
