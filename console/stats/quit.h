// Leaving the console: the start drive and directory current again, the
// screen cleared and the normal cursor back.
#pragma once

#include <string_view>

namespace console::stats {

// Makes the start drive and directory current again, clears the screen and
// shows the normal cursor at the top-left corner.
void returnToStart();

// On a failure the console cannot go on after: shows the message and marks
// the console as ending. Returns the menu result that leaves every menu;
// then the shell returns to the start and ends with status 1.
int endConsole(std::string_view line1, std::string_view line2);
// Whether endConsole was called.
bool consoleEnding();

}  // namespace console::stats
