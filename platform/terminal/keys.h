// Terminal key sequences to the DOS key codes the programs read: a
// character code 1..255, or scan code * 256 for an extended key.
#pragma once

#include <cstddef>
#include <string_view>

namespace terminal {

// Results of decodeKey besides a key code.
constexpr int KeyNeedMore = -1;  // a sequence has begun; wait for more bytes
constexpr int KeyUnknown = -2;   // not a key we know: drop *used bytes

namespace key {
constexpr int Backspace = 0x0008;
constexpr int Tab = 0x0009;
constexpr int Enter = 0x000D;
constexpr int Esc = 0x001B;
constexpr int ShiftTab = 0x0F00;
constexpr int F1 = 0x3B00;
constexpr int F2 = 0x3C00;
constexpr int F3 = 0x3D00;
constexpr int Home = 0x4700;
constexpr int Up = 0x4800;
constexpr int PgUp = 0x4900;
constexpr int Left = 0x4B00;
constexpr int Right = 0x4D00;
constexpr int End = 0x4F00;
constexpr int Down = 0x5000;
constexpr int PgDn = 0x5100;
constexpr int Insert = 0x5200;
constexpr int Delete = 0x5300;
constexpr int CtrlLeft = 0x7300;
constexpr int CtrlRight = 0x7400;
}  // namespace key

// Decodes the key at the start of bytes (which must not be empty). On a key
// code or KeyUnknown, *used is the number of bytes it took (at least 1). A
// lone Esc gives KeyNeedMore; the reader decides by a timeout that it was a
// key of its own (see resolvePending).
int decodeKey(std::string_view bytes, size_t* used);

// What the bytes of an unfinished sequence mean once no more bytes come: a
// leading Esc is the Esc key (the rest is decoded afresh); anything else is
// a broken character, dropped. *used as for decodeKey.
int resolvePending(std::string_view bytes, size_t* used);

}  // namespace terminal
