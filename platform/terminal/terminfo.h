// What the terminal database says of a terminal type.
#pragma once

#include <string>

namespace terminal {

// False, with the reason in *why, when the type cannot show a full screen:
// TERM unset, a type without cursor addressing (dumb, hard-copy), or one the
// database does not know.
bool canAddressCursor(const char* term, std::string* why);

}  // namespace terminal
