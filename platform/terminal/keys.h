// Terminal key sequences to the DOS key codes the programs read: a
// character code 1..255, or scan code * 256 for an extended key.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/video/keys.h"

namespace terminal {

// Results of decodeKey besides a key code.
constexpr int kKeyNeedMore = -1;  // a sequence has begun; wait for more bytes
constexpr int kKeyUnknown = -2;   // not a key we know: drop *used bytes

// The codes decodeKey gives (platform/video/keys.h), as key::kEnter here.
namespace key = video::key;

// Decodes the key at the start of bytes (which must not be empty). On a key
// code or kKeyUnknown, *used is the number of bytes it took (at least 1). A
// lone Esc gives kKeyNeedMore; the reader decides by a timeout that it was a
// key of its own (see resolvePending).
int decodeKey(std::string_view bytes, size_t* used);

// What the bytes of an unfinished sequence mean once no more bytes come: a
// leading Esc is the Esc key (the rest is decoded afresh); anything else is
// a broken character, dropped. *used as for decodeKey.
int resolvePending(std::string_view bytes, size_t* used);

}  // namespace terminal
