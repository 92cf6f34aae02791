/*
 * Turns a typed DOS path into a key of server, volume and directory path, and takes the program's
 * name back out of such a key.
 */
#include "usage/appname.h"

#include "platform/dos/dos.h"

namespace usage {

std::string keyOfDosPath(const std::string& text) {
  if (text.find_first_of(":\\/") == std::string::npos) return "";
  dos::Location loc;
  std::string err;
  if (!dos::resolve(text, &loc, &err) || !loc.network) return "";
  std::string path = loc.volumeDir;
  const size_t slash = path.rfind('\\');
  // Searching after the last backslash spares dotted directories: APPS.V2\WP.EXE becomes
  // APPS.V2\WP.
  const size_t dot = path.find('.', slash == std::string::npos ? 0 : slash + 1);
  if (dot != std::string::npos) path.resize(dot);
  return loc.server + "\\" + loc.volume + ":\\" + path;
}

std::string programName(const std::string& key) {
  const size_t slash = key.find_last_of("\\:");
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

}  // namespace usage
