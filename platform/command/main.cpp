// The command interpreter named by COMSPEC: /E:n is ignored, /C file
// [args...] runs a batch file (or a program) and ends with its exit code.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/command/batch.h"
#include "platform/spawn/spawn.h"

namespace {

bool startsWithCi(const std::string& s, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (i >= s.size() || std::toupper(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

std::string selfPath(const char* argv0) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return argv0;
  return std::string(buf, static_cast<size_t>(n));
}

// Only a regular file: a FIFO or a device there would block the read.
bool readable(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(host.c_str(), R_OK) == 0;
}

// The batch file as given, or with .BAT added when it has no extension.
bool openBatch(const std::string& given, std::string* host, std::string* err) {
  if (command::hostPathOf(given, host, err) && readable(*host)) return true;
  std::string name = given.substr(given.find_last_of("\\/:") + 1);
  std::string other;
  std::string ignored;
  if (name.find('.') == std::string::npos && command::hostPathOf(given + ".BAT", &other, &ignored) &&
      readable(other)) {
    *host = other;
    return true;
  }
  struct stat st;
  if (err->empty()) *err = ::stat(host->c_str(), &st) == 0 ? "not a file" : "no such file";
  return false;
}

// "/C PROG.EXE" names a program rather than a batch file.
bool isHostProgram(const std::string& host) {
  char magic[4] = {};
  std::ifstream(host, std::ios::binary).read(magic, sizeof magic);
  return std::string(magic, 4) == "\x7f" "ELF" || (magic[0] == '#' && magic[1] == '!');
}

}  // namespace

int main(int argc, char** argv) {
  spawn::init(nullptr, 3);
  int i = 1;
  std::string file;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (startsWithCi(arg, "/E:")) continue;
    if (startsWithCi(arg, "/C")) {
      file = arg.size() > 2 ? arg.substr(2) : (i + 1 < argc ? argv[++i] : "");
      ++i;
      break;
    }
    std::fprintf(stderr, "COMMAND: unknown switch %s (use /C file [args...])\n", arg.c_str());
    return 1;
  }
  if (file.empty()) {
    std::fprintf(stderr, "COMMAND: nothing to run (use /C file [args...])\n");
    return 1;
  }
  std::vector<std::string> args = {file};
  for (; i < argc; ++i) args.push_back(argv[i]);

  std::string host, err;
  if (!openBatch(file, &host, &err)) {
    std::fprintf(stderr, "COMMAND: cannot open batch file %s: %s\n", file.c_str(), err.c_str());
    return 1;
  }
  if (isHostProgram(host)) {
    args[0] = host;
    int code = spawn::spawnv(spawn::P_WAIT, host, args);
    if (code < 0) std::fprintf(stderr, "COMMAND: cannot execute %s\n", file.c_str());
    return code < 0 ? 1 : code;
  }
  command::Interpreter interpreter(selfPath(argv[0]));
  return interpreter.runBatch(host, args);
}
