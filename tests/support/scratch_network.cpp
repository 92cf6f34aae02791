/*
 * Builds a temporary directory tree with a workstation file inside it, and points the process at
 * that file through NET_CFG. The constructor makes the root and remembers the working directory;
 * the destructor puts both back. The layout methods create directories first, then write a
 * configuration whose $ROOT is replaced by the real root. The environment variable and the
 * workstation and DOS state belong to the whole process, so the network used last is the one in
 * effect.
 */
#include "tests/support/scratch_network.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/dos/dos.h"
#include "platform/workstation/workstation.h"

namespace scratchnet {

namespace fs = std::filesystem;

Network::Network(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp writes the unique suffix into this string's own
  // buffer, so templ holds the real path afterwards.
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  // Nothing a test does makes sense without its root.
  if (::mkdtemp(templ.data()) == nullptr) std::abort();
  root_ = templ;
  std::error_code ec;
  oldCwd_ = fs::current_path(ec);
}

Network::~Network() {
  std::error_code ec;
  // Leaving the tree comes before removing it, so the process does not end up in a deleted
  // directory. The error_code overloads keep filesystem errors from throwing out of a destructor.
  if (!oldCwd_.empty()) fs::current_path(oldCwd_, ec);
  ::unsetenv("NET_CFG");
  workstation::reset();
  dos::resetState();
  fs::remove_all(root_, ec);
}

std::string Network::path(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

std::string Network::dir(const std::string& rel) const {
  const std::string p = path(rel);
  fs::create_directories(p);
  return p;
}

std::string Network::file(const std::string& rel, const std::string& content, mode_t mode) const {
  const std::string p = path(rel);
  std::error_code ec;
  fs::create_directories(fs::path(p).parent_path(), ec);
  writeFile(p, content, mode);
  return p;
}

std::string Network::dosFile(const std::string& rel, const std::string& text) const {
  return file(rel, dosText(text));
}

std::string Network::read(const std::string& rel) const { return readFile(path(rel)); }

bool Network::exists(const std::string& rel) const { return fs::exists(path(rel)); }

std::vector<std::string> Network::list(const std::string& rel) const { return listDir(path(rel)); }

std::string Network::writeWorkstation(std::string text, const std::string& rel) {
  // Replaces each occurrence, 5 being the length of "$ROOT". text is a copy, so the caller's
  // template is untouched.
  for (size_t p; (p = text.find("$ROOT")) != std::string::npos;) text.replace(p, 5, root_);
  netCfg_ = file(rel, text);
  return netCfg_;
}

// Needs writeWorkstation first; before that netCfg_ is empty and NET_CFG would be set to an empty
// string.
void Network::use() {
  ::setenv("NET_CFG", netCfg_.c_str(), 1);
  workstation::reset();
  dos::resetState();
}

void Network::configure(const std::string& text, const std::string& rel) {
  writeWorkstation(text, rel);
  use();
}

void Network::standard(const std::string& extra) {
  dir("sys");
  dir("c");
  configure("SERVER SERVER1 3.12 LOGIN USER1\n"
            "VOLUME SERVER1\\SYS: $ROOT/sys\n"
            "MAP F: SERVER1\\SYS:\n"
            "MAP C: $ROOT/c\n" + extra);
}

void Network::serverAndLocal(bool withServer) {
  // The server directories are made even when withServer is false; just the configuration lines
  // are left out.
  dir("server1/sys/APPS");
  dir("server1/sys/LOGS");
  dir("local");
  std::string cfg;
  if (withServer) {
    cfg += "SERVER SERVER1 3.12 LOGIN USER1\n"
           "VOLUME SERVER1\\SYS: $ROOT/server1/sys\n"
           "MAP F: SERVER1\\SYS:\n";
  }
  cfg += "MAP C: $ROOT/local\n";
  writeWorkstation(cfg, "NET.CFG");
}

void writeFile(const std::string& path, const std::string& text, mode_t mode) {
  // The temporary stream closes at the end of this statement, so the text is on file before chmod.
  // Setting the mode separately makes it exact whatever the umask.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  ::chmod(path.c_str(), mode);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that can't be opened reads as an empty string, which lets callers poll for output.
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec, a missing directory gives an empty list instead of an exception.
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> dosLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  // A final CR LF adds no empty line: "a\r\n" has size 3, begin becomes 3 and the loop ends.
  while (begin < text.size()) {
    const size_t end = text.find("\r\n", begin);
    if (end == std::string::npos) {
      lines.push_back(text.substr(begin));  // torn: no CR LF
      break;
    }
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 2;
  }
  return lines;
}

std::string dosText(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Expects bare '\n'; text already holding CR LF would get a second '\r'.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string joinDosLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace scratchnet
