/*
 * Checks the writer in two ways: by comparing exact escape sequences, and by feeding its output to
 * TinyTerminal and letting expectShows compare the resulting cells with the frame. The second way
 * leaves the writer free in how it moves and groups its output, as long as the picture is right. A
 * TinyTerminal must see a writer's output from a full repaint onwards, since later diffs build on
 * what is already shown.
 */
#include "platform/terminal/frame_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/terminal/cp437.h"

namespace terminal {
namespace {

using video::kColumns;
using video::kRows;

// Just enough of a terminal to check that the bytes draw what was meant:
// cursor moves, SGR colours, clearing, text without autowrap.
struct TinyTerminal {
  // 39 and 49 are the default colours, which the writer does not send, so a cell left undrawn
  // fails expectShows on its colours.
  struct Cell {
    std::string glyph = " ";
    int fg = 39, bg = 49;
    bool bold = false;
  };
  std::vector<Cell> cells = std::vector<Cell>(kColumns * kRows);
  int col = 0, row = 0;
  int fg = 39, bg = 49;
  bool bold = false;
  bool cursorShown = true;

  void sgr(const std::vector<int>& ps) {
    for (int p : ps) {
      if (p == 0) fg = 39, bg = 49, bold = false;
      else if (p == 1) bold = true;
      else if (p == 22) bold = false;
      else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) fg = p;
      else if ((p >= 40 && p <= 47) || (p >= 100 && p <= 107)) bg = p;
      else ADD_FAILURE() << "unexpected SGR " << p;
    }
  }

  // -1 marks a parameter without digits: "11;41" gives {11, 41} and an empty string gives {-1}.
  // The '?' of a private mode is skipped here and checked through params instead.
  void csi(const std::string& params, char final) {
    std::vector<int> ps;
    int v = -1;
    for (char c : params) {
      if (c >= '0' && c <= '9') v = (v < 0 ? 0 : v * 10) + (c - '0');
      else if (c == ';') ps.push_back(v), v = -1;
    }
    ps.push_back(v);
    // A missing or zero parameter takes the default, so "C" without a number moves by one column.
    auto arg = [&](size_t i, int dflt) { return i < ps.size() && ps[i] > 0 ? ps[i] : dflt; };
    if (final == 'H') row = arg(0, 1) - 1, col = arg(1, 1) - 1;
    else if (final == 'C') col = std::min(kColumns - 1, col + arg(0, 1));
    else if (final == 'm') sgr(ps[0] < 0 ? std::vector<int>{0} : (ps[0] = std::max(ps[0], 0), ps));
    else if (final == 'J') cells.assign(kColumns * kRows, Cell{});
    else if (params == "?25" && (final == 'h' || final == 'l')) cursorShown = final == 'h';
    else ADD_FAILURE() << "unexpected CSI " << params << final;
  }

  void feed(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
      if (s[i] == '\x1b') {
        ASSERT_EQ(s[i + 1], '[');
        size_t j = i + 2;
        while (s[j] < 0x40 || s[j] > 0x7E) ++j;
        csi(s.substr(i + 2, j - i - 2), s[j]);
        i = j + 1;
        continue;
      }
      // The lead byte tells the length of the UTF-8 sequence, so that a glyph of several bytes
      // fills one cell.
      size_t len = 1;
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c >= 0xE0) len = 3;
      else if (c >= 0xC0) len = 2;
      ASSERT_GE(c, 0x20) << "control byte in output";
      ASSERT_LT(row, kRows);
      ASSERT_LT(col, kColumns);
      cells[row * kColumns + col] = Cell{s.substr(i, len), fg, bg, bold};
      // Stays at the last column instead of wrapping, so the writer has to position the cursor for
      // the next row itself.
      if (col < kColumns - 1) ++col;
      i += len;
    }
  }
};

std::vector<uint16_t> blankFrame(uint16_t cell = 0x0720) { return std::vector<uint16_t>(kColumns * kRows, cell); }

