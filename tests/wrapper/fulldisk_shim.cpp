// A filling disk for the wrapper where a test cannot mount a small one:
// loaded with LD_PRELOAD, it lets writes to regular files below FULLDISK_DIR
// take FULLDISK_FREE bytes in all, then fails them with ENOSPC.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);

bool onFullDisk(int fd) {
  const char* dir = std::getenv("FULLDISK_DIR");
  if (!dir || !*dir) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  const size_t len = std::strlen(dir);
  return std::strncmp(path, dir, len) == 0 && path[len] == '/';
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  static const WriteFn real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  static long left = [] {
    const char* free = std::getenv("FULLDISK_FREE");
    return free ? std::atol(free) : 0L;
  }();
  if (!onFullDisk(fd)) return real(fd, buf, count);
  if (left <= 0) {
    errno = ENOSPC;
    return -1;
  }
  const ssize_t w = real(fd, buf, count < static_cast<size_t>(left) ? count : static_cast<size_t>(left));
  if (w > 0) left -= w;
  return w;
}
