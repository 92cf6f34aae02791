#include "platform/spawn/spawn.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/dos/dos.h"

namespace spawn {

namespace {

// Swap settings: read as the kit reads them, otherwise unused.
std::string swapDirectory;
int swapSelection = 0;

volatile sig_atomic_t childPid = 0;
std::vector<int> caughtSignals;

void forwardTerm(int) {
  pid_t pid = childPid;
  if (pid > 0) kill(pid, SIGTERM);
}

void noteHangUp(int) {}

// The host file a path names: a host path as it stands, otherwise a DOS path.
bool hostPathOf(const std::string& path, std::string* host) {
  if (!path.empty() && path[0] == '/') {
    *host = path;
    return true;
  }
  dos::Location loc;
  std::string err;
  if (!dos::resolve(path, &loc, &err)) return false;
  *host = loc.host;
  return true;
}

// Only an ELF binary or a '#!' script is a host program; anything else (a
// DOS image, a data file) would otherwise be run by exec's fallbacks.
bool isHostExecutable(const std::string& host) {
  // Non-blocking: a FIFO under the program's name must not hang the caller.
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  unsigned char magic[4] = {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ssize_t n = ok ? read(fd, magic, sizeof magic) : 0;
  close(fd);
  if (!ok) return false;
  if (n >= 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0) return true;
  return n >= 2 && magic[0] == '#' && magic[1] == '!';
}

// The signals the parent handles while it waits; the child starts from the
// caller's dispositions for them.
constexpr int kWaitSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
constexpr int kWaitCount = sizeof kWaitSignals / sizeof kWaitSignals[0];

// Saves the caller's dispositions and mask; the waiting ones are set while
// this lives, and the caller's come back when it goes.
class WaitSignals {
 public:
  WaitSignals() {
    sigset_t block;
    sigemptyset(&block);
    for (int sig : kWaitSignals) sigaddset(&block, sig);
    // Blocked until the child's pid is known, so a SIGTERM is never lost.
    sigprocmask(SIG_BLOCK, &block, &savedMask_);
    struct sigaction act = {};
    sigemptyset(&act.sa_mask);
    for (int i = 0; i < kWaitCount; ++i) {
      int sig = kWaitSignals[i];
      act.sa_handler = sig == SIGTERM ? forwardTerm : sig == SIGHUP ? noteHangUp : SIG_IGN;
      act.sa_flags = sig == SIGTERM || sig == SIGHUP ? SA_RESTART : 0;
      // One call sets ours and tells the caller's (the signal is blocked
      // meanwhile). One the caller ignores goes back to ignored, so the
      // child inherits that.
      sigaction(sig, &act, &saved_[i]);
      if (saved_[i].sa_handler == SIG_IGN) sigaction(sig, &saved_[i], nullptr);
    }
    // An ignored SIGCHLD would reap the child before we could wait for it.
    act.sa_handler = SIG_DFL;
    act.sa_flags = 0;
    sigaction(SIGCHLD, &act, &savedChld_);
  }
  ~WaitSignals() {
    for (int i = 0; i < kWaitCount; ++i) sigaction(kWaitSignals[i], &saved_[i], nullptr);
    sigaction(SIGCHLD, &savedChld_, nullptr);
    childPid = 0;
    sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
  }
  WaitSignals(const WaitSignals&) = delete;
  WaitSignals& operator=(const WaitSignals&) = delete;

  void unblock() { sigprocmask(SIG_SETMASK, &savedMask_, nullptr); }

  // What the child must set before its exec: the waiting signals back to
  // the caller's dispositions, a handler (ours or the caller's) as the
  // default, which the exec would make of it anyway; and the caller's own
  // caught signals likewise, so that none of its handlers runs in the child.
  // A signal the caller ignored stays ignored, and none other is touched.
  template <class Add>
  void childResets(Add&& add) const {
    for (int i = 0; i < kWaitCount; ++i) {
      if (saved_[i].sa_handler != SIG_IGN) add(kWaitSignals[i]);
    }
    for (int sig : caughtSignals) {
      bool waiting = false;
      for (int w : kWaitSignals) waiting = waiting || w == sig;
      if (!waiting) add(sig);
    }
  }

 private:
  struct sigaction saved_[kWaitCount];
  struct sigaction savedChld_;
  sigset_t savedMask_;
};

// What the child does from its start to the exec. It runs on the parent's
// memory, on a stack of its own, while the parent waits (CLONE_VFORK), so
// it makes system calls only; a failed exec is told through error.
struct ChildStart {
  static constexpr int kMaxResets = 16;
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int resets = 0;
  int reset[kMaxResets] = {};
  int error = 0;
};

int childMain(void* arg) {
  ChildStart* c = static_cast<ChildStart*>(arg);
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int i = 0; i < c->resets; ++i) sigaction(c->reset[i], &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(c->path, c->argv, c->envp);
  c->error = errno ? errno : ENOEXEC;
  _exit(127);
}

// Starts the child on the parent's memory, every signal blocked until it
// has set its own (no handler of the parent's may run in it); -1 when it
// could not be started.
pid_t startChild(ChildStart* start) {
  constexpr size_t kStack = 64 * 1024;
  std::unique_ptr<char[]> stack(new char[kStack]);
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &before);
  const pid_t pid = clone(childMain, stack.get() + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, start);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) return -1;
  if (start->error != 0) {  // the exec failed: the child has ended
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -1;
  }
  return pid;
}

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

pid_t waitFor(pid_t pid, int* status) {
  pid_t r;
  do r = waitpid(pid, status, 0);
  while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

void setCaughtSignals(std::vector<int> signals) { caughtSignals = std::move(signals); }

int init(const char* swapDir, int swapType) {
  swapSelection = swapType;
  const char* dir = swapDir;
  for (const char* name : {"SWAPDIR", "TEMP", "TMP"})
    if (dir == nullptr || *dir == '\0') dir = std::getenv(name);
  swapDirectory = dir ? dir : "";
  return 0;
}

int spawnv(int mode, const std::string& path, const std::vector<std::string>& args) {
  if (mode != P_WAIT) return -1;
  std::string host;
  if (!hostPathOf(path, &host) || !isHostExecutable(host)) return -1;

  // Everything the child needs is built before it starts.
  std::vector<std::string> argStore = args.empty() ? std::vector<std::string>{path} : args;
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  WaitSignals signals;
  // By hand rather than posix_spawn, which sets or asks for every signal
  // in the child (64 calls or more) where only a few need setting.
  ChildStart start;
  start.path = host.c_str();
  start.argv = argv.data();
  start.envp = environ;
  signals.childResets([&start](int sig) {
    if (start.resets < ChildStart::kMaxResets) start.reset[start.resets++] = sig;
  });
  const pid_t pid = startChild(&start);
  if (pid < 0) return -1;
  childPid = pid;
  signals.unblock();

  int status = 0;
  pid_t r = waitFor(pid, &status);
  if (r != pid) return -1;  // the child was lost
  return exitCodeOf(status);
}

}  // namespace spawn
