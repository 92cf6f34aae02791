#include "usage/parts.h"
#include "usage/usage.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

#include "common/ascii.h"
#include "common/spec.h"
#include "usage/loglines.h"
#include "usage/logparts.h"
#include "usage/textindex.h"

namespace usage {

namespace {

// Runs and seconds per key (an application or a user) of one part of the
// log, keys in the order of their first record there.
using KeyTotals = KeyTally::Totals;

// A part's users of each of its keys, when they are counted: the part's
// users numbered in a tally of their own, a key's users a bit each.
struct PartUsers {
  KeyTally users;
  std::vector<std::vector<uint64_t>> bits;  // by key
  [[gnu::always_inline]] void add(uint32_t key, std::string_view user) {
    const uint32_t u = users.add(user, 0);
    if (key >= bits.size()) [[unlikely]] bits.resize(key + 1);
    std::vector<uint64_t>& b = bits[key];
    if (u / 64 >= b.size()) [[unlikely]] b.resize(u / 64 + 1, 0);
    b[u / 64] |= uint64_t{1} << (u % 64);
  }
};

struct PartTotals {
  KeyTally keys;
  int64_t otherLines = 0;  // lines that are no usage record
  std::unique_ptr<UsagePartRecords> records;  // the scan's per-part hook, if any
  std::unique_ptr<PartUsers> users;           // with UsageScan::countUsers

  // The key's number in the part. The key lies in the reader's line, so its
  // words take fixed-size loads.
  [[gnu::always_inline]] uint32_t add(std::string_view key, int64_t duration) { return keys.add(key, duration); }
};

// Records a part's hook keeps: parts this size at most, and twice as many
// read beyond the last merged as there are threads, and a few more (fewer
// make the threads wait for the merge whenever one part is slow).
constexpr int64_t kHookedPartBytes = int64_t{2} << 20;

// An application seen in the log whose spec file is not at the key's place.
constexpr uint32_t kMissingSpec = TextIndex::kNone - 1;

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
void addRuns(T* entry, const KeyTotals& totals) {
  entry->requests += totals.runs;
  entry->completions += totals.runs;
  entry->totalSeconds += totals.seconds;
}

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

// The distinct users of each list entry: every user met numbered once, an
// entry's users a bit each.
struct EntryUsers {
  TextIndex index;
  std::vector<std::string> names;
  std::vector<std::vector<uint64_t>> bits;  // by entry

  uint32_t number(std::string_view user) {
    uint32_t n = index.find(user);
    if (n == TextIndex::kNone) {
      n = static_cast<uint32_t>(names.size());
      index.insert(user, n);
      names.emplace_back(user);
    }
    return n;
  }
  // The entry's bits, room made for every user numbered so far.
  std::vector<uint64_t>& of(size_t entry) {
    if (entry >= bits.size()) bits.resize(entry + 1);
    std::vector<uint64_t>& b = bits[entry];
    if (b.size() < (names.size() + 63) / 64) b.resize((names.size() + 63) / 64, 0);
    return b;
  }
  void add(size_t entry, uint32_t user) { of(entry)[user / 64] |= uint64_t{1} << (user % 64); }
  // Each entry's names in order: the users sorted once.
  void finish(std::vector<AppUsage>* entries) const {
    std::vector<uint32_t> order(names.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [this](uint32_t x, uint32_t y) { return names[x] < names[y]; });
    for (size_t e = 0; e < entries->size() && e < bits.size(); ++e) {
      std::vector<std::string>& users = (*entries)[e].users;
      for (uint32_t u : order) {
        if (u / 64 < bits[e].size() && (bits[e][u / 64] >> (u % 64) & 1)) users.push_back(names[u]);
      }
    }
  }
};

}  // namespace

std::string applicationKey(const std::string& logPath, const std::string& appField) {
  return keyPrefix(logPath) + std::string(withoutDrive(appField));
}

std::string applicationMatchText(const std::string& appName) {
  size_t colon = appName.find(':');
  return colon == std::string::npos ? appName : appName.substr(colon);
}

bool appFieldMatches(std::string_view appField, std::string_view upperMatchText) {
  std::string_view path;
  return appFieldPath(appField, &path) && !upperMatchText.empty() && upperMatchText[0] == ':' &&
         upperMatchText.substr(1) == path;
}

namespace {

// Which records a totalling takes: those that start in the period, of an
// application field with its drive, of the user asked for if any. Its
// own copies of the period and the user, so that a copy of it on a part's
// thread has them one load away (or in registers), not behind the
// references of the closures around it.
struct AppFilter {
  StartPeriod period;
  bool byUser = false;
  std::string_view upperUser;  // upper case, as the log's users are

