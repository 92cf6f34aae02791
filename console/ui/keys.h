// The console's keyboard: the DOS key codes (platform/video/keys.h) and the
// one key read every interactive piece uses.
#pragma once

#include "platform/video/keys.h"

namespace console {

// The key codes, as key::kEnter all through the console.
namespace key = video::key;

}  // namespace console

namespace console::ui {

// Waits for a key without echo; what the screen holds is shown first.
int readKey();

inline bool isPrintableKey(int key) { return key >= 0x20 && key <= 0x7E; }

}  // namespace console::ui
