// The console's fixed screens: the title screen and the ABOUT box.
#pragma once

namespace console {

extern const char* const kProductName;
// Row 2 of the title screen.
extern const char* const kTitleBanner;
// Canvas rows 5 and 7 of the ABOUT box (28 cells at most).
extern const char* const kAboutBanner1;
extern const char* const kAboutBanner2;

// Paints the whole title screen straight onto the Screen.
void paintTitleScreen();
// Menu action of ABOUT...: shows the box until a key, then puts back the screen.
int showAboutBox();

}  // namespace console