  // mayBeByUser: false where no user is asked for, known when compiled.
  template <typename MayBeByUser>
  [[gnu::always_inline]] bool operator()(const LogRecord& rec, std::string_view* key, MayBeByUser mayBeByUser) const {
    if (mayBeByUser && byUser && rec.user != upperUser) return false;
    return period.holds(rec) && appFieldPath(rec.app, key);
  }
};

// The list's entries by key, each made from its spec file when its key is
// first met. Keys are indexed by their part after the log's prefix, which
// is the same for all, and are upper case already (the log lines are
// upper-cased).
struct AppEntries {
  AppEntries(AppUsageList* entries, const std::function<void()>& onSpecLine, bool keepUnspecified)
      : prefix(keyPrefix(entries->logPath)), list(entries), onLine(onSpecLine), keepAll(keepUnspecified) {}

  // The new entry's place, or kMissingSpec when it has no spec file.
  uint32_t add(std::string_view key) {
    AppUsage entry;
    entry.name = prefix + std::string(key);
    dos::File spec;
    std::string err;
    // Runs of an application without a spec file at the key's place are not counted
    // (unless asked for, under the key); remembering that spares opening the
    // missing file again.
    if (spec.open(entry.name + ".GSS", dos::OpenRead, &err)) {
      entry.description = readSpecDescription(spec, onLine);
      spec.close();
    } else if (keepAll) {
      entry.description = entry.name;
    } else {
      index.insert(key, kMissingSpec);
      ++list->unspecifiedApps;
      return kMissingSpec;
    }
    uint32_t place = static_cast<uint32_t>(list->entries.size());
    index.insert(key, place);
    list->entries.push_back(std::move(entry));
    return place;
  }

