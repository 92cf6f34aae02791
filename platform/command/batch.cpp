/*
 * Runs DOS batch files on the host. A file is read whole and cut into lines; each line loses its
 * @, has its % parts replaced, and is then handled as ECHO or REM or started as a program.
 * Programs are looked for in the current directory and then beside the batch file, and what is not
 * found there goes to the host shell. The echo setting and the last exit code live in the
 * Interpreter and carry over from line to line.
 */
#include "platform/command/batch.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/ascii.h"
#include "platform/dos/dos.h"
#include "platform/spawn/spawn.h"
#include "platform/workstation/hostfile.h"

namespace command {

namespace {

using ascii::upper;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isBlank(s[i])) ++i;
  return std::string(s.substr(i));
}

// isalnum is undefined for negative values, which a plain char above 0x7F can have, hence the
// cast.
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The entry of a host directory whose name matches in any case.
bool findInDir(const std::string& dir, const std::string& name, std::string* hostPath) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  std::string want = upper(name);
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (upper(e->d_name) != want || !dos::isValidName(want)) continue;
    std::string path = dir + "/" + e->d_name;
    struct stat st;
    // stat follows links, so a link to a regular file counts; a directory of that name is passed
    // over and the search goes on. If two names differ only in case, the first that readdir gives
    // wins.
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      *hostPath = path;
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

std::string extensionOf(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : upper(name.substr(dot + 1));
}

// A command ended by Ctrl+C, a hang-up or a termination ends the whole
// batch file, as the user meant.
bool endsBatch(int code) {
  // 128 plus the signal number is how shells report such an end: 130 for SIGINT, which is 2.
  return code == 128 + SIGINT || code == 128 + SIGQUIT || code == 128 + SIGHUP ||
         code == 128 + SIGTERM;
}

// Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and opens it
// again: it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Redirection or a pipe outside double quotes.
bool redirects(const std::string& tail) {
  // >OUT.TXT counts, ">" in double quotes does not. An unclosed quote covers the rest of the tail.
  bool quoted = false;
  for (char c : tail) {
    if (c == '"') quoted = !quoted;
    else if (!quoted && (c == '<' || c == '>' || c == '|')) return true;
  }
  return false;
}

int runShell(const std::string& line) {
  int code = spawn::spawnv(spawn::P_WAIT, "/bin/sh", {"sh", "-c", line});
  if (code < 0) std::fprintf(stderr, "Cannot start the host shell /bin/sh\n");
  // 127 is what a shell gives for a command it cannot find.
  return code < 0 ? 127 : code;
}

void say(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  // Programs started later write to the same output; without the flush their text could come
  // before ours.
  std::fflush(stdout);
}

}  // namespace

std::vector<std::string> batchLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  // Tells whether characters follow the last newline: "A\nB" gives two lines, "A\n" only one.
  // Empty lines in between are kept.
  bool open = false;
  for (char c : bytes) {
    if (c == '\x1a') break;
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      continue;
    }
    line += c;
    open = true;
  }
  if (open) lines.push_back(line);
  return lines;
}

std::string substitute(const std::string& line, const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    // A % at the very end has nothing to introduce and is kept.
    if (line[i] != '%' || i + 1 == line.size()) {
      out += line[i];
      continue;
    }
    char next = line[i + 1];
    if (next == '%') {
      out += '%';
      ++i;
    } else if (next >= '0' && next <= '9') {
      // One digit is taken, so %10 is argument 1 followed by 0. Inserted text is not scanned
      // again.
      size_t n = static_cast<size_t>(next - '0');
      if (n < args.size()) out += args[n];
      ++i;
    } else {
      size_t end = i + 1;
      while (end < line.size() && isNameChar(line[end])) ++end;
      // A name needs at least one character and a closing %. In "50% OFF" the blank ends the name
      // at once, so the % is kept and the scan goes on behind it.
      if (end < line.size() && line[end] == '%' && end > i + 1) {
        std::string name = line.substr(i + 1, end - i - 1);
        const char* value = std::getenv(name.c_str());
        // Host variable names are case-sensitive, so %path% is tried as written and then as PATH.
        if (!value) value = std::getenv(upper(name).c_str());
        if (value) out += value;
        i = end;
      } else {
        out += '%';
      }
    }
  }
  return out;
}