// The ASSERT macros leave only this function; a caller that should stop as well must test
// HasFatalFailure.
void expectShows(const TinyTerminal& t, const std::vector<uint16_t>& frame, ColorDepth depth) {
  // A separate copy of the colour table, so that a mistake in the writer's own table shows up.
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int i = 0; i < kColumns * kRows; ++i) {
    const auto& c = t.cells[i];
    uint8_t ch = static_cast<uint8_t>(frame[i]);
    uint8_t attr = static_cast<uint8_t>(frame[i] >> 8);
    ASSERT_EQ(c.glyph, cp437ToUtf8(ch)) << "cell " << i % kColumns << "," << i / kColumns;
    int fg = attr & 15, bg = attr >> 4;
    if (depth == ColorDepth::Colors16) {
      ASSERT_EQ(c.fg, (fg & 8 ? 90 : 30) + kAnsi[fg & 7]) << "cell " << i;
      ASSERT_EQ(c.bg, (bg & 8 ? 100 : 40) + kAnsi[bg & 7]) << "cell " << i;
    } else {
      ASSERT_EQ(c.fg, 30 + kAnsi[fg & 7]) << "cell " << i;
      ASSERT_EQ(c.bold, (fg & 8) != 0) << "cell " << i;
      ASSERT_EQ(c.bg, 40 + kAnsi[bg & 7]) << "cell " << i;
    }
  }
}

TEST(FrameWriter, NothingChangedSendsNothing) {
  FrameWriter w;
  auto frame = blankFrame();
  video::Cursor cur{3, 4, false};
  std::string out;
  w.render(frame.data(), cur, &out);
  // A new writer has a full redraw pending, so its first frame clears the screen.
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  out.clear();
  w.render(frame.data(), cur, &out);
  EXPECT_EQ(out, "");
}

TEST(FrameWriter, OneChangedCellSendsFewBytes) {
  FrameWriter w;
  auto frame = blankFrame();
  video::Cursor cur{0, 0, false};
  std::string out;
  w.render(frame.data(), cur, &out);
  // Attribute 0x1F with byte 0xDA. The pen was 37;40 from 0x07, so both colours change, and no
  // reset is needed as the pen is known.
  frame[10 * kColumns + 40] = 0x1FDA;
  out.clear();
  w.render(frame.data(), cur, &out);
  EXPECT_EQ(out, "\x1b[11;41H\x1b[97;44m┌");
}

TEST(FrameWriter, ColoursOfAttributes) {
  struct Case {
    uint8_t attr;
    ColorDepth depth;
    const char* sgr;
  };
  const Case cases[] = {
      {0x1F, ColorDepth::Colors16, "\x1b[0;97;44m"},
      {0x1F, ColorDepth::Colors8, "\x1b[0;1;37;44m"},
      {0x7C, ColorDepth::Colors16, "\x1b[0;91;47m"},
      {0x2E, ColorDepth::Colors16, "\x1b[0;93;42m"},
      {0x3F, ColorDepth::Colors8, "\x1b[0;1;37;46m"},
      {0x9F, ColorDepth::Colors16, "\x1b[0;97;104m"},  // high bit: bright background
      {0x9F, ColorDepth::Colors8, "\x1b[0;1;37;44m"},  // dropped: no blink
      {0x08, ColorDepth::Colors16, "\x1b[0;90;40m"},
  };
  for (const Case& c : cases) {
    FrameWriter w(c.depth);
    // The fill must not be 'm': the check below looks for a second 'm' as the end of another
    // colour change.
    auto frame = blankFrame(static_cast<uint16_t>(c.attr << 8 | 'x'));
    std::string out;
    w.render(frame.data(), {0, 0, false}, &out);
    EXPECT_NE(out.find(c.sgr), std::string::npos) << std::hex << int(c.attr);
    // One colour change for the whole screen.
    EXPECT_EQ(out.find("m", out.find(c.sgr) + std::string(c.sgr).size()), std::string::npos);
  }
}

