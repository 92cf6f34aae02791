// The wrapper's few messages: plain text on standard output. On a terminal
// the screen is cleared and the cursor placed with ANSI sequences; anything
// else (a pipe, a file) gets only the text and its line ends.
#pragma once

#include <string>

namespace kavo {

class TextScreen {
 public:
  explicit TextScreen(int fd = 1);
  bool isTerminal() const { return terminal_; }
  void clear();
  // 1-based column and row, as the DOS console counts them.
  void moveTo(int column, int row);
  void print(const std::string& text);

 private:
  int fd_;
  bool terminal_;
};

// Waits the whole time; signals do not shorten it.
void waitSeconds(int seconds);

}  // namespace kavo
