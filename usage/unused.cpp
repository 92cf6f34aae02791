/*
 * Pairs the applications that are metered with what the logs say of their runs. findMeteredApps
 * walks directories with a stack and builds each key from where the spec file lies; lastRuns looks
 * keys up by the upper-cased names of the log totals, so the two halves meet only in that text.
 * Each part of a log fills a LastOfPart of its own, and the merge folds it into the results by
 * maximum and by or, so neither the order of parts nor of logs changes the outcome.
 */
#include "usage/unused.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "common/ascii.h"
#include "common/spec.h"
#include "platform/dos/dos.h"
#include "usage/parts.h"
#include "usage/usage.h"

namespace usage {

namespace {

// A directory's DOS path ready for a name after it.
std::string withSeparator(const std::string& dir) {
  if (dir.empty() || dir.back() == '\\' || dir.back() == '/') return dir;
  // "SERVER1\SYS:" takes a name directly, while "C:" is two characters long and goes on to become
  // "C:\", the root and not the drive's current directory.
  if (dir.back() == ':' && dir.size() > 2) return dir;  // SERVER\VOLUME:
  return dir + "\\";
}

// The key the logs give the application of a spec file: its volume (or
// drive) and its path without ".GSS".
std::string keyOfSpec(const dos::Location& loc) {
  std::string path = loc.network ? loc.volumeDir : loc.dir;
  // Drops the four characters of the extension: APPS\WP.GSS on volume SYS of SERVER1 gives
  // SERVER1\SYS:\APPS\WP.
  if (path.size() >= 4) path.resize(path.size() - 4);
  if (loc.network) return loc.server + "\\" + loc.volume + ":\\" + path;
  return std::string(1, static_cast<char>('A' + loc.drive)) + ":\\" + path;
}

// The latest start of each key of a part, and whether a run was in the period.
class LastOfPart : public UsagePartRecords {
 public:
  LastOfPart(int64_t from, int64_t to) : from_(from), to_(to) {}
  void onRecord(uint32_t key, int64_t start, int64_t duration, std::string_view) override {
    if (key >= last.size()) {
      // Keys are numbered within the part, so both vectors grow together as higher numbers turn
      // up; INT64_MIN loses to every real start.
      last.resize(key + size_t{1}, INT64_MIN);
      inPeriod.resize(key + size_t{1}, 0);
    }
    last[key] = std::max(last[key], start);
    // A run of zero seconds counts as one. With from = 100, a run from 90 lasting 10 ends at 100
    // and is outside; one starting at 100 with duration 0 is inside.
    const int64_t end = start + std::max<int64_t>(duration, 1);  // durations are at most ten years
    if (start < to_ && end > from_) inPeriod[key] = 1;
  }
  std::vector<int64_t> last;
  std::vector<char> inPeriod;

 private:
  int64_t from_, to_;
};

}  // namespace

std::vector<MeteredApp> findMeteredApps(const std::vector<std::string>& dirs,
                                        const std::function<void(const std::string&, const std::string&)>& unreadable) {
  std::set<std::pair<dev_t, ino_t>> seen;
  std::map<std::string, MeteredApp> found;
  std::vector<std::string> todo(dirs.rbegin(), dirs.rend());
  while (!todo.empty()) {
    const std::string dir = std::move(todo.back());
    todo.pop_back();
    dos::Location loc;
    std::string why;
    if (!dos::resolve(dir, &loc, &why)) {
      unreadable(dir, why);
      continue;
    }
    struct stat st {};
    if (::stat(loc.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      unreadable(dir, "no such directory");
      continue;
    }
    // Device and inode identify a directory whatever path led to it, which ends the walk when
    // links form a cycle.
    if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
    std::vector<std::string> subdirs;
    if (!dos::findSubdirectories(loc.dosPath, &subdirs)) {
      unreadable(loc.dosPath, "cannot be read");
      continue;
    }
    const std::string base = withSeparator(loc.dosPath);
    dos::DirSearch search;
    dos::FindData f;
    const uint8_t mask = dos::AttrReadOnly | dos::AttrHidden | dos::AttrSystem;
    for (bool more = search.first(base + "*.GSS", mask, &f); more; more = search.next(&f)) {
      const std::string specPath = base + f.name;
      dos::File spec;
      dos::Location specLoc;
      if (!dos::resolve(specPath, &specLoc, &why) || !spec.open(specPath, dos::OpenRead, &why)) {
        unreadable(specPath, why);
        continue;
      }
      MeteringSpec settings;
      readEditorSpec(spec, &settings);
      if (!settings.logging) continue;
      // readEditorSpec has already read from the file, and the description is read from its start.
      spec.rewind();
      MeteredApp app;
      app.description = readSpecDescription(spec, [] {});
      app.key = keyOfSpec(specLoc);
      app.specFile = specLoc.dosPath;
      // Of two specs with the same upper-cased key the first found stays; app.key itself keeps its
      // case.
      found.emplace(ascii::upper(app.key), std::move(app));
    }
    // Depth first, in name order.
    for (auto s = subdirs.rbegin(); s != subdirs.rend(); ++s) {
      // Following ".." would climb out of the directory asked for.
      if (*s != "." && *s != "..") todo.push_back(base + *s);
    }
  }
  std::vector<MeteredApp> out;
  for (auto& [key, app] : found) out.push_back(std::move(app));
  return out;
}

std::vector<LastRun> lastRuns(std::vector<ReportLog>& logs, const std::vector<std::string>& keys, int64_t from,
                              int64_t to, const std::function<void()>& onLine, std::vector<int64_t>* otherLines) {
  std::map<std::string, size_t> placeOf;
  // A key given twice has its results in the first place only; the later one keeps the defaults.
  for (size_t i = 0; i < keys.size(); ++i) placeOf.emplace(keys[i], i);
  std::vector<LastRun> out(keys.size());
  otherLines->assign(logs.size(), 0);
  for (size_t i = 0; i < logs.size(); ++i) {
    // A fresh list for each log, because entry numbers and the key prefix belong to one log.
    AppUsageList list;
    list.logPath = logs[i].path;
    UsageScan scan;
    scan.startPart = [from, to] { return std::make_unique<LastOfPart>(from, to); };
    scan.mergePart = [&](std::unique_ptr<UsagePartRecords> records, const std::vector<uint32_t>& entries) {
      const LastOfPart& part = static_cast<const LastOfPart&>(*records);
      for (size_t k = 0; k < entries.size() && k < part.last.size(); ++k) {
        // An application with no spec file at its key's place has no entry to name it.
        if (entries[k] == kNoUsageEntry) continue;
        auto at = placeOf.find(ascii::upper(list.entries[entries[k]].name));
        if (at == placeOf.end()) continue;
        LastRun& r = out[at->second];
        r.last = std::max(r.last, part.last[k]);
        r.inPeriod = r.inPeriod || part.inPeriod[k];
      }
    };
    logs[i].file.rewind();
    // The totals take all time, so that last also sees runs outside [from, to); only LastOfPart
    // applies the period.
    totalAppUsage(logs[i].file, INT64_MIN, INT64_MAX, std::nullopt, &list, onLine, &scan);
    (*otherLines)[i] = scan.otherLines;
  }
  return out;
}

}  // namespace usage
