/*
 * Draws a frame by comparing it with the one before. render chooses between sending nothing, a
 * message for a small window, a full repaint and a diff; for a cell to be drawn, renderRow has
 * moveTo bring the cursor there and setAttr switch colours, then adds the glyph. pen_, termCol_,
 * termRow_ and cursorShown_ mirror the terminal, so the appended bytes must all reach it in order;
 * if some are lost, call invalidate before the next render.
 */
#include "platform/terminal/frame_writer.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/terminal/cp437.h"

namespace terminal {
namespace {

constexpr int kCols = video::kColumns;
constexpr int kRows = video::kRows;
// Unchanged cells this short between changed ones are sent again rather
// than jumped over: a cursor move costs more bytes.
constexpr int kMaxBridge = 4;

// DOS colour numbers (blue is 1, red 4) to ANSI ones (red is 1, blue 4).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Expects v >= 0. Digits come out last first and are pushed back reversed; the do loop makes 0
// give "0".
void appendInt(std::string* out, int v) {
  char buf[12];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (n > 0) out->push_back(buf[--n]);
}

// Takes zero-based positions, while the terminal counts from 1: column 40, row 10 gives "11;41".
void appendCup(std::string* out, int col, int row) {
  out->append("\x1b[");
  appendInt(out, row + 1);
  out->push_back(';');
  appendInt(out, col + 1);
  out->push_back('H');
}

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// Splits text into lines of at most width characters at blanks.
std::vector<std::string> wrapWords(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(i, end - i);
    i = end + 1;
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line.push_back(' ');
    line += word;
    // A word longer than a line is cut into pieces. Without the width > 0 test, a zero width would
    // erase nothing and loop forever.
    while (static_cast<int>(line.size()) > width && width > 0) {
      lines.push_back(line.substr(0, width));
      line.erase(0, width);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

ColorDepth colorDepthFor(const char* term, const char* colorterm) {
  std::string_view ct = colorterm ? colorterm : "";
  if (ct == "truecolor" || ct == "24bit") return ColorDepth::Colors16;
  std::string_view t = term ? term : "";
  for (std::string_view part : {"256color", "16color", "direct", "truecolor"}) {
    if (contains(t, part)) return ColorDepth::Colors16;
  }
  return ColorDepth::Colors8;
}

void FrameWriter::setSize(int cols, int rows) {
  if (cols == cols_ && rows == rows_) return;
  cols_ = cols;
  rows_ = rows;
  fullRedraw_ = true;
  // The message quotes the size, so a new size needs it written again.
  messageShown_ = false;
}

FrameWriter::Pen FrameWriter::penFor(uint8_t attr) const {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x0F;
  Pen p;
  p.known = true;
  if (depth_ == ColorDepth::Colors16) {
    // 0x1F gives foreground 90 + 7 = 97 and background 40 + 4 = 44.
    p.fg = (fg & 8 ? 90 : 30) + kAnsi[fg & 7];
    p.bg = (bg & 8 ? 100 : 40) + kAnsi[bg & 7];
  } else {
    // Bit 3 of the background is dropped here, so 0x9F and 0x1F give the same pen.
    p.fg = 30 + kAnsi[fg & 7];
    p.bold = fg & 8;
    p.bg = 40 + kAnsi[bg & 7];
  }
  return p;
}

void FrameWriter::setAttr(uint8_t attr, std::string* out) {
  Pen p = penFor(attr);
  if (pen_.known && p.fg == pen_.fg && p.bg == pen_.bg && p.bold == pen_.bold) return;
  out->append("\x1b[");
  bool first = true;
  auto param = [&](int v) {
    if (!first) out->push_back(';');
    first = false;
    appendInt(out, v);
  };
  // With the pen unknown, the leading 0 clears leftover attributes such as bold, and both colours
  // are then stated. Otherwise only the differences are sent.
  if (!pen_.known) {
    param(0);
    if (p.bold) param(1);
    param(p.fg);
    param(p.bg);
  } else {
    if (p.bold != pen_.bold) param(p.bold ? 1 : 22);
    if (p.fg != pen_.fg) param(p.fg);
    if (p.bg != pen_.bg) param(p.bg);
  }
  out->push_back('m');
  pen_ = p;
}

void FrameWriter::showCursor(bool shown, std::string* out) {
  if (cursorShown_ == static_cast<int>(shown)) return;
  out->append(shown ? "\x1b[?25h" : "\x1b[?25l");
  cursorShown_ = shown;
}

// Must run before setAttr: bridged cells are written in the pen still in force, so each must have
// those colours and a one-byte glyph. They are unchanged cells, so writing them again alters
// nothing on the screen. A target to the left, on another row or from an unknown position takes an
// absolute move.
void FrameWriter::moveTo(int col, int row, const uint16_t* cells, std::string* out) {
  if (termRow_ == row && termCol_ >= 0 && termCol_ <= col) {
    int gap = col - termCol_;
    if (gap == 0) return;
    bool bridge = gap <= kMaxBridge && pen_.known;
    for (int c = termCol_; bridge && c < col; ++c) {
      uint16_t cell = cells[row * kCols + c];
      Pen p = penFor(static_cast<uint8_t>(cell >> 8));
      bridge = p.fg == pen_.fg && p.bg == pen_.bg && p.bold == pen_.bold &&
               cp437ToUtf8(static_cast<uint8_t>(cell)).size() == 1;
    }
    if (bridge) {
      for (int c = termCol_; c < col; ++c) out->append(cp437ToUtf8(static_cast<uint8_t>(cells[row * kCols + c])));
    } else {
      out->append("\x1b[");
      if (gap > 1) appendInt(out, gap);
      out->push_back('C');
    }
  } else {
    appendCup(out, col, row);
  }
  termCol_ = col;
  termRow_ = row;
}

void FrameWriter::renderRow(const uint16_t* cells, int row, bool all, std::string* out) {
  for (int col = 0; col < kCols; ++col) {
    int i = row * kCols + col;
    // last_ still holds the previous frame here; render overwrites it only after the drawing.
    if (!all && cells[i] == last_[i]) continue;
    if (cursorShown_ != 0) showCursor(false, out);  // no cursor flicking over the drawing
    moveTo(col, row, cells, out);
    setAttr(static_cast<uint8_t>(cells[i] >> 8), out);
    out->append(cp437ToUtf8(static_cast<uint8_t>(cells[i])));
    // At the last column the cursor stays put or wraps, depending on the
    // terminal: look again before the next move.
    termCol_ = col + 1 < kCols ? col + 1 : -1;
  }
}

void FrameWriter::renderCells(const uint16_t* cells, bool all, std::string* out) {
  for (int row = 0; row < kRows; ++row) renderRow(cells, row, all, out);
}

void FrameWriter::placeCursor(const video::Cursor& cursor, std::string* out) {
  bool inside = cursor.col >= 0 && cursor.col < kCols && cursor.row >= 0 && cursor.row < kRows;
  if (!cursor.visible || !inside) {
    showCursor(false, out);
    return;
  }
  // Moved before it is shown, so the cursor does not appear at its old place.
  if (termCol_ != cursor.col || termRow_ != cursor.row) {
    appendCup(out, cursor.col, cursor.row);
    termCol_ = cursor.col;
    termRow_ = cursor.row;
  }
  showCursor(true, out);
}

void FrameWriter::renderTooSmall(std::string* out) {
  if (messageShown_) return;
  out->append("\x1b[0m\x1b[2J\x1b[?25l");
  std::string text = "This window is " + std::to_string(cols_) + " x " + std::to_string(rows_) +
                     ". The screen needs at least " + std::to_string(kCols) + " columns and " +
                     std::to_string(kRows) + " rows: please make the window larger. Keys are ignored until then.";
  int row = 0;
  for (const std::string& line : wrapWords(text, cols_ > 2 ? cols_ - 2 : 1)) {
    if (row >= rows_) break;
    appendCup(out, 1, row++);
    out->append(line);
  }
  messageShown_ = true;
  // Keeps a full repaint pending, since the message has replaced the screen; it happens once the
  // window is large enough.
  fullRedraw_ = true;
  pen_ = Pen{};
  termCol_ = termRow_ = -1;
  cursorShown_ = 0;
}

// cells must point to a whole frame of kCols * kRows cells, as the compare and the copies read
// that much.
void FrameWriter::render(const uint16_t* cells, const video::Cursor& cursor, std::string* out) {
  bool sameCursor = cursor.col == lastCursor_.col && cursor.row == lastCursor_.row &&
                    cursor.visible == lastCursor_.visible;
  bool sameCells = std::memcmp(cells, last_.data(), sizeof(last_)) == 0;
  if (tooSmall()) {
    // Kept even though it is not drawn, so that redraw can paint the newest frame after the window
    // grows.
    std::memcpy(last_.data(), cells, sizeof(last_));
    lastCursor_ = cursor;
    renderTooSmall(out);
    return;
  }
  if (!fullRedraw_ && sameCells && sameCursor) return;
  bool all = fullRedraw_;
  if (all) {
    out->append("\x1b[0m\x1b[2J");
    pen_ = Pen{};
    termCol_ = termRow_ = -1;
    fullRedraw_ = false;
    messageShown_ = false;
  }
  if (all || !sameCells) renderCells(cells, all, out);
  std::memcpy(last_.data(), cells, sizeof(last_));
  lastCursor_ = cursor;
  placeCursor(cursor, out);
}

void FrameWriter::redraw(std::string* out) {
  fullRedraw_ = true;
  // Works on a copy because render copies its input into last_, and memcpy must not be given
  // overlapping memory.
  std::array<uint16_t, kCols * kRows> frame = last_;
  render(frame.data(), lastCursor_, out);
}

}  // namespace terminal
