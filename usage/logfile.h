// A usage log opened for a report: its name, the open file and its size.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/dos.h"

namespace usage {

struct ReportLog {
  std::string path;  // as the console names it: SERVER\VOLUME:DIR\FILE
  dos::File file;    // open for reading, binary, as the readers open it
  int64_t size = 0;
};

}  // namespace usage
