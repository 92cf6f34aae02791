/*
 * Runs a tmux server on a socket of its own and turns what its window shows into grids of cells.
 * start() comes first: it makes the directories, writes the configuration, launches the session
 * and notes the server's pid. After that, input goes in through send-keys and state comes out
 * through capture-pane and display-message, both by way of tmux(), which finds the server by its
 * socket path. The shell answers in its own time, so callers poll with the wait functions, which
 * take a fresh capture on each try. The destructor stops the server before it removes the
 * directories.
 */
#include "tests/support/tmux_session.h"

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace termtest {
namespace {

// Single-quoted for the shell tmux hands the window's command to.
std::string quoted(const std::string& s) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A short private directory under /tmp: a socket path must stay short.
bool makeTempDir(std::string* dir) {
  char tmpl[] = "/tmp/termtest-XXXXXX";
  if (!::mkdtemp(tmpl)) return false;
  *dir = tmpl;
  return true;
}

// Gone, or a zombie nobody has reaped yet: either way it holds no socket.
bool processGone(long pid) {
  // Signal 0 delivers nothing; it only tests whether the pid can be signalled.
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name stands in parentheses and may hold spaces or parentheses itself, so the state
  // letter is looked for after the last one. A stat file that cannot be read leaves the line empty
  // and counts as gone.
  const size_t paren = line.rfind(')');
  return paren == std::string::npos || line.compare(paren, 3, ") Z") == 0;
}

void removeTree(const std::string& dir) {
  // With an error_code remove_all reports failure instead of throwing, which matters because the
  // destructor calls this.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace

bool TmuxSession::available() {
  std::string out;
  return runProgram({"tmux", "-V"}, &out) == 0;
}

TmuxSession::~TmuxSession() {
  if (started_) {
    tmux({"kill-server"});
    // Nothing of this session may outlive it: wait until the server is gone.
    if (serverPid_ > 0) waitFor([&] { return processGone(serverPid_); });
  }
  // Tested apart from started_, so a start() that failed halfway still has its directories
  // removed. A directory the caller passed in is left alone.
  if (!socketDir_.empty()) removeTree(socketDir_);
  if (ownsDir_) removeTree(dir_);
}

bool TmuxSession::start(const SessionOptions& options, std::string* err) {
  if (started_) return *err = "session already started", false;
  if (!makeTempDir(&socketDir_)) return *err = "mkdtemp failed", false;
  if (options.dir.empty()) {
    if (!makeTempDir(&dir_)) return *err = "mkdtemp failed", false;
    ownsDir_ = true;
  } else {
    dir_ = options.dir;
  }
  socket_ = socketDir_ + "/tmux.sock";
  const std::string conf = socketDir_ + "/tmux.conf";
  {
    // The block closes the stream, so the file is complete before tmux reads it.
    std::ofstream c(conf, std::ios::trunc);
    if (!options.defaultTerminal.empty()) c << "set -g default-terminal " << options.defaultTerminal << "\n";
    c << "set -g status off\n";
    c << "set -g escape-time 0\n";
    if (!c) return *err = "cannot write " + conf, false;
  }
  // tmux draws UTF-8 only with a UTF-8 locale; COLORTERM would override
  // the colours TERM stands for.
  std::string shell = "env -u COLORTERM PS1=" + quoted(options.prompt);
  if (!options.shellTerm.empty()) shell += " TERM=" + quoted(options.shellTerm);
  // Bash's startup files could set another PS1, and the wait for the prompt below would then fail.
  shell += " bash --norc --noprofile";
  std::string out;
  int rc = runProgram({"env", "LC_ALL=C.UTF-8", "tmux", "-S", socket_, "-f", conf, "new-session", "-d", "-x",
                       std::to_string(kColumns), "-y", std::to_string(kRows), shell},
                      &out, true);
  if (rc != 0) return *err = "tmux new-session failed: " + out, false;
  started_ = true;
  // If the query fails, strtol turns the empty text into 0 and the destructor skips its wait.
  serverPid_ = std::strtol(format("#{pid}").c_str(), nullptr, 10);
  // The window keeps its size whatever client attaches. (Set only now:
  // tmux 3.3 dies when the configuration sets it before the first session.)
  tmux({"set-option", "-g", "window-size", "manual"});
  tmux({"resize-window", "-x", std::to_string(kColumns), "-y", std::to_string(kRows)});
  // The prompt is looked for without its trailing spaces, "$ " as "$". If nothing is left there is
  // nothing to wait for.
  std::string prompt = options.prompt;
  while (!prompt.empty() && prompt.back() == ' ') prompt.pop_back();
  if (prompt.empty()) return true;
  return waitAnywhere(prompt) || (*err = "no shell prompt\n" + dump(), false);
}

std::string TmuxSession::tmux(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"env", "LC_ALL=C.UTF-8", "tmux", "-S", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  return runProgram(argv, &out) == 0 ? out : std::string();
}

void TmuxSession::sendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args{"send-keys", "-t", "0"};
  args.insert(args.end(), keys.begin(), keys.end());
  tmux(args);
}

// With -l the text is not looked up as key names: "Enter" arrives as five letters.
void TmuxSession::typeText(const std::string& text) { tmux({"send-keys", "-t", "0", "-l", text}); }

Screen TmuxSession::screen() {
  std::u32string all = decodeUtf8(tmux({"capture-pane", "-p", "-N", "-t", "0"}));
  Screen rows(1);
  for (char32_t c : all) {
    if (c == U'\n') rows.emplace_back();
    else rows.back().push_back(c);
  }
  // The newline that ends the capture opens one row too many, which this cuts off. A failed
  // capture becomes a blank screen.
  rows.resize(kRows);
  for (auto& row : rows) row.resize(kColumns, U' ');
  return rows;
}

StyledScreen TmuxSession::styled() {
  StyledScreen s = parseStyled(tmux({"capture-pane", "-p", "-e", "-N", "-t", "0"}));
  s.resize(kRows);
  for (auto& row : s) row.resize(kColumns);
  return s;
}

std::string TmuxSession::dump() {
  std::string out;
  for (const std::u32string& row : screen()) out += encodeUtf8(row) + "\n";
  return out;
}

std::string TmuxSession::format(const std::string& fmt) {
  std::string out = tmux({"display-message", "-p", "-t", "0", fmt});
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The predicate runs before the clock is read, so it is tried at least once even with a timeout of
// 0.
bool TmuxSession::waitFor(const std::function<bool()>& pred, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool TmuxSession::waitText(int col, int row, const std::string& text, int timeoutMs) {
  // Decoded first so that size() counts characters: "┌──" is three cells but nine bytes.
  const std::u32string wanted = decodeUtf8(text);
  return waitFor([&] { return cellsAt(screen(), col, row, wanted.size()) == wanted; }, timeoutMs);
}

bool TmuxSession::waitAnywhere(const std::string& text, int timeoutMs) {
  return waitFor([&] { return contains(screen(), text); }, timeoutMs);
}

bool TmuxSession::waitGone(const std::string& text, int timeoutMs) {
  return waitFor([&] { return !contains(screen(), text); }, timeoutMs);
}

}  // namespace termtest
