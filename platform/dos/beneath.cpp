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
#include <vector>
#include <unordered_map>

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

// Kernels without openat2 (or filters that refuse it): the entry is opened
// as a path only and its place checked, and only then opened for real
// through that descriptor, so nothing outside is ever opened for reading or
// writing; what is made is made in a directory so checked, never through a
// link.
int checkedPath(const std::string& realRoot, const std::string& host, int extra) {
  const int fd = ::open(host.c_str(), O_PATH | O_CLOEXEC | extra);
  if (fd < 0) return -1;
  const std::string real = realPath(fdPath(fd));
  if (real.empty() || !inside(realRoot, real)) {
    ::close(fd);
    errno = EXDEV;
    return -1;
  }
  return fd;
}

int closeKeepingErrno(int fd, int result) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return result;
}

int openChecked(const std::string& root, const std::string& host, int flags, mode_t mode) {
  const std::string realRoot = realPath(root);
  if (flags & O_CREAT) {
    const size_t sep = host.rfind('/');
    const int dir = checkedPath(realRoot, sep == 0 ? "/" : host.substr(0, sep), O_DIRECTORY);
    if (dir < 0) return -1;
    return closeKeepingErrno(dir, ::openat(dir, host.substr(sep + 1).c_str(), flags | O_NOFOLLOW, mode));
  }
  const int path = checkedPath(realRoot, host, flags & (O_NOFOLLOW | O_DIRECTORY));
  if (path < 0 || (flags & O_PATH)) return path;
  struct stat st;
  if (::fstat(path, &st) != 0 || S_ISLNK(st.st_mode)) {
    errno = ELOOP;  // asked not to follow it
    return closeKeepingErrno(path, -1);
  }
  return closeKeepingErrno(path, ::open(fdPath(path).c_str(), flags & ~O_NOFOLLOW));
}

// Descriptors of the roots, opened once: every operation resolves from one.
std::map<std::string, int> g_roots;

}  // namespace

int rootDescriptor(const std::string& root) {
  auto it = g_roots.find(root);
  if (it != g_roots.end()) return it->second;
  const int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) g_roots.emplace(root, fd);
  return fd;
}

