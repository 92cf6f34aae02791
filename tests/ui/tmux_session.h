// A private tmux server with one 80x25 window running a shell: the real
// terminal the toolkit tests drive with send-keys and read back with
// capture-pane.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace uitest {

// One cell as tmux shows it. Colours are 0..15 (8..15 the bright ones),
// -1 for the terminal's default.
struct StyledCell {
  char32_t glyph = U' ';
  int fg = -1;
  int bg = -1;
  bool bold = false;
};
using StyledScreen = std::vector<std::vector<StyledCell>>;

// capture-pane -e text to cells.
StyledScreen parseStyled(const std::string& captured);
std::u32string decodeUtf8(const std::string& s);

class TmuxSession {
 public:
  TmuxSession() = default;
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // defaultTerminal: the TERM tmux gives the shell ("" keeps tmux's own).
  bool start(const std::string& defaultTerminal, std::string* err);

  // tmux's output of one command on this server; empty on failure.
  std::string tmux(const std::vector<std::string>& args);
  void sendKeys(const std::vector<std::string>& keys);
  void typeText(const std::string& text);  // literally
  // A shell command line, typed and entered.
  void runLine(const std::string& line) {
    typeText(line);
    sendKeys({"Enter"});
  }

  std::vector<std::u32string> screen();  // 25 lines of 80 characters
  StyledScreen styled();
  std::string format(const std::string& fmt);  // display-message -p

  // Polls until pred holds; false after timeoutMs.
  bool waitFor(const std::function<bool()>& pred, int timeoutMs = 30000);
  // Waits until the screen shows text at (col, row).
  bool waitForText(int col, int row, const std::u32string& text, int timeoutMs = 30000);
  bool waitForAnywhere(const std::u32string& text, int timeoutMs = 30000);

  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string socket_;
  bool started_ = false;
};

// The text of the screen at (col, row), length characters.
std::u32string textAt(const std::vector<std::u32string>& screen, int col, int row, size_t length);
std::string toUtf8(const std::u32string& s);

}  // namespace uitest
