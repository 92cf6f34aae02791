// Runs a program to its end and collects what it prints.
#pragma once

#include <string>
#include <vector>

namespace termtest {

// Runs argv (looked up on PATH) and waits for it. Returns its exit status,
// 128 + signal when killed, -1 when it could not be started. *output (when
// given) gets its standard output, and its standard error too if asked.
int runProgram(const std::vector<std::string>& argv, std::string* output, bool withStderr = false);

}  // namespace termtest
