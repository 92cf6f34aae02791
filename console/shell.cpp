#include "console/shell.h"

#include "console/apps/actions.h"
#include "console/state.h"
#include "console/stats/actions.h"
#include "console/stats/quit.h"
#include "console/stats/selection.h"
#include "console/title.h"
#include "console/ui/dialogs.h"
#include "console/ui/screen.h"
#include "netware/netware.h"
#include "platform/dos/dos.h"
#include "platform/video/video.h"

namespace console {

namespace {

const ui::ScreenRect kDescriptionRect(1, 24, 80, 25);
constexpr size_t kMaxPathLength = 255;

// For the items that only open a submenu, since add() wants an action for each.
int doNothing() { return 0; }

// The first NetWare drive, A: to Z:, becomes current.
void moveToFirstNetWareDrive() {
  for (int drive = 1; drive <= 26; ++drive) {
    uint16_t status = 0;
    std::string root, dir;
    uint16_t result = netware::driveStatus(drive, netware::kPathFormatServerVolume, &status, &root, &dir);
    if (result == netware::kNoSuchDrive || !(status & netware::kNetWareDrive)) continue;
    CurrentVolumePath = root.substr(0, kMaxPathLength);
    dos::setCurrentDrive(drive - 1);
    return;
  }
}

}  // namespace

Shell::Shell() : main_(kDescriptionRect), manage_(kDescriptionRect), statistics_(kDescriptionRect) {}

StartUp Shell::start(std::string* err) {
  StartDrive = dos::currentDrive();
  StartDirectory = dos::currentPath().substr(0, kMaxPathLength);
  CurrentVolumePath.clear();
  ui::initScreen();
  if (netware::netInit() != 0) {
    *err = netware::initError();
    return StartUp::NoNetwork;
  }
  // DOS would always have a current directory; here the host's may lie
  // outside every mapped drive, and then EXIT would have nowhere to return.
  if (StartDrive < 0 || StartDirectory.empty()) {
    *err = "the working directory is on no drive of the workstation file";
    return StartUp::NoDosDirectory;
  }
  moveToFirstNetWareDrive();
  video::setCursorVisible(false);
  paintTitleScreen();
  stats::initStatsSelection();
  buildMenuTree();
  return StartUp::Ready;
}

void Shell::buildMenuTree() {
  ui::MenuItem* manage = main_.add("MANAGE APPLICATION", doNothing, "Manage application usage restrictions.");
  ui::MenuItem* statistics = main_.add("STATISTICS", doNothing, "Software usage statistics.");
  main_.add("ABOUT...", showAboutBox, "Developer and copyright information.");
  main_.add("EXIT", [this] { return confirmExit(); }, "Exit Meridox.");

  manage_.add("EDIT GSS FILE...", apps::editSpecFile, "Edit metering specifications for an application.");
  manage_.add("WRAP APPLICATION...", apps::wrapApplication, "Install the application metering wrapper.");

  statistics_.add("SELECT LOG FILE SERVER...", stats::actions::selectLogFileServer,
                  "Select the server containing the desired log file.");
  statistics_.add("SELECT LOG PERIOD...", stats::actions::selectLogPeriod,
                  "Select the desired time period to obtain logging information from.");
  statistics_.add("OVERALL USAGE FOR ALL APPLICATIONS", stats::actions::reportOverallUsage,
                  "Overall usage of all applications in a log file for a specified time period.");
  statistics_.add("DAILY APPLICATION USAGE...", stats::actions::reportDailyUsage,
                  "Histogram of an application's usage for a specified day.");
  statistics_.add("APPLICATIONS USED BY A USER...", stats::actions::reportAppsOfUser,
                  "Overall application usage by a user.");
  statistics_.add("APPLICATION'S USER LIST...", stats::actions::reportUsersOfApp,
                  "List of users that have used an application.");

  manage->setSubmenu(&manage_);
  statistics->setSubmenu(&statistics_);
  statistics_.setCurrent(statistics_.first());
  manage_.setCurrent(manage_.first());
  main_.setCurrent(main_.first());
}

int Shell::run() {
  main_.moveTo({kMainMenuColumn, kMainMenuRow});
  main_.draw();
  main_.run();
  // An action that could not go on has said why; the console ends here.
  if (!stats::consoleEnding()) return 0;
  stats::returnToStart();
  return 1;
}

// YES: the screen cleared, the start drive and directory current again and
// the cursor back, then the main menu's loop ends and the program with it.
int Shell::confirmExit() {
  if (ui::ConfirmBox("ARE YOU SURE? ", 0) != 0) return 0;
  ui::clearScreen();
  stats::returnToStart();
  main_.leave();
  return 0;
}

}  // namespace console
