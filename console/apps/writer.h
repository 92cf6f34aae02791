// Writing an application's metering spec file, and setting the NetWare
// attributes of a file the console knows by its DOS path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/spec.h"

namespace console::apps {

// The name a batch application's own batch file bears once wrapped
// (SETUP1.BAT); the spec editor sets it, the writer records it as NAME.
// Empty at start and kept from one edit to the next.
extern std::string WrappedBatchName;
constexpr size_t kWrappedBatchNameMax = 24;

// NetWare attributes the console sets.
constexpr uint8_t kFlagNone = 0x00;                 // before a rename or a replace
constexpr uint8_t kFlagReadOnlyShareable = 0x81;    // a wrapper, a new batch file
constexpr uint8_t kFlagHiddenReadOnlyShareable = 0x83;  // spec files, real programs

// The spec file's lines, each ending in '\n' (CR LF once written as text).
// name is the NAME value.
std::string meteringSpecText(const MeteringSpec& spec, const std::string& logDirectory,
                             const std::string& logFileName, const std::string& name);

// Replaces the spec file of spec's application whole, with the log location
// MERIDOX.CFG gives for CurrentVolumePath, and flags it Read Only, Hidden
// and Shareable. A wrapper starting meanwhile reads the old file or the new
// one, never a part. Returns 1; 0 when MERIDOX.CFG cannot give the log
// location (nothing touched) or the file cannot be written (the old file
// left as it was), with the first line of the message that ends the console
// in *failure.
int writeMeteringSpec(const MeteringSpec& spec, std::string* failure);

// Sets the NetWare attributes of a file given by a DOS path, on the server
// and volume that the path's own drive maps. 1 when set; 0 after the
// message "Error trying to flag file.".
int flagFile(const std::string& dosPath, uint8_t attributes);

}  // namespace console::apps
