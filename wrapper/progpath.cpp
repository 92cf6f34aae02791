/*
 * Turns argv[0] into an absolute host path and derives sibling file names from a path. A name with
 * a slash is only made absolute, without a look at the disk; a bare name is tried in PATH order
 * until an executable regular file turns up.
 */
#include "wrapper/progpath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace kavo {

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Absolute and without "." or "..", but symbolic links kept: the name the
// user started is the application's name.
std::string absolute(const std::string& path, const std::string& workingDir) {
  std::filesystem::path p(path);
  if (p.is_relative()) p = std::filesystem::path(workingDir) / p;
  return p.lexically_normal().string();
}

}  // namespace

bool programHostPath(const std::string& argv0, const std::string& pathVar,
                     const std::string& workingDir, std::string* hostPath) {
  if (argv0.empty()) return false;
  if (argv0.find('/') != std::string::npos) {
    *hostPath = absolute(argv0, workingDir);
    return true;
  }
  size_t begin = 0;
  for (;;) {
    // An empty pathVar still gives one pass with an empty entry, so the working directory is
    // searched.
    const size_t end = pathVar.find(':', begin);
    std::filesystem::path dir(pathVar.substr(begin, end == std::string::npos ? end : end - begin));
    if (dir.empty()) dir = ".";  // an empty PATH entry is the working directory
    const std::string candidate = absolute((dir / argv0).string(), workingDir);
    if (isExecutableFile(candidate)) {
      *hostPath = candidate;
      return true;
    }
    if (end == std::string::npos) return false;
    begin = end + 1;
  }
}

std::string replaceExtension(const std::string& path, const std::string& ext3) {
  // Counts characters and looks for no dot: "WP.EXE" keeps "WP.", while a three-character path is
  // replaced whole.
  if (path.size() < 3) return path + ext3;
  return path.substr(0, path.size() - 3) + ext3;
}

}  // namespace kavo
