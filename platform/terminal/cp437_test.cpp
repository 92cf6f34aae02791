/*
 * Checks the code page 437 table in both directions: chosen bytes against their expected glyphs,
 * nonzero bytes for glyphs that differ, and typed characters against the byte they map to.
 */
#include "platform/terminal/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace terminal {
namespace {

TEST(Cp437, GlyphsTheToolkitDraws) {
  struct Case {
    uint8_t byte;
    const char* utf8;
  };
  const Case cases[] = {
      {0xDA, "┌"}, {0xBF, "┐"}, {0xD9, "┘"}, {0xC0, "└"}, {0xB3, "│"}, {0xC4, "─"},
      {0xC9, "╔"}, {0xBB, "╗"}, {0xBC, "╝"}, {0xC8, "╚"}, {0xBA, "║"}, {0xCD, "═"},
      {0xB0, "░"}, {0xB1, "▒"}, {0xB2, "▓"}, {0xDB, "█"}, {0x10, "►"}, {0x11, "◄"},
      {0x1E, "▲"}, {0x1F, "▼"}, {0x07, "•"}, {0xFE, "■"}, {0x01, "☺"}, {0x7F, "⌂"},
      {0x00, " "}, {0x20, " "}, {0x41, "A"}, {0x7E, "~"}, {0x82, "é"}, {0xE1, "ß"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437ToUtf8(c.byte), std::string_view(c.utf8)) << "byte " << int(c.byte);
  }
}

TEST(Cp437, EveryByteHasItsOwnGlyph) {
  std::set<std::string> seen;
  // Byte 0 is left out because it draws a blank just as 0x20 does and would count as a repeat.
  for (int b = 1; b < 256; ++b) {
    std::string_view g = cp437ToUtf8(static_cast<uint8_t>(b));
    ASSERT_FALSE(g.empty());
    EXPECT_TRUE(seen.insert(std::string(g)).second) << "byte " << b << " repeats a glyph";
  }
}

TEST(Cp437, TypedCharactersMapBack) {
  // Only the upper half must round-trip; glyphs of control bytes, such as ☺, map to -1.
  for (int b = 0x80; b < 0x100; ++b) {
    EXPECT_EQ(unicodeToCp437(cp437ToUnicode(static_cast<uint8_t>(b))), b);
  }
  EXPECT_EQ(unicodeToCp437(U'a'), 'a');
  EXPECT_EQ(unicodeToCp437(U'é'), 0x82);
  EXPECT_EQ(unicodeToCp437(U'☺'), -1);   // a control code, not text
  EXPECT_EQ(unicodeToCp437(U'€'), -1);   // not in the code page
  // Code point 0x7F is the DEL control, although byte 0x7F draws a glyph.
  EXPECT_EQ(unicodeToCp437(0x7F), -1);
}

}  // namespace
}  // namespace terminal
