// The drawing layer: points, rectangles and blocks of character cells. The
// visible screen is itself a ScreenSave whose cells are the video memory, so
// every operation works the same on screen and on an off-screen canvas.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace console::ui {

struct ScreenPoint {
  int x = 0;
  int y = 0;

  ScreenPoint() = default;
  ScreenPoint(int col, int row) : x(col), y(row) {}
  void set(int col, int row) { x = col; y = row; }
  void offset(int dx, int dy) { x += dx; y += dy; }
  bool operator==(const ScreenPoint&) const = default;
};

// Bits of the clipTo result: which edges were cut.
constexpr int kClipLeft = 1;
constexpr int kClipTop = 2;
constexpr int kClipRight = 4;
constexpr int kClipBottom = 8;
constexpr int kClipNoOverlap = -1;

// Right and bottom are exclusive.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width = 0;
  int height = 0;

  ScreenRect() = default;
  ScreenRect(int l, int t, int r, int b) { set(l, t, r, b); }
  ScreenRect(ScreenPoint topLeft, ScreenPoint bottomRight)
      : ScreenRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y) {}

  void set(int l, int t, int r, int b);
  // Moves all four edges; width and height stay as they are.
  void offset(int dx, int dy);
  // Narrows this rectangle to area: kClipNoOverlap, or the Clip* bits of the
  // edges that were cut (0 when none).
  int clipTo(const ScreenRect& area);
  bool contains(ScreenPoint p) const;
  bool empty() const { return width <= 0 || height <= 0; }
};

// A block of cells (low byte CP437 character, high byte attribute), either
// owned or borrowed (the Screen borrows the video memory). Its area always
// starts at 0, 0. Without cells every operation on it does nothing.
class ScreenSave {
 public:
  ScreenSave() = default;
  ScreenSave(ScreenPoint size, uint8_t fillChar, uint8_t fillAttr);
  ScreenSave(const ScreenSave&) = delete;
  ScreenSave& operator=(const ScreenSave&) = delete;
  ScreenSave(ScreenSave&& other) noexcept;
  ScreenSave& operator=(ScreenSave&& other) noexcept;
  ~ScreenSave() = default;

  // A width x height block filled with fillChar in fillAttr. False (and no
  // cells) when the memory cannot be had.
  bool allocate(int width, int height, uint8_t fillChar, uint8_t fillAttr);
  // Copies rect of source (clipped to it) into this object's own cells.
  // False when nothing was copied.
  bool save(const ScreenSave& source, ScreenRect rect);
  // Copies the cells onto target with the top-left cell at `at`; cells
  // outside target are skipped.
  void restore(ScreenSave& target, ScreenPoint at) const;
  // Frees owned cells; a borrowed block is only forgotten.
  void release();
  // Uses cells it does not own (the video memory).
  void bind(uint16_t* cells, int width, int height);

  const ScreenRect& area() const { return area_; }
  bool hasCells() const { return cells_ != nullptr; }
  bool ownsCells() const { return owned_ != nullptr; }
  uint16_t* cells() { return cells_; }
  const uint16_t* cells() const { return cells_; }
  // Where the last save took its top-left cell from, in source coordinates
  // (the clipped corner): restoring there puts back exactly what was saved.
  ScreenPoint savedFrom() const { return savedFrom_; }

 private:
  ScreenRect area_;
  std::unique_ptr<uint16_t[]> owned_;
  uint16_t* cells_ = nullptr;
  ScreenPoint savedFrom_;
};

// The visible screen, bound to video::memory() by initScreen.
extern ScreenSave Screen;

// Left, top, right, bottom side, then the corners top-left, top-right,
// bottom-right, bottom-left.
using Border = std::array<uint8_t, 8>;
inline constexpr Border SingleBorder = {0xB3, 0xC4, 0xB3, 0xC4, 0xDA, 0xBF, 0xD9, 0xC0};
inline constexpr Border DoubleBorder = {0xBA, 0xCD, 0xBA, 0xCD, 0xC9, 0xBB, 0xBC, 0xC8};
inline constexpr Border ShadeBorder = {0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2};

inline constexpr uint16_t makeCell(uint8_t ch, uint8_t attr) {
  return static_cast<uint16_t>(attr << 8 | ch);
}

void initScreen();
void clearScreen();
// Texts are CP437 bytes.
void putText(ScreenSave& target, ScreenPoint at, std::string_view text, uint8_t attr);
void putCell(ScreenSave& target, ScreenPoint at, uint8_t ch, uint8_t attr);
void fillRect(ScreenSave& target, ScreenRect rect, uint8_t ch, uint8_t attr);
void paintAttr(ScreenSave& target, ScreenRect rect, uint8_t attr);
void drawFrame(ScreenSave& target, ScreenRect rect, const Border& border, uint8_t attr);
// The cell at (col, row), or 0 outside the area.
uint16_t cellAt(const ScreenSave& source, int col, int row);

}  // namespace console::ui
