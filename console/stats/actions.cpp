/*
 * Forwards each statistics menu action to its namesake in console::stats. The stats:: qualifier
 * matters: without it each function would find itself first and call itself without end.
 */
#include "console/stats/actions.h"

#include "console/stats/histogram.h"
#include "console/stats/report.h"
#include "console/stats/selection.h"

namespace console::stats::actions {

int selectLogFileServer() { return stats::selectLogFileServer(); }
int selectLogPeriod() { return stats::selectLogPeriod(); }
int reportOverallUsage() { return stats::reportOverallUsage(); }
int reportDailyUsage() { return stats::reportDailyUsage(); }
int reportAppsOfUser() { return stats::reportAppsOfUser(); }
int reportUsersOfApp() { return stats::reportUsersOfApp(); }

}  // namespace console::stats::actions
