/*
 * Builds a throwaway directory tree with a workstation file that maps drives onto it, and runs
 * host programs against it. Network owns the tree from constructor to destructor. Programs go
 * through forkExec(), which merges the environment and redirects output; run() collects that
 * output through a pipe and waits, while start() sends it to a file and leaves the caller to call
 * wait() with the pid. The file helpers prepare input and read back results.
 */
#include "tests/wrapper/testnet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dos/dos.h"
#include "platform/workstation/workstation.h"

extern char** environ;

namespace testnet {

namespace fs = std::filesystem;

Network::Network(bool withServer) {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kavo-net-XXXXXX";
  // mkdtemp replaces the X's inside templ itself, so root_ can be set only afterwards; sys() and
  // local() build on root_ and come later still.
  if (mkdtemp(templ.data()) == nullptr) std::abort();
  root_ = templ;
  fs::create_directories(sys("APPS"));
  fs::create_directories(sys("LOGS"));
  fs::create_directories(local());
  netCfg_ = root_ + "/NET.CFG";
  std::string cfg;
  if (withServer) {
    cfg += "SERVER SERVER1 3.12 LOGIN USER1\n";
    cfg += "VOLUME SERVER1\\SYS: " + root_ + "/server1/sys\n";
    cfg += "MAP F: SERVER1\\SYS:\n";
  }
  // C: is mapped in both cases; without a server the file holds this line alone, though the SYS
  // directories exist on the host.
  cfg += "MAP C: " + root_ + "/local\n";
  writeFile(netCfg_, cfg);
}

Network::~Network() {
  std::error_code ec;
  // The error_code form is needed because an exception leaving a destructor would end the test
  // process.
  fs::remove_all(root_, ec);
}

void Network::useInProcess() const {
  // NET_CFG is set before the resets so that state loaded afterwards comes from this network.
  // Children started later inherit the value unless their own entries override it.
  setenv("NET_CFG", netCfg_.c_str(), 1);
  workstation::reset();
  dos::resetState();
}

void writeFile(const std::string& path, const std::string& text, mode_t mode) {
  // The temporary stream closes at the end of this statement, so the text is written before chmod
  // applies the mode, which the umask does not alter.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  chmod(path.c_str(), mode);
}

std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as "", the same as an empty one.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> dosLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  // "a\r\nb" gives "a" and "b", while "a\r\n" gives just "a": a final CR LF adds no empty line.
  while (begin < text.size()) {
    size_t end = text.find("\r\n", begin);
    if (end == std::string::npos) {
      lines.push_back(text.substr(begin));  // torn: no CR LF
      break;
    }
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 2;
  }
  return lines;
}

namespace {

std::vector<std::string> mergedEnv(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    // The name keeps its '=', so an override of "PATH=" does not also drop "PATHEXT=".
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool overridden = std::any_of(extra.begin(), extra.end(),
                                  [&](const std::string& x) { return x.starts_with(name); });
    if (!overridden) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The pointers borrow from v, which must stay alive and unchanged until execve; the closing
// nullptr marks the end of the array.
std::vector<char*> pointers(std::vector<std::string>& v) {
  std::vector<char*> p;
  for (auto& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

pid_t forkExec(const std::string& exe, std::vector<std::string> argv,
               const std::vector<std::string>& extraEnv, const std::string& cwd, int outFd) {
  // All allocation happens before fork, leaving the child only system calls to make before execve.
  std::vector<std::string> env = mergedEnv(extraEnv);
  std::vector<char*> argp = pointers(argv);
  std::vector<char*> envp = pointers(env);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(outFd, 1);
    dup2(outFd, 2);
    // A relative exe is looked up from cwd, since chdir comes first. Exit code 126 means chdir
    // failed, 127 that execve did; _exit keeps the child from flushing stdio buffers copied from
    // the parent.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(exe.c_str(), argp.data(), envp.data());
    _exit(127);
  }
  return pid;
}

}  // namespace

int wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by SIGKILL (9) gives 137, as a shell would report it.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

Result run(const std::string& exe, const std::vector<std::string>& argv,
           const std::vector<std::string>& env, const std::string& cwd) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = forkExec(exe, argv, env, cwd, fds[1]);
  // The parent must drop its write end, or read() would never see the end of the output.
  close(fds[1]);
  Result r;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.output.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  // Waiting comes after the pipe is drained: a child with more output than the pipe holds would
  // block, and waiting first would then never end.
  r.exitCode = wait(pid);
  return r;
}

pid_t start(const std::string& exe, const std::vector<std::string>& argv,
            const std::vector<std::string>& env, const std::string& cwd,
            const std::string& outFile) {
  const int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  const pid_t pid = forkExec(exe, argv, env, cwd, fd);
  close(fd);
  return pid;
}

}  // namespace testnet
