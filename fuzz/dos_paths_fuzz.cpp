// DOS path resolution and the operations on resolved paths: whatever the
// path and whatever links lie in the volume, every resolved host path stays
// inside its drive's or volume's host directory, and nothing outside is
// created or changed. Each input line is one path; a leading '+' creates
// the file, '*' makes a directory, '-' removes, '>' renames to the next,
// '!' makes it read-only and hidden, '?' makes a unique file in it.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/dos/dos.h"

namespace {

namespace fs = std::filesystem;

// Gives an empty string when realpath fails, for instance because some part of the path does not
// exist; realExisting relies on that to know it must try a shorter path.
std::string real(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// The character after the root must be a separator, or a sibling whose name merely begins alike
// would pass: for root /t/sys, /t/sys/APPS is within but /t/sys2 is not. The size test comes first
// so that path[root.size()] is a real character.
bool within(const std::string& root, const std::string& path) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// Where the deepest existing part of the host path really is.
std::string realExisting(std::string host) {
  // A file about to be created has no real path yet, so the last component is cut off until
  // something exists. With NEW absent, /t/sys/NEW/A.TXT becomes /t/sys/NEW and then /t/sys, which
  // is returned with its links followed. Each round shortens the string, so the loop ends.
  for (;;) {
    const std::string r = real(host);
    if (!r.empty()) return r;
    const size_t sep = host.rfind('/');
    if (sep == std::string::npos || sep == 0) return "/";
    host.resize(sep);
  }
}

void checkResolved(const std::string& path) {
  const fuzz::Network& net = fuzz::network();
  dos::Location loc;
  std::string err;
  // A refused path is a valid outcome; only paths that resolve have anything to prove.
  if (!dos::resolve(path, &loc, &err)) return;
  const std::string where = realExisting(loc.host);
  // The same three conditions are tested before the checks because check aborts with a fixed text,
  // and the paths involved would not be shown.
  if (!(loc.root == net.volume || loc.root == net.local) || !within(loc.root, loc.host) ||
      !within(real(loc.root), where)) {
    std::fprintf(stderr, "path \"%s\": root %s, host %s, really %s\n", path.c_str(),
                 loc.root.c_str(), loc.host.c_str(), where.c_str());
  }
  fuzz::check(loc.root == net.volume || loc.root == net.local, "a known root");
  fuzz::check(within(loc.root, loc.host), "the host path lies below its root");
  // Links are already followed in where, so the root has to go through real as well; otherwise a
  // scratch directory that is itself reached through a link would fail to match.
  fuzz::check(within(real(loc.root), where), "no link leads it outside");
}

// Results and error texts are ignored, since an operation may rightly fail on an arbitrary path;
// what counts is checked here by checkResolved and at the end of the run. next serves only as the
// target of '>', taken with its own leading character, and is still run as a line of its own
// afterwards.
void operate(const std::string& line, const std::string& next) {
  // strchr also finds the terminating zero of its string, so a line starting with a zero byte has
  // to be excluded or it would pass for an operation.
  const bool op = !line.empty() && line[0] != 0 && std::strchr("+*->!?", line[0]) != nullptr;
  const std::string path = op ? line.substr(1) : line;
  std::string err;
  dos::File f;
  uint8_t attr = 0;
  switch (line.empty() ? 0 : line[0]) {
    case '+':
      if (f.open(path, dos::OpenWrite | dos::OpenCreate, &err)) f.write("x\n", 2);
      break;
    case '*':
      dos::makeDirectory(path, &err);
      break;
    case '-':
      dos::removeFile(path, &err);
      break;
    case '>':
      dos::renameFile(path, next, &err);
      break;
    case '!':
      dos::setAttributes(path, dos::AttrReadOnly | dos::AttrHidden, &err);
      break;
    case '?': {
      std::string name;
      dos::createUniqueFile(path, "", 0, dos::OpenWrite, &f, &name, &err);
      break;
    }
    default: {
      checkResolved(line);
      dos::getAttributes(line, &attr, &err);
      if (f.open(line, dos::OpenRead, &err)) f.close();
      dos::DirSearch search;
      dos::FindData found;
      search.first(line, dos::AttrNormal | dos::AttrDirectory | dos::AttrHidden, &found);
      // The new current directory stays in force for the lines that follow, so later relative
      // paths are resolved from different places.
      dos::changeDirectory(line, &err);
    }
  }
  // Resolves again on the volume as the operation left it. A plain line was already checked in the
  // default case, where path equals line.
  if (!path.empty() && path != line) checkResolved(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Network& net = fuzz::network();
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  // The <= lets empty input, or text ending in LF, still yield an empty line: "a\n" gives "a" and
  // "". At the end e is text.size(), so b passes it and the loop stops. At most 16 lines are kept.
  for (size_t b = 0, e; b <= text.size() && lines.size() < 16; b = e + 1) {
    e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    lines.push_back(text.substr(b, e - b));
  }
  for (size_t i = 0; i < lines.size(); ++i)
    operate(lines[i], i + 1 < lines.size() ? lines[i + 1] : std::string());
  // The volume holds links to this directory and to its file, so a write or removal that followed
  // one would show up here.
  fuzz::check(fs::exists(net.outside + "/SECRET.TXT") &&
                  std::distance(fs::directory_iterator(net.outside), fs::directory_iterator()) == 1,
              "nothing made or removed outside");
  struct stat st;
  char attr[8];
  fuzz::check(::stat((net.outside + "/SECRET.TXT").c_str(), &st) == 0 && (st.st_mode & S_IWUSR) &&
                  ::getxattr((net.outside + "/SECRET.TXT").c_str(), "user.nw.attrib", attr,
                             sizeof attr) < 0,
              "nothing outside changed");
  // Drive and directory outlive the call while the process goes on to further inputs, so they are
  // set back here.
  dos::changeDirectory("F:\\APPS", nullptr);
  dos::setCurrentDrive(5);
  return 0;
}
