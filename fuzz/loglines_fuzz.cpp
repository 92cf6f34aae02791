// The log-line reader: its fast paths (the scalar pass, the span masks in
// every way of classifying, next() and forEach) against the plain reading
// of the same lines, opened as text and as binary, in blocks of two sizes.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "usage/loglines.h"
#include "fuzz/fuzz_support.h"
#include "platform/dos/dos.h"

using namespace usage;

namespace {

const char* const kLogPath = "F:\\LOGS\\FUZZ.LOG";

// A line as the C library reads it: five words, the first C, numbers by
// strtoll; "-" for a line that does not count.
std::string plainRecord(const std::string& line) {
  std::vector<std::string> words(1);
  for (char c : line) {
    if (!std::isspace(static_cast<unsigned char>(c))) {
      words.back() += c;
    } else if (!words.back().empty()) {
      if (words.size() == 5) break;
      words.emplace_back();
    }
  }
  if (words.back().empty()) words.pop_back();
  if (words.size() < 5 || (words[0] != "C" && words[0] != "c")) return "-";
  // Start and duration plain decimal numbers, the duration that of a real run.
  for (int w : {1, 2}) {
    if (words[w].find_first_not_of("0123456789") != std::string::npos) return "-";
  }
  if (std::strtoll(words[2].c_str(), nullptr, 10) > kLongestRun) return "-";
  for (std::string* w : {&words[3], &words[4]}) {
    for (char& c : *w) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  return std::to_string(std::strtoll(words[1].c_str(), nullptr, 10)) + "|" +
         std::to_string(std::strtoll(words[2].c_str(), nullptr, 10)) + "|" + words[3] + "|" +
         words[4];
}

// Opened as text, the DOS layer ends the log at its first Ctrl-Z; opened as
// binary, as the console reads it, only the Ctrl-Z bytes that close the
// file end it, and a line holding any other is no record (here it reads as
// a 0x01 byte, which no record holds).
std::vector<std::string> plainRecords(const uint8_t* data, size_t size, bool binary) {
  const char* path = kLogPath;
  if (binary) {
    std::string raw(reinterpret_cast<const char*>(data), size);
    while (!raw.empty() && raw.back() == '\x1a') raw.pop_back();
    for (char& c : raw) {
      if (c == '\x1a') c = '\x01';
    }
    fuzz::volumeFile("LOGS/PLAIN.LOG", reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
    path = "F:\\LOGS\\PLAIN.LOG";
  }
  dos::File f;
  std::string err;
  fuzz::check(f.open(path, dos::OpenRead, &err), "the log opens");
  std::vector<std::string> out;
  std::string line;
  while (f.readLine(&line, static_cast<int>(LogLineReader::kMaxLine))) {
    out.push_back(binary && line.find('\x01') != std::string::npos ? "-" : plainRecord(line));
  }
  return out;
}

std::string recordText(LogLine kind, const LogRecord& r) {
  return kind == LogLine::Other ? "-"
                                : std::to_string(r.start()) + "|" + std::to_string(r.duration) + "|" +
                                      std::string(r.user) + "|" + std::string(r.app);
}

std::vector<std::string> readerRecords(unsigned flags, size_t block) {
  dos::File f;
  std::string err;
  fuzz::check(f.open(kLogPath, dos::OpenRead | flags, &err), "the log opens");
  LogLineReader reader(&f, block);
  std::vector<std::string> out;
  // Periods whose ends have as many digits as the usual start, fewer and more.
  const StartPeriod periods[] = {{1773100800, 1773187200}, {0, 99}, {-5, int64_t{1} << 40}, {7, 7}};
  LogRecord r;
  for (LogLine kind; (kind = reader.next(&r)) != LogLine::End;) {
    if (kind == LogLine::Record) {
      const int64_t ends[][2] = {{1773100800, 1773187200}, {0, 99}, {-5, int64_t{1} << 40}, {7, 7}};
      for (size_t i = 0; i < 4; ++i) {
        fuzz::check(periods[i].holds(r) == (r.start() >= ends[i][0] && r.start() <= ends[i][1]),
                    "a start compared as text lies in the period as its number does");
      }
    }
    out.push_back(recordText(kind, r));
  }
  return out;
}

// The same through forEach, whose loop has a build of its own per way.
std::vector<std::string> forEachRecords(unsigned flags, size_t block) {
  dos::File f;
  std::string err;
  fuzz::check(f.open(kLogPath, dos::OpenRead | flags, &err), "the log opens");
  LogLineReader reader(&f, block);
  std::vector<std::string> out;
  reader.forEach([&](LogLine kind, const LogRecord& r) { out.push_back(recordText(kind, r)); }, [] {});
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // 0x01 stands for a Ctrl-Z in the plain reading: an input holding one is
  // left to other inputs.
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0x01) return 0;
  }
  fuzz::volumeFile("LOGS/FUZZ.LOG", data, size);
  const std::vector<std::string> wants[2] = {plainRecords(data, size, false), plainRecords(data, size, true)};
  for (ClassifyWay way : {ClassifyWay::Avx512, ClassifyWay::Avx2, ClassifyWay::Sse2, ClassifyWay::Portable}) {
    chooseClassifyWay(way);
    for (unsigned flags : {0u, unsigned{dos::OpenBinary}}) {
      const std::vector<std::string>& want = wants[flags ? 1 : 0];
      for (size_t block : {size_t{1400}, size_t{4099}}) {
        fuzz::check(readerRecords(flags, block) == want, "records as the plain reading gives them");
        fuzz::check(forEachRecords(flags, block) == want, "forEach's records as the plain reading gives them");
      }
    }
  }
  chooseClassifyWay(ClassifyWay::Best);
  return 0;
}
