// The NetWare services both programs need. Results are 16-bit codes, 0 for
// success. Requests are carried out by the emulated server (server.h) on
// the volumes' host directories; the result codes they share are in ncp.h.
#pragma once

#include <cstdint>
#include <string>

#include "netware/ncp.h"

namespace dos {
class File;
}  // namespace dos

namespace netware {

constexpr uint16_t kNoServerConnection = 0x880F;
constexpr uint16_t kNoSuchDrive = 15;
constexpr uint16_t kNetWareDrive = 0x8000;  // driveStatus status bit
constexpr uint16_t kLocalDrive = 0x0080;    // driveStatus: a drive of this machine
constexpr int kPathFormatServerVolume = 1;

// 0 when the client layer is usable. When it is not, initError() says why
// (for a broken workstation file: file, line and reason).
uint16_t netInit();
const std::string& initError();

// Connection handle (1.. in the order of the SERVER lines) of the server
// holding a DOS path with drive letter; *handle = 0 for a local drive.
uint16_t pathConnection(const std::string& dosPath, uint16_t* handle);
uint16_t serverConnection(const std::string& serverName, uint16_t* handle);
// This workstation's connection number on that server, 0 for a bad handle.
uint16_t connectionNumber(uint16_t handle);
uint16_t connectionLoginName(uint16_t handle, uint16_t number, std::string* loginName);
// path is "VOL:DIR\FILE" on the connection's server. Non-zero when the file
// does not exist or any station holds it open.
uint16_t setFileAttributes(uint16_t handle, uint8_t dirHandle, const std::string& path,
                           uint8_t searchAttr, uint8_t newAttr);
// The same asked by the station that holds the file open itself, through
// `held` (a station's own hold is not another's): one look and one change
// through the open file. A path that leads to another file than `held` is
// changed by name, as setFileAttributes changes it.
uint16_t setHeldFileAttributes(uint16_t handle, uint8_t dirHandle, const std::string& path,
                               dos::File& held, uint8_t searchAttr, uint8_t newAttr);
// drive 1..26 for A:..Z:. *root is "SERVER\VOL:", *dir the current
// directory relative to it ("APPS").
uint16_t driveStatus(int drive, int pathFormat, uint16_t* status, std::string* root,
                     std::string* dir);

// The request the last call chose by server version, for tests.
Request lastRequest();

}  // namespace netware
