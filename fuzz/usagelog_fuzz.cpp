// The usage log's append on any log and any file without an extension
// beside it: the own record goes in whole after the log's whole lines (a
// torn last line cut, a long one ended), the file is merged only when it
// holds one whole record and is otherwise left exactly as it was.
//
// The first byte sets the scene: the log or the spill file a hard link to
// a file outside the volume (with one of a few modes), the log directory
// swapped for a link to a directory outside before the append or at one
// of its steps, and openat2 or the checked opens without it. A linked file
// outside never changes; a linked log is taken over only when it is a
// plain usage log its readers could read, and is otherwise left alone with
// the record spilled; a linked spill file is never merged; a swap in the
// middle of an append changes nothing of what it does, and one before it
// keeps it from touching anything.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "netware/netware.h"
#include "platform/dos/dos_internal.h"
#include "wrapper/usagelog.h"

namespace {

namespace fs = std::filesystem;

const std::string kRecord = "C\t1773100800\t95\tUSER1\tF:\\APPS\\WP  \n";

std::string hostRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void hostWrite(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  ::chmod(path.c_str(), mode);
}

std::string dropCR(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c != '\r') out += c;
  }
  return out;
}

// As text mode reads it: CR dropped, nothing from Ctrl-Z on.
std::string textOf(const std::string& raw) { return dropCR(raw.substr(0, raw.find('\x1a'))); }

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

// What taking a linked log over copies of it: its lines up to the last
// whole one, when each is a whole record and what follows is a torn one.
bool copiedOnTakeOver(const std::string& log, std::string* copy) {
  size_t begin = 0;
  for (size_t nl; (nl = log.find('\n', begin)) != std::string::npos; begin = nl + 1) {
    if (nl + 1 - begin > 4096 + 1) return false;
    if (usagelog::recordShape(dropCR(log.substr(begin, nl + 1 - begin))) != usagelog::RecordShape::Whole)
      return false;
  }
  const std::string rest = log.substr(begin);
  if (rest.size() > 4096 || (!rest.empty() && usagelog::recordShape(dropCR(rest)) != usagelog::RecordShape::Torn))
    return false;
  *copy = log.substr(0, begin);
  return true;
}

// As the writer's own check: everyone who may read a new file may read
// one of this mode (same owner and group).
bool readersMayRead(mode_t old) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const mode_t fresh = 0666 & ~mask;
  const bool others = old & S_IROTH, group = others || (old & S_IRGRP), owner = group || (old & S_IRUSR);
  return (!(fresh & S_IROTH) || others) && (!(fresh & S_IRGRP) || group) && (!(fresh & S_IRUSR) || owner);
}

std::string g_logs, g_swap;
usagelog::MergeStage g_swapAt;
bool g_swapping = false;
bool g_swapped = false;

void exchange() {
  fuzz::check(renameat2(AT_FDCWD, g_logs.c_str(), AT_FDCWD, g_swap.c_str(), RENAME_EXCHANGE) == 0,
              "the log directory is swapped");
  g_swapped = !g_swapped;
}

void swapAt(usagelog::MergeStage stage) {
  if (g_swapping && stage == g_swapAt && !g_swapped) exchange();
}

struct Outside {
  std::string path, text;
  mode_t mode;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Network& net = fuzz::network();
  static const bool connected = [&net] {
    uint16_t handle = 0;
    fuzz::check(netware::netInit() == 0 && netware::serverConnection("SERVER1", &handle) == 0,
                "the network client starts");
    usagelog::setProgramConnection(handle);
    g_logs = net.volume + "/LOGS";
    g_swap = net.volume + "/LOGSWAP";
    fs::create_symlink(net.outside, g_swap);
    usagelog::setMergeHook(swapAt);
    return true;
  }();
  (void)connected;
  FuzzedDataProvider in(data, size);
  const uint8_t scene = in.ConsumeIntegral<uint8_t>();
  const bool linkedLog = scene & 0x01;
  const bool linkedSpill = scene & 0x02;
  const int swap = (scene >> 2) & 0x07;  // 0 none, 1 before, 2..5 at a step
  const bool checked = scene & 0x20;
  const mode_t modes[] = {0644, 0444, 0400, 0640};
  const mode_t mode = modes[scene >> 6];
  const std::string log = in.ConsumeRandomLengthString(8192);
  const std::string spill = in.ConsumeRemainingBytesAsString();