  TextIndex index;  // a key's place, or kMissingSpec
  const std::string prefix;
  AppUsageList* const list;
  const std::function<void()>& onLine;
  const bool keepAll;
};

// Each record handed over in file order, with its entry: one pass on the
// calling thread.
void totalInFileOrder(dos::File& log, const AppFilter& counts, AppEntries& apps, EntryUsers* users,
                      const std::function<void()>& onLine, UsageScan* scan) {
  // What a record reads, each one load from the handler.
  TextIndex& index = apps.index;
  AppUsageList* list = apps.list;
  LogLineReader lines(&log);
  lines.forEach(
      [&](LogLine kind, const LogRecord& rec) __attribute__((always_inline)) {
        std::string_view key;
        if (kind != LogLine::Record) return;
        if (!counts(rec, &key, std::true_type{})) return;
        uint32_t found = index.find(key);
        if (found == TextIndex::kNone) found = apps.add(key);
        if (found == kMissingSpec) {
          ++list->unspecifiedRuns;
          return;
        }
        addRun(&list->entries[found], rec.duration);
        if (users) users->add(found, users->number(rec.user));
        scan->onRecord(found, rec);
      },
      onLine);
  scan->otherLines += lines.badLines();
}

// The log read in parts on every core, each part's totals merged into the
// list in file order; with the scan's part hook, parts bounded as it
// wants them.
void totalInParts(dos::File& log, const AppFilter& counts, AppEntries& apps, EntryUsers* users,
                  const std::function<void()>& onLine, UsageScan* scan) {
  const bool hooked = scan && scan->startPart && scan->mergePart;
  std::vector<uint32_t> entries;  // of the part's keys, for mergePart
  LogPartsBound bound;
  if (hooked && scan->boundParts) {
    // runLogParts holds the readers to the threads there are.
    const unsigned readers = scan->readers ? scan->readers : logReadThreads();
    bound = {kHookedPartBytes, 2 * size_t{readers} + 4, readers, scan->between};
  }
  readLogInParts<PartTotals>(
      log,
      [&](LogLineReader& lines, PartTotals& part, const std::function<void()>& tick) {
        if (hooked) part.records = scan->startPart();
        UsagePartRecords* records = part.records.get();
        if (users) {
          // Users counted: a loop of its own, beside the rest.
          part.users = std::make_unique<PartUsers>();
          PartUsers* partUsers = part.users.get();
          lines.forEach(
              [&, partCounts = counts, records, partUsers](LogLine kind, const LogRecord& rec)
                  __attribute__((always_inline)) {
                    std::string_view key;
                    if (kind != LogLine::Record) return;
                    if (!partCounts(rec, &key, std::true_type{})) return;
                    const uint32_t k = part.add(key, rec.duration);
                    partUsers->add(k, rec.user);
                    if (records) records->take(k, rec.start(), rec.duration, rec.app);
                  },
              tick);
          part.otherLines = lines.badLines();
          if (records) runsStored();
          return;
        }
        // A loop of its own for each of: a user (and perhaps a hook), a
        // hook alone, neither; each keeps no more of the record than it
        // reads.
        auto tallyLines = [&](auto mayBeByUser, auto mayBeHooked) {
          // Inlined into each of forEach's builds; the filter is the
          // handler's own copy, one load from the handler.
          lines.forEach(
              [&, partCounts = counts, records](LogLine kind, const LogRecord& rec) __attribute__((always_inline)) {
                std::string_view key;
                if (kind != LogLine::Record) return;
                if (!partCounts(rec, &key, mayBeByUser)) return;
                uint32_t k = part.add(key, rec.duration);
                // Without a user, the hooked loop is only run with a hook.
                if (mayBeHooked && (!mayBeByUser || records)) records->take(k, rec.start(), rec.duration, rec.app);
              },
              tick);
        };
        if (counts.byUser) {
          tallyLines(std::true_type{}, std::true_type{});
        } else if (records) {
          tallyLines(std::false_type{}, std::true_type{});
        } else {
          tallyLines(std::false_type{}, std::false_type{});
        }
        part.otherLines = lines.badLines();
        if (records) runsStored();  // the part is merged on another thread
      },
      [&](PartTotals& part) {
        if (scan) scan->otherLines += part.otherLines;
        entries.clear();
        for (const KeyTotals& totals : part.keys) {
          uint32_t found = apps.index.find(totals.key);
          if (found == TextIndex::kNone) found = apps.add(totals.key);
          if (found != kMissingSpec) {
            addRuns(&apps.list->entries[found], totals);
          } else {
            apps.list->unspecifiedRuns += totals.runs;
          }
          entries.push_back(found == kMissingSpec ? kNoUsageEntry : found);
        }
        if (part.users) {
          std::vector<uint32_t> numbers;
          for (const KeyTally::Totals& u : part.users->users) numbers.push_back(users->number(u.key));
          const std::vector<std::vector<uint64_t>>& bits = part.users->bits;
          for (size_t k = 0; k < bits.size(); ++k) {
            if (entries[k] == kNoUsageEntry) continue;
            std::vector<uint64_t>& to = users->of(entries[k]);
            for (size_t w = 0; w < bits[k].size(); ++w) {
              for (uint64_t b = bits[k][w]; b; b &= b - 1) {
                const uint32_t u = numbers[w * 64 + static_cast<size_t>(std::countr_zero(b))];
                to[u / 64] |= uint64_t{1} << (u % 64);
              }
            }
          }
        }
        if (hooked) scan->mergePart(std::move(part.records), entries);
      },
      onLine, bound);
}

}  // namespace

void totalAppUsage(dos::File& log, int64_t from, int64_t to,
                   const std::optional<std::string>& user, AppUsageList* list,
                   const std::function<void()>& onLine, UsageScan* scan) {
  const std::string upperUser = user ? ascii::upper(*user) : std::string();
  const AppFilter counts{StartPeriod(from, to), user.has_value(), upperUser};
  AppEntries apps(list, onLine, scan && scan->keepUnspecified);
  EntryUsers users;
  EntryUsers* countUsers = scan && scan->countUsers ? &users : nullptr;
  if (scan && scan->onRecord) {
    totalInFileOrder(log, counts, apps, countUsers, onLine, scan);
  } else {
    totalInParts(log, counts, apps, countUsers, onLine, scan);
  }
  finishAverages(&list->entries);
  if (countUsers) users.finish(&list->entries);
}

void totalUserUsage(dos::File& log, UserUsageList* list, const std::function<void()>& onLine) {
  const std::string match = ascii::upper(list->matchText);
  const StartPeriod period(list->from, list->to);
  TextIndex index;
  readRecordsInParts<PartTotals>(
      log,
      [&](const LogRecord& rec, PartTotals& part) __attribute__((always_inline)) {
        if (!period.holds(rec)) return;
        if (!appFieldMatches(rec.app, match)) return;
        part.add(rec.user, rec.duration);
      },
      [&](const PartTotals& part) {
        for (const KeyTotals& totals : part.keys) {
          uint32_t found = index.find(totals.key);
          if (found == TextIndex::kNone) {
            found = static_cast<uint32_t>(list->entries.size());
            index.insert(totals.key, found);
            UserUsage entry;
            entry.userName = totals.key;
            list->entries.push_back(std::move(entry));
          }
          addRuns(&list->entries[found], totals);
        }
      },
      onLine);
  finishAverages(&list->entries);
}

const AppUsage* findAppUsageByDescription(const AppUsageList& list, const std::string& text) {
  for (const AppUsage& entry : list.entries) {
    if (ascii::equalsIgnoringCase(entry.description, text)) return &entry;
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

}  // namespace usage
