// Leaving the console: the start drive and directory current again, the
// screen cleared and the normal cursor back.
#pragma once

#include <string_view>

namespace console::stats {

// Makes the start drive and directory current again, clears the screen and
// shows the normal cursor at the top-left corner.
void returnToStart();

// On a fatal error from inside the statistics: shows the message, returns
// to the start and exits with status 1.
[[noreturn]] void quitConsole(std::string_view line1, std::string_view line2);

}  // namespace console::stats
