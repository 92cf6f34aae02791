// Both readers of MERIDOX.CFG: the log list and the writer's lookup.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "usage/config.h"
#include "fuzz/fuzz_support.h"

using namespace usage;

// Writes the input once as a file on the scratch volume and gives its DOS path to both readers, so
// they parse the same bytes; a refusal passes as long as it has a message.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::volumeFile("METER/MERIDOX.CFG", data, size);
  std::vector<std::string> logs;
  if (readLogSources(path, &logs) == LogSourcesResult::Ok)
    fuzz::check(!logs.empty(), "a usable file names a log");
  for (const char* volume : {"SERVER1\\SYS:", "SERVER2\\APPS:", ""}) {
    // Fresh for each volume, so text left by an earlier lookup cannot satisfy the check below.
    std::string dir, file;
    const LookupResult r = findLogLocation(path, volume, &dir, &file);
    if (r == LookupResult::Ok) fuzz::check(!dir.empty() && !file.empty(), "a lookup finds both");
    fuzz::check(r == LookupResult::Ok || lookupMessage(r) != nullptr, "every failure has words");
  }
  return 0;
}
