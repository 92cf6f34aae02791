// Streams the usage log in large blocks and hands out its lines as the
// readers take them: at most 699 characters at a time (a longer line comes
// out as several), the line end kept when it was reached. Only one block is
// held, so memory does not grow with the log.
//
// The log may be opened as text or as binary: the reader applies the text
// rules itself (CR dropped everywhere, Ctrl-Z ends the data), which changes
// nothing in data the DOS layer has converted already, and spares that
// layer's extra pass over a binary-opened log.
//
// Records are taken from bit masks of the bytes, found for a whole span of
// the block at once (vector compares where the processor has them); only a
// line that those masks cannot settle goes the exact, slower way.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"

// One completion record: the first five words of a line. The user and the
// application are upper-cased in place.
struct LogRecord {
  std::string_view user;
  std::string_view app;
  int64_t start = 0;
  int64_t duration = 0;
};

enum class LogLine { End, Other, Record };

// Bit i of each mask stands for byte i of 64 bytes of the log.
struct ByteMasks {
  uint64_t space = 0;  // white space as isspace sees it, or no data
  uint64_t ends = 0;   // CR or LF
  uint64_t other = 0;  // neither white space nor a digit
  uint64_t high = 0;   // at or above 'a': may need upper-casing
};

// How spans are classified: the best the processor offers, or a given way
// (for tests; a way the processor lacks falls back to the portable one).
enum class ClassifyWay { Best, Avx2, Sse2, Portable };
void chooseClassifyWay(ClassifyWay way);

class LogLineReader {
 public:
  static constexpr size_t MaxLine = 699;
  // Bytes that may be read (not used) past the end of every line handed out.
  static constexpr size_t Padding = 64;
  // Bytes classified at a time.
  static constexpr size_t Span = 2048;

  explicit LogLineReader(dos::File* file, size_t blockSize = 1 << 17);
  // The next line, valid (and writable) until the next call.
  bool next(char** line, size_t* length);
  // The next line taken as a record, as next() and parseLogRecord() would
  // give it: End after the last line, Other for a line that does not count.
  inline LogLine next(LogRecord* record);
  // Every line from here to the end as next(LogRecord*) gives it, in one
  // loop: onLine(kind, record) for each, and afterSpan() after every run of
  // lines (a few dozen) and at the end.
  template <typename OnLine, typename AfterSpan>
  void forEach(OnLine&& onLine, AfterSpan&& afterSpan);

 private:
  bool refill();
  void dropCarriageReturns();
  void classifyFromPos();
  LogLine nextUnsettled(LogRecord* record);

  dos::File* file_;
  size_t size_;
  std::vector<char> buf_;  // size_ bytes of log and the padding
  size_t pos_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  // Masks of the bytes from base_ on, classified_ of them (0: none), and one
  // more set that stands for no data.
  size_t base_ = 0;
  size_t classified_ = 0;
  ByteMasks masks_[Span / 64 + 1];
};

// True when the line counts: five or more words, the first "C" in any case.
// The line must be followed by LogLineReader::Padding readable bytes, as the
// reader's lines are.
bool parseLogRecord(char* line, size_t length, LogRecord* record);
// Whitespace-separated words of a line, at most maxWords of them.
size_t splitLogWords(const char* line, size_t length, std::string_view* words, size_t maxWords);
// A decimal number as the C library's atol reads it, saturated to 64 bits.
int64_t parseNumber(std::string_view word);

namespace loglines_detail {

// The value of n (1 to 8) digits at p, added up in 64-bit lanes; 8 bytes
// from p must be readable. The bytes past the word may borrow, but only
// into bytes that are shifted out.
inline uint64_t digitLane(const char* p, unsigned n) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  uint64_t v = (x - 0x3030303030303030ull) << (8 * (8 - n));
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
  return (v * 10000 + (v >> 32)) & 0xFFFFFFFFull;
}

// 1 to 16 digits at p.
inline int64_t digitsValue(const char* p, unsigned n) {
  if (n <= 8) return static_cast<int64_t>(digitLane(p, n));
  return static_cast<int64_t>(digitLane(p, n - 8) * 100000000 + digitLane(p + n - 8, 8));
}

inline void upperInPlace(char* begin, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    char c = begin[i];
    if (c >= 'a' && c <= 'z') begin[i] = static_cast<char>(c - 'a' + 'A');
  }
}