std::vector<std::string> splitArgs(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (true) {
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i == text.size()) break;
    std::string word;
    bool quoted = false;
    // Quotes group but are dropped, even inside a word: a"b c"d becomes ab cd, and "" gives an
    // empty word.
    for (; i < text.size() && (quoted || !isBlank(text[i])); ++i) {
      if (text[i] == '"') quoted = !quoted;
      else word += text[i];
    }
    words.push_back(word);
  }
  return words;
}

bool hostPathOf(const std::string& path, std::string* host, std::string* err) {
  if (!path.empty() && path[0] == '/') {
    *host = path;
    return true;
  }
  dos::Location loc;
  if (!dos::resolve(path, &loc, err)) return false;
  *host = loc.host;
  return true;
}

std::vector<std::string> searchPathDirs(const std::string& path) {
  std::vector<std::string> dirs;
  auto add = [&dirs](const std::string& dir) {
    if (!dir.empty()) dirs.push_back(dir);
  };
  size_t begin = 0;
  // With <= a final pass can start at the end of the text, where it sees an empty entry and skips
  // it. Since begin is always end + 1, the loop ends.
  while (begin <= path.size()) {
    size_t end = std::min(path.find(';', begin), path.size());
    const std::string entry = path.substr(begin, end - begin);
    begin = end + 1;
    if (entry.empty()) continue;
    // C:\DOS;/usr/bin:/bin gives the host directory of C:\DOS, then /usr/bin and /bin. A colon
    // splits only here, because in a DOS entry it follows the drive letter.
    if (entry[0] == '/') {
      size_t from = 0;
      while (from <= entry.size()) {
        size_t to = std::min(entry.find(':', from), entry.size());
        add(entry.substr(from, to - from));
        from = to + 1;
      }
      continue;
    }
    std::string host, err;
    if (hostPathOf(entry, &host, &err)) add(host);
  }
  return dirs;
}

bool findProgram(const std::string& word, const std::vector<std::string>& dirs,
                 std::string* hostPath) {
  // The colon counts as a separator too, so C:WP has the directory part C: and the name WP.
  size_t sep = word.find_last_of("\\/:");
  std::string name = sep == std::string::npos ? word : word.substr(sep + 1);
  std::vector<std::string> where = dirs;
  if (sep != std::string::npos) {
    // The word names its own directory: look there only.
    std::string dirPart = word.substr(0, sep + 1);
    std::string host, err;
    if (dirPart == "/") host = "";
    else if (dirPart.size() > 1 && (dirPart.back() == '\\' || dirPart.back() == '/'))
      dirPart.pop_back();
    if (dirPart != "/" && !hostPathOf(dirPart, &host, &err)) return false;
    where = {host.empty() ? "/" : host};
  }
  std::string ext = extensionOf(name);
  std::vector<std::string> names;
  // A name with another extension, such as README.TXT, leaves the list empty and is never found.
  if (ext == "EXE" || ext == "COM" || ext == "BAT") names = {name};
  else if (name.find('.') == std::string::npos && !name.empty())
    names = {name + ".COM", name + ".EXE", name + ".BAT"};
  // Directories come before extensions: WP.BAT in the first directory wins over WP.COM in the
  // second.
  for (const std::string& dir : where)
    for (const std::string& n : names)
      if (findInDir(dir, n, hostPath)) return true;
  return false;
}

