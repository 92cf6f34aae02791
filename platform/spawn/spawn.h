// The launcher: runs a program given by its DOS path, whatever its
// extension, waits for it and returns its exit code, or -1 when it could
// not be started. Standard streams and environment pass to the child
// untouched, and so do the signals' dispositions as at any exec (a handler
// becomes the default, an ignored signal stays ignored), with an empty
// mask; the caller waits out the child instead of dying with it.
#pragma once

#include <string>
#include <vector>

namespace spawn {

constexpr int P_WAIT = 0;

// swapDir may be null: SWAPDIR, then TEMP, then TMP. The swap settings are
// read and otherwise unused here.
int init(const char* swapDir, int swapType);

// Signals the caller gives handlers of its own: the child sets them to
// their defaults before anything else, as it runs on the caller's memory
// until its exec.
void setCaughtSignals(std::vector<int> signals);

// args[0] is handed to the child as its argument 0.
int spawnv(int mode, const std::string& path, const std::vector<std::string>& args);

template <class... Args>
int spawnl(int mode, const std::string& path, const Args&... args) {
  return spawnv(mode, path, std::vector<std::string>{std::string(args)...});
}

}  // namespace spawn
