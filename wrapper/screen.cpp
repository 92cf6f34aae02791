/*
 * Writes messages straight to a descriptor, adding cursor sequences only where the terminal takes
 * them, and waits out pauses in full.
 */
#include "wrapper/screen.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/terminal/terminfo.h"

namespace kavo {

bool TextScreen::placesCursor() const {
  if (placesCursor_ < 0) {
    std::string why;
    // The answer is kept, so later calls ask neither the terminal nor TERM again.
    placesCursor_ = isatty(fd_) == 1 && terminal::canAddressCursor(std::getenv("TERM"), &why) ? 1 : 0;
  }
  return placesCursor_ == 1;
}

void TextScreen::clear() {
  if (placesCursor()) print("\x1b[H\x1b[2J");
}

void TextScreen::moveTo(int column, int row) {
  if (placesCursor()) print("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

// Write errors are dropped: a hung-up terminal must not stop the run.
void TextScreen::print(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // A write may take only part of the text; the loop goes on from there.
    done += static_cast<size_t>(n);
  }
}

void waitSeconds(int seconds) {
  timespec left{seconds, 0};
  // The unslept time comes back in left, so an interrupted wait resumes instead of starting over.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace kavo
