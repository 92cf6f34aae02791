// The usage log's one line format: a completion record as the wrapper
// writes it, and what the readers make of a line. Writing and reading sit
// side by side here so that they cannot drift apart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace usage {

// One completion line of the log.
struct UsageRecord {
  int64_t start = 0;     // seconds since 1970, 64-bit so 2038 passes
  int64_t duration = 0;  // whole seconds
  std::string user;
  std::string application;  // program path without its extension, capitals

  // "C\t<start>\t<duration>\t<user>\t<application>  \n"
  std::string format() const;
};

// What a text is as a record line (CR already dropped): one whole record
// in the log's format, the start of one (torn), or anything else.
enum class RecordShape { Whole, Torn, Other };
RecordShape recordShape(const std::string& text);

// A line read back as the console's readers read it: false when it is no
// usage record. Built with the reader (loglines.cpp), so that the wrapper,
// which only writes, does not carry the reader.
bool readUsageRecord(std::string_view line, UsageRecord* record);

}  // namespace usage
