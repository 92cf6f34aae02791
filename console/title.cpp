/*
 * Paints the title screen straight onto the Screen, and shows the ABOUT box from an off-screen
 * canvas so that it appears in one step. Rectangles leave out their right and bottom edges, and
 * later calls paint over earlier ones, so fills come before the frames around them.
 */
#include "console/title.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "console/ui/keys.h"
#include "console/ui/screen.h"

namespace console {

const char* const kProductName = "Meridox";
const char* const kTitleBanner = "Application Usage Metering for File Servers";
const char* const kAboutBanner1 = "Application Usage Metering";
const char* const kAboutBanner2 = "(c) The Meridox Developers";

namespace {

constexpr int AboutWidth = 28;

// Text cut or padded with blanks to the ABOUT box's 28 cells.
std::string padded(std::string_view text) {
  // Cuts first, then pads: a 26-character banner gets two blanks.
  std::string line(text.substr(0, AboutWidth));
  line.resize(AboutWidth, ' ');
  return line;
}

// Runs of one character, as the box's shade rows are described.
std::string shades(std::initializer_list<std::pair<int, char>> runs) {
  std::string line;
  for (auto [count, ch] : runs) line.append(static_cast<size_t>(count), ch);
  return line;
}

int centredColumn(int centre, std::string_view text) {
  // Half the length is rounded down: 7 letters around column 39 start at 39 - 3 = 36 and end at
  // 42.
  return centre - static_cast<int>(text.size()) / 2;
}

}  // namespace

void paintTitleScreen() {
  fillRect(Screen, ScreenRect(0, 0, 80, 4), ' ', 0x1E);
  drawFrame(Screen, ScreenRect(0, 0, 80, 4), DoubleBorder, 0x17);
  putText(Screen, {centredColumn(39, kProductName), 1}, kProductName, 0x1F);
  putText(Screen, {centredColumn(40, kTitleBanner), 2}, kTitleBanner, 0x17);
  // Leaves columns 0, 1, 78 and 79 free for the frame and the inner edge strips.
  fillRect(Screen, ScreenRect(2, 5, 78, 23), 0xB0, 0x17);
  fillRect(Screen, ScreenRect(0, 24, 80, 25), ' ', 0x17);
  drawFrame(Screen, ScreenRect(0, 4, 80, 24), ShadeBorder, 0x17);
  // The background's side edges are two cells wide.
  fillRect(Screen, ScreenRect(1, 5, 2, 23), 0xB2, 0x17);
  fillRect(Screen, ScreenRect(78, 5, 79, 23), 0xB2, 0x17);
}

int showAboutBox() {
  const ScreenRect area(23, 6, 58, 18);
  const ScreenPoint at(area.left, area.top);
  // Two copies of the same cells: one stays untouched to be put back, the other is drawn on.
  ScreenSave under;
  ScreenSave canvas;
  under.save(Screen, area);
  canvas.save(Screen, area);

  // The shadow goes first, one cell right and down. The box then covers all of it but column 34
  // and row 11.
  paintAttr(canvas, ScreenRect(1, 1, 35, 12), 0x07);
  fillRect(canvas, ScreenRect(0, 0, 34, 11), ' ', 0x17);
  drawFrame(canvas, ScreenRect(0, 0, 34, 11), SingleBorder, 0x17);

  // The runs of each shade row must add up to the box's 28 cells, here 4 + 3 + 7 + 14.
  const std::string edge = shades({{4, ' '}, {3, '\xB2'}, {7, '\xB1'}, {14, '\xB0'}});
  putText(canvas, {1, 2}, edge, 0x1E);
  putText(canvas, {1, 3}, padded(kProductName), 0x1F);
  putText(canvas, {1, 4}, shades({{15, ' '}, {7, '\xB0'}, {6, ' '}}), 0x1E);
  putText(canvas, {1, 5}, padded(kAboutBanner1), 0x1F);
  putText(canvas, {1, 6}, shades({{9, ' '}, {5, '\xB1'}, {2, '\xB0'}, {12, ' '}}), 0x1E);
  putText(canvas, {1, 7}, padded(kAboutBanner2), 0x1F);
  putText(canvas, {1, 8}, edge, 0x1E);

  // Restoring the canvas is what shows the box; the saved cells go back only after the key.
  canvas.restore(Screen, at);
  readKey();
  under.restore(Screen, at);
  return 0;
}

}  // namespace console
