// Files a saved or printed report or histogram may never be written to.
#pragma once

#include <string>

#include "platform/dos/dos.h"

namespace console::stats {

// True when the name typed for saving or printing is a file the system
// keeps: the log being reported on, any usage log that MERIDOX.CFG names and
// the spill files beside it, MERIDOX.CFG itself, a spec file or a program
// file. Creating (or emptying) it would destroy it.
bool isKeptFile(const std::string& name, const std::string& logSource);

// True when a name typed for saving or printing resolves to the same host
// file as logSource (writing there would empty it).
bool namesLogFile(const std::string& name, const std::string& logSource);
// Opens a file or printer port for writing, created or emptied.
bool openOutput(const std::string& name, dos::File* file);

}  // namespace console::stats
