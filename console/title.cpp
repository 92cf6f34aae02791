/*
 * Draws the title screen directly on ui::Screen, and shows the ABOUT box through two saved copies
 * of the cells it covers. One copy is drawn on off the screen and then put up whole; the other
 * stays untouched and undoes the box after one key.
 */
#include "console/title.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "console/ui/keys.h"
#include "console/ui/screen.h"

namespace console {

// A const at namespace scope is private to its source file unless declared extern first, so the
// include of title.h is what lets other files link to these four.
const char* const kProductName = "Meridox";
const char* const kTitleBanner = "Application Usage Metering for File Servers";
const char* const kAboutBanner1 = "Application Usage Metering";
const char* const kAboutBanner2 = "(c) The Meridox Developers";

namespace {

constexpr int kAboutWidth = 28;

// Text cut or padded with blanks to the ABOUT box's 28 cells.
std::string padded(std::string_view text) {
  std::string line(text.substr(0, kAboutWidth));
  line.resize(kAboutWidth, ' ');
  return line;
}

// Runs of one character, as the box's shade rows are described.
std::string shades(std::initializer_list<std::pair<int, char>> runs) {
  std::string line;
  for (auto [count, ch] : runs) line.append(static_cast<size_t>(count), ch);
  return line;
}

// Half the length is rounded down: the 7 letters of kProductName around column 39 start at 39 - 3
// = 36 and end at 42.
int centredColumn(int centre, std::string_view text) {
  return centre - static_cast<int>(text.size()) / 2;
}

}  // namespace

void paintTitleScreen() {
  // Right and bottom bounds are exclusive, so this is rows 0 to 3. The fill covers the border
  // cells too and must come before the frame.
  ui::fillRect(ui::Screen, ui::ScreenRect(0, 0, 80, 4), ' ', 0x1E);
  ui::drawFrame(ui::Screen, ui::ScreenRect(0, 0, 80, 4), ui::DoubleBorder, 0x17);
  ui::putText(ui::Screen, {centredColumn(39, kProductName), 1}, kProductName, 0x1F);
  ui::putText(ui::Screen, {centredColumn(40, kTitleBanner), 2}, kTitleBanner, 0x17);
  ui::fillRect(ui::Screen, ui::ScreenRect(2, 5, 78, 23), 0xB0, 0x17);
  ui::fillRect(ui::Screen, ui::ScreenRect(0, 24, 80, 25), ' ', 0x17);
  ui::drawFrame(ui::Screen, ui::ScreenRect(0, 4, 80, 24), ui::ShadeBorder, 0x17);
  // The background's side edges are two cells wide.
  ui::fillRect(ui::Screen, ui::ScreenRect(1, 5, 2, 23), 0xB2, 0x17);
  ui::fillRect(ui::Screen, ui::ScreenRect(78, 5, 79, 23), 0xB2, 0x17);
}

int showAboutBox() {
  const ui::ScreenRect area(23, 6, 58, 18);
  const ui::ScreenPoint at(area.left, area.top);
  ui::ScreenSave under;
  ui::ScreenSave canvas;
  under.save(ui::Screen, area);
  canvas.save(ui::Screen, area);

  // Recolours the covered text without changing its characters. The smaller fill that follows
  // leaves only column 34 and row 11 of this visible, as the shadow.
  ui::paintAttr(canvas, ui::ScreenRect(1, 1, 35, 12), 0x07);
  ui::fillRect(canvas, ui::ScreenRect(0, 0, 34, 11), ' ', 0x17);
  ui::drawFrame(canvas, ui::ScreenRect(0, 0, 34, 11), ui::SingleBorder, 0x17);

  // The counts in each shade row add up to kAboutWidth, here 4 + 3 + 7 + 14 = 28.
  const std::string edge = shades({{4, ' '}, {3, '\xB2'}, {7, '\xB1'}, {14, '\xB0'}});
  ui::putText(canvas, {1, 2}, edge, 0x1E);
  ui::putText(canvas, {1, 3}, padded(kProductName), 0x1F);
  ui::putText(canvas, {1, 4}, shades({{15, ' '}, {7, '\xB0'}, {6, ' '}}), 0x1E);
  ui::putText(canvas, {1, 5}, padded(kAboutBanner1), 0x1F);
  ui::putText(canvas, {1, 6}, shades({{9, ' '}, {5, '\xB1'}, {2, '\xB0'}, {12, ' '}}), 0x1E);
  ui::putText(canvas, {1, 7}, padded(kAboutBanner2), 0x1F);
  ui::putText(canvas, {1, 8}, edge, 0x1E);

  canvas.restore(ui::Screen, at);
  ui::readKey();
  under.restore(ui::Screen, at);
  return 0;
}

}  // namespace console
