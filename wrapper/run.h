// One run of the wrapper: checks, spec file, start message, the real
// program, and the usage record.
#pragma once

#include <string>
#include <vector>

namespace kavo {

constexpr int kExitFailure = 1;    // network, drive, spec file or launch failure
constexpr int kExitNoMemory = 2;   // no memory for the usage record
constexpr int kStartMessageSeconds = 5;
constexpr int kBatchArgumentsMax = 9;

constexpr const char* kNoConnectionText = "You do not have a connection to the server!";
constexpr const char* kLocalDriveText = "This must be run from a networked drive!";
constexpr const char* kSpecOpenText = "Error Opening the config file.....";
constexpr const char* kTempText = "Did you have a 'TEMP' environmental variable declared?";
constexpr const char* kNoMemoryText = "Error allocating memory!! - exiting!";
constexpr const char* kNoDosPathText = "This program does not lie on any drive of the workstation!";
constexpr const char* kNoComspecText = "COMSPEC is not set: the batch file cannot be run!";
constexpr const char* kNoInterpreterText = "The command interpreter named by COMSPEC cannot be started!";

// argv as the host gave it. Returns the wrapper's exit code: the wrapped
// program's own, or 1 or 2 for the wrapper's failures.
int runWrapper(const std::vector<std::string>& argv);

// Column (1-based) of a message centred on an 80-column line; below 1 for
// 80 characters or more.
int centredColumn(size_t length);

// The arguments handed to COMSPEC for a batch application.
std::vector<std::string> batchArguments(const std::vector<std::string>& argv,
                                        const std::string& batchPath);

}  // namespace kavo
