// The statistics menu actions, for the console's menu tree. Each runs to
// completion and leaves the screen as it found it. They bear the names of
// the screens they run, so they have a namespace of their own.
#pragma once

namespace console::stats::actions {

int selectLogFileServer();
int selectLogPeriod();
int reportOverallUsage();
int reportDailyUsage();
int reportAppsOfUser();
int reportUsersOfApp();

}  // namespace console::stats::actions
