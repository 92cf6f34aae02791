#include "console/stats/usage.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "common/spec.h"
#include "console/stats/loglines.h"
#include "console/stats/quit.h"
#include "console/ui/dialogs.h"

namespace {

// Texts seen in the log, each to a small number (its entry's place in the
// list), placed by their keyHash (the reader works it out for the usual
// line's application as it reads it). The slots hold a text's first and
// last eight bytes, so a lookup of up to 16 bytes is decided by two word
// compares and touches no text.
class FieldIndex {
 public:
  static constexpr uint32_t None = UINT32_MAX;

  FieldIndex() : slots_(64), shift_(64 - 6) {}

  // Inline: it is most of the totalling loop's work.
  [[gnu::always_inline]] uint32_t find(std::string_view key, uint64_t hash) const {
    Words w = words(key);
    for (size_t i = home(hash);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[i];
      if (s.value == None) return None;
      if (s.head == w.head && s.tail == w.tail && s.size == w.size &&
          (w.size <= 16 || longTexts_[i] == key)) {
        return s.value;
      }
    }
  }
  // The key must not be there yet; value must not be None.
  void insert(std::string_view key, uint64_t hash, uint32_t value) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    place(words(key), hash, std::string(key), value);
    ++used_;
  }

 private:
  struct Words {
    uint64_t head = 0;
    uint64_t tail = 0;
    uint32_t size = 0;
  };
  struct Slot {
    uint64_t head = 0;
    uint64_t tail = 0;
    uint64_t hash = 0;
    uint32_t size = 0;
    uint32_t value = None;
  };

