// MERIDOX.CFG: the usage log's file name and the log directory of every
// server volume, in the console's start directory.
#pragma once

#include <string>
#include <vector>

namespace usage {

// StartDirectory's MERIDOX.CFG.
std::string configFilePath(const std::string& startDirectory);

// Words of a line split at white space.
std::vector<std::string> splitWords(const std::string& line);

// Directory joined to a file name with one backslash unless the directory
// already ends in a separator.
std::string joinLogPath(const std::string& dir, const std::string& file);

enum class LogSourcesResult { Ok, CannotOpen, Invalid };

// The full log paths the log-source list offers, in file order, each once.
LogSourcesResult readLogSources(const std::string& cfgPath, std::vector<std::string>* logPaths);

enum class LookupResult { Ok, CannotOpen, NoLogFileName, NoLogPath, Invalid };

// The log directory and file name for a volume ("SERVER2\APPS:"), as
// written in the file.
LookupResult findLogLocation(const std::string& cfgPath, const std::string& volumePath,
                             std::string* logDir, std::string* logFile);
// The first line of the message that ends the console for a failed lookup.
const char* lookupMessage(LookupResult result);

}  // namespace usage
