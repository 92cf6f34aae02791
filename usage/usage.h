// The usage log read back for a range of start times and totalled per
// application or per user of one application.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

namespace usage {

// Totals of one application. Counters are 64-bit so long logs cannot wrap.
struct AppUsage {
  std::string description;  // DESCRIPTION of the spec file, " v" VERSION appended
  std::string name;         // applicationKey
  int64_t requests = 0;
  int64_t completions = 0;
  int64_t totalSeconds = 0;
  int64_t averageSeconds = 0;
  // Its distinct users (as in the log, upper-cased), sorted; filled when
  // asked for (UsageScan::countUsers).
  std::vector<std::string> users;
};

// Entries in the order their applications first occur in the log.
struct AppUsageList {
  std::string logPath;
  std::vector<AppUsage> entries;
  // Left out: applications with runs in the period but no spec file at
  // their key's place, and those runs.
  int64_t unspecifiedApps = 0;
  int64_t unspecifiedRuns = 0;
  bool empty() const { return entries.empty(); }
};

struct UserUsage {
  std::string userName;  // as in the log, upper-cased
  int64_t requests = 0;
  int64_t completions = 0;
  int64_t totalSeconds = 0;
  int64_t averageSeconds = 0;
};

struct UserUsageList {
  std::string logPath;
  std::string matchText;  // the application name from its first ':' on
  int64_t from = 0;
  int64_t to = 0;
  std::vector<UserUsage> entries;
  bool empty() const { return entries.empty(); }
};

// The log path up to its first ':', then ':', then the application field
// without its drive letter and colon: SERVER1\SYS:\APPS\WP.
std::string applicationKey(const std::string& logPath, const std::string& appField);
// The part of an application name that a record's path (less its drive
// letter) must equal: ":\APPS\WP" for SERVER1\SYS:\APPS\WP.
std::string applicationMatchText(const std::string& appName);
// Which records belong to an application, for the totals, the user list
// and the histogram alike: the application field is a drive letter, a
// colon and a path; the path is what names the application, whatever
// drive letter the workstation used. False for a field without the drive
// (QQ\APPS\OD), which belongs to no application.
// Inline: it is asked once per record.
inline bool appFieldPath(std::string_view appField, std::string_view* path) {
  if (appField.size() < 2 || appField[1] != ':') return false;
  const unsigned letter = static_cast<unsigned>(appField[0] | 0x20) - 'a';
  if (letter >= 26) return false;
  *path = appField.substr(2);
  return true;
}
// True when a record's application field belongs to that match text.
bool appFieldMatches(std::string_view appField, std::string_view upperMatchText);

struct LogRecord;
struct UsageScan;

// The totalling itself, over an open log read in parts on every core
// (logparts.h); onLine is called once per run of log lines read and once per
// spec file line. With scan->onRecord the log is read in one pass on the
// calling thread instead, so that the records reach it in file order.
void totalAppUsage(dos::File& log, int64_t from, int64_t to,
                   const std::optional<std::string>& user, AppUsageList* list,
                   const std::function<void()>& onLine, UsageScan* scan = nullptr);
void totalUserUsage(dos::File& log, UserUsageList* list, const std::function<void()>& onLine);

// The first entry whose description equals text, ignoring letter case.
const AppUsage* findAppUsageByDescription(const AppUsageList& list, const std::string& text);

void freeAppUsageList(AppUsageList* list);
void freeUserUsageList(UserUsageList* list);

}  // namespace usage
