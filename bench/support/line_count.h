// The floor every log reading is measured against: one pass over a file
// as a plain program makes it, 128 KB reads and memchr from one line end
// to the next.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace benchsupport {

// The line ends of the file at host; -1 when it cannot be opened.
inline int64_t memchrLineCount(const std::string& host) {
  const int fd = open(host.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  std::vector<char> buf(1 << 17);
  int64_t count = 0;
  ssize_t n;
  while ((n = read(fd, buf.data(), buf.size())) > 0) {
    const char* p = buf.data();
    const char* end = p + n;
    while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))))) {
      ++count;
      ++p;
    }
  }
  close(fd);
  return count;
}

}  // namespace benchsupport
