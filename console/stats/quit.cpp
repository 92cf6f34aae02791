/*
 * Restores the drive, directory and screen on leaving, and holds the flag by which a fatal
 * failure, once shown, is known to the rest of the console.
 */
#include "console/stats/quit.h"

#include <string>

#include "console/state.h"
#include "console/ui/dialogs.h"
#include "console/ui/menu.h"
#include "console/ui/screen.h"
#include "platform/dos/dos.h"
#include "platform/video/video.h"

namespace console::stats {

void returnToStart() {
  dos::setCurrentDrive(StartDrive);
  std::string err;
  dos::changeDirectory(StartDirectory, &err);
  ui::clearScreen();
  video::setCursor(0, 0);
  video::setCursorVisible(true);
  video::flush();
}

namespace {

// Set once endConsole's message box has returned, and never cleared.
bool g_ending = false;

}  // namespace

int endConsole(std::string_view line1, std::string_view line2) {
  ui::MessageBox(line1, line2);
  g_ending = true;
  return ui::kMenuEndAll;
}

bool consoleEnding() { return g_ending; }

}  // namespace console::stats
