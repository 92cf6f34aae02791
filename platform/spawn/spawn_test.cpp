#include "platform/spawn/spawn.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "tests/support/scratch_network.h"

namespace {

using scratchnet::readFile;

std::string beforeMasks(const std::string& text) { return text.substr(0, text.find("Sig")); }

class Spawn : public ::testing::Test {
 protected:
  std::string script(const std::string& name, const std::string& body, bool executable = true) {
    return net.file(name, body, executable ? 0755 : 0644);
  }

  scratchnet::Network net{"spawn_test"};
};

// Runs body in a child process that leads its own process group, so
// signals sent to "the group" reach no one else; gives back body's result.
class Isolated {
 public:
  explicit Isolated(const std::function<int()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      close(fds[0]);
      int r = body();
      ssize_t n = write(fds[1], &r, sizeof r);
      _exit(n == sizeof r ? 0 : 1);
    }
    setpgid(pid_, pid_);  // also done here, so the group exists when we signal it
    close(fds[1]);
    fd_ = fds[0];
  }
  pid_t pid() const { return pid_; }
  // body's result; -1000 when the process died instead of returning.
  int result() {
    int r = -1000;
    if (read(fd_, &r, sizeof r) != sizeof r) r = -1000;
    close(fd_);
    int status = 0;
    waitpid(pid_, &status, 0);
    return r;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

TEST_F(Spawn, ReturnsTheExitCode) {
  struct Case {
    const char* body;
    int want;
  } const cases[] = {
      {"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -KILL $$", 128 + SIGKILL}};
  for (const Case& c : cases) {
    std::string path = script("prog.@@@", std::string("#!/bin/sh\n") + c.body + "\n");
    EXPECT_EQ(spawn::spawnv(spawn::P_WAIT, path, {path}), c.want) << c.body;
  }
}

TEST_F(Spawn, ArgumentsAndEnvironmentReachTheChildUnchanged) {
  std::string out = net.root() + "/out";
  setenv("PROBE_OUT", out.c_str(), 1);
  setenv("PROBE_VAR", "v a l", 1);
  std::vector<std::string> args = {"F:\\APPS\\WP.EXE", "a b", "", "  lead", "*", "$HOME", "x"};
  EXPECT_EQ(spawn::spawnv(spawn::P_WAIT, SPAWN_PROBE, args), 7);
  EXPECT_EQ(beforeMasks(readFile(out)),
            "argc 7\n[F:\\APPS\\WP.EXE]\n[a b]\n[]\n[  lead]\n[*]\n[$HOME]\n[x]\nvar v a l\n");
  // The list entry hands on the same vector.
  EXPECT_EQ(spawn::spawnl(spawn::P_WAIT, SPAWN_PROBE, "zero", "/e:1024", "/c"), 3);
  EXPECT_EQ(beforeMasks(readFile(out)), "argc 3\n[zero]\n[/e:1024]\n[/c]\nvar v a l\n");
}

TEST_F(Spawn, MinusOneWhenItCannotStart) {
  std::string text = script("text.exe", "echo not a program\n");
  std::string noExec = script("noexec.@@@", "#!/bin/sh\nexit 0\n", false);
  std::string badInterp = script("bad.@@@", "#!/nonexistent/interpreter\n");
  net.dir("sub.exe");
  struct Case {
    std::string path;
    int mode;
  } const cases[] = {
      {net.root() + "/missing.@@@", spawn::P_WAIT},
      {text, spawn::P_WAIT},
      {noExec, spawn::P_WAIT},
      {badInterp, spawn::P_WAIT},
      {net.root() + "/sub.exe", spawn::P_WAIT},
      {"", spawn::P_WAIT},
      {script("ok.@@@", "#!/bin/sh\nexit 0\n"), 1},  // only run-and-wait
  };
  for (const Case& c : cases) EXPECT_EQ(spawn::spawnv(c.mode, c.path, {"x"}), -1) << c.path;
}

TEST_F(Spawn, RunsADosPath) {
  net.configure("MAP C: $ROOT\n", "NET.CFG");
  net.dir("apps");
  script("apps/wp.@@@", "#!/bin/sh\nexit 7\n");
  EXPECT_EQ(spawn::spawnv(spawn::P_WAIT, "C:\\APPS\\WP.@@@", {"WP"}), 7);
  EXPECT_EQ(spawn::spawnl(spawn::P_WAIT, "c:/apps/wp.@@@", "WP"), 7);
  EXPECT_EQ(spawn::spawnv(spawn::P_WAIT, "C:\\APPS\\NONE.@@@", {"WP"}), -1);
  EXPECT_EQ(spawn::spawnv(spawn::P_WAIT, "Q:\\WP.@@@", {"WP"}), -1);
}

int interrupted = 0;
void onInt(int) { interrupted = 1; }

// The child interrupts its whole process group; the parent waits it out and
// gets its own SIGINT handling back.
TEST_F(Spawn, ParentSurvivesInterruptOfTheGroup) {
  std::string path = script("int.@@@", "#!/bin/sh\nkill -INT 0\nexit 5\n");
  Isolated run([&] {
    signal(SIGINT, onInt);
    int r = spawn::spawnv(spawn::P_WAIT, path, {path});
    struct sigaction now;
    sigaction(SIGINT, nullptr, &now);
    if (now.sa_handler != onInt || interrupted) return -2;
    return r;
  });
  EXPECT_EQ(run.result(), 128 + SIGINT);
}

// A child that says "ready" on fd 3 and then waits to be ended.
class WaitingChild : public Spawn {
 protected:
  int waitForSignal(const std::function<void(pid_t)>& send) {
    std::string path = script("wait.@@@", "#!/bin/sh\necho ready >&3\nexec sleep 60\n");
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    Isolated run([&] {
      signal(SIGHUP, SIG_DFL);  // whatever the test runner ignores
      signal(SIGTERM, SIG_DFL);
      dup2(fds[1], 3);
      return spawn::spawnv(spawn::P_WAIT, path, {path});
    });
    close(fds[1]);
    char buf[6] = {};
    EXPECT_EQ(read(fds[0], buf, 5), 5);
    close(fds[0]);
    send(run.pid());
    return run.result();
  }
};

TEST_F(WaitingChild, TerminateIsForwardedToTheChild) {
  EXPECT_EQ(waitForSignal([](pid_t pid) { kill(pid, SIGTERM); }), 128 + SIGTERM);
}

TEST_F(WaitingChild, HangUpOfTheGroupEndsOnlyTheChild) {
  EXPECT_EQ(waitForSignal([](pid_t pid) { kill(-pid, SIGHUP); }), 128 + SIGHUP);
}

// The signals below SIGRTMIN that the C library keeps for its own threads
// are not the program's; the launcher cannot set them and leaves them out.
uint64_t statusMask(const std::string& text, const std::string& key) {
  size_t at = text.find(key);
  if (at == std::string::npos) return ~0ull;
  uint64_t mask = std::stoull(text.substr(at + key.size()), nullptr, 16);
  for (int sig = 32; sig < SIGRTMIN; ++sig) mask &= ~(1ull << (sig - 1));
  return mask;
}

// The caller's dispositions as at any exec and an empty mask: its handler
// becomes the default, what it ignores (nohup, a background job) stays
// ignored, and the launcher's own settings while it waits are not seen.
TEST_F(Spawn, ChildStartsWithCleanSignals) {
  std::string out = net.root() + "/out";
  setenv("PROBE_OUT", out.c_str(), 1);
  Isolated run([&] {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGUSR1, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGQUIT, SIG_DFL);  // whatever the test runner ignores
    signal(SIGINT, onInt);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    sigprocmask(SIG_BLOCK, &block, nullptr);
    return spawn::spawnv(spawn::P_WAIT, SPAWN_PROBE, {"probe"});
  });
  EXPECT_EQ(run.result(), 1);
  std::string text = readFile(out);
  EXPECT_EQ(statusMask(text, "SigBlk:"), 0u) << text;
  EXPECT_EQ(statusMask(text, "SigIgn:"), 1ull << (SIGHUP - 1) | 1ull << (SIGPIPE - 1) | 1ull << (SIGUSR1 - 1))
      << text;
}

}  // namespace
