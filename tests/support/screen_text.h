// The screen as the terminal tests read it: rows of code points, UTF-8 in
// and out, and the colours of capture-pane -e.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace termtest {

// Rows of code points, one per cell.
using Screen = std::vector<std::u32string>;

// A broken or cut-off sequence decodes to U+FFFD.
std::u32string decodeUtf8(std::string_view utf8);
std::string encodeUtf8(std::u32string_view text);

// length cells of row at col, as code points or as UTF-8; empty outside
// the screen.
std::u32string cellsAt(const Screen& screen, int col, int row, size_t length);
std::string textAt(const Screen& screen, int col, int row, size_t length);
bool contains(const Screen& screen, std::string_view utf8);

// One cell as tmux shows it. Colours are 0..15 (8..15 the bright ones) or
// a 256-colour index, -1 for the terminal's default.
struct StyledCell {
  char32_t glyph = U' ';
  int fg = -1;
  int bg = -1;
  bool bold = false;
};
using StyledScreen = std::vector<std::vector<StyledCell>>;

// capture-pane -e text to cells.
StyledScreen parseStyled(std::string_view captured);

}  // namespace termtest