TEST(FrameWriter, CursorShownWhereAskedAndHiddenWhileDrawing) {
  FrameWriter w;
  auto frame = blankFrame();
  std::string out;
  w.render(frame.data(), {5, 3, true}, &out);
  // Each of the two sequences is 6 bytes long, hence 12.
  EXPECT_EQ(out.substr(out.size() - 12), "\x1b[4;6H\x1b[?25h");
  out.clear();
  frame[0] = 0x0741;
  w.render(frame.data(), {5, 3, true}, &out);
  EXPECT_EQ(out, "\x1b[?25l\x1b[1;1HA\x1b[4;6H\x1b[?25h");  // colours still set
  out.clear();
  // Only the visibility differs, so no cells are drawn and the cursor is not moved.
  w.render(frame.data(), {5, 3, false}, &out);
  EXPECT_EQ(out, "\x1b[?25l");
}

TEST(FrameWriter, SmallWindowGetsAMessageUntilItGrows) {
  FrameWriter w;
  // Filled with 'A', a letter that the message does not contain, so finding one would mean that
  // cells were drawn.
  auto frame = blankFrame(0x1741);
  std::string out;
  w.setSize(60, 20);
  w.render(frame.data(), {0, 0, true}, &out);
  EXPECT_NE(out.find("60 x 20"), std::string::npos);
  // Checked in two parts because lines wrap at 60 - 2 = 58 characters: the text up to "80" takes
  // 52, and " columns" would make it 60.
  EXPECT_NE(out.find("at least 80"), std::string::npos);
  EXPECT_NE(out.find("columns and 25 rows"), std::string::npos);
  EXPECT_EQ(out.find("A"), std::string::npos);
  out.clear();
  w.render(frame.data(), {0, 0, true}, &out);
  EXPECT_EQ(out, "");
  w.setSize(100, 30);
  // No frame is passed: redraw paints the one stored while the window was too small.
  w.redraw(&out);
  TinyTerminal t;
  t.feed(out);
  expectShows(t, frame, ColorDepth::Colors16);
}

// Random frames, each drawn over the last: the terminal must end up
// showing exactly the frame, whatever runs and gaps the diff found.
TEST(FrameWriter, DiffsDrawExactlyTheFrames) {
  for (ColorDepth depth : {ColorDepth::Colors16, ColorDepth::Colors8}) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(7);
    FrameWriter w(depth);
    // Lives through all the rounds of a depth, so a cell that a diff wrongly skips stays visible
    // as an error.
    TinyTerminal t;
    auto frame = blankFrame();
    for (int round = 0; round < 60; ++round) {
      int changes = static_cast<int>(rng() % 200);
      for (int k = 0; k < changes; ++k) {
        int i = static_cast<int>(rng() % (kColumns * kRows));
        int run = static_cast<int>(rng() % 12);
        // About three runs in four share one attribute, so that gaps in the current pen's colours
        // occur and moveTo can bridge them.
        uint16_t attr = static_cast<uint16_t>(rng() % 4 == 0 ? rng() % 256 : 0x17);
        for (int j = i; j < std::min(i + run, kColumns * kRows); ++j) {
          // Two in three are letters, which are one byte long; the rest can be any byte, including
          // those whose glyphs take several and cannot be bridged.
          frame[j] = static_cast<uint16_t>(attr << 8 | (rng() % 3 ? 'a' + rng() % 26 : rng() % 256));
        }
      }
      std::string out;
      // The shown cursor is parked on the last row in even rounds, so the next diff starts from
      // there.
      w.render(frame.data(), {static_cast<int>(rng() % 80), 24, round % 2 == 0}, &out);
      t.feed(out);
      expectShows(t, frame, depth);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(ColorDepth, FromTheEnvironment) {
  EXPECT_EQ(colorDepthFor("xterm-256color", nullptr), ColorDepth::Colors16);
  EXPECT_EQ(colorDepthFor("tmux-256color", nullptr), ColorDepth::Colors16);
  EXPECT_EQ(colorDepthFor("xterm-direct", nullptr), ColorDepth::Colors16);
  // COLORTERM decides by itself here, as "xterm" alone would give Colors8.
  EXPECT_EQ(colorDepthFor("xterm", "truecolor"), ColorDepth::Colors16);
  EXPECT_EQ(colorDepthFor("screen", nullptr), ColorDepth::Colors8);
  EXPECT_EQ(colorDepthFor("linux", nullptr), ColorDepth::Colors8);
  EXPECT_EQ(colorDepthFor(nullptr, nullptr), ColorDepth::Colors8);
}

}  // namespace
}  // namespace terminal
