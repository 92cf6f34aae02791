// The wrapper's few messages: plain text on standard output. On a terminal
// that can place the cursor the screen is cleared and the cursor placed
// with ANSI sequences; anything else (a pipe, a file, TERM=dumb) gets only
// the text and its line ends.
#pragma once

#include <string>

namespace kavo {

class TextScreen {
 public:
  explicit TextScreen(int fd = 1) : fd_(fd) {}
  // Asked at the first need: a run that shows nothing never asks.
  bool placesCursor() const;
  void clear();
  // 1-based column and row, as the DOS console counts them.
  void moveTo(int column, int row);
  void print(const std::string& text);

 private:
  int fd_;
  mutable int placesCursor_ = -1;  // unknown until asked
};

// Waits the whole time; signals do not shorten it.
void waitSeconds(int seconds);

}  // namespace kavo
