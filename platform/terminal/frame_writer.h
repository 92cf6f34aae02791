// Turns frames of the 80x25 cell buffer into the escape sequences that make
// a terminal show them, sending only what changed since the last frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/video/video.h"

namespace terminal {

enum class ColorDepth {
  Colors8,   // bold for bright foreground, no bright background, no blink
  Colors16,  // aixterm bright colours for both
};

// From TERM and COLORTERM (either may be null).
ColorDepth colorDepthFor(const char* term, const char* colorterm);

class FrameWriter {
 public:
  explicit FrameWriter(ColorDepth depth = ColorDepth::Colors16) : depth_(depth) {}

  // The terminal's size in cells. A change redraws everything at the next
  // render; below 80x25 a message takes the place of the screen.
  void setSize(int cols, int rows);
  // The terminal's contents are unknown (after a resize or a resume).
  void invalidate() { fullRedraw_ = true; }

  // Appends to *out what brings the terminal from the last frame to this
  // one; appends nothing when nothing changed.
  void render(const uint16_t* cells, const video::Cursor& cursor, std::string* out);
  // Renders the last frame again from scratch.
  void redraw(std::string* out);

  bool tooSmall() const { return cols_ < video::kColumns || rows_ < video::kRows; }

 private:
  struct Pen {
    bool known = false;
    int fg = 0;
    int bg = 0;
    bool bold = false;
  };

  void renderTooSmall(std::string* out);
  void renderCells(const uint16_t* cells, bool all, std::string* out);
  void renderRow(const uint16_t* cells, int row, bool all, std::string* out);
  void moveTo(int col, int row, const uint16_t* cells, std::string* out);
  void setAttr(uint8_t attr, std::string* out);
  void placeCursor(const video::Cursor& cursor, std::string* out);
  void showCursor(bool shown, std::string* out);
  Pen penFor(uint8_t attr) const;

  ColorDepth depth_;
  int cols_ = video::kColumns;
  int rows_ = video::kRows;
  bool fullRedraw_ = true;
  bool messageShown_ = false;
  std::array<uint16_t, video::kColumns * video::kRows> last_{};
  video::Cursor lastCursor_;
  Pen pen_;
  // Where the terminal's cursor is; -1 when unknown.
  int termCol_ = -1;
  int termRow_ = -1;
  int cursorShown_ = -1;  // -1 unknown, 0 hidden, 1 shown
};

}  // namespace terminal