  const std::string dir = net.volume + "/LOGS/";
  for (const auto& e : fs::directory_iterator(dir)) {
    if (!e.is_symlink()) fs::remove_all(e.path());
  }
  for (const auto& e : fs::directory_iterator(net.outside)) {
    if (e.path().filename() != "SECRET.TXT") fs::remove_all(e.path());
  }
  std::vector<Outside> outside{{net.outside + "/SECRET.TXT", "secret\r\n", 0644}};
  if (linkedLog) {
    outside.push_back({net.outside + "/LINKED.LOG", log, mode});
    hostWrite(outside.back().path, log, mode);
    fs::create_hard_link(outside.back().path, dir + "USAGE.LOG");
  } else {
    fuzz::volumeFile("LOGS/USAGE.LOG", reinterpret_cast<const uint8_t*>(log.data()), log.size());
  }
  if (linkedSpill) {
    outside.push_back({net.outside + "/LINKED.SP", spill, 0644});
    hostWrite(outside.back().path, spill, 0644);
    fs::create_hard_link(outside.back().path, dir + "SP");
  } else {
    fuzz::volumeFile("LOGS/SP", reinterpret_cast<const uint8_t*>(spill.data()), spill.size());
  }
  for (const Outside& o : outside) ::chmod(o.path.c_str(), o.mode);

  const usagelog::MergeStage stages[] = {
      usagelog::MergeStage::OwnRecordWritten, usagelog::MergeStage::SpillClaimed,
      usagelog::MergeStage::SpillCopied, usagelog::MergeStage::SpillWritten};
  g_swapping = swap >= 2 && swap <= 5;
  if (g_swapping) g_swapAt = stages[swap - 2];
  if (swap == 1) exchange();
  dos::detail::forceCheckedOpens(checked);
  const auto out = usagelog::appendToUsageLog("SERVER1\\SYS:LOGS\\", "USAGE.LOG", kRecord, 30);
  dos::detail::forceCheckedOpens(false);
  g_swapping = false;
  if (g_swapped) exchange();

  // Nothing outside changed, nothing made there.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(net.outside)) names.push_back(e.path().filename());
  fuzz::check(names.size() == outside.size(), "nothing is made outside");
  for (const Outside& o : outside) {
    struct stat st;
    fuzz::check(hostRead(o.path) == o.text && ::stat(o.path.c_str(), &st) == 0 &&
                    (st.st_mode & 07777) == o.mode,
                "a file outside keeps its text and mode");
  }

  const std::string text = textOf(spill);
  const bool whole = text.size() <= 1024 && usagelog::recordShape(text) == usagelog::RecordShape::Whole;
  const bool merges = whole && !linkedSpill;
  std::string copy;
  const bool takenOver = linkedLog && copiedOnTakeOver(log, &copy) && readersMayRead(mode);
  std::string logAfter = hostRead(dir + "USAGE.LOG");
  if (swap == 1) {
    fuzz::check(!out.logged && !out.spilled, "a log directory that leads outside is not used");
    fuzz::check(logAfter == log && hostRead(dir + "SP") == spill, "and nothing in it changes");
    return 0;
  }
  if (linkedLog && !takenOver) {
    fuzz::check(!out.logged && out.spilled && !out.note.empty(), "a linked log is left alone, the record spilled");
    fuzz::check(logAfter == log && hostRead(dir + out.spillName) == stored(kRecord),
                "with its text as it was, and the record kept beside it");
    fuzz::check(hostRead(dir + "SP") == spill, "and nothing merged");
    return 0;
  }
  fuzz::check(out.logged, "a free log takes the record");
  std::string want = (linkedLog ? copy : settled(log)) + stored(kRecord);
  if (merges) want += stored(text);
  fuzz::check(logAfter == want, "the log as it must be");
  fuzz::check(merges ? !fs::exists(dir + "SP") : hostRead(dir + "SP") == spill,
              "a spill file merged, anything else untouched");
  struct stat st;
  fuzz::check(::stat((dir + "USAGE.LOG").c_str(), &st) == 0 && st.st_nlink == 1,
              "the log has no other links after the append");
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += !e.is_symlink();
  fuzz::check(files == 1u + !merges, "nothing else is left in the log directory");
  return 0;
}
