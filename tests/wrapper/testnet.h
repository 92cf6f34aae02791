// A scratch network for the wrapper's tests: a mkdtemp directory laid out
// as server volume SYS of SERVER1 (mapped to F:) and a local drive C:,
// with its own workstation file.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testnet {

class Network {
 public:
  // withServer false: a workstation file without SERVER lines.
  explicit Network(bool withServer = true);
  ~Network();
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  const std::string& root() const { return root_; }
  const std::string& netCfg() const { return netCfg_; }
  std::string sys(const std::string& rel = "") const { return root_ + "/server1/sys/" + rel; }
  std::string local(const std::string& rel = "") const { return root_ + "/local/" + rel; }

  // Points this process at the network (NET_CFG) and forgets cached state.
  void useInProcess() const;

 private:
  std::string root_;
  std::string netCfg_;
};

void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644);
std::string readFile(const std::string& path);
// Names in a host directory, sorted.
std::vector<std::string> listDir(const std::string& dir);
// Lines of a DOS text file, each without its CR LF.
std::vector<std::string> dosLines(const std::string& text);

struct Result {
  int exitCode = -1;  // 128 + signal when killed
  std::string output; // standard output and error
};

// Runs exe with argv (argv[0] as given) in cwd, with extra environment
// entries "NAME=value" over this process's environment.
Result run(const std::string& exe, const std::vector<std::string>& argv,
           const std::vector<std::string>& env, const std::string& cwd);

// Started in the background; output goes to outFile.
pid_t start(const std::string& exe, const std::vector<std::string>& argv,
            const std::vector<std::string>& env, const std::string& cwd,
            const std::string& outFile);
int wait(pid_t pid);

}  // namespace testnet
