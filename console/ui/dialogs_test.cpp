/*
 * Runs the modal boxes against a headless presenter with scripted keys. A message, confirm or
 * prompt box has restored the Screen by the time it returns, so its look is read from the frame
 * the presenter last received, while snapshots of the Screen show that the covered cells came
 * back. The busy box stays open between calls and can be read from the Screen itself. Keys must be
 * queued before a box that waits for them is called.
 */
#include "console/ui/dialogs.h"

#include <gtest/gtest.h>

#include <chrono>

#include "console/ui/keys.h"
#include "console/ui/ui_test_support.h"

namespace console::ui {

namespace {

// Cells hold the character in the low byte and the attribute in the high byte.
class DialogTest : public HeadlessScreen {
 protected:
  // What the presenter showed, by cell.
  uint16_t shownAt(int col, int row) const {
    // A column past 79 would silently read the next row, so callers keep within the 80 columns;
    // expectBox looks as far as right + 2.
    return presenter.shown()[static_cast<size_t>(row * 80 + col)];
  }
  std::string shownText(int col, int row, int n) const {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(shownAt(col + i, row) & 0xFF);
    return s;
  }
  // Frame corners of a box, fill of its inside and its shadow, as shown.
  void expectBox(int left, int top, int right, int bottom, uint8_t fill, uint8_t frame,
                 uint8_t shadow) const {
    EXPECT_EQ(shownAt(left, top), makeCell(0xDA, frame));
    EXPECT_EQ(shownAt(right, top), makeCell(0xBF, frame));
    EXPECT_EQ(shownAt(right, bottom), makeCell(0xD9, frame));
    EXPECT_EQ(shownAt(left, bottom), makeCell(0xC0, frame));
    EXPECT_EQ(shownAt(left + 1, top + 1), makeCell(' ', fill));
    // The cells just outside the box must not carry its attributes. This relies on the pattern
    // painted behind it having other attributes at these places.
    EXPECT_NE(shownAt(left - 1, top) >> 8, frame);
    EXPECT_NE(shownAt(right + 2, top + 1) >> 8, shadow);
    // The shadow is the frame's rectangle moved one cell right and one down, so it starts at top +
    // 1 and left + 1 and ends at right + 1 and bottom + 1.
    for (int row = top + 1; row <= bottom + 1; ++row)
      EXPECT_EQ(shownAt(right + 1, row) >> 8, shadow) << row;
    for (int col = left + 1; col <= right + 1; ++col)
      EXPECT_EQ(shownAt(col, bottom + 1) >> 8, shadow) << col;
    // The corners of the saved region outside the shadow are untouched.
    EXPECT_NE(shownAt(right + 1, top) >> 8, shadow);
    EXPECT_NE(shownAt(left, bottom + 1) >> 8, shadow);
  }
};

// The longer line has 26 characters, so the box is 26 + 7 = 33 wide and starts at 40 - 16 = 24.
// The last of those columns is the shadow's.
TEST_F(DialogTest, MessageBoxLayoutAndOneKey) {
  fillPattern();
  const auto before = snapshot();
  keys({key::kF2, 'x'});
  MessageBox("Invalid date input.", "Press a key to continue...");
  // 33 columns from column 24: frame 24..55, shadow on column 56 and row 15.
  expectBox(24, 8, 55, 14, 0x3F, 0x3F, 0x07);
  EXPECT_EQ(shownText(27, 10, 19), "Invalid date input.");
  EXPECT_EQ(shownText(27, 12, 26), "Press a key to continue...");
  EXPECT_EQ(shownAt(27, 10) >> 8, 0x3F);
  EXPECT_FALSE(presenter.shownCursor().visible);
  EXPECT_EQ(firstDifference(before, snapshot()), -1);
  EXPECT_EQ(readKey(), 'x');  // the extended key alone was taken
}

// Leaving the field with a key other than Enter neither answers nor resets the choice: in the
// fourth case NO is chosen first and must survive Escape, Tab, Up and Shift-Tab until Enter
// returns 1.
TEST_F(DialogTest, ConfirmBoxAnswers) {
  struct Case {
    int initial;
    std::vector<int> script;
    int answer;
  };
  const Case cases[] = {
      {0, {key::kEnter}, 0},
      {0, {key::kRight, key::kEnter}, 1},
      {0, {key::kEsc, key::kEnter}, 0},
      {0, {key::kRight, key::kEsc, key::kTab, key::kUp, key::kShiftTab, key::kEnter}, 1},
      {1, {key::kEnter}, 1},
      {1, {key::kLeft, key::kEnter}, 0},
  };
  for (const Case& c : cases) {
    fillPattern();
    const auto before = snapshot();
    keys(c.script);
    EXPECT_EQ(ConfirmBox("ARE YOU SURE? ", c.initial), c.answer);
    EXPECT_EQ(firstDifference(before, snapshot()), -1);
  }
  // Each script ends with the Enter that closes its box, so a box wanting one more key would have
  // run past the script.
  EXPECT_FALSE(presenter.exhausted());
}

TEST_F(DialogTest, ConfirmBoxLayout) {
  fillPattern();
  keys({key::kEnter});
  ConfirmBox("ARE YOU SURE? ", 0);
  // 38 columns from column 21: frame 21..57 on rows 10..14.
  expectBox(21, 10, 57, 14, 0x7F, 0x7C, 0x07);
  // The question is passed without the \x07; the field adds it when it writes the label. The label
  // starts at 40 - 14 - 2 = 24, two cells more than its length before the field.
  EXPECT_EQ(shownText(24, 12, 15), "ARE YOU SURE? \x07");
  EXPECT_EQ(shownAt(24, 12) >> 8, 0x7F);
  EXPECT_EQ(shownText(40, 12, 15), "[\xFE] YES  [ ] NO");
  // The box hides the cursor when it opens, the field shows it inside the first bracket while
  // editing, and it is hidden again by the time the box returns.
  EXPECT_TRUE(presenter.shownCursor().visible);
  EXPECT_EQ(presenter.shownCursor().col, 41);
  EXPECT_FALSE(video::cursor().visible);
}

// Unlike the confirm box, a prompt ends on whichever leaving key comes first and keeps the text
// typed so far, so Escape after A still gives A.
TEST_F(DialogTest, PromptBox) {
  struct Case {
    std::vector<int> script;
    std::string result;
  };
  const Case cases[] = {
      {{key::kEnter}, ""},
      {{'R', 'E', 'P', '.', 'T', 'X', 'T', key::kEnter}, "REP.TXT"},
      {{'A', key::kEsc}, "A"},
      {{'A', 'B', key::kBackspace, key::kTab}, "A"},
      {{'A', key::kShiftTab}, "A"},
  };
  for (const Case& c : cases) {
    fillPattern();
    const auto before = snapshot();
    keys(c.script);
    EXPECT_EQ(PromptBox("ENTER FILENAME", 50), c.result);
    EXPECT_EQ(firstDifference(before, snapshot()), -1);
    // PromptBox does not hide the cursor itself, so this depends on the field hiding it when
    // editing ends.
    EXPECT_FALSE(video::cursor().visible);
  }
}

TEST_F(DialogTest, PromptBoxLayout) {
  fillPattern();
  keys({key::kEnter});
  PromptBox("ENTER FILENAME", 50);
  // 74 columns from column 3: frame 3..75 on rows 8..12, shadow in 0x17.
  expectBox(3, 8, 75, 12, 0x7F, 0x7F, 0x17);
  EXPECT_EQ(shownText(5, 10, 15), "ENTER FILENAME\x07");
  EXPECT_EQ(shownAt(5, 10) >> 8, 0x7F);
  // The field starts at 3 + 14 + 4 = 21 and colours 52 cells for 50 characters, one blank on
  // either side, which is why the cursor waits at column 22.
  for (int col = 21; col <= 72; ++col) EXPECT_EQ(shownAt(col, 10), makeCell(' ', 0x17)) << col;
  EXPECT_EQ(shownAt(73, 10), makeCell(' ', 0x7F));
  EXPECT_TRUE(presenter.shownCursor().visible);
  EXPECT_EQ(presenter.shownCursor().col, 22);
  EXPECT_EQ(presenter.shownCursor().row, 10);
}

TEST_F(DialogTest, BusyBoxSpinnerMovesEvery26Ticks) {
  fillPattern();
  const auto before = snapshot();
  ScreenSave save = openBusyBox("Processing logfile data.", "Please wait...");
  // 31 columns from column 25; the spinner one blank after line 2.
  EXPECT_EQ(busyBox().spinnerPosition, ScreenPoint(43, 12));
  EXPECT_EQ(busyBox().boxPosition, ScreenPoint(25, 8));
  EXPECT_EQ(text(28, 10, 24), "Processing logfile data.");
  EXPECT_EQ(text(28, 12, 15), "Please wait... ");
  EXPECT_EQ(attr(28, 12), 0x2E);
  EXPECT_EQ(cellAt(Screen, 25, 8), makeCell(0xDA, 0x2E));
  EXPECT_EQ(cellAt(Screen, 55, 9) >> 8, 0x07);
  struct Step {
    int ticks;  // total since opening
    uint8_t spinner;
  };
  // The count is tested before it is raised, so the first move comes on tick 27, when 26 ticks are
  // already counted. That tick leaves the count at 1, so later moves follow 26 apart, at 53, 79
  // and 105, the last wrapping round to the first character.
  const Step steps[] = {{0, 0x1E},  {26, 0x1E}, {27, 0x10}, {52, 0x10},
                        {53, 0x1F}, {79, 0x11}, {105, 0x1E}};
  int done = 0;
  for (const Step& s : steps) {
    while (done < s.ticks) {
      tickBusyBox();
      ++done;
    }
    EXPECT_EQ(cellAt(Screen, 43, 12), makeCell(s.spinner, 0x2F)) << s.ticks;
  }
  closeBusyBox(save);
  // Closing also releases the saved cells, so the caller's save is left empty.
  EXPECT_FALSE(save.hasCells());
  EXPECT_EQ(firstDifference(before, snapshot()), -1);
  // Ticking with no box open draws nothing.
  tickBusyBox();
  EXPECT_EQ(firstDifference(before, snapshot()), -1);
}

TEST_F(DialogTest, BusyBoxReachesTheScreenDuringWork) {
  ScreenSave save = openBusyBox("Getting user list.", "Please wait...");
  const int opened = presenter.presentCount();
  EXPECT_GE(opened, 1);  // shown at once, before any work
  // Ticks reach the presenter at a limited rate, so the loop waits for a new frame instead of
  // counting ticks. The 20 second limit turns a missing frame into a failed check, not a hang.
  auto start = std::chrono::steady_clock::now();
  while (presenter.presentCount() == opened &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
    tickBusyBox();
  EXPECT_GT(presenter.presentCount(), opened);
  // How far the spinner has turned depends on the machine's speed, so only its attribute is
  // checked.
  EXPECT_EQ(presenter.shown()[12 * 80 + busyBox().spinnerPosition.x] >> 8, 0x2F);
  closeBusyBox(save);
}

// The message box is 90 + 7 = 97 columns wide and starts at 40 - 48 = -8, off the left edge. Cells
// put back at any corner but the one they were saved from would shift the pattern and show up as a
// difference.
TEST_F(DialogTest, BoxesWiderThanTheScreenPutBackWhatTheyCovered) {
  fillPattern();
  const auto before = snapshot();
  const std::string wide(90, 'W');
  keys({key::kEnter});
  MessageBox(wide, "Press a key to continue...");
  EXPECT_EQ(firstDifference(before, snapshot()), -1);
  keys({'a', key::kEnter});
  EXPECT_EQ(PromptBox("ENTER PRINTER PORT", 70), "a");
  EXPECT_EQ(firstDifference(before, snapshot()), -1);
  ScreenSave save = openBusyBox(wide, "Please wait...");
  closeBusyBox(save);
  EXPECT_EQ(firstDifference(before, snapshot()), -1);
}

}  // namespace

}  // namespace console::ui
