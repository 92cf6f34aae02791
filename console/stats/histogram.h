// One application's hour-by-hour peak of simultaneous uses on one day.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

namespace console::stats {

// Menu action.
int reportDailyUsage();

}  // namespace console::stats
