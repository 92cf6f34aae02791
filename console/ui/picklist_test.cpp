/*
 * Checks the list and the pick list box by feeding scripted keys and then reading cells back from
 * a headless screen. The fixture fills a list with 20 names, and pick() builds a box on it, draws
 * it, runs the script and records the final top_. Most box tests compare the returned text with
 * what the cells show, so an error in the selection and an error in the drawing both come out.
 * Screen positions follow from the fixture's box, whose first entry row is screen row 7.
 */
#include "console/ui/picklist.h"

#include <gtest/gtest.h>

#include "console/ui/keys.h"
#include "console/ui/ui_test_support.h"

namespace console::ui {

namespace {

// Copies the list so that it can be compared whole with a plain vector.
std::vector<std::string> entries(const StringList& list) { return {list.begin(), list.end()}; }

TEST(StringList, KeepsOneOfEachTextCaseMatters) {
  StringList list;
  EXPECT_TRUE(list.add("alpha"));
  // Only a byte-equal text is a duplicate, so ALPHA below is accepted, and without sort() the
  // adding order stays.
  EXPECT_FALSE(list.add("alpha"));
  EXPECT_TRUE(list.add("ALPHA"));
  EXPECT_EQ(entries(list), (std::vector<std::string>{"alpha", "ALPHA"}));
}

// Covers the empty list, a prefix before its longer text, and a byte above 0x7F: 0x82 must come
// after 'z' (0x7A), which a signed comparison would turn round.
TEST(StringList, SortsByUnsignedBytes) {
  struct Case {
    std::vector<std::string> added;
    std::vector<std::string> sorted;
  };
  const Case cases[] = {
      {{"B", "a", "C"}, {"B", "C", "a"}},
      {{}, {}},
      {{"x"}, {"x"}},
      {{"ABC", "AB", "A"}, {"A", "AB", "ABC"}},
      {{"\x82TE", "zeta", "Zeta"}, {"Zeta", "zeta", "\x82TE"}},
  };
  for (const Case& c : cases) {
    StringList list;
    for (const auto& s : c.added) list.add(s);
    list.sort();
    EXPECT_EQ(entries(list), c.sorted);
  }
}

// With 20 names and 8 rows, stepping can bring top no further than 20 - 8 = 12.
const std::vector<std::string> kNames = {
    "SMITH", "allen", "BAKER", "CARTER", "DAVIS",  "EVANS",  "FOSTER", "GREEN", "HARRIS", "IRWIN",
    "JONES", "KING",  "LEWIS", "MILLER", "NELSON", "OWENS",  "PARKER", "phillips", "QUINN", "ROBERTS"};
// Sorted: BAKER (0) .. PARKER (14), QUINN, ROBERTS, SMITH (17), allen, phillips (19).

class PickListTest : public HeadlessScreen {
 protected:
  void SetUp() override {
    HeadlessScreen::SetUp();
    for (const auto& n : kNames) list.add(n);
  }
  // The row of the highlight bar inside the 8-row box at (10, 6), or -1.
  static int highlightedRow() {
    // Column 11 is the first one the bar covers, just inside the frame; the frame's top side is
    // row 6, so entry row 0 is screen row 7.
    for (int r = 0; r < 8; ++r)
      if (attr(11, 7 + r) == 0x7F) return r;
    return -1;
  }
  static std::string shownEntry(int r) {
    // Cuts at the first blank, so it suits only entries without spaces.
    std::string s = text(12, 7 + r, 55);
    return s.substr(0, s.find(' '));
  }
  // Runs a pick list on the script; the box stays on screen unless closed.
  std::optional<std::string> pick(const std::vector<int>& script, bool close = false) {
    // The box outlives pl on the screen because destroying a PickList restores nothing; only
    // close() does. That lets the tests read the cells afterwards.
    PickList pl(box, list);
    pl.draw(0);
    keys(script);
    auto chosen = pl.run();
    top = pl.top();
    if (close) pl.close();
    return chosen;
  }

