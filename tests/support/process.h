// Runs programs for tests: to their end collecting what they print, or in
// the background with their output in a file.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace termtest {

struct Command {
  std::vector<std::string> argv;  // argv[0] is passed as given
  std::string exe;                // empty: argv[0], looked up on PATH
  std::vector<std::string> env;   // "NAME=value" over this process's environment
  std::string cwd;                // empty: this process's
  bool withStderr = false;        // standard error too, not only standard output
  // run() only: standard input and output (and error, withStderr) are an
  // 80x25 pseudo-terminal that is the child's controlling terminal, and
  // the output is every byte written to it.
  bool terminal = false;
};

struct Result {
  int exitCode = -1;  // 128 + signal when killed, -1 when it could not be started
  int signal = 0;     // the signal that killed it; 0 when it exited
  std::string output;
};

// The child gets /dev/null as standard input (unless on a terminal), its own process group, and
// default signal dispositions and mask whatever the test runner set.
Result run(const Command& command);

// Started in the background, its output going to outFile; -1 when it could
// not be started.
pid_t start(const Command& command, const std::string& outFile);
// Waits for a started program; its exit status as run() gives it.
int wait(pid_t pid);

// run({argv}): the exit status; *output (when given) gets what it printed.
int runProgram(const std::vector<std::string>& argv, std::string* output, bool withStderr = false);

}  // namespace termtest
