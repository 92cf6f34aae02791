/*
 * Pins down how raw terminal bytes become key codes. Complete input is checked for both the code
 * and the number of bytes taken, because the reader erases exactly that many before it decodes the
 * rest. Prefixes must ask for more instead of guessing, an overlong run must be given up, and
 * resolvePending must settle what is left once a timeout has passed.
 */
#include "platform/terminal/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace terminal {
namespace {

// bytes is a std::string, not a C string, so that the "nul" case can hold a zero byte and still
// have length 1.
struct KeyCase {
  const char* name;
  std::string bytes;
  int key;
  size_t used;
};

// Where used is shorter than the input, the rest must survive as input of its own: "broken csi"
// takes 3 of 4 bytes and leaves 0x01 to be decoded next. For "shift f2", parameter 2 gives
// modifier bits 1 (shift), so the code is (0x54 + 1) << 8 = 0x5500.
TEST(DecodeKey, Table) {
  const KeyCase cases[] = {
      {"up", "\x1b[A", key::kUp, 3},
      {"down", "\x1b[B", key::kDown, 3},
      {"right", "\x1b[C", key::kRight, 3},
      {"left", "\x1b[D", key::kLeft, 3},
      {"up, application mode", "\x1bOA", key::kUp, 3},
      {"down, application mode", "\x1bOB", key::kDown, 3},
      {"pgup", "\x1b[5~", key::kPgUp, 4},
      {"pgdn", "\x1b[6~", key::kPgDn, 4},
      {"home xterm", "\x1b[H", key::kHome, 3},
      {"home vt220", "\x1b[1~", key::kHome, 4},
      {"end rxvt", "\x1b[8~", key::kEnd, 4},
      {"delete", "\x1b[3~", key::kDelete, 4},
      {"f1 xterm", "\x1bOP", key::kF1, 3},
      {"f2 xterm", "\x1bOQ", key::kF2, 3},
      {"f3 xterm", "\x1bOR", key::kF3, 3},
      {"f2 vt220", "\x1b[12~", key::kF2, 5},
      {"f3 vt220", "\x1b[13~", key::kF3, 5},
      {"f2 linux console", "\x1b[[B", key::kF2, 4},
      {"f3 linux console", "\x1b[[C", key::kF3, 4},
      {"f10", "\x1b[21~", 0x4400, 5},
      {"shift f2", "\x1b[1;2Q", 0x5500, 6},
      {"shift tab", "\x1b[Z", key::kShiftTab, 3},
      {"ctrl left xterm", "\x1b[1;5D", key::kCtrlLeft, 6},
      {"ctrl left old xterm", "\x1b[5D", key::kCtrlLeft, 4},
      {"ctrl left ss3", "\x1bO5D", key::kCtrlLeft, 4},
      {"ctrl left rxvt", "\x1bOd", key::kCtrlLeft, 3},
      {"ctrl right", "\x1b[1;5C", key::kCtrlRight, 6},
      {"shift left is left", "\x1b[1;2D", key::kLeft, 6},
      {"enter cr", "\r", key::kEnter, 1},
      {"enter lf", "\n", key::kEnter, 1},
      {"keypad enter", "\x1bOM", key::kEnter, 3},
      {"tab", "\t", key::kTab, 1},
      {"backspace del", "\x7f", key::kBackspace, 1},
      {"backspace bs", "\x08", key::kBackspace, 1},
      {"ctrl a", "\x01", 0x01, 1},
      {"letter", "a", 'a', 1},
      {"letter then more", "ab", 'a', 1},
      {"space", " ", ' ', 1},
      {"e acute", "é", 0x82, 2},
      {"block", "█", 0xDB, 3},
      {"esc then esc", "\x1b\x1b[B", key::kEsc, 1},
      {"esc then letter", "\x1bx", key::kEsc, 1},
      {"unknown csi", "\x1b[99~", kKeyUnknown, 5},
      {"unknown final", "\x1b[1;5X", kKeyUnknown, 6},
      {"mouse report", "\x1b[<0;10;5M", kKeyUnknown, 10},
      {"focus in", "\x1b[I", kKeyUnknown, 3},
      {"broken csi", "\x1b[1\x01", kKeyUnknown, 3},
      {"no glyph in code page", "€", kKeyUnknown, 3},
      {"stray continuation byte", "\x80", kKeyUnknown, 1},
      {"nul", std::string(1, '\0'), kKeyUnknown, 1},
  };
  for (const KeyCase& c : cases) {
    size_t used = 0;
    EXPECT_EQ(decodeKey(c.bytes, &used), c.key) << c.name;
    EXPECT_EQ(used, c.used) << c.name;
  }
}

TEST(DecodeKey, UnfinishedSequencesWaitForMore) {
  const char* cases[] = {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\x1b[[", "\xc3", "\xe2\x96"};
  for (const char* bytes : cases) {
    size_t used = 0;
    EXPECT_EQ(decodeKey(bytes, &used), kKeyNeedMore) << testing::PrintToString(bytes);
  }
}

// The input is 42 bytes with no final byte, past the decoder's limit of 32, so it must be dropped
// rather than waited on for ever.
TEST(DecodeKey, EndlessSequenceIsDropped) {
  std::string noise = "\x1b[" + std::string(40, '1');
  size_t used = 0;
  EXPECT_EQ(decodeKey(noise, &used), kKeyUnknown);
  EXPECT_GE(used, 3u);
}

TEST(ResolvePending, LoneEscIsTheEscKey) {
  size_t used = 0;
  EXPECT_EQ(resolvePending("\x1b", &used), key::kEsc);
  EXPECT_EQ(used, 1u);
  EXPECT_EQ(resolvePending("\x1b[", &used), key::kEsc);  // then '[' as typed
  EXPECT_EQ(used, 1u);
  EXPECT_EQ(resolvePending("\xc3", &used), kKeyUnknown);
  EXPECT_EQ(used, 1u);
}

}  // namespace
}  // namespace terminal
