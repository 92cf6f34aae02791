/*
 * Checks rectangle clipping, the drawing functions and the saving and restoring of blocks against
 * an 80 by 25 headless screen. Cells are compared as 16-bit values, where 0x0720 is a blank in
 * attribute 0x07, the state clearScreen leaves. Many cases cross an edge on purpose and then look
 * at the cells where an unclipped write would land, such as the start of the next row. The rest
 * cover empty rectangles, blocks without cells and the ownership of cells.
 */
#include "console/ui/screen.h"

#include <gtest/gtest.h>

#include "console/ui/ui_test_support.h"

namespace console::ui {

namespace {

using ScreenTest = HeadlessScreen;

TEST(ScreenRect, SetOffsetAndContains) {
  ScreenRect r(ScreenPoint(2, 3), ScreenPoint(12, 8));
  EXPECT_EQ(r.width, 10);
  EXPECT_EQ(r.height, 5);
  // Moves 2..12 by 3..8 to 7..17 by 2..7; the size must not change.
  r.offset(5, -1);
  EXPECT_EQ(r.left, 7);
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(r.right, 17);
  EXPECT_EQ(r.bottom, 7);
  EXPECT_EQ(r.width, 10);
  EXPECT_TRUE(r.contains({7, 2}));
  EXPECT_TRUE(r.contains({16, 6}));
  EXPECT_FALSE(r.contains({17, 6}));  // right edge is exclusive
  EXPECT_FALSE(r.contains({16, 7}));  // so is the bottom
  EXPECT_FALSE(r.contains({6, 2}));
}

// Covers each edge alone, all four together and rectangles that only touch the area. Without
// overlap the rectangle must come back unchanged.
TEST(ScreenRect, ClipToReportsTheCutEdges) {
  const ScreenRect area(0, 0, 80, 25);
  struct Case {
    ScreenRect rect;
    int result;
    ScreenRect clipped;
  };
  const Case cases[] = {
      {{10, 5, 20, 9}, 0, {10, 5, 20, 9}},
      {{-3, 5, 20, 9}, kClipLeft, {0, 5, 20, 9}},
      {{10, -1, 20, 9}, kClipTop, {10, 0, 20, 9}},
      {{70, 5, 90, 9}, kClipRight, {70, 5, 80, 9}},
      {{10, 20, 20, 30}, kClipBottom, {10, 20, 20, 25}},
      {{-1, -1, 81, 26}, kClipLeft | kClipTop | kClipRight | kClipBottom, {0, 0, 80, 25}},
      {{80, 5, 90, 9}, kClipNoOverlap, {80, 5, 90, 9}},   // wholly to the right
      {{-10, 5, 0, 9}, kClipNoOverlap, {-10, 5, 0, 9}},   // ends where the area starts
      {{10, 25, 20, 30}, kClipNoOverlap, {10, 25, 20, 30}},
      {{10, -5, 20, 0}, kClipNoOverlap, {10, -5, 20, 0}},
  };
  for (const Case& c : cases) {
    // clipTo changes the rectangle in place, so a copy is clipped and the case stays intact for
    // the message.
    ScreenRect r = c.rect;
    EXPECT_EQ(r.clipTo(area), c.result) << c.rect.left << "," << c.rect.top;
    EXPECT_EQ(r.left, c.clipped.left);
    EXPECT_EQ(r.top, c.clipped.top);
    EXPECT_EQ(r.right, c.clipped.right);
    EXPECT_EQ(r.bottom, c.clipped.bottom);
    EXPECT_EQ(r.width, c.clipped.width);
    EXPECT_EQ(r.height, c.clipped.height);
  }
}

TEST_F(ScreenTest, InitScreenBindsVideoMemoryAndBlanksIt) {
  // Puts in a cell that is not blank, so the loop below proves that initScreen clears and does not
  // merely bind.
  video::memory()[5] = 0x1234;
  initScreen();
  EXPECT_EQ(Screen.cells(), video::memory());
  EXPECT_FALSE(Screen.ownsCells());
  EXPECT_EQ(Screen.area().width, 80);
  EXPECT_EQ(Screen.area().height, 25);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(video::memory()[i], 0x0720) << i;
}

// Ten characters from column 75 leave room for five. From column -3 the first three are dropped
// and D lands in column 0. Starting at 80, or at -10 and so ending at 0, nothing is written.
TEST_F(ScreenTest, PutTextClipsAtBothEdges) {
  struct Case {
    int col;
    int firstCol;       // first cell written
    std::string shown;  // what lands from firstCol on
  };
  const Case cases[] = {
      {75, 75, "ABCDE"},
      {-3, 0, "DEFGHIJ"},
      {0, 0, "ABCDEFGHIJ"},
      {80, 0, ""},
      {-10, 0, ""},
  };
  for (const Case& c : cases) {
    clearScreen();
    putText(Screen, {c.col, 3}, "ABCDEFGHIJ", 0x1F);
    const int n = static_cast<int>(c.shown.size());
    EXPECT_EQ(text(c.firstCol, 3, n), c.shown) << c.col;
    for (int col = 0; col < 80; ++col) {
      // With nothing shown n is 0, so every column is expected to keep 0x07.
      bool written = col >= c.firstCol && col < c.firstCol + n;
      EXPECT_EQ(attr(col, 3), written ? 0x1F : 0x07) << c.col << " col " << col;
    }
    // Nothing spills onto the neighbouring rows.
    for (int col = 0; col < 80; ++col) {
      EXPECT_EQ(cellAt(Screen, col, 2), 0x0720);
      EXPECT_EQ(cellAt(Screen, col, 4), 0x0720);
    }
  }
}

// Without the column check (80, 0) would be cell 80, which is (0, 1), and (-1, 3) would be cell
// 239, which is (79, 2). Those two cells are therefore read back below.
TEST_F(ScreenTest, PutCellOutsideIsIgnored) {
  putCell(Screen, {80, 0}, 'X', 0x1F);
  putCell(Screen, {-1, 3}, 'X', 0x1F);
  putCell(Screen, {0, 25}, 'X', 0x1F);
  putCell(Screen, {79, 24}, 'Y', 0x1F);
  EXPECT_EQ(cellAt(Screen, 79, 24), makeCell('Y', 0x1F));
  EXPECT_EQ(cellAt(Screen, 0, 1), 0x0720);
  EXPECT_EQ(cellAt(Screen, 79, 2), 0x0720);
}

TEST_F(ScreenTest, FillRectAndPaintAttr) {
  putText(Screen, {10, 5}, "abc", 0x07);
  // The right edge 12 is exclusive, so a and b change colour while c keeps 0x07.
  paintAttr(Screen, ScreenRect(10, 5, 12, 6), 0x7F);
  EXPECT_EQ(cellAt(Screen, 10, 5), makeCell('a', 0x7F));
  EXPECT_EQ(cellAt(Screen, 11, 5), makeCell('b', 0x7F));
  EXPECT_EQ(cellAt(Screen, 12, 5), makeCell('c', 0x07));
  // Only 2 by 2 cells of this rectangle are on the screen; unclipped, its first row would run on
  // into (0, 24).
  fillRect(Screen, ScreenRect(78, 23, 85, 30), 0xB0, 0x17);
  EXPECT_EQ(cellAt(Screen, 78, 23), makeCell(0xB0, 0x17));
  EXPECT_EQ(cellAt(Screen, 79, 24), makeCell(0xB0, 0x17));
  EXPECT_EQ(cellAt(Screen, 77, 24), 0x0720);
  EXPECT_EQ(cellAt(Screen, 0, 24), 0x0720);
}

// Zero width and zero height lie inside the screen, so only the empty() test stops them; the frame
// at column 90 has no overlap at all.
TEST_F(ScreenTest, EmptyRectanglesDrawNothing) {
  const auto before = snapshot();
  fillRect(Screen, ScreenRect(10, 5, 10, 9), 'X', 0x1F);
  fillRect(Screen, ScreenRect(10, 5, 20, 5), 'X', 0x1F);
  paintAttr(Screen, ScreenRect(10, 5, 10, 9), 0x1F);
  drawFrame(Screen, ScreenRect(10, 5, 10, 9), SingleBorder, 0x1F);
  drawFrame(Screen, ScreenRect(90, 5, 99, 9), DoubleBorder, 0x1F);
  putText(Screen, {10, 5}, "", 0x1F);
  EXPECT_EQ(firstDifference(before, snapshot()), -1);
}

TEST_F(ScreenTest, DrawFrameWhole) {
  // 4 columns by 3 rows, which leaves a single inner row of two cells.
  drawFrame(Screen, ScreenRect(2, 1, 6, 4), DoubleBorder, 0x17);
  EXPECT_EQ(text(2, 1, 4), "\xC9\xCD\xCD\xBB");
  EXPECT_EQ(text(2, 2, 4), "\xBA  \xBA");
  EXPECT_EQ(text(2, 3, 4), "\xC8\xCD\xCD\xBC");
  EXPECT_EQ(attr(2, 1), 0x17);
  EXPECT_EQ(attr(3, 2), 0x07);  // the inside is not touched
}

// Clipping ends the frame at column 79, but that is not its real right side. The top and bottom
// run on to the edge without a corner, and the rows between stay blank there.
TEST_F(ScreenTest, DrawFrameCutOnTheRight) {
  drawFrame(Screen, ScreenRect(75, 2, 85, 6), SingleBorder, 0x17);
  EXPECT_EQ(text(75, 2, 5), "\xDA\xC4\xC4\xC4\xC4");
  EXPECT_EQ(text(75, 3, 5), "\xB3    ");
  EXPECT_EQ(text(75, 4, 5), "\xB3    ");
  EXPECT_EQ(text(75, 5, 5), "\xC0\xC4\xC4\xC4\xC4");
  // No right side, and nothing wraps onto the next rows' first columns.
  for (int row = 2; row <= 6; ++row) EXPECT_EQ(cellAt(Screen, 0, row), 0x0720) << row;
  EXPECT_EQ(cellAt(Screen, 79, 3), 0x0720);
}

TEST_F(ScreenTest, DrawFrameCutAtTheTopLeavesTheTopSideOff) {
  // The visible part is 3 by 3 cells, from (0, 0) to (2, 2).
  drawFrame(Screen, ScreenRect(-2, -1, 3, 3), ShadeBorder, 0x17);
  // Left and top cut: only the right and bottom sides and their corner.
  EXPECT_EQ(text(0, 0, 3), "  \xB2");
  EXPECT_EQ(text(0, 1, 3), "  \xB2");
  EXPECT_EQ(text(0, 2, 3), "\xB2\xB2\xB2");
}

TEST_F(ScreenTest, AllocateFillsAndReleaseFrees) {
  ScreenSave s({3, 2}, 'x', 0x1E);
  ASSERT_TRUE(s.hasCells());
  EXPECT_TRUE(s.ownsCells());
  EXPECT_EQ(s.area().right, 3);
  EXPECT_EQ(s.area().bottom, 2);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.cells()[i], makeCell('x', 0x1E));
  // After the move the source has no cells and the new object owns them, so releasing that one
  // leaves neither with any.
  ScreenSave moved = std::move(s);
  EXPECT_FALSE(s.hasCells());
  EXPECT_TRUE(moved.hasCells());
  moved.release();
  EXPECT_FALSE(moved.hasCells());
  EXPECT_EQ(moved.area().width, 0);
  // A block without cells does nothing, drawn on or restored.
  putText(moved, {0, 0}, "abc", 0x1F);
  moved.restore(Screen, {0, 0});
  EXPECT_EQ(cellAt(Screen, 0, 0), 0x0720);
}

TEST_F(ScreenTest, SaveClipsToTheSource) {
  fillPattern();
  ScreenSave s;
  // Columns 77..83 and rows 23..27 shrink to 77..80 and 23..25, hence a 3 by 2 block whose last
  // cell is (2, 1).
  ASSERT_TRUE(s.save(Screen, ScreenRect(77, 23, 83, 27)));
  EXPECT_EQ(s.area().width, 3);
  EXPECT_EQ(s.area().height, 2);
  EXPECT_EQ(s.savedFrom(), ScreenPoint(77, 23));
  EXPECT_EQ(cellAt(s, 0, 0), cellAt(Screen, 77, 23));
  EXPECT_EQ(cellAt(s, 2, 1), cellAt(Screen, 79, 24));
  // Column 80 is just past the screen, so nothing is copied.
  EXPECT_FALSE(s.save(Screen, ScreenRect(80, 0, 90, 5)));
}

TEST_F(ScreenTest, RestoreAtNegativePositions) {
  ScreenSave block({10, 5}, ' ', 0x07);
  // The digit tells a cell's column and the attribute its row, so a wrong offset in either
  // direction shows.
  for (int row = 0; row < 5; ++row)
    for (int col = 0; col < 10; ++col)
      putCell(block, {col, row}, static_cast<uint8_t>('0' + col), static_cast<uint8_t>(row + 1));
  block.restore(Screen, {-2, -1});
  // Screen cell (0, 0) must show block cell (2, 1), character '2' in attribute 2. Of 10 columns 8
  // remain and of 5 rows 4, so column 8 and row 4 stay blank.
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 8; ++col)
      EXPECT_EQ(cellAt(Screen, col, row), makeCell(static_cast<uint8_t>('0' + col + 2),
                                                   static_cast<uint8_t>(row + 2)))
          << col << "," << row;
    EXPECT_EQ(cellAt(Screen, 8, row), 0x0720);
  }
  for (int col = 0; col < 10; ++col) EXPECT_EQ(cellAt(Screen, col, 4), 0x0720);
}

TEST_F(ScreenTest, RestoreCutOnTheRightAndBottom) {
  ScreenSave block({4, 3}, 'Q', 0x1F);
  // Two columns and two rows fit; a third cell in row 23 would fall on (0, 24).
  block.restore(Screen, {78, 23});
  EXPECT_EQ(cellAt(Screen, 78, 23), makeCell('Q', 0x1F));
  EXPECT_EQ(cellAt(Screen, 79, 24), makeCell('Q', 0x1F));
  EXPECT_EQ(cellAt(Screen, 0, 24), 0x0720);  // nothing wrapped
  EXPECT_EQ(cellAt(Screen, 0, 0), 0x0720);
}

}  // namespace

}  // namespace console::ui
