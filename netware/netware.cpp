/*
 * Answers client calls from the workstation configuration and passes login name and attribute
 * requests on to the emulated server. A handle is a server's one-based position in the
 * configuration, and serverOf and handleOf convert between the two. The configuration is asked for
 * again on each call, so a handle has meaning only for the configuration in force. Two values
 * outlive a call: the reason kept by netInit and the request last chosen by version.
 */
#include "netware/netware.h"

#include "netware/server.h"
#include "platform/dos/dos.h"
#include "platform/workstation/workstation.h"

namespace netware {
namespace {

Request g_lastRequest = Request::None;
std::string g_initError;

const workstation::Config* config() { return workstation::current(); }

// Gives nullptr for handle 0, which stands for a local drive, and for a handle past the last
// server.
const workstation::Server* serverOf(uint16_t handle) {
  const workstation::Config* cfg = config();
  if (!cfg || handle == 0 || handle > cfg->servers.size()) return nullptr;
  return &cfg->servers[handle - 1];
}

// The position comes from pointer subtraction, so findServer must point into cfg->servers: the
// second entry gives 1 + 1 = 2. On failure *handle is left as it was.
uint16_t handleOf(const std::string& serverName, uint16_t* handle) {
  const workstation::Config* cfg = config();
  const workstation::Server* s = cfg ? cfg->findServer(serverName) : nullptr;
  if (!s) return kNoServerConnection;
  *handle = static_cast<uint16_t>(s - cfg->servers.data() + 1);
  return 0;
}

}  // namespace

uint16_t netInit() {
  std::string err;
  if (!workstation::current(&err)) {
    g_initError = err;
    return kNoNetwork;
  }
  g_initError.clear();
  return 0;
}

const std::string& initError() { return g_initError; }

uint16_t pathConnection(const std::string& dosPath, uint16_t* handle) {
  *handle = 0;
  const workstation::Config* cfg = config();
  // This comes before the path is looked at, so without servers even a local path is refused.
  if (!cfg || cfg->servers.empty()) return kNoServerConnection;
  dos::Location loc;
  if (!dos::resolve(dosPath, &loc, nullptr)) return kNoSuchDrive;
  if (!loc.network) return 0;
  return handleOf(loc.server, handle);
}

uint16_t serverConnection(const std::string& serverName, uint16_t* handle) {
  *handle = 0;
  const workstation::Config* cfg = config();
  if (!cfg || !cfg->findServer(serverName)) return kNoServerConnection;
  return handleOf(serverName, handle);
}

uint16_t connectionNumber(uint16_t handle) {
  if (!serverOf(handle)) return 0;
  // The station number is the same on every server; the handle only has to be valid.
  return static_cast<uint16_t>(config()->station);
}

uint16_t connectionLoginName(uint16_t handle, uint16_t number, std::string* loginName) {
  const workstation::Server* s = serverOf(handle);
  if (!s) return kInvalidConnection;
  int v = s->version();
  // Versions 1.5, 3.11 and 4.10 take 23/28, while 2.15 and 3.0 take 23/22.
  g_lastRequest = (v >= 3110 || v < 2000) ? Request::LoginNameSub28 : Request::LoginNameSub22;
  return server::getConnectionLoginName(*config(), *s, g_lastRequest, number, loginName);
}

uint16_t setFileAttributes(uint16_t handle, uint8_t dirHandle, const std::string& path,
                           uint8_t searchAttr, uint8_t newAttr) {
  const workstation::Server* s = serverOf(handle);
  if (!s) return kInvalidConnection;
  if (dirHandle != 0) return kInvalidParameter;  // only paths from the volume root
  // Recorded before the server answers, so lastRequest() tells the choice even when the request is
  // refused. The early returns above leave the former value.
  g_lastRequest = s->version() < 3110 ? Request::SetAttributes70 : Request::SetAttributes87;
  return server::setFileAttributes(*s, g_lastRequest, path, searchAttr, newAttr);
}

uint16_t setHeldFileAttributes(uint16_t handle, uint8_t dirHandle, const std::string& path,
                               dos::File& held, uint8_t searchAttr, uint8_t newAttr) {
  const workstation::Server* s = serverOf(handle);
  if (!s) return kInvalidConnection;
  if (dirHandle != 0) return kInvalidParameter;
  g_lastRequest = s->version() < 3110 ? Request::SetAttributes70 : Request::SetAttributes87;
  return server::setHeldFileAttributes(*s, g_lastRequest, path, held, searchAttr, newAttr);
}

// The outputs are emptied first, so a refusal or an unmapped drive leaves status 0 and empty
// strings.
uint16_t driveStatus(int drive, int pathFormat, uint16_t* status, std::string* root,
                     std::string* dir) {
  *status = 0;
  root->clear();
  dir->clear();
  if (drive < 1 || drive > 26) return kNoSuchDrive;
  if (pathFormat != kPathFormatServerVolume) return kInvalidParameter;
  const workstation::Config* cfg = config();
  const workstation::DriveMap* d = cfg ? cfg->findDrive(static_cast<char>('A' + drive - 1)) : nullptr;
  if (!d) return 0;  // no drive: status 0
  // Drives count from 0 here and from 1 in driveStatus: F: is 6 there and 5 here.
  dos::currentDirectory(drive - 1, dir);
  if (d->network) {
    *status = kNetWareDrive;
    *root = d->server + "\\" + d->volume + ":";
    // A drive mapped below the volume's root: the directory from the volume's root.
    if (!d->rootDir.empty()) *dir = dir->empty() ? d->rootDir : d->rootDir + "\\" + *dir;
  } else {
    *status = kLocalDrive;
    *root = std::string(1, d->letter) + ":\\";
  }
  return 0;
}

Request lastRequest() { return g_lastRequest; }

}  // namespace netware
