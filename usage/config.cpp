#include "usage/config.h"

#include <cctype>
#include <unordered_set>

#include "common/ascii.h"
#include "platform/dos/dos.h"

namespace usage {

namespace {

// Longest LOGFILE value and joined log path the file format carries.
constexpr size_t kMaxLogFileName = 19;
constexpr size_t kMaxLogPath = 309;

// Reads the next line of at most maxChars characters. An over-long line is
// passed over whole (*tooLong) rather than read as several lines, so its
// tail can never pose as a log directory.
bool nextLine(dos::File& file, size_t maxChars, std::string* line, bool* tooLong) {
  *tooLong = false;
  if (!file.readLine(line, static_cast<int>(maxChars + 1))) return false;
  if (line->size() > maxChars && line->back() != '\n') {
    *tooLong = true;
    std::string rest;
    while (file.readLine(&rest, 4096) && rest.back() != '\n') {
    }
  }
  return true;
}

}  // namespace

std::string configFilePath(const std::string& startDirectory) {
  std::string path = startDirectory;
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
  return path + "MERIDOX.CFG";
}

std::vector<std::string> splitWords(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

std::string joinLogPath(const std::string& dir, const std::string& file) {
  if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) return dir + file;
  return dir + "\\" + file;
}

LogSourcesResult readLogSources(const std::string& cfgPath, std::vector<std::string>* logPaths) {
  logPaths->clear();
  dos::File file;
  std::string err;
  if (!file.open(cfgPath, dos::OpenRead, &err)) return LogSourcesResult::CannotOpen;

  std::string logFile;
  std::vector<std::string> dirs;
  std::string line;
  bool tooLong = false;
  while (nextLine(file, 399, &line, &tooLong)) {
    if (tooLong) continue;
    std::vector<std::string> words = splitWords(line);
    if (words.size() >= 2) {
      if (ascii::upper(words[0]) == "LOGFILE" && words[1].size() <= kMaxLogFileName) {
        logFile = ascii::upper(words[1]);
      }
    } else if (words.size() == 1) {
      dirs.push_back(words[0]);
    }
  }
  if (logFile.empty() || dirs.empty()) return LogSourcesResult::Invalid;
  // Each log once, however its directory was written (S and S\ are one log);
  // texts compared whole, in letter case as written.
  std::unordered_set<std::string> offered;
  for (const std::string& d : dirs) {
    std::string path = joinLogPath(d, logFile);
    if (path.size() <= kMaxLogPath && offered.insert(path).second) logPaths->push_back(path);
  }
  return logPaths->empty() ? LogSourcesResult::Invalid : LogSourcesResult::Ok;
}

LookupResult findLogLocation(const std::string& cfgPath, const std::string& volumePath,
                             std::string* logDir, std::string* logFile) {
  logDir->clear();
  logFile->clear();
  dos::File file;
  std::string err;
  if (!file.open(cfgPath, dos::OpenRead, &err)) return LookupResult::CannotOpen;

  std::string line;
  bool tooLong = false;
  while (nextLine(file, 254, &line, &tooLong)) {
    if (tooLong) continue;
    std::vector<std::string> words = splitWords(line);
    if (words.empty()) continue;
    // Without a volume there is nothing to match: an empty text would match every line.
    if (!volumePath.empty() && words[0].find(volumePath) != std::string::npos) {
      *logDir = words[0];
    } else if (ascii::upper(words[0]) == "LOGFILE") {
      if (words.size() < 2) return LookupResult::NoLogFileName;
      if (words[1].size() <= kMaxLogFileName) *logFile = words[1];
    }
  }
  if (logDir->empty()) return logFile->empty() ? LookupResult::Invalid : LookupResult::NoLogPath;
  // A directory without a file name would leave spec files logging nowhere.
  if (logFile->empty()) return LookupResult::NoLogFileName;
  return LookupResult::Ok;
}

const char* lookupMessage(LookupResult result) {
  switch (result) {
    case LookupResult::Ok:
      return "";
    case LookupResult::CannotOpen:
      return "Cannot find MERIDOX.CFG.";
    case LookupResult::NoLogFileName:
      return "There is no log filename in MERIDOX.CFG.";
    case LookupResult::NoLogPath:
      return "There is no log path for this volume in MERIDOX.CFG.";
    case LookupResult::Invalid:
      return "Invalid MERIDOX.CFG.  See manual for help.";
  }
  return "";
}

}  // namespace usage
