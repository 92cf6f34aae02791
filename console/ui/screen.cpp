/*
 * Draws text, frames and fills into blocks of character cells and copies blocks between the screen
 * and memory. Each drawing function first limits its work to the target's area and then writes
 * cells at row * width + col, so nothing runs over into a neighbouring row. The global Screen has
 * no cells until initScreen binds it, and drawing on it before that does nothing. A saved block
 * owns its cells, while Screen only borrows the video memory.
 */
#include "console/ui/screen.h"

#include <algorithm>
#include <new>

#include "platform/video/video.h"

namespace console::ui {

ScreenSave Screen;

// width and height are derived here, so edges should change through set; reversed edges give a
// negative size, which empty() reports as empty.
void ScreenRect::set(int l, int t, int r, int b) {
  left = l;
  top = t;
  right = r;
  bottom = b;
  width = r - l;
  height = b - t;
}

void ScreenRect::offset(int dx, int dy) {
  left += dx;
  right += dx;
  top += dy;
  bottom += dy;
}

int ScreenRect::clipTo(const ScreenRect& area) {
  // Touching edges do not overlap, as right and bottom are exclusive. The rectangle is then left
  // unchanged. A zero-width rectangle inside area gets past this test, so callers also check
  // empty().
  if (area.right <= left || right <= area.left || bottom <= area.top || top >= area.bottom)
    return kClipNoOverlap;
  int cut = 0;
  int l = left, t = top, r = right, b = bottom;
  if (l < area.left) { l = area.left; cut |= kClipLeft; }
  if (t < area.top) { t = area.top; cut |= kClipTop; }
  // For example, 70..90 against a right edge of 80 becomes 70..80 and sets kClipRight.
  if (r > area.right) { r = area.right; cut |= kClipRight; }
  if (b > area.bottom) { b = area.bottom; cut |= kClipBottom; }
  set(l, t, r, b);
  return cut;
}

bool ScreenRect::contains(ScreenPoint p) const {
  return left <= p.x && p.x < right && top <= p.y && p.y < bottom;
}

ScreenSave::ScreenSave(ScreenPoint size, uint8_t fillChar, uint8_t fillAttr) {
  allocate(size.x, size.y, fillChar, fillAttr);
}

ScreenSave::ScreenSave(ScreenSave&& other) noexcept { *this = std::move(other); }

ScreenSave& ScreenSave::operator=(ScreenSave&& other) noexcept {
  if (this != &other) {
    area_ = other.area_;
    owned_ = std::move(other.owned_);
    // Moving owned_ does not move the cells themselves, so the raw pointer stays valid; for a
    // borrowed block it is the only link to them.
    cells_ = other.cells_;
    savedFrom_ = other.savedFrom_;
    // The source must forget its cells, or two objects would draw on the same block.
    other.area_ = ScreenRect();
    other.cells_ = nullptr;
  }
  return *this;
}

bool ScreenSave::allocate(int width, int height, uint8_t fillChar, uint8_t fillAttr) {
  // The old cells go first, so a failed call leaves the block empty rather than with its former
  // contents.
  release();
  if (width <= 0 || height <= 0) return false;
  size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  owned_.reset(new (std::nothrow) uint16_t[count]);
  if (!owned_) return false;
  std::fill_n(owned_.get(), count, makeCell(fillChar, fillAttr));
  cells_ = owned_.get();
  area_.set(0, 0, width, height);
  return true;
}

bool ScreenSave::save(const ScreenSave& source, ScreenRect rect) {
  if (!source.hasCells()) return false;
  int cut = rect.clipTo(source.area_);
  // kClipNoOverlap is -1, which has every edge bit set, so it must be ruled out before bits are
  // tested. Returning here keeps what an earlier save stored.
  if (cut == kClipNoOverlap || rect.empty()) return false;
  if (!allocate(rect.width, rect.height, ' ', 0x07)) return false;
  const int sourceWidth = source.area_.width;
  for (int i = 0; i < rect.height; ++i) {
    const uint16_t* from = source.cells_ + (rect.top + i) * sourceWidth + rect.left;
    std::copy_n(from, rect.width, cells_ + i * rect.width);
  }
  // Taken after clipping: saving from column -3 records column 0, the place of the first cell
  // copied.
  savedFrom_ = ScreenPoint(rect.left, rect.top);
  return true;
}

void ScreenSave::restore(ScreenSave& target, ScreenPoint at) const {
  if (!hasCells() || !target.hasCells()) return;
  ScreenRect rect(at.x, at.y, at.x + area_.width, at.y + area_.height);
  // Kept apart from rect.width because the rows in this block remain this far apart even when
  // fewer cells are copied.
  const int fullWidth = area_.width;
  int cut = rect.clipTo(target.area_);
  if (cut == kClipNoOverlap || rect.empty()) return;
  // A 10 by 5 block put at (-2, -1) skips 2 columns and 1 row, so copying starts at cell 1 * 10 +
  // 2 = 12.
  int skipLeft = (cut & kClipLeft) ? rect.left - at.x : 0;
  int skipTop = (cut & kClipTop) ? rect.top - at.y : 0;
  const uint16_t* from = cells_ + skipTop * fullWidth + skipLeft;
  uint16_t* to = target.cells_ + rect.top * target.area_.width + rect.left;
  for (int i = 0; i < rect.height; ++i) {
    std::copy_n(from, rect.width, to);
    from += fullWidth;
    to += target.area_.width;
  }
}

void ScreenSave::release() {
  owned_.reset();
  cells_ = nullptr;
  area_ = ScreenRect();
}

void ScreenSave::bind(uint16_t* cells, int width, int height) {
  // Frees owned cells and leaves owned_ null, so a later release cannot free the borrowed memory.
  release();
  cells_ = cells;
  area_.set(0, 0, width, height);
}

void initScreen() {
  // Binding comes first, since clearScreen takes its area and cells from Screen.
  Screen.bind(video::memory(), video::kColumns, video::kRows);
  clearScreen();
}

void clearScreen() { fillRect(Screen, Screen.area(), ' ', 0x07); }

namespace {

// Clips rect to target; false when nothing of it is left.
bool clipToTarget(const ScreenSave& target, ScreenRect& rect, int* cut = nullptr) {
  if (!target.hasCells()) return false;
  int bits = rect.clipTo(target.area());
  // Keeps empty rectangles inside the target from reaching the drawing loops.
  if (bits == kClipNoOverlap || rect.empty()) return false;
  if (cut) *cut = bits;
  return true;
}

uint16_t* rowStart(ScreenSave& target, int col, int row) {
  // Does no range check; the callers have clipped or tested the position by then.
  return target.cells() + row * target.area().width + col;
}

}  // namespace

void putText(ScreenSave& target, ScreenPoint at, std::string_view text, uint8_t attr) {
  ScreenRect rect(at.x, at.y, at.x + static_cast<int>(text.size()), at.y + 1);
  int cut = 0;
  if (!clipToTarget(target, rect, &cut)) return;
  // Text starting at column -3 loses its first 3 characters, so the fourth lands in column 0.
  size_t skip = (cut & kClipLeft) ? static_cast<size_t>(rect.left - at.x) : 0;
  uint16_t* to = rowStart(target, rect.left, rect.top);
  for (int i = 0; i < rect.width; ++i)
    to[i] = makeCell(static_cast<uint8_t>(text[skip + static_cast<size_t>(i)]), attr);
}

void putCell(ScreenSave& target, ScreenPoint at, uint8_t ch, uint8_t attr) {
  if (!target.hasCells() || !target.area().contains(at)) return;
  *rowStart(target, at.x, at.y) = makeCell(ch, attr);
}

void fillRect(ScreenSave& target, ScreenRect rect, uint8_t ch, uint8_t attr) {
  if (!clipToTarget(target, rect)) return;
  for (int row = rect.top; row < rect.bottom; ++row)
    std::fill_n(rowStart(target, rect.left, row), rect.width, makeCell(ch, attr));
}

void paintAttr(ScreenSave& target, ScreenRect rect, uint8_t attr) {
  if (!clipToTarget(target, rect)) return;
  for (int row = rect.top; row < rect.bottom; ++row) {
    uint16_t* cell = rowStart(target, rect.left, row);
    // Rewrites only the high byte, so the characters stay.
    for (int i = 0; i < rect.width; ++i)
      cell[i] = makeCell(static_cast<uint8_t>(cell[i] & 0xFF), attr);
  }
}

void drawFrame(ScreenSave& target, ScreenRect rect, const Border& border, uint8_t attr) {
  int cut = 0;
  if (!clipToTarget(target, rect, &cut)) return;
  // A side that was cut off is left out, not redrawn along the edge of the target.
  const bool leftSide = !(cut & kClipLeft), topSide = !(cut & kClipTop);
  const bool rightSide = !(cut & kClipRight), bottomSide = !(cut & kClipBottom);
  const int l = rect.left, t = rect.top, r = rect.right - 1, b = rect.bottom - 1;
  for (int row = t; row <= b; ++row) {
    if (leftSide) putCell(target, {l, row}, border[0], attr);
    if (rightSide) putCell(target, {r, row}, border[2], attr);
  }
  for (int col = l; col <= r; ++col) {
    if (topSide) putCell(target, {col, t}, border[1], attr);
    if (bottomSide) putCell(target, {col, b}, border[3], attr);
  }
  // Corners come last because the loops above have put side characters there.
  if (leftSide && topSide) putCell(target, {l, t}, border[4], attr);
  if (leftSide && bottomSide) putCell(target, {l, b}, border[7], attr);
  if (rightSide && topSide) putCell(target, {r, t}, border[5], attr);
  if (rightSide && bottomSide) putCell(target, {r, b}, border[6], attr);
}

uint16_t cellAt(const ScreenSave& source, int col, int row) {
  // A cell holding character 0 in attribute 0 also reads as 0, so the result alone does not prove
  // a position lies outside.
  if (!source.hasCells() || !source.area().contains({col, row})) return 0;
  return source.cells()[row * source.area().width + col];
}

}  // namespace console::ui
