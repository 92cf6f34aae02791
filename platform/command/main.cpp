// The command interpreter named by COMSPEC: /E:n is ignored, /C file
// [args...] runs a batch file (or a program) and ends with its exit code.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "platform/command/batch.h"
#include "platform/spawn/spawn.h"

namespace {

bool startsWithCi(const std::string& s, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (i >= s.size() || ascii::upper(s[i]) != prefix[i]) return false;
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

// The extension of a path's last component, in capitals.
std::string extensionOf(const std::string& path) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find_first_of("\\/", dot) != std::string::npos) return "";
  std::string ext = path.substr(dot + 1);
  ext = ascii::upper(ext);
  return ext;
}

// Where DOS looks for a command: the current directory, then PATH.
std::vector<std::string> commandDirs() {
  std::vector<std::string> dirs;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) dirs.push_back(cwd);
  const char* path = std::getenv("PATH");
  for (std::string& dir : command::searchPathDirs(path ? path : "")) dirs.push_back(std::move(dir));
  return dirs;
}

// The file /C names. A name without an extension is a command, looked for
// as COM, EXE and BAT in turn, in the current directory and then along
// PATH (only in its own directory when it names one); a name with an
// extension is opened as given, and a program or batch name without a
// directory is looked for along PATH too.
bool findCommandFile(const std::string& given, std::string* host, std::string* err) {
  const size_t sep = given.find_last_of("\\/:");
  const std::string name = sep == std::string::npos ? given : given.substr(sep + 1);
  const std::string ext = extensionOf(name);
  const bool searched = ext == "COM" || ext == "EXE" || ext == "BAT";
  if (name.find('.') == std::string::npos) {
    if (!name.empty() && command::findProgram(given, commandDirs(), host)) return true;
    *err = "cannot find " + given + ": no " + name + ".COM, " + name + ".EXE or " + name + ".BAT " +
           (sep == std::string::npos ? "in the current directory or along PATH" : "there");
    return false;
  }
  if (command::hostPathOf(given, host, err) && readable(*host)) return true;
  std::string other;
  if (searched && sep == std::string::npos && command::findProgram(given, commandDirs(), &other)) {
    *host = other;
    err->clear();
    return true;
  }
  struct stat st;
  if (err->empty()) *err = ::stat(host->c_str(), &st) == 0 ? "not a file" : "no such file";
  *err = "cannot open batch file " + given + ": " + *err;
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
  if (!findCommandFile(file, &host, &err)) {
    std::fprintf(stderr, "COMMAND: %s\n", err.c_str());
    return 1;
  }
  // A COM or EXE file is a program whatever it holds, as on a batch line:
  // the launcher says when it cannot start it.
  const std::string ext = extensionOf(host);
  if (ext == "COM" || ext == "EXE" || isHostProgram(host)) {
    args[0] = host;
    int code = spawn::spawnv(spawn::P_WAIT, host, args);
    if (code < 0) std::fprintf(stderr, "COMMAND: cannot execute %s\n", file.c_str());
    return code < 0 ? 1 : code;
  }
  command::Interpreter interpreter(selfPath(argv[0]));
  return interpreter.runBatch(host, args);
}
