#include "platform/terminal/keys.h"

#include "common/ascii.h"
#include "platform/terminal/cp437.h"

namespace terminal {
namespace {

constexpr char kEsc = '\x1b';
// Longer than any sequence we know: a run this long without its final byte
// is noise, not a key still arriving.
constexpr size_t kMaxSequence = 32;

// xterm's modifier parameter is 1 + (shift 1 | alt 2 | ctrl 4).
struct Mods {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

Mods modsFrom(int param) {
  Mods m;
  if (param < 2) return m;
  int bits = param - 1;
  m.shift = bits & 1;
  m.alt = bits & 2;
  m.ctrl = bits & 4;
  return m;
}

int arrow(char final, Mods m) {
  switch (final) {
    case 'A': return m.ctrl ? 0x8D00 : key::kUp;
    case 'B': return m.ctrl ? 0x9100 : key::kDown;
    case 'C': return m.ctrl ? key::kCtrlRight : key::kRight;
    case 'D': return m.ctrl ? key::kCtrlLeft : key::kLeft;
    case 'H': return m.ctrl ? 0x7700 : key::kHome;
    case 'F': return m.ctrl ? 0x7500 : key::kEnd;
    default: return kKeyUnknown;
  }
}

// F1..F12 (n = 1..12) with DOS's shift, ctrl and alt variants.
int functionKey(int n, Mods m) {
  if (n >= 1 && n <= 10) {
    int base = m.alt ? 0x68 : m.ctrl ? 0x5E : m.shift ? 0x54 : 0x3B;
    return (base + n - 1) << 8;
  }
  if (n == 11 || n == 12) {
    int base = m.alt ? 0x8B : m.ctrl ? 0x89 : m.shift ? 0x87 : 0x85;
    return (base + n - 11) << 8;
  }
  return kKeyUnknown;
}

// ESC [ n ~ keys: the VT220 editing keys and the function keys.
int tildeKey(int n, Mods m) {
  switch (n) {
    case 1: case 7: return arrow('H', m);
    case 4: case 8: return arrow('F', m);
    case 2: return key::kInsert;
    case 3: return key::kDelete;
    case 5: return key::kPgUp;
    case 6: return key::kPgDn;
    case 11: case 12: case 13: case 14: case 15: return functionKey(n - 10, m);
    case 17: case 18: case 19: case 20: case 21: return functionKey(n - 11, m);
    case 23: case 24: return functionKey(n - 12, m);
    default: return kKeyUnknown;
  }
}

// Up to two numeric parameters of a CSI or SS3 sequence.
struct Params {
  int first = -1;
  int second = -1;
  bool odd = false;  // private markers or more than two numbers
};

Params parseParams(std::string_view p) {
  Params out;
  int* slot = &out.first;
  int count = 0;
  for (char c : p) {
    if (c >= '0' && c <= '9') {
      if (*slot < 0) *slot = 0;
      if (*slot < 10000) *slot = *slot * 10 + (c - '0');
    } else if (c == ';' && count == 0) {
      slot = &out.second;
      count = 1;
    } else {
      out.odd = true;
    }
  }
  return out;
}

int csiKey(std::string_view params, char final) {
  Params p = parseParams(params);
  if (p.odd) return kKeyUnknown;
  Mods m = modsFrom(p.second >= 0 ? p.second : 1);
  switch (final) {
    case 'A': case 'B': case 'C': case 'D': case 'H': case 'F':
      // Old xterm sent the modifier alone: ESC [ 5 D.
      if (p.second < 0 && p.first >= 2) m = modsFrom(p.first);
      return arrow(final, m);
    case 'P': case 'Q': case 'R': case 'S':
      return functionKey(final - 'P' + 1, m);
    case 'Z': return key::kShiftTab;
    case '~': return tildeKey(p.first, m);
    default: return kKeyUnknown;
  }
}

// ESC [ ...: parameters 0x30..0x3F, intermediates 0x20..0x2F, a final
// byte 0x40..0x7E.
int decodeCsi(std::string_view b, size_t* used) {
  if (b.size() < 3) return kKeyNeedMore;
  if (b[2] == '[') {
    // The Linux console's F1..F5: ESC [ [ A..E.
    if (b.size() < 4) return kKeyNeedMore;
    *used = 4;
    char c = b[3];
    return (c >= 'A' && c <= 'E') ? functionKey(c - 'A' + 1, {}) : kKeyUnknown;
  }
  size_t i = 2;
  while (i < b.size() && static_cast<unsigned char>(b[i]) >= 0x20 &&
         static_cast<unsigned char>(b[i]) <= 0x3F) {
    ++i;
  }
  if (i >= b.size()) {
    if (i >= kMaxSequence) {
      *used = i;
      return kKeyUnknown;
    }
    return kKeyNeedMore;
  }
  unsigned char final = static_cast<unsigned char>(b[i]);
  *used = i + 1;
  if (final < 0x40 || final > 0x7E) {
    // Broken sequence: drop what came before the stray byte.
    *used = i;
    return kKeyUnknown;
  }
  return csiKey(b.substr(2, i - 2), static_cast<char>(final));
}

// ESC O x, with the modifier forms ESC O 5 D and rxvt's ESC O d.
int decodeSs3(std::string_view b, size_t* used) {
  size_t i = 2;
  while (i < b.size() && ((b[i] >= '0' && b[i] <= '9') || b[i] == ';')) ++i;
  if (i >= b.size()) return i >= kMaxSequence ? (*used = i, kKeyUnknown) : kKeyNeedMore;
  *used = i + 1;
  char c = b[i];
  Params p = parseParams(b.substr(2, i - 2));
  Mods m = modsFrom(p.second >= 0 ? p.second : p.first);
  switch (c) {
    case 'A': case 'B': case 'C': case 'D': case 'H': case 'F': return arrow(c, m);
    case 'a': case 'b': case 'c': case 'd': return arrow(ascii::upper(c), Mods{false, false, true});
    case 'P': case 'Q': case 'R': case 'S': return functionKey(c - 'P' + 1, m);
    case 'M': return key::kEnter;  // keypad Enter in application mode
    default: return kKeyUnknown;
  }
}

int decodeEscape(std::string_view b, size_t* used) {
  if (b.size() < 2) return kKeyNeedMore;
  if (b[1] == '[') return decodeCsi(b, used);
  if (b[1] == 'O') return decodeSs3(b, used);
  // Esc followed by something else (another Esc, a letter typed at once):
  // the Esc stands alone and the rest is decoded afresh.
  *used = 1;
  return key::kEsc;
}

// A UTF-8 character to its code page 437 byte.
int decodeUtf8(std::string_view b, size_t* used) {
  unsigned char lead = static_cast<unsigned char>(b[0]);
  size_t len = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (len == 0) {
    *used = 1;
    return kKeyUnknown;
  }
  char32_t cp = lead & (0x3F >> (len - 1));
  for (size_t i = 1; i < len; ++i) {
    if (i >= b.size()) return kKeyNeedMore;
    unsigned char c = static_cast<unsigned char>(b[i]);
    if ((c & 0xC0) != 0x80) {
      *used = i;
      return kKeyUnknown;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  *used = len;
  int byte = unicodeToCp437(cp);
  return byte < 0 ? kKeyUnknown : byte;
}

}  // namespace

int decodeKey(std::string_view bytes, size_t* used) {
  *used = 1;
  unsigned char c = static_cast<unsigned char>(bytes[0]);
  if (c == kEsc) return decodeEscape(bytes, used);
  if (c == '\r' || c == '\n') return key::kEnter;
  if (c == 0x7F || c == 0x08) return key::kBackspace;
  if (c == 0x00) return kKeyUnknown;  // Ctrl+Space: no DOS character
  if (c < 0x80) return c;
  return decodeUtf8(bytes, used);
}

int resolvePending(std::string_view bytes, size_t* used) {
  *used = 1;
  return bytes[0] == kEsc ? key::kEsc : kKeyUnknown;
}

}  // namespace terminal
