/*
 * Defines the shared globals that Shell::start() fills before the menus run.
 */
#include "console/state.h"

namespace console {

int StartDrive = 0;
std::string StartDirectory;
std::string CurrentVolumePath;

}  // namespace console
