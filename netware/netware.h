// The NetWare services both programs need. Results are 16-bit codes, 0 for
// success. Requests are carried out by the emulated server (server.h) on
// the volumes' host directories.
#pragma once

#include <cstdint>
#include <string>

namespace netware {

constexpr uint16_t NoServerConnection = 0x880F;
constexpr uint16_t NoSuchDrive = 15;
constexpr uint16_t NetWareDrive = 0x8000;  // driveStatus status bit
constexpr uint16_t LocalDrive = 0x0080;    // driveStatus: a drive of this machine
// Results the emulated server gives.
constexpr uint16_t InvalidConnection = 0x8801;
constexpr uint16_t InvalidParameter = 0x8836;
constexpr uint16_t FileInUse = 0x8980;
constexpr uint16_t InvalidPath = 0x899C;
constexpr uint16_t NoSuchObject = 0x89FC;
constexpr uint16_t NoSuchFile = 0x89FF;
constexpr uint16_t NoNetwork = 0x8800;
constexpr int PathFormatServerVolume = 1;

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
// drive 1..26 for A:..Z:. *root is "SERVER\VOL:", *dir the current
// directory relative to it ("APPS").
uint16_t driveStatus(int drive, int pathFormat, uint16_t* status, std::string* root,
                     std::string* dir);

// The request the last call chose by server version, for tests.
enum class Request {
  None,
  LoginNameSub28,   // NCP 23/28
  LoginNameSub22,   // NCP 23/22
  SetAttributes70,  // NCP 70
  SetAttributes87,  // NCP 87/7
};
Request lastRequest();

}  // namespace netware
