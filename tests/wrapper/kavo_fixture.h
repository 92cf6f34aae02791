// KAVO installed on a scratch network and run as a real process.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_network.h"

namespace kavotest {

namespace fs = std::filesystem;
using scratchnet::dosLines;
using scratchnet::readFile;
using scratchnet::writeFile;

// LOGPATH ends in a backslash because the file name is joined straight onto it. This is the file
// that log() reads, so the two have to change together.
inline const char* const kDefaultLog = "LOGFILE USAGE.LOG\r\nLOGPATH SERVER1\\SYS:LOGS\\\r\n";

// The spec file as the console writes it.
inline std::string specText(const std::string& os, const std::string& start = "",
                            const std::string& name = "WP.EXE",
                            const std::string& log = kDefaultLog) {
  std::string s = "[MESSAGES]\r\n";
  if (!start.empty()) s += "START " + start + "\r\n";
  s += "[GENERAL]\r\nOS " + os + "\r\nVERSION 5.1\r\nDESCRIPTION Word Processor\r\n";
  // Inserted as it stands: a caller's own log text must consist of whole lines, each with its CR
  // LF.
  s += log;
  s += "NAME " + name + "\r\n\r\n";
  return s;
}

// Each test gets a fresh object and so a network of its own. A test installs the wrapper and a
// recorder, runs kavo(), then checks recordedArgs() and log().
class KavoTest : public ::testing::Test {
 protected:
  KavoTest() : net("kavo-net") { net.serverAndLocal(); }

  // The wrapper installed as <dir>/<app>.EXE beside its spec file.
  std::string install(const std::string& dir, const std::string& app, const std::string& spec) {
    fs::create_directories(dir);
    const std::string exe = dir + "/" + app + ".EXE";
    fs::copy_file(KAVO_BIN, exe, fs::copy_options::overwrite_existing);
    chmod(exe.c_str(), 0755);
    // With an empty spec nothing is written, but a spec file from an earlier install() stays.
    if (!spec.empty()) writeFile(dir + "/" + app + ".GSS", spec);
    return exe;
  }

  // A host program that records its arguments and exits with `code`.
  void recorder(const std::string& path, int code, const std::string& extra = "") {
    // One argument per line; printf keeps "-x" and backslashes as they are. The redirection covers
    // the whole loop, so args.txt appears even without arguments, and its absence means the
    // program never ran.
    writeFile(path,
              "#!/bin/sh\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + net.root() + "/args.txt'\n" +
                  extra + "exit " + std::to_string(code) + "\n",
              0755);
  }

  termtest::Result kavo(const std::string& exe, std::vector<std::string> args,
                       std::vector<std::string> env = {}) {
    // argv[0] is the bare file name; .exe carries the full path, and the wrapper's directory comes
    // first in PATH.
    args.insert(args.begin(), fs::path(exe).filename().string());
    env.push_back("NET_CFG=" + net.netCfg());
    env.push_back("PATH=" + fs::path(exe).parent_path().string() + ":/usr/bin:/bin");
    return termtest::run({.argv = args, .exe = exe, .env = env, .cwd = net.root(), .withStderr = true});
  }

  std::vector<std::string> recordedArgs() {
    std::vector<std::string> out;
    const std::string text = readFile(net.root() + "/args.txt");
    size_t b = 0;
    // An empty line yields an empty argument: "a\n\nb\n" gives "a", "", "b". Text after the last
    // newline is dropped.
    for (size_t e; (e = text.find('\n', b)) != std::string::npos; b = e + 1)
      out.push_back(text.substr(b, e - b));
    return out;
  }

  std::string log() { return readFile(net.sys("LOGS/USAGE.LOG")); }
  size_t filesInLogs() { return scratchnet::listDir(net.sys("LOGS")).size(); }

  scratchnet::Network net;
};

}  // namespace kavotest
