// The launcher: runs a program given by its DOS path, whatever its
// extension, waits for it and returns its exit code, or -1 when it could
// not be started. Standard streams, environment and signals pass to the
// child untouched; the caller waits out the child instead of dying with it.
#pragma once

#include <string>
#include <vector>

namespace spawn {

constexpr int P_WAIT = 0;

// swapDir may be null: SWAPDIR, then TEMP, then TMP. The swap settings are
// read and otherwise unused here.
int init(const char* swapDir, int swapType);

// args[0] is handed to the child as its argument 0.
int spawnv(int mode, const std::string& path, const std::vector<std::string>& args);

template <class... Args>
int spawnl(int mode, const std::string& path, const Args&... args) {
  return spawnv(mode, path, std::vector<std::string>{std::string(args)...});
}

}  // namespace spawn
