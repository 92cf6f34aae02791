// The workstation file: which servers this machine is attached to, where
// their volumes live on the host, the drive map and the printer ports.
// Its path comes from NET_CFG.
#pragma once

#include <string>
#include <vector>

namespace workstation {

struct Server {
  std::string name;       // capitals
  int major = 0;
  int minor = 0;
  std::string loginName;  // capitals
  // Versions compare as major * 1000 + minor * 10 (3.11 is 3110).
  int version() const { return major * 1000 + minor * 10; }
};

struct Volume {
  std::string server;   // capitals
  std::string volume;   // capitals, without the colon
  std::string hostDir;  // as written
};

struct DriveMap {
  char letter = 0;         // 'A'..'Z'
  bool network = false;
  std::string server;      // network drives only
  std::string volume;      // network drives only
  std::string startDir;    // network drives: MAP dir in capitals, without leading '\'
  // MAP ROOT drives: the volume directory that is the drive's root, in
  // capitals, without leading '\'; empty for a drive rooted at the volume.
  std::string rootDir;
  std::string hostDir;     // local drives: as written; network drives: the volume's hostDir
};

struct Printer {
  std::string port;    // LPT1, LPT2, LPT3 or PRN
  std::string target;  // host file to append to, or the command after '|'
  bool pipe = false;
};

struct Config {
  std::string path;  // file it was read from
  std::vector<Server> servers;  // in the order of the SERVER lines
  std::vector<Volume> volumes;
  std::vector<DriveMap> drives;
  std::vector<Printer> printers;
  int station = 1;

  const Server* findServer(const std::string& name) const;
  const Volume* findVolume(const std::string& server, const std::string& volume) const;
  const DriveMap* findDrive(char letter) const;
  const Printer* findPrinter(const std::string& port) const;
};

// Parses the text of a workstation file. On a line that cannot be
// understood, fails with "<file>:<line>: <reason>" in *err.
bool parseConfig(const std::string& text, const std::string& fileName,
                 Config* config, std::string* err);
bool loadConfig(const std::string& path, Config* config, std::string* err);

// The process's workstation, read once from NET_CFG. Null when NET_CFG is
// unset, unreadable or broken (then *err says why).
const Config* current(std::string* err = nullptr);
// Forget the loaded workstation so the next current() reads NET_CFG again
// (tests that switch networks within one process).
void reset();

}  // namespace workstation
