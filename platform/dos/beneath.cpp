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

// Kernels without openat2: open, then check where the descriptor landed.
int openChecked(const std::string& root, const std::string& host, int flags, mode_t mode) {
  const int fd = ::open(host.c_str(), flags, mode);
  if (fd < 0) return -1;
  const std::string real = realPath(fdPath(fd));
  if (real.empty() || !inside(realPath(root), real)) {
    ::close(fd);
    errno = EXDEV;
    return -1;
  }
  return fd;
}

}  // namespace

std::string fdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int openBeneath(const std::string& root, const std::string& host, int flags, mode_t mode) {
  const int dirfd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return -1;
  open_how how = {};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const std::string rel = relativeTo(root, host);
  int fd = static_cast<int>(::syscall(SYS_openat2, dirfd, rel.c_str(), &how, sizeof how));
  const int saved = errno;
  ::close(dirfd);
  if (fd < 0 && saved == ENOSYS) return openChecked(root, host, flags | O_CLOEXEC, mode);
  errno = saved;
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

bool staysBeneath(const std::string& root, const std::string& host) {
  std::string path = host;
  for (;;) {
    const int fd = openBeneath(root, path, O_PATH);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    if (errno != ENOENT && errno != ENOTDIR) return errno != EXDEV && errno != ELOOP;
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
