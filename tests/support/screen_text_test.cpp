// The text helpers the terminal tests compare screens with.
#include "tests/support/screen_text.h"

#include <gtest/gtest.h>

namespace termtest {
namespace {

TEST(Utf8, RoundTripsEveryLength) {
  // Holds characters of one, two, three and four bytes.
  const std::u32string text = U"a\u00e9\u2554\u2550\U0001F600z";
  EXPECT_EQ(decodeUtf8(encodeUtf8(text)), text);
  EXPECT_EQ(encodeUtf8(U"\u2554"), "\xE2\x95\x94");
}

TEST(Utf8, BrokenBytesBecomeReplacementsAndNothingIsSkipped) {
  EXPECT_EQ(decodeUtf8("\x80x"), U"\uFFFDx");          // stray continuation byte
  EXPECT_EQ(decodeUtf8("\xE2\x95y"), U"\uFFFDy");      // cut short by a plain byte
  EXPECT_EQ(decodeUtf8("ab\xE2\x95"), U"ab\uFFFD");    // cut short by the end
  // C0 can't start a sequence and AF is then a stray continuation byte, so each gives its own
  // replacement.
  EXPECT_EQ(decodeUtf8("\xC0\xAF"), U"\uFFFD\uFFFD");  // overlong form
}

TEST(ScreenText, CellsOutsideTheScreenAreEmpty) {
  const Screen s{U"\u2554\u2550ab", U"xy"};
  EXPECT_EQ(textAt(s, 0, 0, 2), "\u2554\u2550");
  // Five cells are asked for, but just one is left from column 3.
  EXPECT_EQ(cellsAt(s, 3, 0, 5), U"b");
  EXPECT_EQ(textAt(s, 0, 2, 1), "");
  EXPECT_EQ(textAt(s, -1, 0, 1), "");
  EXPECT_EQ(textAt(s, 9, 1, 1), "");
  EXPECT_TRUE(contains(s, "\u2550a"));
  // 'a' ends the first row and 'x' starts the second, so a match would mean rows were joined.
  EXPECT_FALSE(contains(s, "ax"));
}

TEST(ParseStyled, ColoursBoldAndReset) {
  // 97 and 44 become 15 and 4, 22 ends bold alone, and the 256-colour indexes pass through
  // unchanged. C and D follow the two spellings of reset.
  StyledScreen s = parseStyled("\x1b[1;97;44mA\x1b[22;38;5;200;48;5;17mB\x1b[0mC\x1b[mD\nE");
  ASSERT_EQ(s.size(), 2u);
  ASSERT_EQ(s[0].size(), 4u);
  EXPECT_EQ(s[0][0].glyph, U'A');
  EXPECT_EQ(s[0][0].fg, 15);
  EXPECT_EQ(s[0][0].bg, 4);
  EXPECT_TRUE(s[0][0].bold);
  EXPECT_EQ(s[0][1].fg, 200);
  EXPECT_EQ(s[0][1].bg, 17);
  EXPECT_FALSE(s[0][1].bold);
  EXPECT_EQ(s[0][2].fg, -1);
  EXPECT_EQ(s[0][2].bg, -1);
  EXPECT_EQ(s[0][3].glyph, U'D');
  EXPECT_EQ(s[1][0].glyph, U'E');
}

}  // namespace
}  // namespace termtest
