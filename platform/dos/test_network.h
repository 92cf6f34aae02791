// A scratch network for tests: a mkdtemp directory holding server volumes
// and local drives, a workstation file, and NET_CFG pointing at it.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/dos.h"
#include "platform/workstation/workstation.h"

namespace dos::testing {

class ScratchNetwork {
 public:
  ScratchNetwork() {
    char tmpl[] = "/tmp/dosnet-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    std::error_code ec;
    oldCwd_ = std::filesystem::current_path(ec);
  }
  ~ScratchNetwork() {
    std::error_code ec;
    std::filesystem::current_path(oldCwd_, ec);
    ::unsetenv("NET_CFG");
    workstation::reset();
    dos::resetState();
    std::filesystem::remove_all(root_, ec);
  }
  ScratchNetwork(const ScratchNetwork&) = delete;
  ScratchNetwork& operator=(const ScratchNetwork&) = delete;

  const std::string& root() const { return root_; }
  // Makes a host directory below the scratch root and returns its path.
  std::string dir(const std::string& rel) {
    std::string p = root_ + "/" + rel;
    std::filesystem::create_directories(p);
    return p;
  }
  // Writes a host file below the scratch root.
  std::string file(const std::string& rel, const std::string& content) {
    std::string p = root_ + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string read(const std::string& rel) const {
    std::ifstream in(root_ + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Writes the workstation file; "$ROOT" in it stands for the scratch root.
  void configure(std::string text) {
    for (size_t p; (p = text.find("$ROOT")) != std::string::npos;) text.replace(p, 5, root_);
    std::string cfg = root_ + "/net.cfg";
    std::ofstream(cfg) << text;
    ::setenv("NET_CFG", cfg.c_str(), 1);
    workstation::reset();
    dos::resetState();
  }
  // SERVER1 3.12 (USER1) with SYS: mapped to F:, a local C:.
  void standard(const std::string& extra = "") {
    dir("sys");
    dir("c");
    configure("SERVER SERVER1 3.12 LOGIN USER1\n"
              "VOLUME SERVER1\\SYS: $ROOT/sys\n"
              "MAP F: SERVER1\\SYS:\n"
              "MAP C: $ROOT/c\n" + extra);
  }

 private:
  std::string root_;
  std::filesystem::path oldCwd_;
};

}  // namespace dos::testing