  // 60 by 11 cells with the shadow, so 11 - 3 = 8 rows and 60 - 5 = 55 characters of text.
  const ScreenRect box{10, 6, 70, 17};  // 8 rows of entries
  StringList list;
  int top = 0;
};

// The constructor alone has to sort the caller's list; draw is not called here.
TEST_F(PickListTest, SortedOnCreation) {
  PickList pl(box, list);
  EXPECT_EQ(pl.rows(), 8);
  EXPECT_EQ(list[0], "BAKER");
  EXPECT_EQ(list[14], "PARKER");
  EXPECT_EQ(list[15], "QUINN");
  EXPECT_EQ(list[17], "SMITH");
  EXPECT_EQ(list[18], "allen");
  EXPECT_EQ(list[19], "phillips");
}

TEST_F(PickListTest, BoxLayout) {
  fillPattern();
  const auto before = snapshot();
  PickList pl(box, list);
  EXPECT_EQ(firstDifference(before, snapshot()), -1);  // nothing shown yet
  pl.draw(0);
  // Frame on columns 10..68 and rows 6..15; shadow on column 69 and row 16.
  EXPECT_EQ(cellAt(Screen, 10, 6), makeCell(0xDA, 0x17));
  EXPECT_EQ(cellAt(Screen, 68, 6), makeCell(0xBF, 0x17));
  EXPECT_EQ(cellAt(Screen, 68, 15), makeCell(0xD9, 0x17));
  EXPECT_EQ(cellAt(Screen, 10, 15), makeCell(0xC0, 0x17));
  // The shadow keeps the character behind it and changes only the attribute.
  for (int row = 7; row <= 16; ++row) {
    EXPECT_EQ(ch(69, row), before[static_cast<size_t>(row * 80 + 69)] & 0xFF);
    EXPECT_EQ(attr(69, row), 0x07) << row;
  }
  EXPECT_EQ(attr(11, 16), 0x07);
  // The shadow is shifted by one cell each way, so the box's top right and bottom left corner
  // cells stay untouched.
  EXPECT_EQ(cellAt(Screen, 69, 6), before[6 * 80 + 69]);
  EXPECT_EQ(cellAt(Screen, 10, 16), before[16 * 80 + 10]);
  EXPECT_EQ(text(12, 7, 5), "BAKER");
  EXPECT_EQ(highlightedRow(), 0);
  // The bar spans the whole inside of the frame, wider than the text, and stops before the border
  // in column 68.
  for (int col = 11; col <= 67; ++col) EXPECT_EQ(attr(col, 7), 0x7F) << col;
  EXPECT_EQ(attr(68, 7), 0x17);
  // No up mark on the first page; a down mark as more entries follow.
  EXPECT_EQ(cellAt(Screen, 10, 7), makeCell(0xB3, 0x17));
  EXPECT_EQ(cellAt(Screen, 10, 14), makeCell(0x1F, 0x1F));
  pl.close();
  EXPECT_EQ(firstDifference(before, snapshot()), -1);
}

// Keys given to the list, the entry chosen, and where the bar ended.
struct ScriptCase {
  const char* what;
  std::vector<int> script;
  std::string chosen;
  int top;
  int row;
};

// Seven downs move the bar to row 7 and the eighth scrolls, giving top 1. A page key makes 7
// steps, so the index runs 0, 7, 14 and then stops at 19, where top is 12 and row 7. Paging back
// from 14 lands on 7 without scrolling, as the bar only climbs to row 0.
TEST_F(PickListTest, ScrollingAndPaging) {
  const ScriptCase cases[] = {
      {"down eight times",
       {key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kEnter},
       "JONES", 1, 7},
      {"page down", {key::kPgDn, key::kEnter}, "IRWIN", 0, 7},
      {"page down twice", {key::kPgDn, key::kPgDn, key::kEnter}, "PARKER", 7, 7},
      {"page down, page up", {key::kPgDn, key::kPgDn, key::kPgUp, key::kEnter}, "IRWIN", 7, 0},
      {"up on the first", {key::kUp, key::kEnter}, "BAKER", 0, 0},
      {"down past the last", {key::kPgDn, key::kPgDn, key::kPgDn, key::kPgDn, key::kDown, key::kEnter},
       "phillips", 12, 7},
      {"to the end and up", {key::kPgDn, key::kPgDn, key::kPgDn, key::kUp, key::kUp, key::kEnter}, "SMITH", 12, 5},
  };
  for (const ScriptCase& c : cases) {
    // The box of the previous case is still on the screen.
    clearScreen();
    EXPECT_EQ(pick(c.script).value_or("none"), c.chosen) << c.what;
    EXPECT_EQ(top, c.top) << c.what;
    EXPECT_EQ(highlightedRow(), c.row) << c.what;
    EXPECT_EQ(shownEntry(c.row), c.chosen) << c.what;
  }
  EXPECT_FALSE(presenter.exhausted());
}

// After eight downs top is 1, with entries hidden above and below, so both marks show. At the end
// top is 12, and 12 + 8 is not below 20, so the border returns where the down mark was.
TEST_F(PickListTest, ScrollMarks) {
  pick({key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kDown,
        key::kEnter});
  EXPECT_EQ(cellAt(Screen, 10, 7), makeCell(0x1E, 0x1F));
  EXPECT_EQ(cellAt(Screen, 10, 14), makeCell(0x1F, 0x1F));
  pick({key::kPgDn, key::kPgDn, key::kPgDn, key::kPgDn, key::kEnter});
  EXPECT_EQ(cellAt(Screen, 10, 7), makeCell(0x1E, 0x1F));
  EXPECT_EQ(cellAt(Screen, 10, 14), makeCell(0xB3, 0x17));  // the last entry is shown
}

// A match shows the page it falls in: PARKER at index 14 gives top 14 / 8 * 8 = 8 and row 6.
// phillips at 19 gives top 16, past the 12 that stepping reaches, so rows 4 to 7 are blank. A
// letter without a match stays in the typed text, which is why only the arrow lets "al" find
// allen.
TEST_F(PickListTest, SearchByTyping) {
  const ScriptCase cases[] = {
      {"p finds PARKER", {'p', key::kEnter}, "PARKER", 8, 6},
      {"P, H finds phillips", {'P', 'H', key::kEnter}, "phillips", 16, 3},
      {"q pages to 16", {'q', key::kEnter}, "QUINN", 8, 7},
      {"s at index 17", {'s', key::kEnter}, "SMITH", 16, 1},
      {"no match keeps the highlight", {'p', 'x', key::kEnter}, "PARKER", 8, 6},
      {"then nothing matches", {'p', 'x', 'h', 'a', key::kEnter}, "PARKER", 8, 6},
      {"an arrow starts over", {'p', 'x', key::kDown, 'a', 'l', key::kEnter}, "allen", 16, 2},
      {"no match at all", {'z', key::kEnter}, "BAKER", 0, 0},
  };
  for (const ScriptCase& c : cases) {
    clearScreen();
    EXPECT_EQ(pick(c.script).value_or("none"), c.chosen) << c.what;
    EXPECT_EQ(top, c.top) << c.what;
    EXPECT_EQ(highlightedRow(), c.row) << c.what;
  }
}

TEST_F(PickListTest, LeavingWithoutChoosing) {
  for (int key : {key::kEsc, key::kLeft}) {
    fillPattern();
    const auto before = snapshot();
    // The Down key makes run redraw the box first, so close has to undo more than the first
    // drawing.
    EXPECT_FALSE(pick({key::kDown, key}, true).has_value());
    EXPECT_EQ(firstDifference(before, snapshot()), -1);
  }
  EXPECT_FALSE(presenter.exhausted());
}

TEST_F(PickListTest, LongEntryIsCutOnScreenButReturnedWhole) {
  StringList longList;
  // 74 characters, of which the box has room for the first 55.
  const std::string name = "A" + std::string(70, 'x') + "END";
  longList.add(name);
  PickList pl(box, longList);
  pl.draw(0);
  keys({key::kEnter});
  EXPECT_EQ(pl.run().value_or(""), name);
  // w - 5 = 55 characters, from column 12 to 66.
  EXPECT_EQ(ch(66, 7), 'x');
  EXPECT_EQ(ch(67, 7), ' ');
  EXPECT_EQ(ch(68, 7), 0xB3);
}

// With no entries draw still shows the frame, but no bar and no marks. The moving keys and the
// letter are skipped, and Enter leaves without a choice just as Esc and Left do.
TEST_F(PickListTest, EmptyListShowsItsBoxAndReturnsNothing) {
  for (int key : {key::kEnter, key::kEsc, key::kLeft}) {
    fillPattern();
    const auto before = snapshot();
    StringList empty;
    PickList pl(box, empty);
    pl.draw(0);
    EXPECT_EQ(cellAt(Screen, 10, 6), makeCell(0xDA, 0x17));
    EXPECT_EQ(highlightedRow(), -1);
    EXPECT_EQ(cellAt(Screen, 10, 14), makeCell(0xB3, 0x17));
    keys({key::kDown, key::kPgDn, key::kUp, 'a', key});
    EXPECT_FALSE(pl.run().has_value());
    pl.close();
    EXPECT_EQ(firstDifference(before, snapshot()), -1);
  }
  EXPECT_FALSE(presenter.exhausted());
}

}  // namespace

}  // namespace console::ui