// The 64 bits of a mask from bit b of set k on, running into set k + 1.
inline uint64_t maskFrom(uint64_t here, uint64_t after, unsigned b) {
  return (here >> b) | ((after << 1) << (63 - b));
}

// The line at o, the offset of line from the start of masks, when it ends
// within the classified bytes and at most 63 characters on, with no CR but
// the one just before its LF: the usual log line. Gives its kind and the
// bytes it takes; false when the masks cannot settle it.
inline bool settleLine(const ByteMasks* masks, size_t o, char* line, size_t* used, LogRecord* record,
                       LogLine* kind) {
  const ByteMasks& h = masks[o >> 6];
  const ByteMasks& a = masks[(o >> 6) + 1];
  unsigned b = static_cast<unsigned>(o & 63);
  uint64_t ends = maskFrom(h.ends, a.ends, b);
  if (!ends) return false;
  unsigned nl = static_cast<unsigned>(__builtin_ctzll(ends));
  if (line[nl] == '\r') {
    // Only a CR just before the LF, which is white space either way.
    if (!((ends >> nl) & 2) || line[nl + 1] != '\n') return false;
    ++nl;
  }
  *used = nl + 1;
  *kind = LogLine::Other;
  uint64_t inWord = ((uint64_t{1} << nl) - 1) & ~maskFrom(h.space, a.space, b);
  uint64_t starts = inWord & ~(inWord << 1);
  uint64_t fifth = starts;
  for (int i = 0; i < 4; ++i) fifth &= fifth - 1;
  if (!fifth) return true;  // fewer than five words
  uint64_t lasts = inWord & ~(inWord >> 1);
  auto take = [&starts, &lasts](unsigned* first, unsigned* last) {
    *first = static_cast<unsigned>(__builtin_ctzll(starts));
    *last = static_cast<unsigned>(__builtin_ctzll(lasts));
    starts &= starts - 1;
    lasts &= lasts - 1;
  };
  unsigned f0, l0, f1, l1, f2, l2, f3, l3, f4, l4;
  take(&f0, &l0);
  if (f0 != l0 || (line[f0] | 0x20) != 'c') return true;
  take(&f1, &l1);
  take(&f2, &l2);
  take(&f3, &l3);
  take(&f4, &l4);
  // Start and duration: plain digits of up to 16 each by lanes, the rest exactly.
  uint64_t numbers = (uint64_t{2} << l2) - (uint64_t{1} << f1);
  if ((numbers & maskFrom(h.other, a.other, b)) == 0 && l1 - f1 < 16 && l2 - f2 < 16) {
    record->start = digitsValue(line + f1, l1 + 1 - f1);
    record->duration = digitsValue(line + f2, l2 + 1 - f2);
  } else {
    record->start = parseNumber(std::string_view(line + f1, l1 + 1 - f1));
    record->duration = parseNumber(std::string_view(line + f2, l2 + 1 - f2));
  }
  if (h.high | a.high) {  // the wrapper writes capitals
    upperInPlace(line + f3, l3 + 1 - f3);
    upperInPlace(line + f4, l4 + 1 - f4);
  }
  record->user = std::string_view(line + f3, l3 + 1 - f3);
  record->app = std::string_view(line + f4, l4 + 1 - f4);
  *kind = LogLine::Record;
  return true;
}

}  // namespace loglines_detail

inline LogLine LogLineReader::next(LogRecord* record) {
  size_t o = pos_ - base_;
  size_t used;
  LogLine kind;
  if (o < classified_ &&
      loglines_detail::settleLine(masks_, o, buf_.data() + pos_, &used, record, &kind)) {
    pos_ += used;
    return kind;
  }
  return nextUnsettled(record);
}

template <typename OnLine, typename AfterSpan>
void LogLineReader::forEach(OnLine&& onLine, AfterSpan&& afterSpan) {
  LogRecord record;
  for (LogLine kind; (kind = nextUnsettled(&record)) != LogLine::End;) {
    onLine(kind, static_cast<const LogRecord&>(record));
    // The rest of the span straight from its masks.
    char* base = buf_.data() + base_;
    size_t o = pos_ - base_;
    size_t used;
    while (o < classified_ && loglines_detail::settleLine(masks_, o, base + o, &used, &record, &kind)) {
      o += used;
      onLine(kind, static_cast<const LogRecord&>(record));
    }
    pos_ = base_ + o;
    afterSpan();
  }
  afterSpan();
}
