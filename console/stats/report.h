// The usage reports: rows in screen and save form, the report frame, the
// scrolling viewer, and the saved and printed forms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "usage/rows.h"
#include "usage/usage.h"
#include "console/ui/screen.h"

namespace console::stats {

ui::ScreenSave drawReportFrame(const std::string& title);
void closeReportFrame(ui::ScreenSave& save);

// The chosen entry of the list, or null.
const usage::AppUsage* pickApplication(const usage::AppUsageList& list);

// Menu actions.
int reportOverallUsage();
int reportAppsOfUser();
int reportUsersOfApp();

}  // namespace console::stats
