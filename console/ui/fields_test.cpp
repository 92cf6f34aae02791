/*
 * Checks both field types on a headless screen by scripting keys, running edit() and reading cells
 * back. Two views matter: Screen holds the state after edit() has returned, while the presenter
 * holds what was shown when the last key was read, which is the only place the active label and
 * visible cursor can be seen.
 */
#include "console/ui/fields.h"

#include <gtest/gtest.h>

#include "console/ui/keys.h"
#include "console/ui/ui_test_support.h"

namespace console::ui {

namespace {

using FieldTest = HeadlessScreen;

// Builds a key script: the characters of s as key codes, followed by the keys in then.
std::vector<int> typed(const std::string& s, std::vector<int> then) {
  std::vector<int> keys(s.begin(), s.end());
  keys.insert(keys.end(), then.begin(), then.end());
  return keys;
}

TEST_F(FieldTest, InputFieldLayoutAt30_10) {
  fillPattern();
  // Column 29 lies between label and input area, so it must keep its pattern cell through both
  // writes.
  const uint16_t column29 = cellAt(Screen, 29, 10);
  InputField field({30, 10}, "12/01/93", "DATE", 8);
  field.draw();
  EXPECT_EQ(text(24, 10, 5), "DATE\x07");
  for (int col = 24; col <= 28; ++col) EXPECT_EQ(attr(col, 10), 0x70) << col;
  EXPECT_EQ(cellAt(Screen, 29, 10), column29);
  EXPECT_EQ(text(30, 10, 10), " 12/01/93 ");
  for (int col = 30; col <= 39; ++col) EXPECT_EQ(attr(col, 10), 0x17) << col;
  // The area is 8 + 2 cells wide and so ends at column 39.
  EXPECT_NE(attr(40, 10), 0x17);
}

TEST_F(FieldTest, InputFieldEditing) {
  struct Case {
    std::string initial;
    std::vector<int> script;
    std::string result;
    int key;
  };
  // The length limit is met twice: typing drops the ninth character "I", and the constructor cuts
  // "123456789" to eight. 0x1F and 0x7F sit just outside the printable range and must be ignored
  // like the arrows. Backspace on an empty field does nothing, and typing goes on after Ctrl+Left
  // has cleared it.
  const Case cases[] = {
      {"", typed("ABCDEFGHI", {key::kEnter}), "ABCDEFGH", key::kEnter},
      {"12", {key::kBackspace, '3', key::kTab}, "13", key::kTab},
      {"hello", {key::kCtrlLeft, key::kEnter}, "", key::kEnter},
      {"abc", {'d', key::kEsc}, "abcd", key::kEsc},
      {"x", {key::kUp, key::kDown, key::kLeft, key::kRight, key::kF2, 0x1F, 0x7F, key::kShiftTab}, "x",
       key::kShiftTab},
      {"", {key::kBackspace, key::kBackspace, 'a', key::kEnter}, "a", key::kEnter},
      {"123456789", {key::kEnter}, "12345678", key::kEnter},
      {"ab", {key::kCtrlLeft, 'z', key::kEnter}, "z", key::kEnter},
  };
  for (const Case& c : cases) {
    clearScreen();
    InputField field({30, 10}, c.initial, "DATE", 8);
    keys(c.script);
    // A marker that no case expects, so a result that was never written shows up even where the
    // text should be empty.
    std::string result = "untouched";
    EXPECT_EQ(field.edit(&result), c.key) << c.initial;
    EXPECT_EQ(result, c.result) << c.initial;
    EXPECT_EQ(field.text(), c.result);
    // What the field shows matches its text, and the rest of the area is blank.
    std::string area = " " + c.result;
    // Ten cells are the leading blank, eight characters and the cursor cell; stale characters left
    // by erasing would differ here.
    area.resize(10, ' ');
    EXPECT_EQ(text(30, 10, 10), area) << c.initial;
    EXPECT_FALSE(field.active());
    EXPECT_EQ(attr(24, 10), 0x70);
  }
  EXPECT_FALSE(presenter.exhausted());
}

TEST_F(FieldTest, InputFieldShowsTheCursorOnlyWhileEdited) {
  InputField field({30, 10}, "", "DATE", 8);
  keys({'A', 'B', key::kEnter});
  std::string result;
  field.edit(&result);
  // Shown when Enter was read: cursor after "AB", label highlighted.
  EXPECT_TRUE(presenter.shownCursor().visible);
  // Column 30 plus the leading blank plus two characters gives 33.
  EXPECT_EQ(presenter.shownCursor().col, 33);
  EXPECT_EQ(presenter.shownCursor().row, 10);
  // Cells are stored 80 to a row with the attribute in the high byte; column 24 is the label's
  // first cell.
  EXPECT_EQ(presenter.shown()[10 * 80 + 24] >> 8, 0x7F);
  EXPECT_FALSE(video::cursor().visible);
}

TEST_F(FieldTest, InputFieldKeepsItsTextForTheNextEdit) {
  InputField field({30, 10}, "", "DATE", 8);
  std::string result;
  // One script serves both calls: the first edit() stops at Tab and leaves '2' and Enter for the
  // second, which appends to the kept "1".
  keys({'1', key::kTab, '2', key::kEnter});
  field.edit(&result);
  EXPECT_EQ(result, "1");
  field.edit(&result);
  EXPECT_EQ(result, "12");
}

TEST_F(FieldTest, ToggleFieldDrawsTheMarkAndMovesIt) {
  // The label is 14 characters and a bullet, so it starts at 40 - 15 - 1 = 24.
  ToggleField field({40, 12}, "YES", "NO", "ARE YOU SURE? ", 0);
  field.draw();
  EXPECT_EQ(text(24, 12, 15), "ARE YOU SURE? \x07");
  EXPECT_EQ(attr(24, 12), 0x70);
  EXPECT_EQ(text(40, 12, 15), "[\xFE] YES  [ ] NO");
  for (int col = 40; col < 55; ++col) EXPECT_EQ(attr(col, 12), 0x71) << col;
  EXPECT_EQ(video::cursor().col, 41);

  keys({key::kRight, key::kUp});
  EXPECT_EQ(field.edit(), key::kUp);
  EXPECT_EQ(field.value(), 1);
  EXPECT_EQ(text(40, 12, 15), "[ ] YES  [\xFE] NO");
  // The cursor keeps its place on the second mark, 40 + 3 + 7, though it is hidden by now.
  EXPECT_EQ(video::cursor().col, 50);
  EXPECT_FALSE(video::cursor().visible);
  // While edited: cursor shown on the selected mark, label highlighted.
  EXPECT_TRUE(presenter.shownCursor().visible);
  EXPECT_EQ(presenter.shownCursor().col, 50);
  EXPECT_EQ(presenter.shown()[12 * 80 + 24] >> 8, 0x7F);
}

TEST_F(FieldTest, ToggleFieldLeavingKeys) {
  struct Case {
    int initial;
    std::vector<int> script;
    int key;
    int value;
  };
  // Left and Right both flip, so two Lefts come back to 0. Keys that mean nothing here leave the
  // value alone, and a start value of 5 acts as the second choice, so one arrow gives 0.
  const Case cases[] = {
      {0, {key::kTab}, key::kTab, 0},
      {0, {key::kLeft, key::kEnter}, key::kEnter, 1},
      {1, {key::kRight, key::kEsc}, key::kEsc, 0},
      {0, {key::kLeft, key::kLeft, key::kShiftTab}, key::kShiftTab, 0},
      {1, {'y', key::kPgDn, key::kBackspace, key::kDown}, key::kDown, 1},
      {5, {key::kRight, key::kEnter}, key::kEnter, 0},
  };
  for (const Case& c : cases) {
    ToggleField field({40, 12}, "YES", "NO", "Q", c.initial);
    keys(c.script);
    EXPECT_EQ(field.edit(), c.key);
    EXPECT_EQ(field.value(), c.value);
  }
  EXPECT_FALSE(presenter.exhausted());
}

}  // namespace

}  // namespace console::ui
