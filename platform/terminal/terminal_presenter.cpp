/*
 * Drives a terminal through two descriptors: frames go from present() through the frame writer to
 * send(), and keys come from waitInput() into pending_, from which readKey() decodes them one at a
 * time. open() stores the old settings in the global held before it changes the terminal, so that
 * close(), the exit hook and the signal handlers can all put it back through restoreTerminal(). A
 * window resize is only noted in the signal handler; present() and waitInput() do the redraw
 * later, outside the handler. Without takeTerminal, held and the handlers are left alone.
 */
#include "platform/terminal/terminal_presenter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/terminal/keys.h"
#include "platform/terminal/terminfo.h"

namespace terminal {
namespace {

// Alternate screen, no autowrap (the last column must not scroll), the
// DOS underline cursor, a clean screen.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l\x1b[3 q\x1b[0m\x1b[2J";
// Undoes kEnter and leaves the alternate screen last. It also shows the cursor, which a frame may
// have hidden.
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[0 q\x1b[?7h\x1b[?1049l";

// A signal's position here is also its index in oldFatal and fatalInstalled.
constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);

// What the signal handlers need to put the terminal back. Plain data only:
// the handlers read it without locks.
struct HeldTerminal {
  volatile sig_atomic_t active = 0;
  int inFd = -1;
  int outFd = -1;
  termios saved{};
  int wakeRead = -1;
  int wakeWrite = -1;
  struct sigaction oldFatal[kSignalCount]{};
  bool fatalInstalled[kSignalCount]{};
  struct sigaction oldWinch{};
};

// Signal handlers get no context pointer, so this has to be global; that is why only one presenter
// can hold the terminal.
HeldTerminal held;
volatile sig_atomic_t resized = 0;

void writeFully(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Async-signal-safe: write(), tcsetattr() only.
void restoreTerminal() {
  // Several ways out may run one after another, such as close() and then the exit hook. Clearing
  // active first makes the later calls do nothing.
  if (!held.active) return;
  held.active = 0;
  writeFully(held.outFd, kLeave, sizeof kLeave - 1);
  tcsetattr(held.inFd, TCSANOW, &held.saved);
}

int signalIndex(int sig) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (kFatalSignals[i] == sig) return i;
  }
  return -1;
}

void onFatalSignal(int sig) {
  int savedErrno = errno;
  restoreTerminal();
  // Hand the signal on to what was there before us (usually the default,
  // which ends the program once this handler returns).
  int i = signalIndex(sig);
  if (i >= 0) sigaction(sig, &held.oldFatal[i], nullptr);
  // The signal is blocked while its own handler runs, so this leaves it pending, and the action
  // restored above receives it on return.
  raise(sig);
  errno = savedErrno;
}

// The flag serves present(), which does not poll. The pipe byte wakes waitInput() even when the
// signal lands on another thread or just before poll() starts. A full pipe makes the write fail
// without blocking, and the bytes already in it are enough to wake the reader.
void onWinch(int) {
  int savedErrno = errno;
  resized = 1;
  if (held.wakeWrite >= 0) {
    [[maybe_unused]] ssize_t n = ::write(held.wakeWrite, "w", 1);
  }
  errno = savedErrno;
}

void restoreAtExit() { restoreTerminal(); }

void installHandlers() {
  struct sigaction sa{};
  sa.sa_handler = onFatalSignal;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction old{};
    sigaction(kFatalSignals[i], nullptr, &old);
    // Remembered per signal, so that removeHandlers() puts back only what was replaced.
    held.fatalInstalled[i] = old.sa_handler != SIG_IGN;  // nohup and the like stay in force
    if (!held.fatalInstalled[i]) continue;
    sigaction(kFatalSignals[i], &sa, &held.oldFatal[i]);
  }
  struct sigaction winch{};
  winch.sa_handler = onWinch;
  sigemptyset(&winch.sa_mask);
  sigaction(SIGWINCH, &winch, &held.oldWinch);
}

void removeHandlers() {
  for (int i = 0; i < kSignalCount; ++i) {
    if (held.fatalInstalled[i]) sigaction(kFatalSignals[i], &held.oldFatal[i], nullptr);
    held.fatalInstalled[i] = false;
  }
  sigaction(SIGWINCH, &held.oldWinch, nullptr);
}

// Bytes must arrive one by one and unchanged: without ISTRIP the high bit that UTF-8 needs
// survives, and without IXON Ctrl+S and Ctrl+Q are ordinary keys. VMIN 1 with VTIME 0 leaves all
// timing to poll().
termios rawMode(const termios& base) {
  termios raw = base;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  // Signals stay on: Ctrl+C ends the program, through our restore.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;  // a stopped program would leave the screen raw
  return raw;
}

// On failure, or when either dimension is zero, cols and rows stay untouched, so callers preset
// them with the default size.
bool terminalSize(int fd, int* cols, int* rows) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  *cols = ws.ws_col;
  *rows = ws.ws_row;
  return true;
}

}  // namespace

TerminalPresenter::TerminalPresenter(TerminalOptions options)
    : options_(options),
      writer_(options.depth ? *options.depth
                            : colorDepthFor(std::getenv("TERM"), std::getenv("COLORTERM"))) {}

TerminalPresenter::~TerminalPresenter() { close(); }

