#include "console/stats/actions.h"

#include "console/stats/histogram.h"
#include "console/stats/report.h"
#include "console/stats/selection.h"

namespace console::stats::actions {

int selectLogFileServer() { return stats::selectLogFileServer(); }
int selectLogPeriod() { return stats::selectLogPeriod(); }
int reportOverallUsage() {
  stats::reportOverallUsage();
  return 0;
}
int reportDailyUsage() {
  stats::reportDailyUsage();
  return 0;
}
int reportAppsOfUser() {
  stats::reportAppsOfUser();
  return 0;
}
int reportUsersOfApp() {
  stats::reportUsersOfApp();
  return 0;
}

}  // namespace console::stats::actions
