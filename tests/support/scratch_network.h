// A scratch network for tests: a mkdtemp directory holding server volumes
// and local drives, and a workstation file describing them. A test either
// points this process at it (use/configure) or hands netCfg() to a child.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace scratchnet {

class Network {
 public:
  // An empty scratch root below $TMPDIR (or /tmp), named after prefix.
  explicit Network(const std::string& prefix = "scratchnet");
  // Restores the working directory, unsets NET_CFG, forgets the cached
  // workstation and DOS state, and removes the tree.
  ~Network();
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  const std::string& root() const { return root_; }
  // The host path of rel below the scratch root.
  std::string path(const std::string& rel) const;

  // Makes a host directory below the root; its path.
  std::string dir(const std::string& rel) const;
  // Writes a host file below the root, making its directories; its path.
  std::string file(const std::string& rel, const std::string& content, mode_t mode = 0644) const;
  // The same with '\n' written as CR LF.
  std::string dosFile(const std::string& rel, const std::string& text) const;
  std::string read(const std::string& rel) const;
  bool exists(const std::string& rel) const;
  // Names in a host directory below the root, sorted.
  std::vector<std::string> list(const std::string& rel = "") const;

  // Writes the workstation file (rel below the root); "$ROOT" in text
  // stands for the scratch root. Does not touch this process.
  std::string writeWorkstation(std::string text, const std::string& rel = "net.cfg");
  // The workstation file last written, for a child's NET_CFG.
  const std::string& netCfg() const { return netCfg_; }
  // "NET_CFG=<workstation file>", for a child's environment.
  std::string netCfgEnv() const { return "NET_CFG=" + netCfg_; }
  // Points this process at the workstation file and forgets cached state.
  void use();
  // writeWorkstation and use.
  void configure(const std::string& text, const std::string& rel = "net.cfg");

  // SERVER1 3.12 (USER1) with SYS: in sys/ mapped to F:, a local C: in c/;
  // extra lines appended. This process uses it.
  void standard(const std::string& extra = "");
  // SERVER1 3.12 (USER1) with SYS: in server1/sys/ (APPS and LOGS made)
  // mapped to F:, a local C: in local/; NET.CFG. withServer false: only C:.
  // This process is not pointed at it.
  void serverAndLocal(bool withServer = true);
  std::string sys(const std::string& rel = "") const { return root_ + "/server1/sys/" + rel; }
  std::string local(const std::string& rel = "") const { return root_ + "/local/" + rel; }

 private:
  std::string root_;
  std::string netCfg_;
  std::filesystem::path oldCwd_;
};

void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644);
std::string readFile(const std::string& path);
// Names in a host directory, sorted.
std::vector<std::string> listDir(const std::string& dir);
// Lines of a DOS text file, each without its CR LF; a torn last line as it is.
std::vector<std::string> dosLines(const std::string& text);
// CR LF line ends for a text written with '\n'.
std::string dosText(const std::string& text);
// Lines each ended with CR LF: what dosLines takes apart.
std::string joinDosLines(const std::vector<std::string>& lines);

}  // namespace scratchnet
