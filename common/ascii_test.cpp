/*
 * Checks that case folding and case-blind comparison touch ASCII letters alone.
 */
#include "common/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Only a..z change; code page 437 letters (0x80 and up) stay whatever the
// host's locale would make of them.
TEST(Ascii, UpperChangesOnlyAsciiLetters) {
  // An int counter, since a char could never reach 256 to end the loop.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const char want = b >= 'a' && b <= 'z' ? static_cast<char>(b - 'a' + 'A') : c;
    EXPECT_EQ(ascii::upper(c), want) << "byte " << b;
  }
  EXPECT_EQ(ascii::upper(std::string("f:\\apps\\wp\x82.exe")), "F:\\APPS\\WP\x82.EXE");
  // The length is given because the literal holds a NUL, where the string would otherwise end
  // after one character.
  EXPECT_EQ(ascii::upper(std::string("a\0b", 3)), std::string("A\0B", 3));
}

// The pairs @ and `, [ and { lie 32 apart as a letter's two cases do, so folding by one bit would
// wrongly match them.
TEST(Ascii, EqualsIgnoringCase) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"", "", true},          {"usage.log", "USAGE.LOG", true}, {"Wp.Exe", "wP.eXe", true},
      {"WP", "WP.EXE", false}, {"WP.EXE", "WP", false},          {"\x82", "\x90", false},
      {"@", "`", false},       {"[", "{", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ascii::equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
