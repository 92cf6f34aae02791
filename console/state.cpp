/*
 * Defines the console-wide variables, which start as drive 0 and empty texts.
 */
#include "console/state.h"

int StartDrive = 0;
std::string StartDirectory;
std::string CurrentVolumePath;
