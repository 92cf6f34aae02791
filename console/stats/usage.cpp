#include "console/stats/usage.h"

#include <cstdlib>
#include <new>
#include <string_view>

#include "common/spec.h"
#include "console/stats/loglines.h"
#include "console/stats/quit.h"
#include "console/stats/textindex.h"
#include "console/ui/dialogs.h"

namespace {

// An application seen in the log whose spec file is not at the key's place.
constexpr uint32_t kMissingSpec = TextIndex::None - 1;

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

std::string keyPrefix(const std::string& logPath) {
  size_t colon = logPath.find(':');
  return (colon == std::string::npos ? logPath : logPath.substr(0, colon)) + ":";
}

std::string_view withoutDrive(std::string_view appField) {
  return appField.substr(appField.size() < 2 ? appField.size() : 2);
}

template <typename T>
void addRun(T* entry, int64_t duration) {
  entry->requests += 1;
  entry->completions += 1;
  entry->totalSeconds += duration;
  entry->averageSeconds = entry->totalSeconds / entry->completions;
}

[[noreturn]] void outOfMemory() { quitConsole("Out of memory.", "Press a key to exit Meridox..."); }

}  // namespace

std::string applicationKey(const std::string& logPath, const std::string& appField) {
  return keyPrefix(logPath) + std::string(withoutDrive(appField));
}

std::string applicationMatchText(const std::string& appName) {
  size_t colon = appName.find(':');
  return colon == std::string::npos ? appName : appName.substr(colon);
}

bool appFieldMatches(std::string_view appField, std::string_view upperMatchText) {
  if (appField.empty()) return false;
  return appField.substr(1) == upperMatchText;
}

void totalAppUsage(dos::File& log, int64_t from, int64_t to,
                   const std::optional<std::string>& user, AppUsageList* list,
                   const std::function<void()>& onLine) {
  const std::string prefix = keyPrefix(list->logPath);
  const std::string upperUser = user ? upper(*user) : std::string();
  // Indexed by the key's part after the prefix, which is the same for all.
  // Keys are upper case already (the log lines are upper-cased).
  TextIndex index;
  LogLineReader lines(&log);
  char* line;
  size_t length;
  LogRecord rec;
  while (lines.next(&line, &length)) {
    onLine();
    if (!parseLogRecord(line, length, &rec)) continue;
    if (user && rec.user != upperUser) continue;
    if (rec.start < from || rec.start > to) continue;
    std::string_view tail = withoutDrive(rec.app);
    uint32_t found = index.find(tail);
    if (found != TextIndex::None) {
      if (found != kMissingSpec) addRun(&list->entries[found], rec.duration);
      continue;
    }
    AppUsage entry;
    entry.name = prefix + std::string(tail);
    dos::File spec;
    std::string err;
    // Runs of an application without a spec file at the key's place are not counted;
    // remembering that spares opening the missing file for every record.
    if (!spec.open(entry.name + ".GSS", dos::OpenRead, &err)) {
      index.insert(tail, kMissingSpec);
      continue;
    }
    entry.description = readSpecDescription(spec, onLine);
    spec.close();
    addRun(&entry, rec.duration);
    index.insert(tail, static_cast<uint32_t>(list->entries.size()));
    list->entries.push_back(std::move(entry));
  }
}

void totalUserUsage(dos::File& log, UserUsageList* list, const std::function<void()>& onLine) {
  const std::string match = upper(list->matchText);
  TextIndex index;
  LogLineReader lines(&log);
  char* line;
  size_t length;
  LogRecord rec;
  while (lines.next(&line, &length)) {
    onLine();
    if (!parseLogRecord(line, length, &rec)) continue;
    if (rec.start < list->from || rec.start > list->to) continue;
    if (!appFieldMatches(rec.app, match)) continue;
    uint32_t found = index.find(rec.user);
    if (found != TextIndex::None) {
      addRun(&list->entries[found], rec.duration);
      continue;
    }
    UserUsage entry;
    entry.userName = std::string(rec.user);
    addRun(&entry, rec.duration);
    index.insert(entry.userName, static_cast<uint32_t>(list->entries.size()));
    list->entries.push_back(std::move(entry));
  }
}

AppUsageList readAppUsage(const std::string& logPath, int64_t from, int64_t to,
                          const std::optional<std::string>& user) {
  AppUsageList list;
  list.logPath = logPath;
  dos::File log;
  std::string err;
  if (!log.open(logPath, dos::OpenRead, &err)) {
    MessageBox("Cannot find a log file.", "Press a key to continue...");
    return list;
  }
  ScreenSave busy = openBusyBox("Processing logfile data.", "Please wait...");
  try {
    totalAppUsage(log, from, to, user, &list, tickBusyBox);
  } catch (const std::bad_alloc&) {
    closeBusyBox(busy);
    outOfMemory();
  }
  log.close();
  closeBusyBox(busy);
  return list;
}

UserUsageList readUserUsage(const std::string& logPath, int64_t from, int64_t to,
                            const std::string& appName) {
  UserUsageList list;
  list.logPath = logPath;
  list.matchText = applicationMatchText(appName);
  list.from = from;
  list.to = to;
  dos::File log;
  std::string err;
  if (!log.open(logPath, dos::OpenRead, &err)) {
    MessageBox("Cannot find a log file.", "Press a key to continue...");
    return list;
  }
  ScreenSave busy = openBusyBox("Getting user list.", "Please wait...");
  try {
    totalUserUsage(log, &list, tickBusyBox);
  } catch (const std::bad_alloc&) {
    closeBusyBox(busy);
    outOfMemory();
  }
  log.close();
  closeBusyBox(busy);
  return list;
}

const AppUsage* findAppUsageByDescription(const AppUsageList& list, const std::string& text) {
  for (const AppUsage& entry : list.entries) {
    if (equalsIgnoringCase(entry.description, text)) return &entry;
  }
  return nullptr;
}

void freeAppUsageList(AppUsageList* list) {
  list->entries.clear();
  list->entries.shrink_to_fit();
}

void freeUserUsageList(UserUsageList* list) {
  list->entries.clear();
  list->entries.shrink_to_fit();
}