// Every check that can fail comes before the first change to the terminal, and the pipe is the
// last of them, so a failed open has nothing to undo.
bool TerminalPresenter::open(std::string* err) {
  if (open_) return true;
  if (!options_.takeTerminal) {
    open_ = true;
    return true;
  }
  if (held.active) return *err = "the terminal is already held by another presenter", false;
  if (!isatty(options_.inFd)) return *err = "the keyboard input is not a terminal", false;
  if (!isatty(options_.outFd)) return *err = "the screen output is not a terminal", false;
  if (!canAddressCursor(std::getenv("TERM"), err)) return false;
  termios saved{};
  if (tcgetattr(options_.inFd, &saved) != 0) return *err = "cannot read the terminal's settings", false;
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return *err = "cannot make the resize pipe", false;

  held.inFd = options_.inFd;
  held.outFd = options_.outFd;
  held.saved = saved;
  held.wakeRead = wake[0];
  held.wakeWrite = wake[1];
  installHandlers();
  static bool atExitRegistered = false;
  if (!atExitRegistered) atExitRegistered = std::atexit(restoreAtExit) == 0;
  // Set once held is complete but before raw mode starts, so a fatal signal from here on finds
  // everything it needs to restore.
  held.active = 1;

  termios raw = rawMode(saved);
  tcsetattr(options_.inFd, TCSANOW, &raw);
  writeFully(options_.outFd, kEnter, sizeof kEnter - 1);
  int cols = video::kColumns, rows = video::kRows;
  terminalSize(options_.outFd, &cols, &rows);
  writer_.setSize(cols, rows);
  writer_.invalidate();
  resized = 0;
  open_ = true;
  return true;
}

void TerminalPresenter::close() {
  if (!open_) return;
  open_ = false;
  if (!options_.takeTerminal) return;
  restoreTerminal();
  // The handlers go before the pipe is closed; otherwise onWinch could write to a closed or reused
  // descriptor.
  removeHandlers();
  ::close(held.wakeRead);
  ::close(held.wakeWrite);
  held.wakeRead = held.wakeWrite = -1;
}

void TerminalPresenter::send(const std::string& bytes) {
  const char* data = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
    ssize_t n = ::write(options_.outFd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{options_.outFd, POLLOUT, 0};
      if (poll(&p, 1, 1000) > 0) continue;
    }
    if (n <= 0) return;  // the terminal is gone; the reading side will notice
    bytesWritten_ += static_cast<uint64_t>(n);
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void TerminalPresenter::present(const uint16_t* cells, const video::Cursor& cursor) {
  if (options_.takeTerminal && !open_) return;
  if (open_ && resized) handleResize();
  out_.clear();
  writer_.render(cells, cursor, &out_);
  if (!out_.empty()) send(out_);
}

void TerminalPresenter::handleResize() {
  // Cleared before the size is read, so a resize that arrives meanwhile sets it again and is not
  // lost.
  resized = 0;
  int cols = video::kColumns, rows = video::kRows;
  terminalSize(options_.outFd, &cols, &rows);
  writer_.setSize(cols, rows);
  out_.clear();
  writer_.redraw(&out_);
  send(out_);
}

// Data means pending_ grew; Other means something else happened, such as a resize, and the caller
// should simply try again.
TerminalPresenter::Wait TerminalPresenter::waitInput(int timeoutMs) {
  pollfd fds[2] = {{options_.inFd, POLLIN, 0}, {held.wakeRead, POLLIN, 0}};
  nfds_t count = open_ && options_.takeTerminal && held.wakeRead >= 0 ? 2 : 1;
  int r = poll(fds, count, timeoutMs);
  if (r < 0) {
    if (errno != EINTR) return Wait::Closed;
    if (resized) handleResize();
    return Wait::Other;
  }
  if (r == 0) return Wait::Timeout;
  if (count == 2 && (fds[1].revents & POLLIN)) {
    char drain[64];
    while (::read(held.wakeRead, drain, sizeof drain) > 0) {
    }
    handleResize();
  }
  // A hang-up is read as well, so bytes still buffered are delivered before read() reports the
  // end.
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    char buf[256];
    ssize_t n = ::read(options_.inFd, buf, sizeof buf);
    if (n > 0) {
      pending_.append(buf, static_cast<size_t>(n));
      return Wait::Data;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Wait::Other;
    return Wait::Closed;
  }
  if (fds[0].revents & POLLNVAL) return Wait::Closed;
  return Wait::Other;
}

// Keys already buffered are decoded before anything more is read. A lone Esc gives kKeyNeedMore;
// if escTimeoutMs passes without another byte, resolvePending() makes it the Esc key and takes 1
// byte.
int TerminalPresenter::readKey() {
  for (;;) {
    if (!pending_.empty()) {
      size_t used = 0;
      int key = decodeKey(pending_, &used);
      if (key == kKeyNeedMore) {
        Wait w = waitInput(options_.escTimeoutMs);
        if (w == Wait::Closed) hangUp();
        if (w != Wait::Timeout) continue;
        key = resolvePending(pending_, &used);
      }
      pending_.erase(0, used);
      // While the window is too small nobody sees what a key would do.
      if (key >= 0 && !writer_.tooSmall()) return key;
      continue;
    }
    if (waitInput(-1) == Wait::Closed) hangUp();
  }
}

void TerminalPresenter::hangUp() {
  // No keyboard any more: end as a hang-up would, with the terminal put back.
  close();
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGHUP, &dfl, nullptr);
  raise(SIGHUP);
  // Reached only if raise() returns, for instance because SIGHUP is blocked.
  _exit(128 + SIGHUP);
}

}  // namespace terminal