int Interpreter::runBatch(const std::string& hostPath, const std::vector<std::string>& args) {
  // Non-blocking and only a regular file: what the name holds may have
  // changed since it was looked at.
  std::string bytes;
  if (workstation::readRegularHostFile(hostPath, &bytes) != workstation::HostRead::Ok) {
    say("COMMAND: cannot read batch file " + hostPath + "\n");
    return 1;
  }
  size_t slash = hostPath.rfind('/');
  // /a/b.bat gives /a, /b.bat gives / and a bare b.bat gives the current directory.
  const std::string batchDir = slash == std::string::npos ? std::string(".")
                               : slash == 0                ? std::string("/")
                                                           : hostPath.substr(0, slash);
  // The lines were all read beforehand, so a command that changes the batch file does not affect
  // this run.
  for (const std::string& raw : batchLines(bytes)) {
    std::string line = trimLeft(raw);
    bool quiet = !line.empty() && line[0] == '@';
    if (quiet) line = trimLeft(std::string_view(line).substr(1));
    if (line.empty() || line[0] == ':') continue;  // labels do nothing here
    // Done after the label test, so a value that starts with a colon does not turn the line into a
    // label.
    line = substitute(line, args);
    // Shown before builtin() runs, so ECHO OFF itself still appears unless it has an @.
    if (echo_ && !quiet) say(line + "\n");
    // ECHO and REM leave last_ alone, so the exit code stays that of the last command.
    if (builtin(line)) continue;
    last_ = runLine(line, batchDir);
    if (endsBatch(last_)) break;
  }
  return last_;
}

// ECHO and REM, which a batch file cannot do without.
bool Interpreter::builtin(const std::string& line) {
  // The dot ends the word as well, so that ECHO. is recognised.
  std::string word = upper(line.substr(0, line.find_first_of(" \t.")));
  if (word == "REM") return true;
  if (word != "ECHO") return false;
  std::string rest = line.substr(4);
  // What follows the dot is printed as it stands: ECHO. gives an empty line, and ECHO.OFF prints
  // OFF without switching.
  if (!rest.empty() && rest[0] == '.') {
    say(rest.substr(1) + "\n");
    return true;
  }
  rest = trimLeft(rest);
  // The trimmed upper case copy serves only the comparison; the text is printed with its own case
  // and trailing blanks.
  std::string key = upper(rest);
  while (!key.empty() && isBlank(key.back())) key.pop_back();
  if (key == "OFF") echo_ = false;
  else if (key == "ON") echo_ = true;
  else if (key.empty()) say(echo_ ? "ECHO is on\n" : "ECHO is off\n");
  else say(rest + "\n");
  return true;
}

int Interpreter::runLine(const std::string& line, const std::string& batchDir) {
  size_t end = line.find_first_of(" \t");
  std::string word = line.substr(0, end);
  std::string tail = end == std::string::npos ? std::string() : line.substr(end);
  char cwd[4096];
  std::vector<std::string> dirs;
  // If getcwd fails, only the batch file's directory is searched.
  if (getcwd(cwd, sizeof cwd)) dirs.push_back(cwd);
  dirs.push_back(batchDir);

  std::string program;
  // The shell gets the whole line and does its own lookup, so host commands work in batch files.
  if (!findProgram(word, dirs, &program)) return runShell(line);
  std::vector<std::string> argv = {program};
  // A batch file runs in a new process of this interpreter, so its ECHO OFF does not reach this
  // one.
  if (extensionOf(program) == "BAT") argv = {self_, "/C", program};
  if (redirects(tail)) {
    // The host shell does the redirection, with the program found here.
    std::string head;
    // Only the program part is quoted; the tail stays as written so that the shell sees its
    // redirections.
    for (const std::string& a : argv) head += shellQuote(a) + " ";
    return runShell(head + tail);
  }
  for (const std::string& a : splitArgs(tail)) argv.push_back(a);
  int code = spawn::spawnv(spawn::P_WAIT, argv[0], argv);
  // A negative code means the program could not be started, which counts as exit code 1.
  if (code < 0) {
    std::fprintf(stderr, "Cannot execute %s\n", upper(word).c_str());
    return 1;
  }
  return code;
}

}  // namespace command
