// The usage log's append on any log and any file without an extension
// beside it: the own record goes in whole after the log's whole lines (a
// torn last line cut, a long one ended), the file is merged only when it
// holds one whole record and is otherwise left exactly as it was.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "netware/netware.h"
#include "wrapper/usagelog.h"

namespace {

const std::string Record = "C\t1773100800\t95\tUSER1\tF:\\APPS\\WP  \n";

std::string hostRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// As text mode reads it: CR dropped, nothing from Ctrl-Z on.
std::string textOf(const std::string& raw) {
  std::string out;
  for (char c : raw.substr(0, raw.find('\x1a'))) {
    if (c != '\r') out += c;
  }
  return out;
}

std::string stored(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The log as the next holder leaves it before writing.
std::string settled(const std::string& log) {
  if (log.empty() || log.back() == '\n') return log;
  const size_t from = log.size() > 4096 ? log.size() - 4096 : 0;
  const size_t nl = log.rfind('\n');
  if (nl == std::string::npos || nl < from) return from > 0 ? log + "\r\n" : std::string();
  return log.substr(0, nl + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  const fuzz::Network& net = fuzz::network();
  static const bool connected = [] {
    uint16_t handle = 0;
    fuzz::check(netware::netInit() == 0 && netware::serverConnection("SERVER1", &handle) == 0,
                "the network client starts");
    usagelog::setProgramConnection(handle);
    return true;
  }();
  (void)connected;
  FuzzedDataProvider in(data, size);
  const std::string log = in.ConsumeRandomLengthString(8192);
  const std::string spill = in.ConsumeRemainingBytesAsString();
  const std::string dir = net.volume + "/LOGS/";
  for (const auto& e : fs::directory_iterator(dir)) {
    if (!e.is_symlink()) fs::remove_all(e.path());
  }
  fuzz::volumeFile("LOGS/USAGE.LOG", reinterpret_cast<const uint8_t*>(log.data()), log.size());
  fuzz::volumeFile("LOGS/SP", reinterpret_cast<const uint8_t*>(spill.data()), spill.size());

  const auto out = usagelog::appendToUsageLog("SERVER1\\SYS:LOGS\\", "USAGE.LOG", Record, 30);
  fuzz::check(out.logged, "a free log takes the record");
  const std::string text = textOf(spill);
  const bool whole = text.size() <= 1024 && usagelog::recordShape(text) == usagelog::RecordShape::Whole;
  std::string want = settled(log) + stored(Record);
  if (whole) want += stored(text);
  fuzz::check(hostRead(dir + "USAGE.LOG") == want, "the log as it must be");
  fuzz::check(whole ? !fs::exists(dir + "SP") : hostRead(dir + "SP") == spill,
              "a spill file merged, anything else untouched");
  return 0;
}
