// The workstation file: which servers this machine is attached to, where
// their volumes live on the host, the drive map and the printer ports.
// Its path comes from NET_CFG.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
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

// Numbers 0, 1, 2... of the entries of a list, found by the entries'
// names in one step however many there are: open addressing over a flat
// table of hashes and numbers. The names stay in the list: a lookup reads
// one slot and asks isName(number) only of a slot whose hash matches, and
// growing reads no name at all.
class NameIndex {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);
  // Room for count numbers without growing.
  void reserve(size_t count);
  // The number whose entry isName(number) says is called name, or npos.
  template <class IsName>
  size_t find(std::string_view name, const IsName& isName) const {
    if (slots_.empty()) return npos;
    const Slot& slot = slots_[slotOf(hashOf(name), isName)];
    return slot.number == kFree ? npos : slot.number;
  }
  // Adds the next number, size(), under name unless an entry of that name
  // is there: true when added.
  template <class IsName>
  bool insert(std::string_view name, const IsName& isName) {
    if ((count_ + 1) * 2 > slots_.size()) grow(std::max<size_t>(16, slots_.size() * 2));
    const uint32_t hash = hashOf(name);
    Slot& slot = slots_[slotOf(hash, isName)];
    if (slot.number != kFree) return false;
    slot = {hash, static_cast<uint32_t>(count_++)};
    return true;
  }
  size_t size() const { return count_; }

 private:
  static constexpr uint32_t kFree = UINT32_MAX;
  struct Slot {
    uint32_t hash = 0;  // the name's, cut to 32 bits: the table stays small
    uint32_t number = kFree;
  };
  static uint32_t hashOf(std::string_view name);
  // The slot holding the name, or the free one where it would go.
  template <class IsName>
  size_t slotOf(uint32_t hash, const IsName& isName) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.number == kFree || (slot.hash == hash && isName(slot.number))) return i;
    }
  }
  void grow(size_t slots);
  std::vector<Slot> slots_;  // a power of two, at most half full
  size_t count_ = 0;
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

  // Where each server and volume is in its list, by name ("SERVER\VOLUME"
  // for a volume): a file may attach many, and each line and each lookup
  // must not read them all. Kept by parseConfig; a list whose length is not
  // its index's (one changed by hand) is searched in full.
  NameIndex serverIndex;
  NameIndex volumeIndex;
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
