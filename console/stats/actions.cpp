/*
 * Forwards each statistics menu action to the global function of the same name; the report
 * functions' wrappers answer 0 themselves.
 */
#include "console/stats/actions.h"

#include "console/stats/histogram.h"
#include "console/stats/report.h"
#include "console/stats/selection.h"

namespace stats {

// The leading :: is needed here and below: without it the call would find this same function and
// recurse.
int selectLogFileServer() { return ::selectLogFileServer(); }
int selectLogPeriod() { return ::selectLogPeriod(); }
int reportOverallUsage() {
  ::reportOverallUsage();
  return 0;
}
int reportDailyUsage() {
  ::reportDailyUsage();
  return 0;
}
int reportAppsOfUser() {
  ::reportAppsOfUser();
  return 0;
}
int reportUsersOfApp() {
  ::reportUsersOfApp();
  return 0;
}

}  // namespace stats
