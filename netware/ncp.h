// What the client and the emulated server share of the NetWare protocol:
// the request variants the client picks by server version, and the result
// codes the server gives. Kept apart so that the client and the server
// need not include each other.
#pragma once

#include <cstdint>

namespace netware {

// Results the emulated server gives.
constexpr uint16_t kInvalidConnection = 0x8801;
constexpr uint16_t kInvalidParameter = 0x8836;
constexpr uint16_t kFileInUse = 0x8980;
constexpr uint16_t kInvalidPath = 0x899C;
constexpr uint16_t kNoSuchObject = 0x89FC;
constexpr uint16_t kNoSuchFile = 0x89FF;
constexpr uint16_t kNoNetwork = 0x8800;

enum class Request {
  None,
  LoginNameSub28,   // NCP 23/28
  LoginNameSub22,   // NCP 23/22
  SetAttributes70,  // NCP 70
  SetAttributes87,  // NCP 87/7
};

}  // namespace netware
