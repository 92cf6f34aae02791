/*
 * Starts a tmux server in a temporary directory and reads its window back as text or as styled
 * cells. start() must succeed before the other calls mean anything, since it sets the socket path
 * that tmux() puts on every command line. tmux() runs one client process through runCapture();
 * screen() decodes a plain capture, while styled() has parseStyled() follow the colour sequences
 * in a capture that keeps them. The wait functions repeat such captures until they match or time
 * runs out. The destructor kills the server and then deletes the directory with its socket.
 */
#include "tests/ui/tmux_session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace uitest {
namespace {

// Runs argv, returns its standard output; *status the exit status.
std::string runCapture(const std::vector<std::string>& argv, int* status) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which stay alive until execvp replaces the
    // process.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only if execvp fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which must not run or be flushed twice.
    _exit(127);
  }
  // While the parent holds a write end of its own, read() would never report the end of the
  // output.
  close(fds[1]);
  std::string out;
  char buf[8192];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int st = 0;
  // Waiting comes after the pipe is drained: a child with more output than the pipe holds would
  // block and never exit.
  waitpid(pid, &st, 0);
  // This is the raw wait status, not the exit code: on Linux, exit code 127 arrives as 32512.
  // Compare it with zero only, or take it apart with the wait macros.
  if (status) *status = st;
  return out;
}

// Applies one sequence's parameters to the pen from left to right, so a 0 clears what came before
// it but not what follows. Codes not listed are ignored.
void applySgr(const std::vector<int>& ps, StyledCell* pen) {
  for (size_t i = 0; i < ps.size(); ++i) {
    int p = ps[i];
    if (p == 0) *pen = StyledCell{};
    else if (p == 1) pen->bold = true;
    else if (p == 22) pen->bold = false;
    else if (p >= 30 && p <= 37) pen->fg = p - 30;
    else if (p >= 90 && p <= 97) pen->fg = p - 90 + 8;
    else if (p == 39) pen->fg = -1;
    else if (p >= 40 && p <= 47) pen->bg = p - 40;
    else if (p >= 100 && p <= 107) pen->bg = p - 100 + 8;
    else if (p == 49) pen->bg = -1;
    else if ((p == 38 || p == 48) && i + 2 < ps.size() && ps[i + 1] == 5) {
      (p == 38 ? pen->fg : pen->bg) = ps[i + 2];
      // Skips the two parameters just used. Otherwise the last number of 38;5;1 would be read
      // again, as the code for bold.
      i += 2;
    }
  }
}

}  // namespace

std::u32string decodeUtf8(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four
    // bytes. The bytes E2 94 8C give 2, then 0x94, then 0x250C, which is ┌.
    char32_t cp = len == 1 ? c : c & (0x3F >> (len - 1));
    // A sequence cut off at the end of the input stops here instead of reading past it.
    for (size_t k = 1; k < len && i + k < s.size(); ++k) cp = cp << 6 | (s[i + k] & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

std::string toUtf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | c >> 12));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

StyledScreen parseStyled(const std::string& captured) {
  StyledScreen rows(1);
  // The pen lives outside the loop and carries over line ends, so a colour set on one row holds on
  // the next until a sequence changes it.
  StyledCell pen;
  std::u32string text = decodeUtf8(captured);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == U'\n') {
      rows.emplace_back();
    } else if (c == 0x1B && i + 1 < text.size() && text[i + 1] == U'[') {
      size_t j = i + 2;
      // Starts with one zero because a missing parameter counts as 0: ";1" gives 0 and 1, a reset
      // followed by bold.
      std::vector<int> ps{0};
      bool any = false;
      // A byte from 0x40 to 0x7E ends the sequence. Only a final m changes the pen; other
      // sequences are skipped whole.
      while (j < text.size() && (text[j] < 0x40 || text[j] > 0x7E)) {
        if (text[j] == U';') ps.push_back(0);
        else if (text[j] >= U'0' && text[j] <= U'9') ps.back() = ps.back() * 10 + static_cast<int>(text[j] - U'0'), any = true;
        ++j;
      }
      if (j < text.size() && text[j] == U'm') applySgr(any ? ps : std::vector<int>{0}, &pen);
      // Leaves i on the final byte, and the loop's own increment steps past it.
      i = j;
    } else {
      StyledCell cell = pen;
      cell.glyph = c;
      rows.back().push_back(cell);
    }
  }
  return rows;
}

