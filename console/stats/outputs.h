// Files a saved or printed report or histogram may never be written to.
#pragma once

#include <string>

// True when the name typed for saving or printing is a file the system
// keeps: the log being reported on, any usage log that MERIDOX.CFG names and
// the spill files beside it, MERIDOX.CFG itself, a spec file or a program
// file. Creating (or emptying) it would destroy it.
bool isKeptFile(const std::string& name, const std::string& logSource);
