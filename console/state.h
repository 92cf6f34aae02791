// Console-wide state, kept for the whole run.
#pragma once

#include <string>

namespace console {

// Drive (0 = A:) and full directory current when the console started;
// made current again at EXIT. MERIDOX.CFG and the wrapper program files
// are looked for in StartDirectory.
extern int StartDrive;
extern std::string StartDirectory;
// NetWare root ("SERVER\VOL:") of the network drive the console works on;
// empty when no NetWare drive was found.
extern std::string CurrentVolumePath;

}  // namespace console