namespace {

// What a kept run has learnt of the host entries it looked at: their
// status, whether the way to them stays beneath the root, their attributes.
struct Entry {
  bool there = false;
  struct stat st = {};
  int error = 0;  // errno of the open that failed
  bool attrKnown = false;
  uint8_t attr = 0;
};
struct Knowledge {
  bool keep = false;
  uint64_t generation = 0;
  std::unordered_map<std::string, Entry> entries;
  std::unordered_map<std::string, bool> beneath;
};

Knowledge& known() {
  static Knowledge k;
  return k;
}

std::string entryKey(const std::string& root, const std::string& host) { return root + '\0' + host; }

// An open that may create a name forgets everything learnt; one that may
// write only what was learnt of that entry.
void forgetFor(const std::string& root, const std::string& host, int flags) {
  if (flags & O_CREAT) {
    forgetPaths();
  } else if (flags & (O_TRUNC | O_WRONLY | O_RDWR)) {
    forgetEntry(root, host);
  }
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

// Directories held for a run of operations, innermost last.
std::vector<const HeldDir*> g_held;

// Whether the kernel (and any filter in front of it) lets openat2 through:
// the first call tells, unless it is refused as unknown or forbidden; then
// it is asked once, on the root itself.
enum class Support { Unknown, Yes, No };
Support g_openat2 = Support::Unknown;

bool probeOpenat2(int dirfd) {
  open_how how = {};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH;
  const int fd = callOpenat2(dirfd, ".", how);
  if (fd >= 0) ::close(fd);
  return fd >= 0 || (errno != ENOSYS && errno != EPERM);
}

}  // namespace

bool keepingPaths() { return known().keep; }

uint64_t knowledgeGeneration() { return known().generation; }

void forgetPaths() {
  Knowledge& k = known();
  ++k.generation;
  k.entries.clear();
  k.beneath.clear();
}

void forgetEntry(const std::string& root, const std::string& host) {
  known().entries.erase(entryKey(root, host));
}

bool knownAttributes(const std::string& root, const std::string& host, uint8_t* attr,
                     struct stat* st) {
  Knowledge& k = known();
  if (!k.keep) return false;
  auto it = k.entries.find(entryKey(root, host));
  if (it == k.entries.end() || !it->second.attrKnown) return false;
  *attr = it->second.attr;
  if (st) *st = it->second.st;
  return true;
}

void noteAttributes(const std::string& root, const std::string& host, const struct stat& st,
                    uint8_t attr) {
  Knowledge& k = known();
  if (!k.keep) return;
  Entry& e = k.entries[entryKey(root, host)];
  e.there = true;
  e.st = st;
  e.error = 0;
  e.attrKnown = true;
  e.attr = attr;
}

void noteStatus(const std::string& root, const std::string& host, const struct stat& st) {
  Knowledge& k = known();
  if (!k.keep) return;
  Entry e;
  e.there = true;
  e.st = st;
  k.entries.emplace(entryKey(root, host), e);
}

bool knownPlainEntry(const std::string& root, const std::string& host) {
  Knowledge& k = known();
  if (!k.keep) return false;
  auto it = k.entries.find(entryKey(root, host));
  return it != k.entries.end() && it->second.there &&
         (S_ISREG(it->second.st.st_mode) || S_ISDIR(it->second.st.st_mode));
}

std::string fdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

void forceCheckedOpens(bool on) { g_forceChecked = on; }

void forgetRoots() {
  for (const auto& [root, fd] : g_roots) ::close(fd);
  g_roots.clear();
}

void holdDirectory(const HeldDir* held) { g_held.push_back(held); }

void releaseDirectory(const HeldDir* held) {
  for (auto it = g_held.begin(); it != g_held.end(); ++it) {
    if (*it == held) {
      g_held.erase(it);
      return;
    }
  }
}

const HeldDir* heldDirectory(const std::string& hostDir) {
  for (auto it = g_held.rbegin(); it != g_held.rend(); ++it) {
    if ((*it)->host == hostDir) return *it;
  }
  return nullptr;
}

const std::vector<const HeldDir*>& heldDirectories() { return g_held; }

namespace {

// The held directory that host is ("." in *rel) or lies directly in (its
// name in *rel).
const HeldDir* heldFor(const std::string& root, const std::string& host, std::string* rel) {
  for (auto it = g_held.rbegin(); it != g_held.rend(); ++it) {
    const HeldDir& h = **it;
    if (h.root != root || host.compare(0, h.host.size(), h.host) != 0) continue;
    if (host.size() == h.host.size()) {
      *rel = ".";
      return &h;
    }
    if (host[h.host.size()] == '/' && host.find('/', h.host.size() + 1) == std::string::npos) {
      *rel = host.substr(h.host.size() + 1);
      return &h;
    }
  }
  return nullptr;
}

// An entry of a held directory, opened from its descriptor. EXDEV or ELOOP
// when the entry is a host link that leads out of it.
int openInHeld(const HeldDir& h, const std::string& rel, int flags, mode_t mode) {
  flags |= O_CLOEXEC;
  if (!g_forceChecked && g_openat2 != Support::No) {
    open_how how = {};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const int fd = callOpenat2(h.fd, rel, how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
  }
  const int fd = ::openat(h.fd, rel.c_str(), flags | O_NOFOLLOW, mode);
  struct stat st;
  if (fd >= 0 && (flags & O_PATH) && ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return closeKeepingErrno(fd, -1);
  }
  return fd;
}

}  // namespace

int openBeneath(const std::string& root, const std::string& host, int flags, mode_t mode) {
  forgetFor(root, host, flags);
  std::string name;
  if (const HeldDir* held = heldFor(root, host, &name)) {
    const int fd = openInHeld(*held, name, flags, mode);
    // A host link in it is followed from the root, as anywhere else.
    if (fd >= 0 || (errno != EXDEV && errno != ELOOP)) return fd;
  }
  const int dirfd = rootDescriptor(root);
  if (dirfd < 0) return -1;
  open_how how = {};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  if (g_forceChecked || g_openat2 == Support::No)
    return openChecked(root, host, flags | O_CLOEXEC, mode);
  const std::string rel = relativeTo(root, host);
  int fd = callOpenat2(dirfd, rel, how);
  if (fd < 0 && g_openat2 == Support::Unknown && (errno == ENOSYS || errno == EPERM)) {
    const int refused = errno;
    if (!probeOpenat2(dirfd)) {
      g_openat2 = Support::No;
      return openChecked(root, host, flags | O_CLOEXEC, mode);
    }
    errno = refused;
  }
  g_openat2 = Support::Yes;
  if (fd < 0 && errno == ESTALE) {
    // The volume was mounted afresh (NFS): open its root again, once.
    ::close(dirfd);
    g_roots.erase(root);
    const int again = rootDescriptor(root);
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
  Knowledge& k = known();
  if (k.keep) {
    auto it = k.entries.find(entryKey(root, host));
    if (it != k.entries.end()) {
      if (it->second.there) *st = it->second.st;
      errno = it->second.error;
      return it->second.there;
    }
  }
  Entry e;
  const int fd = openBeneath(root, host, O_PATH);
  if (fd >= 0) {
    e.there = ::fstat(fd, &e.st) == 0;
    ::close(fd);
  }
  e.error = e.there ? 0 : errno;
  if (k.keep) k.entries.emplace(entryKey(root, host), e);
  if (e.there) *st = e.st;
  errno = e.error;
  return e.there;
}

namespace {

bool findStaysBeneath(const std::string& root, const std::string& host, struct stat* st,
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

}  // namespace

bool staysBeneath(const std::string& root, const std::string& host, struct stat* st,
                  bool* exists) {
  Knowledge& k = known();
  if (!k.keep) return findStaysBeneath(root, host, st, exists);
  const std::string key = entryKey(root, host);
  auto stays = k.beneath.find(key);
  auto entry = k.entries.find(key);
  if (stays != k.beneath.end() && (!stays->second || entry != k.entries.end())) {
    *exists = stays->second && entry->second.there;
    if (*exists) *st = entry->second.st;
    return stays->second;
  }
  const bool inside = findStaysBeneath(root, host, st, exists);
  k.beneath[key] = inside;
  if (inside) {
    Entry& e = k.entries[key];
    e.there = *exists;
    if (*exists) e.st = *st;
    e.error = *exists ? 0 : ENOENT;
  }
  return inside;
}

bool unlinkBeneath(const std::string& root, const std::string& host, bool directory) {
  forgetPaths();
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
  forgetPaths();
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

namespace dos {

void keepPathKnowledge(bool keep) {
  detail::forgetPaths();
  detail::known().keep = keep;
}

}  // namespace dos
