/*
 * Runs child programs and collects their output, and on top of that drives a shell in a private
 * tmux server. Each action on the terminal is a separate short tmux process that finds the server
 * through the socket path, so start() has to succeed before keys are sent or the screen is read.
 * Captured text is widened to code points, which makes a column an index into its row, and
 * narrowed to UTF-8 again for comparison and messages. The waiting methods share one polling loop
 * that takes a new capture on each pass.
 */
#include "tests/console/terminal.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace e2e {

// Returns the exit code, 127 if the program cannot be executed, or 128 plus the signal number if a
// signal ended it (signal 9 gives 137). If no pipe or process can be made it returns -1 and leaves
// output untouched.
int runProgram(const std::vector<std::string>& argv, std::string* output, bool withStderr) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::dup2(fds[1], 1);
    // Both streams then share one pipe and arrive in the order they were written. Without the flag
    // the child keeps the caller's standard error.
    if (withStderr) ::dup2(fds[1], 2);
    ::close(fds[0]);
    ::close(fds[1]);
    // execvp takes an array of pointers that ends in a null pointer. The strings stay owned by
    // argv.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // The parent's write end is closed before this loop; while it stayed open, read would not report
  // the end of the output.
  std::string out;
  char buf[4096];
  // The pipe is emptied before waitpid, because a child that fills it would block and not exit.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::u32string widen(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte tells how many continuation bytes follow: 0xC3 has one, 0xE2 two, 0xF0 three.
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    // The mask keeps the lead byte's payload: 0x1F for one extra byte, 0x0F for two, 0x07 for
    // three. For C3 A9 that is 3, and 3 << 6 | 0x29 gives U+00E9.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    // A sequence cut off by the end of the string stops here and yields the bits read so far.
    for (int k = 1; k <= extra && i + static_cast<size_t>(k) < s.size(); ++k)
      cp = cp << 6 | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::string narrow(const std::u32string& text) {
  std::string out;
  for (char32_t cp : text) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      // U+2502 takes this branch and becomes E2 94 82.
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string textAt(const std::vector<std::u32string>& screen, int col, int row, size_t length) {
  if (row < 0 || static_cast<size_t>(row) >= screen.size() || col < 0) return "";
  // A length that runs past the row's end is cut: column 70 with length 20 gives 10 characters.
  return narrow(screen[static_cast<size_t>(row)].substr(static_cast<size_t>(col), length));
}

bool contains(const std::vector<std::u32string>& screen, const std::string& text) {
  std::u32string wanted = widen(text);
  // Rows are searched one at a time, so text that wraps onto the next row is not found.
  for (const std::u32string& row : screen)
    if (row.find(wanted) != std::u32string::npos) return true;
  return false;
}

bool Terminal::available() {
  std::string out;
  // Without tmux the child exits with 127, which counts as not available.
  return runProgram({"tmux", "-V"}, &out) == 0;
}

Terminal::~Terminal() {
  if (started_) tmux({"kill-server"});
}

std::string Terminal::tmux(const std::vector<std::string>& args) {
  // The own socket keeps these commands away from a tmux server the user may be running, and
  // /dev/null keeps the user's configuration out.
  std::vector<std::string> argv = {"tmux", "-S", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  runProgram(argv, &out);
  return out;
}

bool Terminal::start(const std::string& dir, std::string* err) {
  socket_ = dir + "/tmux.sock";
  std::string out;
  int rc = runProgram({"tmux", "-S", socket_, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25",
                       "env", "PS1=$ ", "TERM=xterm-256color", "bash", "--norc", "--noprofile"},
                      &out, true);
  if (rc != 0) return *err = "tmux new-session failed: " + out, false;
  // Set before the wait for the prompt, so that the destructor ends the server even if the prompt
  // does not come.
  started_ = true;
  // The window keeps its size whatever client attaches.
  tmux({"set-option", "-g", "window-size", "manual"});
  tmux({"resize-window", "-x", "80", "-y", "25"});
  return waitAnywhere("$", 20000) || (*err = "no shell prompt", false);
}

void Terminal::keys(const std::vector<std::string>& names) {
  std::vector<std::string> args = {"send-keys", "-t", "0"};
  args.insert(args.end(), names.begin(), names.end());
  tmux(args);
}

// Without -l tmux would press the Enter key for the text "Enter" instead of typing five letters.
void Terminal::type(const std::string& text) { tmux({"send-keys", "-t", "0", "-l", text}); }

std::vector<std::u32string> Terminal::screen() {
  std::string out = tmux({"capture-pane", "-p", "-t", "0"});
  std::vector<std::u32string> rows;
  size_t start = 0;
  while (rows.size() < 25) {
    size_t end = out.find('\n', start);
    std::u32string row = widen(out.substr(start, end == std::string::npos ? std::string::npos : end - start));
    // Rows shorter than the window are filled with blanks, so column arithmetic holds for any row.
    row.resize(80, U' ');
    rows.push_back(row);
    // Once the capture is used up, start stays at its end and the remaining rows come out blank
    // until there are 25.
    if (end == std::string::npos) start = out.size();
    else start = end + 1;
  }
  return rows;
}

std::string Terminal::dump() {
  std::string out;
  for (const std::u32string& row : screen()) out += narrow(row) + "\n";
  return out;
}

bool Terminal::waitFor(const std::function<bool(const std::vector<std::u32string>&)>& pred, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The screen is tested before the clock, so even a timeout of 0 gets one look.
    if (pred(screen())) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

bool Terminal::waitText(int col, int row, const std::string& text, int timeoutMs) {
  // The length is counted in code points: a line-drawing character is three bytes of UTF-8 but one
  // column.
  return waitFor([&](const auto& s) { return textAt(s, col, row, widen(text).size()) == text; }, timeoutMs);
}

bool Terminal::waitAnywhere(const std::string& text, int timeoutMs) {
  return waitFor([&](const auto& s) { return contains(s, text); }, timeoutMs);
}

bool Terminal::waitGone(const std::string& text, int timeoutMs) {
  // This also holds at once for text that has not appeared yet, so wait for the text first where
  // its going is the signal.
  return waitFor([&](const auto& s) { return !contains(s, text); }, timeoutMs);
}

}  // namespace e2e
