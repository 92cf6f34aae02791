// The DOS key codes, as readKey gives them: an ordinary key's character
// code (1..255), or an extended key's scan code * 256. The terminal's
// decoder makes them and the console reads them.
#pragma once

namespace video::key {

constexpr int kBackspace = 0x0008;
constexpr int kTab = 0x0009;
constexpr int kEnter = 0x000D;
constexpr int kEsc = 0x001B;
constexpr int kShiftTab = 0x0F00;
constexpr int kF1 = 0x3B00;
constexpr int kF2 = 0x3C00;
constexpr int kF3 = 0x3D00;
constexpr int kHome = 0x4700;
constexpr int kUp = 0x4800;
constexpr int kPgUp = 0x4900;
constexpr int kLeft = 0x4B00;
constexpr int kRight = 0x4D00;
constexpr int kEnd = 0x4F00;
constexpr int kDown = 0x5000;
constexpr int kPgDn = 0x5100;
constexpr int kInsert = 0x5200;
constexpr int kDelete = 0x5300;
constexpr int kCtrlLeft = 0x7300;
constexpr int kCtrlRight = 0x7400;

}  // namespace video::key
