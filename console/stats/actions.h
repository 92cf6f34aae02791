// The statistics menu actions, for the console's menu tree. Each runs to
// completion and leaves the screen as it found it.
#pragma once

namespace stats {

int selectLogFileServer();
int selectLogPeriod();
int reportOverallUsage();
int reportDailyUsage();
int reportAppsOfUser();
int reportUsersOfApp();

}  // namespace stats
