// The ways a person names an application, besides its key and its
// description: its program's DOS path, or its program's name.
#pragma once

#include <string>

namespace usage {

// The key a program's DOS path names (any drive mapped to its volume, with
// or without the program's extension), or "" for a text that is no such
// path.
std::string keyOfDosPath(const std::string& text);

// The program's name of a key: its last component (WP of SERVER1\SYS:\APPS\WP).
std::string programName(const std::string& key);

}  // namespace usage