TmuxSession::~TmuxSession() {
  if (started_) tmux({"kill-server"});
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

bool TmuxSession::start(const std::string& defaultTerminal, std::string* err) {
  char tmpl[] = "/tmp/uiterm-XXXXXX";
  if (!mkdtemp(tmpl)) return *err = "mkdtemp failed", false;
  dir_ = tmpl;
  socket_ = dir_ + "/tmux.sock";
  std::string conf = dir_ + "/tmux.conf";
  {
    // The stream has to be closed before tmux starts, so it gets a block of its own.
    std::ofstream c(conf);
    if (!defaultTerminal.empty()) c << "set -g default-terminal " << defaultTerminal << "\n";
    c << "set -g status off\n";
    c << "set -g escape-time 0\n";
  }
  // tmux draws UTF-8 only with a UTF-8 locale.
  setenv("LC_ALL", "C.UTF-8", 1);
  int status = 0;
  runCapture({"tmux", "-S", socket_, "-f", conf, "new-session", "-d", "-x", "80", "-y", "25",
              "env -u COLORTERM PS1='demo$ ' bash --norc --noprofile"},
             &status);
  if (status != 0) return *err = "tmux did not start", false;
  started_ = true;
  tmux({"resize-window", "-x", "80", "-y", "25"});
  // Looks for the prompt set above without its trailing space.
  return waitForAnywhere(U"demo$", 30000) || (*err = "no shell prompt", false);
}

std::string TmuxSession::tmux(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"tmux", "-S", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  int status = 0;
  std::string out = runCapture(argv, &status);
  return status == 0 ? out : std::string();
}

void TmuxSession::sendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args{"send-keys", "-t", "0"};
  args.insert(args.end(), keys.begin(), keys.end());
  tmux(args);
}

void TmuxSession::typeText(const std::string& text) { tmux({"send-keys", "-t", "0", "-l", text}); }

std::vector<std::u32string> TmuxSession::screen() {
  std::u32string all = decodeUtf8(tmux({"capture-pane", "-p", "-N", "-t", "0"}));
  std::vector<std::u32string> lines(1);
  for (char32_t c : all) {
    if (c == U'\n') lines.emplace_back();
    else lines.back().push_back(c);
  }
  // Makes the row count fixed whatever tmux returned, so callers can index any of the 25 rows even
  // after a failed capture.
  lines.resize(25);
  for (auto& l : lines) l.resize(80, U' ');
  return lines;
}

StyledScreen TmuxSession::styled() {
  StyledScreen s = parseStyled(tmux({"capture-pane", "-p", "-e", "-N", "-t", "0"}));
  s.resize(25);
  for (auto& row : s) row.resize(80);
  return s;
}

std::string TmuxSession::format(const std::string& fmt) {
  std::string out = tmux({"display-message", "-p", "-t", "0", fmt});
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool TmuxSession::waitFor(const std::function<bool()>& pred, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::u32string textAt(const std::vector<std::u32string>& screen, int col, int row, size_t length) {
  if (row < 0 || row >= static_cast<int>(screen.size())) return {};
  // Text running past the right edge comes back shorter: column 78 with length 5 gives two
  // characters of an 80-column row. A column beyond the end of the row makes substr throw.
  return screen[static_cast<size_t>(row)].substr(static_cast<size_t>(col), length);
}

bool TmuxSession::waitForText(int col, int row, const std::u32string& text, int timeoutMs) {
  // Captures the screen anew on each try; one capture kept outside the lambda would never change.
  return waitFor([&] { return textAt(screen(), col, row, text.size()) == text; }, timeoutMs);
}

bool TmuxSession::waitForAnywhere(const std::u32string& text, int timeoutMs) {
  return waitFor(
      [&] {
        // Searches row by row, so text that wraps onto a second row is not found.
        for (const auto& line : screen()) {
          if (line.find(text) != std::u32string::npos) return true;
        }
        return false;
      },
      timeoutMs);
}

}  // namespace uitest
