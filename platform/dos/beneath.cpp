// Host access that never leaves a drive's or volume's host directory,
// whatever links lie on the way: every path is opened beneath its root.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/dos/dos_internal.h"

namespace dos::detail {
namespace {

// The path of host below root ("." for root itself).
std::string relativeTo(const std::string& root, const std::string& host) {
  if (root == "/") return host.size() > 1 ? host.substr(1) : ".";
  if (host.size() <= root.size() + 1) return ".";
  return host.substr(root.size() + 1);
}

bool inside(const std::string& root, const std::string& real) {
  if (root == "/") return true;
  return real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
                          real[root.size()] == '/');
}

std::string realPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// Kernels without openat2 (or filters that refuse it): open, then check
// where the descriptor landed.
int openChecked(const std::string& root, const std::string& host, int flags, mode_t mode) {
  const std::string realRoot = realPath(root);
  if (flags & O_CREAT) {
    // What is made must be made inside: its directory is checked first,
    // and a link in its place is not followed.
    const size_t sep = host.rfind('/');
    const std::string dir = realPath(sep == 0 ? "/" : host.substr(0, sep));
    if (dir.empty() || !inside(realRoot, dir)) {
      errno = dir.empty() ? ENOENT : EXDEV;
      return -1;
    }
    flags |= O_NOFOLLOW;
  }
  const int fd = ::open(host.c_str(), flags, mode);
  if (fd < 0) return -1;
  const std::string real = realPath(fdPath(fd));
  if (real.empty() || !inside(realRoot, real)) {
    ::close(fd);
    errno = EXDEV;
    return -1;
  }
  return fd;
}

// Descriptors of the roots, opened once: every operation resolves from one.
std::map<std::string, int> g_roots;

int rootFd(const std::string& root) {
  auto it = g_roots.find(root);
  if (it != g_roots.end()) return it->second;
  const int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) g_roots.emplace(root, fd);
  return fd;
}

// The kernel answers EAGAIN when a rename elsewhere on the file system
// raced a ".." of the walk (in a link's target, say); the walk is tried again.
int callOpenat2(int dirfd, const std::string& rel, const open_how& how) {
  int fd = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fd = static_cast<int>(::syscall(SYS_openat2, dirfd, rel.c_str(), &how, sizeof how));
    if (fd >= 0 || errno != EAGAIN) break;
  }
  return fd;
}

bool g_forceChecked = false;

// Whether the kernel (and any filter in front of it) lets openat2 through:
// asked once, on the root itself.
bool haveOpenat2(int dirfd) {
  if (g_forceChecked) return false;
  static const bool have = [dirfd] {
    open_how how = {};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH;
    const int fd = callOpenat2(dirfd, ".", how);
    if (fd >= 0) ::close(fd);
    return fd >= 0 || (errno != ENOSYS && errno != EPERM);
  }();
  return have;
}

}  // namespace

std::string fdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

void forceCheckedOpens(bool on) { g_forceChecked = on; }

void forgetRoots() {
  for (const auto& [root, fd] : g_roots) ::close(fd);
  g_roots.clear();
}

int openBeneath(const std::string& root, const std::string& host, int flags, mode_t mode) {
  const int dirfd = rootFd(root);
  if (dirfd < 0) return -1;
  open_how how = {};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  if (!haveOpenat2(dirfd)) return openChecked(root, host, flags | O_CLOEXEC, mode);
  const std::string rel = relativeTo(root, host);
  int fd = callOpenat2(dirfd, rel, how);
  if (fd < 0 && errno == ESTALE) {
    // The volume was mounted afresh (NFS): open its root again, once.
    ::close(dirfd);
    g_roots.erase(root);
    const int again = rootFd(root);
    if (again < 0) return -1;
    fd = callOpenat2(again, rel, how);
  }
  return fd;
}

int openParentBeneath(const std::string& root, const std::string& host, std::string* last) {
  const size_t sep = host.rfind('/');
  if (sep == std::string::npos || host.size() <= root.size() + (root == "/" ? 0 : 1)) {
    errno = EINVAL;
    return -1;
  }
  *last = host.substr(sep + 1);
  const std::string parent = sep == 0 ? "/" : host.substr(0, sep);
  return openBeneath(root, parent.size() < root.size() ? root : parent, O_PATH | O_DIRECTORY);
}

bool statBeneath(const std::string& root, const std::string& host, struct stat* st) {
  const int fd = openBeneath(root, host, O_PATH);
  if (fd < 0) return false;
  const bool ok = ::fstat(fd, st) == 0;
  ::close(fd);
  return ok;
}

bool staysBeneath(const std::string& root, const std::string& host, struct stat* st,
                  bool* exists) {
  *exists = false;
  std::string path = host;
  for (;;) {
    const int fd = openBeneath(root, path, O_PATH);
    if (fd >= 0) {
      *exists = path.size() == host.size() && ::fstat(fd, st) == 0;
      ::close(fd);
      return true;
    }
    // Not proven to stay inside (EAGAIN: the walk kept being raced).
    if (errno == EXDEV || errno == ELOOP || errno == EAGAIN) return false;
    if (errno != ENOENT && errno != ENOTDIR) return true;  // refused at its use
    // Not there: the directory it would be made in must stay inside.
    const size_t sep = path.rfind('/');
    if (sep == std::string::npos || path.size() <= root.size()) return true;
    path = path.substr(0, sep);
  }
}

bool unlinkBeneath(const std::string& root, const std::string& host, bool directory) {
  std::string last;
  const int dirfd = openParentBeneath(root, host, &last);
  if (dirfd < 0) return false;
  const bool ok = ::unlinkat(dirfd, last.c_str(), directory ? AT_REMOVEDIR : 0) == 0;
  const int saved = errno;
  ::close(dirfd);
  errno = saved;
  return ok;
}

bool mkdirBeneath(const std::string& root, const std::string& host) {
  std::string last;
  const int dirfd = openParentBeneath(root, host, &last);
  if (dirfd < 0) return false;
  const bool ok = ::mkdirat(dirfd, last.c_str(), 0777) == 0;
  const int saved = errno;
  ::close(dirfd);
  errno = saved;
  return ok;
}

}  // namespace dos::detail
