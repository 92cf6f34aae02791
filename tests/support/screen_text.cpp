/*
 * Converts between UTF-8 and code points, cuts text out of a screen, and turns captured terminal
 * text into styled cells. The styled parser decodes the whole capture first and then walks it with
 * a pen: colour sequences change the pen, and each ordinary character becomes a cell copying it.
 * The pen carries over line breaks, so a colour lasts until a later sequence changes it.
 */
#include "tests/support/screen_text.h"

namespace termtest {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Applies the parameters from left to right, so a 0 clears what came before it and later ones
// build on the defaults. Bright colours land at 8 to 15: 97 gives 97 - 90 + 8 = 15.
void applySgr(const std::vector<int>& ps, StyledCell* pen) {
  for (size_t i = 0; i < ps.size(); ++i) {
    int p = ps[i];
    if (p == 0) *pen = StyledCell{};
    else if (p == 1) pen->bold = true;
    else if (p == 22) pen->bold = false;
    else if (p >= 30 && p <= 37) pen->fg = p - 30;
    else if (p >= 90 && p <= 97) pen->fg = p - 90 + 8;
    else if (p == 39) pen->fg = -1;
    else if (p >= 40 && p <= 47) pen->bg = p - 40;
    else if (p >= 100 && p <= 107) pen->bg = p - 100 + 8;
    else if (p == 49) pen->bg = -1;
    else if ((p == 38 || p == 48) && i + 2 < ps.size() && ps[i + 1] == 5) {
      (p == 38 ? pen->fg : pen->bg) = ps[i + 2];
      // Steps over the 5 and the index, or 38;5;1 would also switch bold on.
      i += 2;
    }
  }
}

}  // namespace

std::u32string decodeUtf8(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // extra is the number of continuation bytes, with 4 marking an invalid first byte. C0 and C1
    // are excluded because they could start overlong forms alone.
    size_t extra = c < 0x80 ? 0 : c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : 4;
    if (extra == 4) {  // a continuation byte or one no sequence starts with
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload. E2 95 94 goes 0x2, 0x95, 0x2554.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    size_t k = 1;
    for (; k <= extra && i + k < s.size(); ++k) {
      unsigned char next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0) != 0x80) break;
      cp = cp << 6 | (next & 0x3F);
    }
    // A short sequence yields one replacement, and i moves to the byte that broke it, so that byte
    // is decoded in its own right.
    out.push_back(k == extra + 1 ? cp : kReplacement);
    i += k;
  }
  return out;
}

std::string encodeUtf8(std::u32string_view text) {
  std::string out;
  for (char32_t cp : text) {
    // Surrogates and values past the Unicode range have no UTF-8 form.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::u32string cellsAt(const Screen& screen, int col, int row, size_t length) {
  if (row < 0 || static_cast<size_t>(row) >= screen.size() || col < 0) return {};
  const std::u32string& line = screen[static_cast<size_t>(row)];
  if (static_cast<size_t>(col) >= line.size()) return {};
  // substr shortens a length that runs past the row's end.
  return line.substr(static_cast<size_t>(col), length);
}

std::string textAt(const Screen& screen, int col, int row, size_t length) {
  return encodeUtf8(cellsAt(screen, col, row, length));
}

bool contains(const Screen& screen, std::string_view utf8) {
  // A match must lie within one row; text wrapped onto the next is not found.
  std::u32string wanted = decodeUtf8(utf8);
  for (const std::u32string& row : screen)
    if (row.find(wanted) != std::u32string::npos) return true;
  return false;
}

StyledScreen parseStyled(std::string_view captured) {
  StyledScreen rows(1);
  StyledCell pen;
  std::u32string text = decodeUtf8(captured);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == U'\n') {
      rows.emplace_back();
    } else if (c == 0x1B && i + 1 < text.size() && text[i + 1] == U'[') {
      size_t j = i + 2;
      std::vector<int> ps{0};
      bool any = false;
      // Parameters run up to the final byte, 0x40 to 0x7E.
      while (j < text.size() && (text[j] < 0x40 || text[j] > 0x7E)) {
        if (text[j] == U';') {
          ps.push_back(0);
        } else if (text[j] >= U'0' && text[j] <= U'9') {
          // Ignoring digits from 100000 on keeps the value at 999999 or less, clear of int
          // overflow.
          if (ps.back() < 100000) ps.back() = ps.back() * 10 + static_cast<int>(text[j] - U'0');
          any = true;
        }
        ++j;
      }
      // Sequences ending in another letter are dropped without a cell. One with no digits, such as
      // ESC [ m, acts as a reset.
      if (j < text.size() && text[j] == U'm') applySgr(any ? ps : std::vector<int>{0}, &pen);
      i = j;
    } else {
      StyledCell cell = pen;
      cell.glyph = c;
      rows.back().push_back(cell);
    }
  }
  return rows;
}

}  // namespace termtest
