// Key codes: a character 1..255, or an extended key's scan code * 256.
#pragma once

constexpr int KeyBackspace = 0x0008;
constexpr int KeyTab = 0x0009;
constexpr int KeyEnter = 0x000D;
constexpr int KeyEsc = 0x001B;
constexpr int KeyShiftTab = 0x0F00;
constexpr int KeyF2 = 0x3C00;
constexpr int KeyF3 = 0x3D00;
constexpr int KeyUp = 0x4800;
constexpr int KeyPgUp = 0x4900;
constexpr int KeyLeft = 0x4B00;
constexpr int KeyRight = 0x4D00;
constexpr int KeyDown = 0x5000;
constexpr int KeyPgDn = 0x5100;
constexpr int KeyCtrlLeft = 0x7300;

namespace console::ui {

// Waits for a key without echo; what the screen holds is shown first.
int readKey();

inline bool isPrintableKey(int key) { return key >= 0x20 && key <= 0x7E; }

}  // namespace console::ui
