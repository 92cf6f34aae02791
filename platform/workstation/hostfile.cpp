/*
 * Reads a regular file into a string through one descriptor, which is checked, sized and then
 * read, so all three steps concern the same file.
 */
#include "platform/workstation/hostfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace workstation {

HostRead readRegularHostFile(const std::string& path, std::string* text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return HostRead::CannotOpen;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool dir = S_ISDIR(st.st_mode);
    ::close(fd);
    return dir ? HostRead::Directory : HostRead::NotRegular;
  }
  const size_t known = static_cast<size_t>(st.st_size);
  text->clear();
  // One byte more than the size: for 100 bytes it asks for 101, and getting 100 shows the end
  // without another read.
  size_t want = known + 1;
  ssize_t n;
  for (;;) {
    const size_t had = text->size();
    text->resize(had + want);
    n = ::read(fd, text->data() + had, want);
    text->resize(had + static_cast<size_t>(n > 0 ? n : 0));
    // Interrupted before any data came: ask again for the same amount.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end, or an error
    if (static_cast<size_t>(n) < want && text->size() == known) break;
    want = 8192;  // it grew since
  }
  ::close(fd);
  return n < 0 ? HostRead::ReadError : HostRead::Ok;
}

}  // namespace workstation
