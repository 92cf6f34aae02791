// The reports of the console's statistics, as the command writes them:
// each one function of the context, giving its table.
#pragma once

#include <cstdint>

#include "console/cli/context.h"
#include "console/cli/output.h"

namespace cli {

// Every application's totals over the period.
Table overallReport(ReportContext& c);
// The same with a last column, USERS: each application's distinct users
// (the rows report app gives it); *users those of all applications.
Table overallUsersReport(ReportContext& c, int64_t* users);
// The applications one user ran in the period.
Table userReport(ReportContext& c);
// The users of one application (by key in every log that has it, else by
// description).
Table appReport(ReportContext& c);
// One application's uses hour by hour on a day, or every application's
// peak of each hour of the day.
Table histogramReport(ReportContext& c);

}  // namespace cli
