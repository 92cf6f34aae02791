// The emulated file server: carries out the requests the client sends,
// working on the volumes' host directories through the DOS file layer.
#pragma once

#include <cstdint>
#include <string>

#include "netware/ncp.h"
#include "platform/workstation/workstation.h"

namespace dos {
class File;
}  // namespace dos

namespace netware::server {

// NCP 23/22 and 23/28: the login name of a connection. Only this
// workstation's own connection is known here.
uint16_t getConnectionLoginName(const workstation::Config& cfg,
                                const workstation::Server& server, Request request,
                                uint16_t number, std::string* loginName);

// NCP 70 and 87/7: sets a file's DOS attributes, path "VOL:DIR\FILE".
// Hidden and system files are found only when searchAttr asks for them,
// directories only with 0x10. Refused while any station holds the file open.
uint16_t setFileAttributes(const workstation::Server& server, Request request,
                           const std::string& path, uint8_t searchAttr, uint8_t newAttr);
// The same for the holder of the file, through the file it holds.
uint16_t setHeldFileAttributes(const workstation::Server& server, Request request,
                               const std::string& path, dos::File& held, uint8_t searchAttr,
                               uint8_t newAttr);

}  // namespace netware::server
