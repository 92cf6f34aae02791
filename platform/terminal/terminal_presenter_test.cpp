/*
 * Runs the presenter against pipes, for exact output and key decoding, and against
 * pseudo-terminals, for raw mode, resizing and restoring. With a pty the test holds the master
 * side and plays the terminal, while the presenter gets the slave. Since the presenter's saved
 * terminal state is global, each test has to let its presenter go before another can open one; the
 * fatal signals are tried in forked children, because they end the process.
 */
#include "platform/terminal/terminal_presenter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <string>
#include <vector>

#include "platform/terminal/keys.h"

namespace terminal {
namespace {

// Both ends stay open until the end of the scope, so a reader sees silence rather than end of
// input, which readKey() would answer by ending the program.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  int in() const { return fds[0]; }
  int out() const { return fds[1]; }
};

// Everything readable on fd within a short wait.
std::string drain(int fd, int waitMs = 200) {
  std::string got;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return got;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return got;
    got.append(buf, static_cast<size_t>(n));
    // Once output has started, a shorter gap is enough to call it finished.
    waitMs = 50;
  }
}

TEST(TerminalPresenter, SendsOnlyTheChangeToAPipe) {
  Pipe screen, keys;
  TerminalOptions o;
  o.inFd = keys.in();
  o.outFd = screen.out();
  o.takeTerminal = false;
  o.depth = ColorDepth::Colors16;
  TerminalPresenter p(o);
  std::string err;
  ASSERT_TRUE(p.open(&err)) << err;
  std::vector<uint16_t> cells(video::kColumns * video::kRows, 0x0720);
  p.present(cells.data(), {0, 0, false});
  uint64_t first = p.bytesWritten();
  // There are 80 * 25 = 2000 cells, and each needs at least one byte in the first frame.
  EXPECT_GE(first, 2000u);
  EXPECT_EQ(drain(screen.in()).size(), first);
  p.present(cells.data(), {0, 0, false});
  EXPECT_EQ(p.bytesWritten(), first);
  // Row 5, column 7 counted from 0 is 6;8 in the terminal's count from 1. Attribute 0x1F is bright
  // white on blue (97;44) and character 0xB2 is ▓. That makes 6 + 8 + 3 = 17 bytes, under the
  // limit of 20 below.
  cells[5 * video::kColumns + 7] = 0x1FB2;
  p.present(cells.data(), {0, 0, false});
  EXPECT_EQ(drain(screen.in()), "\x1b[6;8H\x1b[97;44m▓");
  EXPECT_LE(p.bytesWritten() - first, 20u);
}

TEST(TerminalPresenter, ReadsKeysAndTellsALoneEsc) {
  Pipe keys;
  TerminalOptions o;
  o.inFd = keys.in();
  o.outFd = keys.out();  // nothing is presented
  o.takeTerminal = false;
  TerminalPresenter p(o);
  std::string err;
  ASSERT_TRUE(p.open(&err)) << err;
  const std::string typed = "\x1b[B\x1bOQ\x1b[Zx\x7f\r\x1b";
  ASSERT_EQ(::write(keys.out(), typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  std::vector<int> got;
  // The seventh key is the lone Esc at the end, which is returned only after the Esc timeout.
  for (int i = 0; i < 7; ++i) got.push_back(p.readKey());
  EXPECT_EQ(got, (std::vector<int>{key::kDown, key::kF2, key::kShiftTab, 'x', key::kBackspace,
                                   key::kEnter, key::kEsc}));
  // A sequence split across reads still decodes as one key.
  ASSERT_EQ(::write(keys.out(), "\x1b[1;5", 5), 5);
  ASSERT_EQ(::write(keys.out(), "D", 1), 1);
  EXPECT_EQ(p.readKey(), key::kCtrlLeft);
}

// O_NOCTTY on both sides keeps the pty from becoming the test's controlling terminal. The caller
// closes what openSlave() returns.
struct Pty {
  int master = -1;
  std::string slaveName;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    slaveName = ptsname(master);
  }
  ~Pty() {
    if (master >= 0) ::close(master);
  }
  int openSlave() const { return ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); }
};

// True only when both echo and line mode are on, as on a fresh pty; raw mode clears both.
bool echoOn(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  return (t.c_lflag & ECHO) && (t.c_lflag & ICANON);
}

