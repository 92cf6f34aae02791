// The usage log read for the console's reports: its messages and its busy
// box on screen, the totals from the usage engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "usage/usage.h"

namespace console::stats {

// A log that cannot be opened is said in a message box and gives an empty
// list. False only when memory ran out: the console cannot go on, and its
// menu action ends it with "Out of memory.". from and to are inclusive.
// user: only that user's records count (letter case ignored).
bool readAppUsage(const std::string& logPath, int64_t from, int64_t to,
                  const std::optional<std::string>& user, usage::AppUsageList* list);
bool readUserUsage(const std::string& logPath, int64_t from, int64_t to,
                   const std::string& appName, usage::UserUsageList* list);

// A failed reading: says "Out of memory." and ends the console (endConsole).
int endOutOfMemory();

}  // namespace console::stats
