// The console's start-up and menu tree. main() only supplies the presenter;
// everything else is here so that tests can run it headless.
#pragma once

#include <string>

#include "console/ui/menu.h"

namespace console {

inline constexpr const char* kNetworkError = "\nNETWORK ERROR: Meridox cannot access a network.\n";

enum class StartUp {
  Ready,
  NoNetwork,     // netInit failed: kNetworkError, exit status 1
  NoDosDirectory // the working directory lies outside every drive
};

class Shell {
 public:
  Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Start-up up to the menus (building them included). On failure *err
  // says why, for standard error; the screen has been blanked.
  StartUp start(std::string* err);
  // Draws and runs the main menu until EXIT is confirmed; the exit status.
  int run();

  ui::Menu& mainMenu() { return main_; }
  ui::Menu& manageMenu() { return manage_; }
  ui::Menu& statisticsMenu() { return statistics_; }

 private:
  void buildMenuTree();
  int confirmExit();

  ui::Menu main_;
  ui::Menu manage_;
  ui::Menu statistics_;
};

// Column and row of the main menu's box.
inline constexpr int kMainMenuColumn = 4;
inline constexpr int kMainMenuRow = 7;

}  // namespace console
