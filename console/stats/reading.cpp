#include "console/stats/reading.h"

#include <new>

#include "console/stats/quit.h"
#include "console/ui/dialogs.h"

using namespace usage;

namespace console::stats {

namespace {

// Opens the log and totals it inside a busy box with the given first line;
// a log that cannot be opened is reported and leaves the totals empty.
template <class Total>
bool withLog(const std::string& logPath, const char* busyLine, Total&& total) {
  dos::File log;
  std::string err;
  // Binary: the line reader applies the text rules itself, in its one pass.
  if (!log.open(logPath, dos::OpenRead | dos::OpenBinary, &err)) {
    ui::MessageBox("Cannot find a log file.", "Press a key to continue...");
    return true;
  }
  ui::ScreenSave busy = ui::openBusyBox(busyLine, "Please wait...");
  bool ok = true;
  try {
    total(log);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  log.close();
  ui::closeBusyBox(busy);
  return ok;
}

}  // namespace

bool readAppUsage(const std::string& logPath, int64_t from, int64_t to,
                  const std::optional<std::string>& user, AppUsageList* list) {
  *list = AppUsageList();
  list->logPath = logPath;
  return withLog(logPath, "Processing logfile data.",
                 [&](dos::File& log) { totalAppUsage(log, from, to, user, list, ui::tickBusyBox); });
}

bool readUserUsage(const std::string& logPath, int64_t from, int64_t to,
                   const std::string& appName, UserUsageList* list) {
  *list = UserUsageList();
  list->logPath = logPath;
  list->matchText = applicationMatchText(appName);
  list->from = from;
  list->to = to;
  return withLog(logPath, "Getting user list.",
                 [&](dos::File& log) { totalUserUsage(log, list, ui::tickBusyBox); });
}

int endOutOfMemory() { return endConsole("Out of memory.", "Press a key to exit Meridox..."); }

}  // namespace console::stats
