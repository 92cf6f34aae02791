/*
 * Turns log names into open files, and shows on standard error how far the reading has got.
 * openReportLogs takes the names given, or else those configuredLogs finds, and hands each to
 * openLog, which maps a host path to its volume, connects to the server, resolves, checks and
 * opens. The calls share one set of device and inode numbers, so a file reached by two names is
 * opened once. The first failure ends the opening with its reason. Progress keeps a reference to
 * the vector of logs and reads the files' own offsets, so the vector must outlive it.
 */
#include "console/cli/logs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

#include <filesystem>
#include <system_error>

#include "netware/netware.h"
#include "platform/workstation/workstation.h"
#include "usage/config.h"

namespace cli {

void tellSkipped(const std::vector<ReportLog>& logs, const std::vector<int64_t>& skipped) {
  for (size_t i = 0; i < logs.size() && i < skipped.size(); ++i) {
    if (skipped[i] <= 0) continue;
    std::fprintf(stderr, "meridox: %s: %lld %s skipped: not usage records\n", logs[i].path.c_str(),
                 static_cast<long long>(skipped[i]), skipped[i] == 1 ? "line" : "lines");
  }
}

// Adds up only the logs whose count of applications is known and above zero: {2, 5}, {-1, 0} and
// {1, 3} give 8 runs of 3 applications. An application left out of two logs counts twice.
void tellLeftOut(const std::vector<std::pair<int64_t, int64_t>>& unspecified) {
  int64_t apps = 0, runs = 0;
  for (const auto& [a, r] : unspecified) {
    if (a > 0) apps += a, runs += r;
  }
  if (runs == 0) return;
  std::fprintf(stderr,
               "meridox: %lld %s of %lld %s left out: no spec file at the application's place (--all takes them, "
               "under their key)\n",
               static_cast<long long>(runs), runs == 1 ? "run" : "runs", static_cast<long long>(apps),
               apps == 1 ? "application" : "applications");
}

using namespace usage;

namespace {

// The server of a SERVER\VOLUME: path, empty for a DOS path.
std::string serverOf(const std::string& path) {
  size_t colon = path.find(':');
  // A colon at index 1 is a drive letter's. In SRV\VOL:DIR\A.LOG the slash at 3 comes before the
  // colon at 7, which gives SRV; in VOL:DIR\A.LOG the slash comes after it, so there is no server.
  if (colon == std::string::npos || colon < 2) return "";
  size_t slash = path.find_first_of("\\/");
  return slash < colon ? path.substr(0, slash) : "";
}

// The console's name of a log: a DOS path on a NetWare drive becomes
// SERVER\VOLUME:DIR\FILE, so its applications get the keys the console
// gives them.
std::string consoleName(const std::string& given, const dos::Location& loc) {
  if (loc.drive < 0 || !loc.network) return loc.drive < 0 ? given : loc.dosPath;
  return loc.server + "\\" + loc.volume + ":" + loc.dir;
}

// A host path inside a volume's directory as that volume's SERVER\VOLUME:
// path, so that the log is opened and its applications named as the
// console does; false for a path inside no volume.
bool volumePathOfHost(const std::string& host, std::string* path) {
  const workstation::Config* ws = workstation::current();
  if (!ws) return false;
  std::error_code ec;
  // Both sides are made canonical, so that links and dot-dot parts do not hide that a path lies
  // inside a volume; the file itself need not exist yet.
  const std::filesystem::path where = std::filesystem::weakly_canonical(host, ec);
  if (ec) return false;
  for (const workstation::Volume& v : ws->volumes) {
    const std::filesystem::path root = std::filesystem::weakly_canonical(v.hostDir, ec);
    if (ec) continue;
    const std::filesystem::path rest = where.lexically_relative(root);
    // A first part of dot-dot means the path leaves this volume's directory. With the root
    // /srv/vol1, /srv/vol1/logs/a.log leaves logs/a.log, which becomes logs\a.log behind the
    // volume's colon.
    if (rest.empty() || *rest.begin() == "..") continue;
    std::string dosRest;
    for (const auto& piece : rest) {
      if (piece == ".") continue;
      if (!dosRest.empty()) dosRest += '\\';
      dosRest += piece.string();
    }
    *path = v.server + "\\" + v.volume + ":" + dosRest;
    // The first volume that fits wins, so the order of the workstation file decides between nested
    // directories.
    return true;
  }
  return false;
}

// Returns true with *duplicate set, and *log unopened, for a file already seen; the caller must
// then drop *log. On false *err holds the reason, led by origin.
bool openLog(const std::string& given, const std::string& origin, ReportLog* log,
             std::set<std::pair<dev_t, ino_t>>* seen, bool* duplicate, std::string* err) {
  *duplicate = false;
  std::string name = given;
  if (!given.empty() && given[0] == '/' && !volumePathOfHost(given, &name)) {
    *err = origin + given + ": inside no volume of the workstation file; --log takes a log as "
                            "SERVER\\VOLUME:DIR\\FILE, as a DOS path (F:\\LOGS\\USAGE.LOG) or as a host path "
                            "inside a volume's directory";
    return false;
  }
  std::string server = serverOf(name);
  uint16_t handle = 0;
  // The connection comes before dos::resolve, so an unknown server gets its own message rather
  // than the resolver's.
  if (!server.empty() && netware::serverConnection(server, &handle) != 0) {
    *err = origin + name + ": unknown server " + server;
    return false;
  }
  dos::Location loc;
  std::string why;
  if (!dos::resolve(name, &loc, &why)) {
    *err = origin + name + ": " + why;
    return false;
  }
  if (!loc.exists) {
    *err = origin + name + ": no such log file";
    return false;
  }
  struct stat st {};
  if (::stat(loc.host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *err = origin + name + ": not a log file";
    return false;
  }
  // Device and inode identify the file itself, whatever drive, volume or link the name went
  // through.
  if (!seen->insert({st.st_dev, st.st_ino}).second) {
    *duplicate = true;
    return true;
  }
  log->path = consoleName(name, loc);
  if (!log->file.open(name, dos::OpenRead | dos::OpenBinary, &why)) {
    *err = origin + name + ": cannot read the log: " + why;
    return false;
  }
  // The size is fixed here, and Progress counts its total from it even if the log grows later.
  log->size = log->file.size();
  return true;
}

// The log paths MERIDOX.CFG in the current directory names.
bool configuredLogs(std::vector<std::string>* names, std::string* cfgPath, std::string* err) {
  std::string here = dos::currentPath();
  if (here.empty()) {
    *err = "the working directory is on no drive of the workstation file; name the logs with --log";
    return false;
  }
  *cfgPath = configFilePath(here);
  switch (readLogSources(*cfgPath, names)) {
    case LogSourcesResult::CannotOpen:
      *err = "cannot find MERIDOX.CFG in " + here + "; name the logs with --log";
      return false;
    case LogSourcesResult::Invalid:
      *err = *cfgPath +
             ": Invalid MERIDOX.CFG (it needs a LOGFILE line and a line naming a log directory)";
      return false;
    case LogSourcesResult::Ok:
      break;
  }
  return true;
}

}  // namespace

// On failure the vector may still hold the logs opened before the one that failed.
bool openReportLogs(const std::vector<std::string>& given, std::vector<ReportLog>* logs,
                    std::string* err) {
  logs->clear();
  if (netware::netInit() != 0) {
    *err = "cannot access a network: " + netware::initError();
    return false;
  }
  std::vector<std::string> names = given;
  std::string origin;
  if (names.empty()) {
    std::string cfgPath;
    if (!configuredLogs(&names, &cfgPath, err)) return false;
    // Put before each reason, so that a bad name is traced to the configuration file and not to
    // the command line.
    origin = cfgPath + " names ";
  }
  std::set<std::pair<dev_t, ino_t>> seen;
  for (const std::string& name : names) {
    ReportLog log;
    bool duplicate = false;
    if (!openLog(name, origin, &log, &seen, &duplicate, err)) return false;
    if (!duplicate) logs->push_back(std::move(log));
  }
  return true;
}

Progress::Progress(const std::vector<ReportLog>& logs)
    : logs_(logs), enabled_(::isatty(STDERR_FILENO) == 1), started_(std::chrono::steady_clock::now()) {
  // In milliseconds; a value that is no number reads as 0, so the line may then show at once.
  if (const char* delay = std::getenv("MERIDOX_PROGRESS_DELAY")) {
    delay_ = std::chrono::milliseconds(std::strtol(delay, nullptr, 10));
  }
  for (const ReportLog& log : logs) total_ += log.size;
  // The callback holds this, which stays right because a Progress cannot be copied. It goes on to
  // show on every 64th call only.
  onLine_ = [this] {
    // Called once per run of lines read: the clock is looked at every
    // few thousand lines.
    if (!enabled_ || (++calls_ & 0x3F) != 0) return;
    show();
  };
}

Progress::~Progress() { clear(); }

void Progress::startPass() {
  done_ = 0;
  // Without this the next startLog would add the last log of the previous pass to done_.
  current_ = nullptr;
  all_ = false;
}

void Progress::startAll() {
  startPass();
  all_ = true;
}

void Progress::startLog(const ReportLog& log) {
  // The log just left counts with its full size: with logs of 10, 20 and 30 MB, done_ stands at 30
  // MB when the third starts.
  if (current_) done_ += current_->size;
  current_ = &log;
}

void Progress::show() {
  auto now = std::chrono::steady_clock::now();
  // Nothing before the delay is over, and then at most ten lines a second.
  if (now - started_ < delay_ || now - lastShown_ < std::chrono::milliseconds(100)) {
    return;
  }
  lastShown_ = now;
  auto readOf = [](const ReportLog& log) {
    // A seek by 0 from the current place only asks for the offset. A failure counts as nothing
    // read, and the size caps it, so a log that has grown cannot push the sum past the total.
    off_t at = ::lseek(log.file.hostFd(), 0, SEEK_CUR);
    return at > 0 ? std::min<int64_t>(at, log.size) : 0;
  };
  int64_t read = done_;
  std::string name = current_ ? current_->path : "";
  if (all_) {
    for (const ReportLog& log : logs_) read += readOf(log);
    name = std::to_string(logs_.size()) + " logs";
  } else if (current_) {
    read += readOf(*current_);
  }
  // The carriage return goes back over the previous line, and the escape sequence erases what a
  // longer one left behind.
  std::fprintf(stderr, "\rmeridox: reading %s: %lld of %lld MB\033[K", name.c_str(),
               static_cast<long long>(read >> 20), static_cast<long long>(total_ >> 20));
  std::fflush(stderr);
  shown_ = true;
}

void Progress::clear() {
  // No control codes are written unless a line was shown, so redirected output stays free of them
  // and a second call does nothing.
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace cli
