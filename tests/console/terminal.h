// A private tmux server with one 80x25 window running a shell: the real
// terminal the console's end-to-end tests type into and read back.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace e2e {

// Runs a program, waits for it; its standard output (and error when asked).
int runProgram(const std::vector<std::string>& argv, std::string* output, bool withStderr = false);

class Terminal {
 public:
  Terminal() = default;
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  static bool available();
  // A shell with a plain prompt in an 80x25 window; the socket lies in dir.
  bool start(const std::string& dir, std::string* err);

  // send-keys with tmux key names ("Down", "Enter", "F2", "BSpace").
  void keys(const std::vector<std::string>& names);
  void type(const std::string& text);  // literally
  void line(const std::string& text) {
    type(text);
    keys({"Enter"});
  }

  // 25 rows of 80 characters (code points), blank-padded.
  std::vector<std::u32string> screen();
  std::string dump();  // the screen as UTF-8, for failure messages

  // Polls the screen until pred holds; false after timeoutMs.
  bool waitFor(const std::function<bool(const std::vector<std::u32string>&)>& pred, int timeoutMs = 30000);
  bool waitText(int col, int row, const std::string& text, int timeoutMs = 30000);
  bool waitAnywhere(const std::string& text, int timeoutMs = 30000);
  bool waitGone(const std::string& text, int timeoutMs = 30000);

 private:
  std::string tmux(const std::vector<std::string>& args);
  std::string socket_;
  bool started_ = false;
};

std::u32string widen(const std::string& utf8);
std::string narrow(const std::u32string& text);
// length code points of row at col ("" outside the screen).
std::string textAt(const std::vector<std::u32string>& screen, int col, int row, size_t length);
bool contains(const std::vector<std::u32string>& screen, const std::string& text);

}  // namespace e2e
