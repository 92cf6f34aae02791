// Code page 437 as the screen shows it: every byte as its glyph in UTF-8,
// and typed Unicode characters back to the byte that draws them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace terminal {

// The UTF-8 text of the glyph that byte b draws on a VGA text screen.
// Byte 0x00 draws as a blank, as the adapter shows it.
std::string_view cp437ToUtf8(uint8_t b);

// A whole text the same way, byte by byte: control bytes come out as
// their glyphs, so the text cannot drive the terminal it is written to.
std::string cp437TextToUtf8(std::string_view text);

// The Unicode code point of the glyph of byte b.
char32_t cp437ToUnicode(uint8_t b);

// The byte for a typed code point: ASCII 0x20..0x7E as is, code points of
// the glyphs 0x80..0xFF to their byte; -1 when code page 437 has no byte
// for it that a program would take as typed text.
int unicodeToCp437(char32_t cp);

}  // namespace terminal
