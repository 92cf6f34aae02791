/*
 * Carries out login name and attribute requests for the client, using the DOS file layer for paths
 * and files. An attribute change resolves the path, checks that the search attributes admit the
 * entry, and then writes the new value with the directory bit kept. A change through a held file
 * follows the same steps on the open file, and goes by name when the path leads elsewhere.
 */
#include "netware/server.h"

#include "platform/dos/dos.h"

namespace netware::server {

uint16_t getConnectionLoginName(const workstation::Config& cfg,
                                const workstation::Server& server, Request /*request*/,
                                uint16_t number, std::string* loginName) {
  // An empty login name counts as no such object, like a foreign connection number. Longer names
  // are cut to 47 characters.
  if (number != cfg.station || server.loginName.empty()) return kNoSuchObject;
  *loginName = server.loginName.substr(0, 47);
  return 0;
}

uint16_t setFileAttributes(const workstation::Server& server, Request /*request*/,
                           const std::string& path, uint8_t searchAttr, uint8_t newAttr) {
  dos::Location loc;
  if (!dos::resolveOnServer(server.name, path, &loc, nullptr)) return kInvalidPath;
  std::string onServer = loc.dosPath;
  uint8_t attr = 0;
  if (!loc.exists || !dos::getAttributes(onServer, &attr, nullptr)) return kNoSuchFile;
  uint8_t special = dos::AttrHidden | dos::AttrSystem | dos::AttrDirectory;
  // A hidden file (0x02) with searchAttr 0 leaves 0x02 and is not found; with searchAttr 0x02
  // nothing is left. Read-only is not among these bits, so such files are found regardless.
  if ((attr & special) & ~searchAttr) return kNoSuchFile;
  // Both requests change only the attributes; the directory bit is the
  // entry's own and cannot be set.
  uint8_t keep = attr & dos::AttrDirectory;
  switch (dos::setAttributesUnlessHeld(
      onServer, static_cast<uint8_t>((newAttr & ~dos::AttrDirectory) | keep), nullptr)) {
    case dos::AttrChange::Held:
      return kFileInUse;
    case dos::AttrChange::Failed:
      return kInvalidPath;
    case dos::AttrChange::Done:
      break;
  }
  return 0;
}

uint16_t setHeldFileAttributes(const workstation::Server& server, Request request,
                               const std::string& path, dos::File& held, uint8_t searchAttr,
                               uint8_t newAttr) {
  dos::Location loc;
  if (!dos::resolveOnServer(server.name, path, &loc, nullptr)) return kInvalidPath;
  if (!loc.exists) return kNoSuchFile;
  // Host paths are compared because different DOS paths can lead to one file.
  if (loc.host != held.hostPath()) return setFileAttributes(server, request, path, searchAttr, newAttr);
  uint8_t attr = 0;
  if (!held.attributes(&attr)) return kNoSuchFile;
  const uint8_t special = dos::AttrHidden | dos::AttrSystem | dos::AttrDirectory;
  if ((attr & special) & ~searchAttr) return kNoSuchFile;
  const uint8_t keep = attr & dos::AttrDirectory;
  // This branch never answers kFileInUse; a failed change gives kInvalidPath.
  if (!held.setAttributes(static_cast<uint8_t>((newAttr & ~dos::AttrDirectory) | keep), nullptr))
    return kInvalidPath;
  return 0;
}

}  // namespace netware::server
