// Where the wrapper itself lies: argv[0] as the host gave it, searched in
// PATH when it has no slash, made absolute.
#pragma once

#include <string>

namespace kavo {

// False when argv[0] names no file that can be found.
bool programHostPath(const std::string& argv0, const std::string& pathVar,
                     const std::string& workingDir, std::string* hostPath);

// Replaces the last three characters ("EXE" -> "GSS"); a shorter text
// gets the suffix appended.
std::string replaceExtension(const std::string& path, const std::string& ext3);

}  // namespace kavo
