// DOS text files: reading drops every CR and stops at Ctrl-Z, in pieces of
// any size and by lines of any length; writing stores LF as CR LF.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/dos/dos.h"

namespace {

// Without a Ctrl-Z find gives npos and the whole text is taken. "a\r\nb\x1ac" becomes "a\nb".
std::string textOf(const std::string& raw) {
  std::string out;
  for (char c : raw.substr(0, raw.find('\x1a'))) {
    if (c != '\r') out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte gives pieces of 1 to 84406 bytes, the second line lengths of 1 to 256; the rest
  // is the file.
  const int piece = 1 + data[0] * 331;  // up to past the layer's 64 KB chunk
  const int maxChars = 1 + data[1];
  const std::string raw(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string path = fuzz::volumeFile("TEXT.TXT", data + 2, size - 2);
  const std::string want = textOf(raw);
  std::string err;

  dos::File f;
  fuzz::check(f.open(path, dos::OpenRead, &err), "the file opens");
  std::string got(static_cast<size_t>(piece), '\0'), all;
  // Only the n bytes just read are appended, as the buffer still holds older data behind them.
  for (int n; (n = f.read(got.data(), piece)) > 0;) all.append(got, 0, static_cast<size_t>(n));
  fuzz::check(all == want, "read in pieces gives the text");

  fuzz::check(f.rewind(), "rewind");
  all.clear();
  std::string line;
  while (f.readLine(&line, maxChars)) {
    fuzz::check(line.size() <= static_cast<size_t>(maxChars), "a line within its length");
    all += line;
    // The line is already part of all, so the last condition holds just for a final line without
    // LF.
    fuzz::check(line.back() == '\n' || line.size() == static_cast<size_t>(maxChars) ||
                    all.size() == want.size(),
                "a line ends at LF, at its length or at the end");
  }
  fuzz::check(all == want, "read by lines gives the text");
  f.close();

  dos::File out;
  // The file is left over from the previous input, so it must be truncated or old bytes behind a
  // shorter text would spoil the comparison.
  fuzz::check(out.open("F:\\WRITTEN.TXT", dos::OpenWrite | dos::OpenCreate | dos::OpenTruncate,
                       &err),
              "the output opens");
  // Writing in two halves puts the boundary at varying places, also between a CR and its LF.
  const size_t half = raw.size() / 2;
  out.write(raw.data(), static_cast<int>(half));
  out.write(raw.data() + half, static_cast<int>(raw.size() - half));
  out.close();
  std::string stored;
  // An LF gains a CR even where one precedes it: "a\r\n" is stored as "a\r\r\n".
  for (char c : raw) stored += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Binary mode is needed to see the stored CRs and anything after a Ctrl-Z.
  fuzz::check(out.open("F:\\WRITTEN.TXT", dos::OpenRead | dos::OpenBinary, &err), "reopens");
  all.clear();
  for (int n; (n = out.read(got.data(), piece)) > 0;) all.append(got, 0, static_cast<size_t>(n));
  fuzz::check(all == stored, "LF stored as CR LF");
  return 0;
}