  static uint64_t load(const char* p, size_t n) {
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    return w;
  }
  // Every byte of a key of up to 16 bytes lies in the two words (they
  // overlap for shorter keys); fixed-size loads keep the lookup quick.
  static Words words(std::string_view key) {
    const char* p = key.data();
    size_t n = key.size();
    Words w;
    w.size = static_cast<uint32_t>(n);
    if (n >= 8) {
      w.head = load(p, 8);
      w.tail = load(p + n - 8, 8);
    } else if (n >= 4) {
      w.head = load(p, 4) | load(p + n - 4, 4) << 32;
    } else if (n > 0) {
      w.head = load(p, 1) | load(p + n / 2, 1) << 8 | load(p + n - 1, 1) << 16;
    }
    return w;
  }
  size_t home(uint64_t hash) const { return static_cast<size_t>(hash >> shift_); }
  void place(const Words& w, uint64_t hash, std::string text, uint32_t value) {
    size_t i = home(hash);
    while (slots_[i].value != None) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = Slot{w.head, w.tail, hash, w.size, value};
    if (w.size > 16) {
      if (longTexts_.size() < slots_.size()) longTexts_.resize(slots_.size());
      longTexts_[i] = std::move(text);
    }
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    std::vector<std::string> oldTexts;
    oldTexts.swap(longTexts_);
    --shift_;
    for (size_t i = 0; i < old.size(); ++i) {
      const Slot& s = old[i];
      if (s.value == None) continue;
      std::string text = s.size > 16 ? std::move(oldTexts[i]) : std::string();
      place(Words{s.head, s.tail, s.size}, s.hash, std::move(text), s.value);
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::string> longTexts_;  // by slot, for keys over 16 bytes
  unsigned shift_;
  size_t used_ = 0;
};

// An application seen in the log whose spec file is not at the key's place.
constexpr uint32_t kMissingSpec = FieldIndex::None - 1;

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

// The average is a function of the totals alone: worked out once at the end
// (finishAverages), it is what recomputing it after every record would give.
template <typename T>
void addRun(T* entry, int64_t duration) {
  entry->requests += 1;
  entry->completions += 1;
  entry->totalSeconds += duration;
}

template <typename T>
void finishAverages(std::vector<T>* entries) {
  for (T& entry : *entries) entry.averageSeconds = entry.totalSeconds / entry.completions;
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

bool appFieldPath(std::string_view appField, std::string_view* path) {
  if (appField.size() < 2 || appField[1] != ':') return false;
  const char drive = appField[0];
  if ((drive < 'A' || drive > 'Z') && (drive < 'a' || drive > 'z')) return false;
  *path = appField.substr(2);
  return true;
}

bool appFieldMatches(std::string_view appField, std::string_view upperMatchText) {
  std::string_view path;
  return appFieldPath(appField, &path) && !upperMatchText.empty() && upperMatchText[0] == ':' &&
         upperMatchText.substr(1) == path;
}

// Calls onLine once per log line, a run of lines at a time: the busy box
// ends up where ticking it line by line would leave it, and the totalling
// loop makes no call for the usual line.
class LineTicks {
 public:
  explicit LineTicks(const std::function<void()>& onLine) : onLine_(onLine) {}
  void count() { ++pending_; }
  void flush() {
    for (; pending_ > 0; --pending_) onLine_();
  }

 private:
  const std::function<void()>& onLine_;
  size_t pending_ = 0;
};

void totalAppUsage(dos::File& log, int64_t from, int64_t to,
                   const std::optional<std::string>& user, AppUsageList* list,
                   const std::function<void()>& onLine, UsageScan* scan) {
  const std::string prefix = keyPrefix(list->logPath);
  const std::string upperUser = user ? upper(*user) : std::string();
  // Indexed by the key's part after the prefix, which is the same for all.
  // Keys are upper case already (the log lines are upper-cased).
  FieldIndex index;
  LineTicks ticks(onLine);
  // The new entry's place, or None when it has no spec file.
  auto newApp = [&](std::string_view tail, uint64_t hash, int64_t duration) -> uint32_t {
    ticks.flush();  // the log line's tick comes before the spec file's
    AppUsage entry;
    entry.name = prefix + std::string(tail);
    dos::File spec;
    std::string err;
    // Runs of an application without a spec file at the key's place are not counted;
    // remembering that spares opening the missing file for every record.
    if (!spec.open(entry.name + ".GSS", dos::OpenRead, &err)) {
      index.insert(tail, hash, kMissingSpec);
      return FieldIndex::None;
    }
    entry.description = readSpecDescription(spec, onLine);
    spec.close();
    addRun(&entry, duration);
    uint32_t place = static_cast<uint32_t>(list->entries.size());
    index.insert(tail, hash, place);
    list->entries.push_back(std::move(entry));
    return place;
  };
  LogLineReader lines(&log);
  lines.forEach(
      [&](LogLine kind, const LogRecord& rec) {
        ticks.count();
        if (kind != LogLine::Record) {
          if (scan) ++scan->otherLines;
          return;
        }
        if (user && rec.user != upperUser) return;
        if (rec.start < from || rec.start > to) return;
        std::string_view tail;
        if (!appFieldPath(rec.app, &tail)) return;
        uint64_t hash = rec.appTailHashed ? rec.appTailHash : keyHash(tail);
        uint32_t found = index.find(tail, hash);
        if (found == FieldIndex::None) {
          found = newApp(tail, hash, rec.duration);
        } else if (found != kMissingSpec) {
          addRun(&list->entries[found], rec.duration);
        }
        if (scan && scan->onRecord && found < kMissingSpec) scan->onRecord(found, rec);
      },
      [&] { ticks.flush(); });
  finishAverages(&list->entries);
}

void totalUserUsage(dos::File& log, UserUsageList* list, const std::function<void()>& onLine) {
  const std::string match = upper(list->matchText);
  FieldIndex index;
  LineTicks ticks(onLine);
  LogLineReader lines(&log);
  lines.forEach(
      [&](LogLine kind, const LogRecord& rec) {
        ticks.count();
        if (kind != LogLine::Record) return;
        if (rec.start < list->from || rec.start > list->to) return;
        if (!appFieldMatches(rec.app, match)) return;
        uint64_t hash = keyHash(rec.user);
        uint32_t found = index.find(rec.user, hash);
        if (found != FieldIndex::None) {
          addRun(&list->entries[found], rec.duration);
          return;
        }
        UserUsage entry;
        entry.userName = std::string(rec.user);
        addRun(&entry, rec.duration);
        index.insert(entry.userName, hash, static_cast<uint32_t>(list->entries.size()));
        list->entries.push_back(std::move(entry));
      },
      [&] { ticks.flush(); });
  finishAverages(&list->entries);
}

namespace {

// Opens the log and totals it inside a busy box with the given first line;
// a log that cannot be opened is reported and leaves the totals empty.
template <class Total>
void withLog(const std::string& logPath, const char* busyLine, Total&& total) {
  dos::File log;
  std::string err;
  // Binary: the line reader applies the text rules itself, in its one pass.
  if (!log.open(logPath, dos::OpenRead | dos::OpenBinary, &err)) {
    MessageBox("Cannot find a log file.", "Press a key to continue...");
    return;
  }
  ScreenSave busy = openBusyBox(busyLine, "Please wait...");
  try {
    total(log);
  } catch (const std::bad_alloc&) {
    closeBusyBox(busy);
    outOfMemory();
  }
  log.close();
  closeBusyBox(busy);
}

}  // namespace

AppUsageList readAppUsage(const std::string& logPath, int64_t from, int64_t to,
                          const std::optional<std::string>& user) {
  AppUsageList list;
  list.logPath = logPath;
  withLog(logPath, "Processing logfile data.",
          [&](dos::File& log) { totalAppUsage(log, from, to, user, &list, tickBusyBox); });
  return list;
}

UserUsageList readUserUsage(const std::string& logPath, int64_t from, int64_t to,
                            const std::string& appName) {
  UserUsageList list;
  list.logPath = logPath;
  list.matchText = applicationMatchText(appName);
  list.from = from;
  list.to = to;
  withLog(logPath, "Getting user list.",
          [&](dos::File& log) { totalUserUsage(log, &list, tickBusyBox); });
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
