/*
 * Forks and execs child programs with their output on a pipe, a pseudo-terminal or a file, and
 * folds the wait status into one integer. Both run and start go through forkExec, which returns a
 * pid that must be waited for once. run reads the output to its end and then reaps the child
 * itself, while start returns at once and leaves the reaping to a later wait.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace termtest {

namespace {

std::vector<std::string> mergedEnv(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    // The name keeps its '=', so an extra "TERM=x" replaces "TERM=y" but leaves "TERMINFO=z"
    // alone.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    const bool overridden = std::any_of(extra.begin(), extra.end(),
                                        [&](const std::string& x) { return x.starts_with(name); });
    if (!overridden) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The pointers lead into v's own strings, so v must stay alive and unchanged until exec. The
// closing null ends the list for exec.
std::vector<char*> pointers(std::vector<std::string>& v) {
  std::vector<char*> p;
  for (auto& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Everything is built before fork: the child only calls what is safe there.
pid_t forkExec(const Command& c, int outFd) {
  if (c.argv.empty()) return -1;
  std::vector<std::string> argv = c.argv;
  std::vector<std::string> env = mergedEnv(c.env);
  std::vector<char*> argp = pointers(argv);
  std::vector<char*> envp = pointers(env);
  const std::string exe = c.exe.empty() ? c.argv[0] : c.exe;
  const bool onPath = c.exe.empty();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (c.terminal) {
      ::setsid();
      ::ioctl(outFd, TIOCSCTTY, 0);
    } else {
      ::setpgid(0, 0);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // Ignored signals and the signal mask would otherwise survive exec. The calls for SIGKILL and
    // SIGSTOP fail, which is harmless.
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int devnull = c.terminal ? outFd : ::open("/dev/null", O_RDONLY);
    // dup2 copies lack close-on-exec, so 0, 1 and 2 stay open in the program while the original
    // descriptors close at exec.
    if (devnull >= 0) ::dup2(devnull, 0);
    ::dup2(outFd, 1);
    if (c.withStderr) ::dup2(outFd, 2);
    // A failure after fork reaches the parent only as an exit status: 126 for the directory, 127
    // for exec.
    if (!c.cwd.empty() && ::chdir(c.cwd.c_str()) != 0) ::_exit(126);
    if (onPath) ::execvpe(exe.c_str(), argp.data(), envp.data());
    else ::execve(exe.c_str(), argp.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

}  // namespace

namespace {

int waitFor(pid_t pid, int* killedBy) {
  if (pid < 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (!WIFSIGNALED(status)) return -1;
  if (killedBy) *killedBy = WTERMSIG(status);
  // SIGKILL (9) gives 137. A program can also exit with 137 itself; only killedBy tells the two
  // apart.
  return 128 + WTERMSIG(status);
}

// fds[0] the reading end, fds[1] the child's: a pipe, or a terminal's
// master and slave.
bool outputChannel(bool terminal, int fds[2]) {
  // Close-on-exec, so no other child (a tmux server) keeps it open.
  if (!terminal) return ::pipe2(fds, O_CLOEXEC) == 0;
  fds[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fds[0] < 0) return false;
  const char* name = ::grantpt(fds[0]) == 0 && ::unlockpt(fds[0]) == 0 ? ::ptsname(fds[0]) : nullptr;
  fds[1] = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  if (fds[1] < 0) {
    ::close(fds[0]);
    return false;
  }
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  ::ioctl(fds[1], TIOCSWINSZ, &size);
  return true;
}

}  // namespace

int wait(pid_t pid) { return waitFor(pid, nullptr); }

Result run(const Command& command) {
  Result r;
  int fds[2];
  if (!outputChannel(command.terminal, fds)) return r;
  const pid_t pid = forkExec(command, fds[1]);
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return r;
  }
  char buf[8192];
  // Ends once no process holds the writing end, which is why the parent closed its copy. A
  // terminal may report this as a read error instead of 0.
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) r.output.append(buf, static_cast<size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else break;
  }
  ::close(fds[0]);
  // Waiting before the output is drained could hang, with the child blocked on a full pipe.
  r.exitCode = waitFor(pid, &r.signal);
  return r;
}

pid_t start(const Command& command, const std::string& outFile) {
  const int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  const pid_t pid = forkExec(command, fd);
  ::close(fd);
  return pid;
}

int runProgram(const std::vector<std::string>& argv, std::string* output, bool withStderr) {
  Result r = run({.argv = argv, .withStderr = withStderr});
  if (output) *output = std::move(r.output);
  return r.exitCode;
}

}  // namespace termtest
