// A private tmux server with one 80x25 window running a plain bash shell:
// the real terminal the end-to-end tests type into (send-keys) and read
// back (capture-pane).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/screen_text.h"

namespace termtest {

constexpr int kColumns = 80;
constexpr int kRows = 25;
// Generous: the tests also run in parallel and under sanitizers.
constexpr int kWaitMs = 30000;

struct SessionOptions {
  // The test's working directory, dir(); empty: a private mkdtemp
  // directory, removed with the session. The socket and the tmux
  // configuration always live in a fresh directory of their own, so no
  // session ever starts on the socket of a server that is still going away.
  std::string dir;
  // The TERM tmux gives the shell ("" keeps tmux's own).
  std::string defaultTerminal;
  // Set in the shell's environment over defaultTerminal ("" leaves it).
  std::string shellTerm;
  std::string prompt = "$ ";
};

class TmuxSession {
 public:
  TmuxSession() = default;
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  static bool available();
  // Starts the server and waits for the shell's prompt.
  bool start(const SessionOptions& options, std::string* err);

  // tmux's output of one command on this server; empty on failure.
  std::string tmux(const std::vector<std::string>& args);
  // tmux key names ("Down", "Enter", "F2", "BSpace", "C-c").
  void sendKeys(const std::vector<std::string>& keys);
  void typeText(const std::string& text);  // literally
  // A shell command line, typed and entered.
  void runLine(const std::string& line) {
    typeText(line);
    sendKeys({"Enter"});
  }

  Screen screen();  // kRows rows of kColumns cells, blank-padded
  StyledScreen styled();
  std::string dump();                          // the screen as UTF-8, for failure messages
  std::string format(const std::string& fmt);  // display-message -p

  // Polls until pred holds; false after timeoutMs.
  bool waitFor(const std::function<bool()>& pred, int timeoutMs = kWaitMs);
  bool waitText(int col, int row, const std::string& text, int timeoutMs = kWaitMs);
  bool waitAnywhere(const std::string& text, int timeoutMs = kWaitMs);
  bool waitGone(const std::string& text, int timeoutMs = kWaitMs);

  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string socketDir_;
  std::string socket_;
  long serverPid_ = 0;
  bool ownsDir_ = false;
  bool started_ = false;
};

}  // namespace termtest
