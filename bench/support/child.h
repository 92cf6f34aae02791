// A benchmark run in a child process, so that each run's peak memory is
// its own; and a log totalled as the console's reports total it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <type_traits>

#include <optional>
#include <string>

#include "usage/usage.h"

namespace benchsupport {

// What run() returns in the child (plain data, sent back through a pipe),
// or R{} when the child failed; run() returns false for a failed run.
template <class R, class Run>
R inChild(Run&& run) {
  static_assert(std::is_trivially_copyable_v<R>);
  int fds[2];
  if (pipe(fds) != 0) return R{};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    R r{};
    if (!run(&r) || write(fds[1], &r, sizeof r) != sizeof r) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  R r{};
  if (pid < 0 || read(fds[0], &r, sizeof r) != sizeof r) {
    std::fprintf(stderr, "benchmark child failed\n");
    r = R{};
  }
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return r;
}

// The totals of every record of a log; none when it cannot be opened.
inline usage::AppUsageList totalLog(const std::string& path) {
  usage::AppUsageList list;
  list.logPath = path;
  dos::File log;
  std::string err;
  if (log.open(path, dos::OpenRead | dos::OpenBinary, &err)) {
    usage::totalAppUsage(log, 0, int64_t{1} << 40, std::nullopt, &list, [] {});
  }
  return list;
}

}  // namespace benchsupport
