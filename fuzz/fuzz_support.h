// What the fuzz targets share: a scratch network made once per process
// (one server volume on F:, a local C:, host links in and out of F:), and
// the input written to a file on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The network's host directories; made and used by this process at the
// first call.
struct Network {
  std::string root;     // scratch root
  std::string volume;   // SERVER1\SYS:, mapped to F:
  std::string local;    // C:
  std::string outside;  // on no drive
};
const Network& network();

// Writes the bytes as the host file F:\<name> (name relative to the
// volume, "/" separated); its DOS path.
std::string volumeFile(const std::string& name, const uint8_t* data, size_t size);

// Stops the run with a message when a property does not hold.
void check(bool ok, const char* what);

}  // namespace fuzz
