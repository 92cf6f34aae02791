#include "console/stats/quit.h"

#include <cstdlib>
#include <string>

#include "console/state.h"
#include "console/ui/dialogs.h"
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

void quitConsole(std::string_view line1, std::string_view line2) {
  ui::MessageBox(line1, line2);
  returnToStart();
  std::exit(1);
}

}  // namespace console::stats
