/*
 * Tells whether a typed name would overwrite a file the system keeps, and opens outputs. Names are
 * resolved first, so two spellings or links that lead to one file count as the same. openOutput
 * makes no such check and empties the file as it opens, so isKeptFile has to be asked before it.
 */
#include "console/stats/outputs.h"

#include <sys/stat.h>

#include <vector>

#include "console/state.h"
#include "usage/config.h"
#include "platform/dos/dos.h"

using namespace usage;

namespace console::stats {

namespace {

// The path is cut off first, so a dot in a directory name does not count. The extension runs from
// the first dot: "F:\X\A.B.C" gives "B.C".
std::string extensionOf(const std::string& dosPath) {
  const size_t sep = dosPath.find_last_of("\\:");
  const std::string name = sep == std::string::npos ? dosPath : dosPath.substr(sep + 1);
  const size_t dot = name.find('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string parentOf(const std::string& host) {
  const size_t sep = host.rfind('/');
  return sep == std::string::npos || sep == 0 ? "/" : host.substr(0, sep);
}

// Equal paths match even when nothing exists there; otherwise both must exist, with the same
// device and inode.
bool sameEntry(const std::string& a, const std::string& b) {
  struct stat x {}, y {};
  return a == b || (::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 &&
                    x.st_dev == y.st_dev && x.st_ino == y.st_ino);
}

// A spill file's name (or one being written or merged) in the log's directory.
bool namesSpillFile(const dos::Location& target, const std::string& ext, const std::string& log) {
  // A name without extension passes too, so any such file in a log's directory counts as kept.
  if (!ext.empty() && ext != "NEW" && ext != "MRG") return false;
  dos::Location loc;
  std::string err;
  return dos::resolve(log, &loc, &err) && sameEntry(parentOf(target.host), parentOf(loc.host));
}

}  // namespace

bool isKeptFile(const std::string& name, const std::string& logSource) {
  if (dos::isDeviceName(name)) return false;
  dos::Location target;
  std::string err;
  if (!dos::resolve(name, &target, &err)) return false;  // cannot be opened either
  const std::string ext = extensionOf(target.dosPath);
  for (const char* kept : {"EXE", "COM", "BAT", "@@@", "GSS"}) {
    if (ext == kept) return true;
  }
  const std::string cfg = configFilePath(StartDirectory);
  if (namesLogFile(name, cfg)) return true;
  std::vector<std::string> logs;
  readLogSources(cfg, &logs);
  // The log being reported on need not be one the configuration names.
  logs.push_back(logSource);
  for (const std::string& log : logs) {
    if (namesLogFile(name, log) || namesSpillFile(target, ext, log)) return true;
  }
  return false;
}

bool namesLogFile(const std::string& name, const std::string& logSource) {
  dos::Location target, log;
  std::string err;
  if (!dos::resolve(name, &target, &err) || !dos::resolve(logSource, &log, &err)) return false;
  // Compared before stat, which fails for a log that does not exist yet.
  if (target.host == log.host) return true;
  struct stat a {}, b {};
  return ::stat(target.host.c_str(), &a) == 0 && ::stat(log.host.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool openOutput(const std::string& name, dos::File* file) {
  std::string err;
  return file->open(name, dos::OpenWrite | dos::OpenCreate | dos::OpenTruncate, &err);
}

}  // namespace console::stats
