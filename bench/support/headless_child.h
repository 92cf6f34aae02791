// A benchmark run in a child process on a headless screen, so that each
// run's peak memory is its own.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <type_traits>

#include "console/ui/screen.h"
#include "platform/video/video.h"

namespace benchsupport {

// What run() returns in the child (plain data, sent back through a pipe),
// or R{} when the child failed; run() returns false for a failed run.
template <class R, class Run>
R inHeadlessChild(Run&& run) {
  static_assert(std::is_trivially_copyable_v<R>);
  int fds[2];
  if (pipe(fds) != 0) return R{};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    video::HeadlessPresenter presenter;
    video::setPresenter(&presenter);
    initScreen();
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

}  // namespace benchsupport
