// Ending the console on a fatal error from inside the statistics.
#pragma once

#include <string_view>

// Shows the message, makes the start drive and directory current again,
// clears the screen, shows the normal cursor and exits with status 1.
[[noreturn]] void quitConsole(std::string_view line1, std::string_view line2);
