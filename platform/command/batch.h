// The command interpreter's batch files: reading, %-substitution, finding
// the program a line names, and running the lines in order.
#pragma once

#include <string>
#include <vector>

namespace command {

// The lines of DOS text: CR dropped, a Ctrl-Z ends the data.
std::vector<std::string> batchLines(const std::string& bytes);

// %0 to %9 from args (missing ones give nothing), %% gives %, %NAME% the
// environment variable; any other % is kept.
std::string substitute(const std::string& line, const std::vector<std::string>& args);

// The words of a command tail: blanks and tabs split, double quotes group.
std::vector<std::string> splitArgs(const std::string& text);

// The host file of the program a word names: with its EXE, COM or BAT
// extension, or without one (COM, EXE, BAT in turn), in each of dirs in
// order (host directories), or in the directory the word itself gives.
bool findProgram(const std::string& word, const std::vector<std::string>& dirs,
                 std::string* hostPath);

// The host directories of a PATH value: entries split by ';' as on DOS,
// an entry that starts with '/' being a host list split by ':' (the host's
// own PATH); DOS entries that resolve to no directory are left out.
std::vector<std::string> searchPathDirs(const std::string& path);

// The host file a path names: a host path as it stands, else a DOS path.
bool hostPathOf(const std::string& path, std::string* host, std::string* err);

class Interpreter {
 public:
  // self: this program's host path, for batch files a line names.
  explicit Interpreter(std::string self) : self_(std::move(self)) {}
  // Runs a batch file; args[0] is the file as given. The exit code of the
  // last command, 0 when none ran.
  int runBatch(const std::string& hostPath, const std::vector<std::string>& args);

 private:
  int runLine(const std::string& line, const std::string& batchDir);
  bool builtin(const std::string& line);

  std::string self_;
  bool echo_ = true;
  int last_ = 0;
};

}  // namespace command