TEST(TerminalPresenter, TakesAndGivesBackARealTerminal) {
  Pty pty;
  int slave = pty.openSlave();
  ASSERT_GE(slave, 0);
  ASSERT_TRUE(echoOn(slave));
  {
    TerminalOptions o;
    o.inFd = o.outFd = slave;
    TerminalPresenter p(o);
    std::string err;
    ASSERT_TRUE(p.open(&err)) << err;
    EXPECT_FALSE(echoOn(slave));
    // Its open() fails, so its destructor does nothing and the first presenter keeps the terminal.
    TerminalPresenter second(o);
    EXPECT_FALSE(second.open(&err));
    EXPECT_NE(err.find("already"), std::string::npos);
    // Read now, so that the drain after the scope sees only what leaving sent.
    std::string entered = drain(pty.master);
    EXPECT_NE(entered.find("\x1b[?1049h"), std::string::npos);
  }
  EXPECT_TRUE(echoOn(slave));
  std::string left = drain(pty.master);
  EXPECT_NE(left.find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(left.find("\x1b[?1049l"), std::string::npos);
  ::close(slave);
}

// Returns void because ASSERT_EQ needs that; a failure ends this helper, not the calling test.
void setSize(int fd, int cols, int rows) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  ASSERT_EQ(ioctl(fd, TIOCSWINSZ, &ws), 0);
}

// Waits until the terminal's input queue holds n bytes.
bool inputQueued(int slave, int n) {
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < until;) {
    int queued = -1;
    if (ioctl(slave, FIONREAD, &queued) == 0 && queued == n) return true;
    std::this_thread::yield();
  }
  return false;
}

TEST(TerminalPresenter, KeysTypedIntoATooSmallWindowAreDropped) {
  Pty pty;
  int slave = pty.openSlave();
  ASSERT_GE(slave, 0);
  setSize(slave, 70, 20);
  {
    TerminalOptions o;
    o.inFd = o.outFd = slave;
    TerminalPresenter p(o);
    std::string err;
    ASSERT_TRUE(p.open(&err)) << err;
    std::vector<uint16_t> cells(video::kColumns * video::kRows, 0x0720);
    p.present(cells.data(), {0, 0, false});
    // Typed before the reader starts, so that it is read while still too small.
    ASSERT_EQ(::write(pty.master, "\r\x1b[B", 4), 4);
    ASSERT_TRUE(inputQueued(slave, 4));
    int key = 0;
    std::thread reader([&] { key = p.readKey(); });
    // An empty queue means the reader has taken all four bytes. It decodes and drops them before
    // it polls again, and only then can it learn of the new size, so the resize below cannot let
    // them through.
    ASSERT_TRUE(inputQueued(slave, 0));
    // Large again (the pty is not our controlling terminal: no SIGWINCH of its own).
    setSize(slave, 80, 25);
    // The handler has run by the time raise() returns, so the wake byte is in the pipe before "x"
    // is typed. waitInput() handles the resize before it reads keys, and "x" therefore meets a
    // window that is large enough.
    raise(SIGWINCH);
    ASSERT_EQ(::write(pty.master, "x", 1), 1);
    reader.join();
    EXPECT_EQ(key, 'x') << "Enter and Down arrow, typed while too small, were dropped";
  }
  ::close(slave);
}

TEST(TerminalPresenter, RefusesWhatIsNotATerminal) {
  Pipe pipe;
  TerminalOptions o;
  o.inFd = pipe.in();
  o.outFd = pipe.out();
  TerminalPresenter p(o);
  std::string err;
  EXPECT_FALSE(p.open(&err));
  EXPECT_NE(err.find("not a terminal"), std::string::npos);
}

// A child takes the terminal and is killed: the terminal comes back and the
// child still dies of the signal.
TEST(TerminalPresenter, FatalSignalsPutTheTerminalBack) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    Pty pty;
    int slave = pty.openSlave();
    ASSERT_GE(slave, 0);
    Pipe ready;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child must never return into the test runner: it either leaves by _exit(), which skips
    // exit hooks, or waits for the signal.
    if (child == 0) {
      TerminalOptions o;
      o.inFd = o.outFd = slave;
      TerminalPresenter p(o);
      std::string err;
      if (!p.open(&err)) _exit(3);
      ::write(ready.out(), "r", 1);
      for (;;) pause();
    }
    char c = 0;
    // The child writes this byte only after open() has succeeded, so raw mode is in force from
    // here on.
    ASSERT_EQ(::read(ready.in(), &c, 1), 1);
    EXPECT_FALSE(echoOn(slave));
    drain(pty.master, 50);
    kill(child, sig);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << sig;
    if (WIFSIGNALED(status)) {
      // Dying of the same signal shows that the handler passed it on to the default action instead
      // of swallowing it.
      EXPECT_EQ(WTERMSIG(status), sig);
    }
    EXPECT_TRUE(echoOn(slave)) << sig;
    EXPECT_NE(drain(pty.master).find("\x1b[?1049l"), std::string::npos) << sig;
    ::close(slave);
  }
}

}  // namespace
}  // namespace terminal
