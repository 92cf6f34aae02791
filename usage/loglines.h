// Streams the usage log in large blocks and hands out its lines as the
// readers take them: at most 699 characters at a time (a longer line comes
// out as several), the line end kept when it was reached. Only one block is
// held, so memory does not grow with the log.
//
// The log may be opened as text or as binary: the reader applies the text
// rules itself (CR dropped everywhere, the Ctrl-Z bytes that close the file
// end the data, a Ctrl-Z anywhere else spoils its line), which changes
// nothing in data the DOS layer has converted already, and spares that
// layer's extra pass over a binary-opened log. It may also read one byte
// range of a host file (a part of the log, see logparts.h).
//
// One pass over each span of the block finds white space, line ends and
// the bytes that need care as bit masks (vector compares where the
// processor has them); the usual record's fields are then taken from the
// masks alone. A line longer than one mask goes through one scalar pass,
// and only a line that neither can settle goes the exact, slower way.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/dos/dos.h"

namespace usage {

// One completion record: the first five words of a line. The user and the
// application are upper-cased in place.
struct LogRecord {
  std::string_view user;
  std::string_view app;
  int64_t duration = 0;
  // The start word's digits when it is plain decimal of up to 16 digits
  // (worked out only when asked for); otherwise empty, and startValue
  // holds the start as atol reads it.
  std::string_view startDigits;
  int64_t startValue = 0;
  inline int64_t start() const;
};

enum class LogLine { End, Other, Record };

// Bit i of each mask stands for byte i of 64 bytes of the log.
struct ByteMasks {
  uint64_t space = 0;  // white space as isspace sees it, or no data
  uint64_t ends = 0;   // CR or LF
  uint64_t other = 0;  // neither white space nor a digit
  uint64_t high = 0;   // at or above 'a': may need upper-casing
};

// The masks of the wrapper's own line form for a span, bit i of word k
// standing for byte 64k + i, and one word more that stands for no data:
// most logs hold nothing else, and these cost half the others to find.
// Each mask's words lie in a row, so that its bits from any byte on are one
// unaligned load.
struct QuickMasks {
  static constexpr size_t kWords = 4096 / 64 + 1;
  uint64_t tab[kWords];
  uint64_t odd[kWords];    // anything but TAB and the bytes 0x21 to 0x60, or no data
  uint64_t digit[kWords];  // '0' to '9'
};

// How spans are classified: the best the processor offers, or a given way
// (for tests; a way the processor lacks falls back to the next it has).
// With Best, Avx512 or Avx2, forEach also runs its loop built for BMI1 and
// BMI2 where the processor has them.
enum class ClassifyWay { Best, Avx512, Avx2, Sse2, Portable };
void chooseClassifyWay(ClassifyWay way);

#if defined(__x86_64__) && defined(__GNUC__)
#define LOGLINES_BMI2 1
namespace loglines_detail {
// forEach's loop built for BMI1 and BMI2: shifts by any register and
// lowest-bit clears in one instruction each, which frees registers the
// loop would otherwise spill.
extern bool lineLoopBmi2;
}  // namespace loglines_detail
#endif

class LogLineReader {
 public:
  static constexpr size_t kMaxLine = 699;
  // Bytes that may be read (not used) past the end of every line handed out.
  static constexpr size_t kPadding = 64;
  // Bytes classified at a time: their masks stay in the first-level cache.
  static constexpr size_t kSpan = 4096;
  // Lines handed out between two afterSpan() calls of forEach.
  static constexpr int kRunLines = 64;

  explicit LogLineReader(dos::File* file, size_t blockSize = 1 << 17);
  // Bytes begin to end of the host file fd, read with pread: one part of a
  // log, which the caller has cut just after a line end.
  LogLineReader(int fd, int64_t begin, int64_t end, size_t blockSize = 1 << 17);
  // The next line, valid (and writable) until the next call.
  bool next(char** line, size_t* length);
  // The next line taken as a record, as next() and parseLogRecord() would
  // give it: End after the last line, Other for a line that does not count.
  inline LogLine next(LogRecord* record);
  // Every line from here to the end as next(LogRecord*) gives it, in one
  // loop: onLine(kind, record) for each, and afterSpan() after every run of
  // kRunLines lines and once at the end.
  template <typename OnLine, typename AfterSpan>
  void forEach(OnLine&& onLine, AfterSpan&& afterSpan);
  // Lines of the log handed out so far that are no record: a line longer
  // than kMaxLine counts once, however many of its pieces are not records.
  int64_t badLines() const { return badLines_; }

 private:
  bool refill();
  int readMore(char* to, size_t room);
  void dropCarriageReturns();
  // Spoils the line of every Ctrl-Z before upTo (at most end_) not looked
  // for yet; true when there was one.
  bool checkForCtrlZ(size_t upTo);
  void classifyFromPos();
  void classifyQuickFromPos();
  void setQuickUntil();
  // The bytes have moved or ended: both kinds of mask are made again.
  void voidMasks() {
    classified_ = 0;
    quickCount_ = 0;
    quickUntil_ = 0;
  }
  // quickUntil_ as an offset from the quick masks' base; 0 when they are void.
  size_t quickUntilFromBase() const { return quickUntil_ > quickBase_ ? quickUntil_ - quickBase_ : 0; }
  // Zeros just past the data: no line's ending matches there.
  void guardEnd() { std::memset(buf_.data() + end_, 0, 4); }
  // The line at pos_ every other way, the quick masks made again first
  // unless they have just been tried as they stand.
  inline LogLine nextOther(LogRecord* record, bool quickTried);
  inline LogLine nextAnyWay(LogRecord* record, bool quickTried);
  LogLine nextUnsettled(LogRecord* record);
  // forEach's loop; inlined into each of its builds.
  template <typename OnLine, typename AfterSpan>
  [[gnu::always_inline]] inline void forEachLine(OnLine& onLine, AfterSpan& afterSpan);
#ifdef LOGLINES_BMI2
  template <typename OnLine, typename AfterSpan>
  [[gnu::target("bmi,bmi2")]] void forEachBmi2(OnLine& onLine, AfterSpan& afterSpan);
#endif

  dos::File* file_ = nullptr;
  int fd_ = -1;  // the byte range's host file
  int64_t at_ = 0;
  int64_t stop_ = 0;
  int64_t left_ = -1;  // bytes of the file's text not read yet; -1: not known
  size_t size_;
  std::vector<char> buf_;  // size_ bytes of log and the padding
  size_t pos_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  // The bytes before this hold no Ctrl-Z, and no line is handed out past
  // it: the quick masks' pass looks for one as it goes, the other ways
  // through checkForCtrlZ.
  size_t checked_ = 0;
  // Masks of the bytes from base_ on, classified_ of them (0: none), and one
  // more set that stands for no data.
  size_t base_ = 0;
  size_t classified_ = 0;
  ByteMasks masks_[kSpan / 64 + 1];
  // The quick masks the same way, from their own base: the others are
  // found only for a span that has lines of other forms.
  size_t quickBase_ = 0;
  size_t quickCount_ = 0;
  // A line that starts before this is read from the quick masks as they
  // stand: they reach a whole mask past it (or to the end of the data) and
  // no refill is due. 0 whenever they are made void.
  size_t quickUntil_ = 0;
  static_assert(QuickMasks::kWords == kSpan / 64 + 1);
  QuickMasks quick_;
  // The last piece handed out ends no line (a line longer than kMaxLine goes
  // on); the line it belongs to has a piece that is no record already.
  bool pieceOpen_ = false;
  bool lineBad_ = false;
  int64_t badLines_ = 0;
};

// A range of start times, both ends inclusive. A record's start digits are
// compared with its ends as text where that gives the order of the numbers
// (no sign, no leading zero, up to 16 digits); only other starts are
// converted.
class StartPeriod {
 public:
  StartPeriod(int64_t from, int64_t to);
  inline bool holds(const LogRecord& record) const;

 private:
  struct Bound {
    int64_t value = 0;
    bool negative = false;
    uint32_t size = 0;    // digits of a bound that is not negative
    char digits[24] = {};  // padded for fixed-size loads
  };
  static Bound bound(int64_t value);
  // <0, 0, >0 as the digits d (no leading zero) compare with the bound.
  static inline int compare(std::string_view d, const Bound& b);
  Bound from_;
  Bound to_;
  // Digit counts that lie wholly within the period: after from_'s, before to_'s.
  size_t insideFrom_ = 0;
  size_t insideCount_ = 0;
};

// True when the line counts: five or more words, the first "C" in any case.
// The line must be followed by LogLineReader::kPadding readable bytes, as the
// reader's lines are.
bool parseLogRecord(char* line, size_t length, LogRecord* record);
// Where the text of a host file of that size ends: before the Ctrl-Z bytes
// that close it, if any (the DOS convention).
int64_t textDataEnd(int fd, int64_t size);
// A record's start and duration are plain decimal digits.
bool plainNumber(std::string_view word);
// No real run lasts longer: ten years. A longer duration is no usage record.
inline constexpr int64_t kLongestRun = int64_t{10} * 36525 * 864;
// Whitespace-separated words of a line, at most maxWords of them.
size_t splitLogWords(const char* line, size_t length, std::string_view* words, size_t maxWords);
// A decimal number as the C library's atol reads it, saturated to 64 bits.
int64_t parseNumber(std::string_view word);

namespace loglines_detail {

static_assert(std::endian::native == std::endian::little, "bytes are taken from words low byte first");

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

inline uint64_t load8(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

}  // namespace loglines_detail

namespace loglines_detail {

// The value of eight digits, the first in the low byte.
inline uint64_t eightDigits(uint64_t x) {
  x = ((x & 0x0F0F0F0F0F0F0F0Full) * 2561) >> 8;
  x = ((x & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
  return ((x & 0x0000FFFF0000FFFFull) * 42949672960001) >> 32;
}

// The value of four digits, the first in the low byte.
inline uint32_t fourDigits(uint32_t x) {
  x = ((x & 0x0F0F0F0Fu) * 2561) >> 8;
  return ((x & 0x00FF00FFu) * 6553601) >> 16;
}

// The value of the n (1 to 8) digits that x starts with.
inline uint64_t leadingDigits(uint64_t x, unsigned n) {
  if (n <= 4) return fourDigits(static_cast<uint32_t>(x << (32 - 8 * n)));
  return eightDigits(x << (64 - 8 * n));
}

// The value of n (1 to 8) digits at p; 8 bytes from p must be readable.
inline uint64_t digitLane(const char* p, unsigned n) { return eightDigits(load8(p) << (8 * (8 - n))); }

// The same where most numbers have four digits or fewer (durations):
// those take one step less.
inline uint64_t shortDigitLane(const char* p, unsigned n) {
  const uint64_t x = load8(p) << (8 * (8 - n));
  if (n <= 4) [[likely]] return fourDigits(static_cast<uint32_t>(x >> 32));
  return eightDigits(x);
}

// 1 to 16 digits at p. Past eight, the leading ones (two for a start in
// seconds) take the shorter step where they are four or fewer.
inline int64_t digitsValue(const char* p, unsigned n) {
  if (n <= 8) return static_cast<int64_t>(digitLane(p, n));
  return static_cast<int64_t>(leadingDigits(load8(p), n - 8) * 100000000 + eightDigits(load8(p + n - 8)));
}

inline void upperInPlace(char* begin, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    char c = begin[i];
    if (c >= 'a' && c <= 'z') begin[i] = static_cast<char>(c - 'a' + 'A');
  }
}

// The high bit of every byte of x that is not a digit; exact up to the first.
inline uint64_t nonDigits(uint64_t x) {
  return ((x - kOnes * '0') | ((x & ~kHighs) + kOnes * (0x80 - ('9' + 1))) | x) & kHighs;
}

// The high bit of every byte of x that ends or breaks a word of the usual
// line: a control character or blank, or anything from 'a' on (small letters
// would need upper-casing); exact up to the first.
inline uint64_t wordStops(uint64_t x) {
  return ((x - kOnes * 0x21) | ((x & ~kHighs) + kOnes * (0x80 - 'a')) | x) & kHighs;
}

constexpr uint64_t kTens[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The digits (1 to 16) at p when a TAB follows them: their count, and their
// value in *value; 0 for anything else.
[[gnu::always_inline]] inline unsigned numberBeforeTab(const char* p, int64_t* value) {
  uint64_t a = load8(p);
  uint64_t stops = nonDigits(a);
  if (stops) {
    unsigned n = static_cast<unsigned>(__builtin_ctzll(stops)) >> 3;
    if (!n || p[n] != '\t') return 0;
    *value = static_cast<int64_t>(leadingDigits(a, n));
    return n;
  }
  uint64_t b = load8(p + 8);
  stops = nonDigits(b);
  unsigned m = stops ? static_cast<unsigned>(__builtin_ctzll(stops)) >> 3 : 8;
  if (p[8 + m] != '\t') return 0;
  uint64_t low = m ? leadingDigits(b, m) : 0;
  *value = static_cast<int64_t>(eightDigits(a) * kTens[m] + low);
  return 8 + m;
}

// Bytes the usual line may scan from its start: the line is then well within
// the reader's limit, and every load within kQuickReach.
constexpr size_t kQuickScan = 640;
constexpr size_t kQuickReach = kQuickScan + 16;
// Two blanks, CR, LF as one little-endian word.
constexpr uint32_t kBlanksCrLf = ' ' | ' ' << 8 | '\r' << 16 | uint32_t{'\n'} << 24;

// The line at p when it has exactly the wrapper's form: "C", TAB, start, TAB,
// duration, TAB, user, TAB, application, two blanks, CR LF (or LF), with no
// small letters or other bytes to settle, and at most 16 digits to a number.
// The masks take such lines when they fit in one; this scalar pass takes the
// longer ones. Gives the record and the bytes the line takes; false for
// anything else, which the exact way then reads as it always did.
// kQuickReach bytes from p must be data.
inline bool quickLine(const char* p, size_t* used, LogRecord* record) {
  uint16_t type;
  std::memcpy(&type, p, 2);
  if ((type | 0x20) != ('\t' << 8 | 'c')) return false;
  const char* q = p + 2;
  int64_t value;
  unsigned n = numberBeforeTab(q, &value);
  if (!n) return false;
  record->startDigits = std::string_view(q, n);
  q += n + 1;
  n = numberBeforeTab(q, &record->duration);
  if (!n || record->duration > kLongestRun) return false;
  q += n + 1;
  const char* const limit = p + kQuickScan;
  const char* user = q;
  uint64_t stops;
  while (!(stops = wordStops(load8(q)))) {
    q += 8;
    if (q > limit) return false;
  }
  q += __builtin_ctzll(stops) >> 3;
  if (q == user || *q != '\t') return false;
  record->user = std::string_view(user, static_cast<size_t>(q - user));
  const char* app = ++q;
  while (!(stops = wordStops(load8(q)))) {
    q += 8;
    if (q > limit) return false;
  }
  q += __builtin_ctzll(stops) >> 3;
  if (q - app < 2) return false;
  uint32_t ending;
  std::memcpy(&ending, q, 4);
  size_t end = 4;
  if (ending != kBlanksCrLf) {
    if ((ending & 0xFFFFFF) != (kBlanksCrLf & 0xFFFF) + ('\n' << 16)) return false;
    end = 3;
  }
  record->app = std::string_view(app, static_cast<size_t>(q - app));
  *used = static_cast<size_t>(q - p) + end;
  return true;
}

// The 64 bits of a mask from bit b of set k on, running into set k + 1.
inline uint64_t maskFrom(uint64_t here, uint64_t after, unsigned b) {
  return (here >> b) | ((after << 1) << (63 - b));
}

// The first line end of the masks from bit b on: e its CR or LF, bytes
// the line takes up to and with its LF; false when there is none within
// the masks or a CR stands anywhere but just before the LF.
[[gnu::always_inline]] inline bool maskedLineEnd(const ByteMasks& h, const ByteMasks& a, unsigned b,
                                                 const char* line, unsigned* e, size_t* bytes) {
  uint64_t ends = maskFrom(h.ends, a.ends, b);
  if (!ends) return false;
  *e = static_cast<unsigned>(__builtin_ctzll(ends));
  *bytes = *e + 1;
  if (line[*e] == '\r') {
    if (!((ends >> *e) & 2) || line[*e + 1] != '\n') return false;
    *bytes = *e + 2;
  }
  return true;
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
  unsigned e;
  if (!maskedLineEnd(h, a, b, line, &e, used)) return false;
  // A CR before the LF is white space either way.
  const unsigned nl = static_cast<unsigned>(*used - 1);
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
  // Nothing but digits in either: else no usage record.
  uint64_t numbers = (uint64_t{2} << l2) - (uint64_t{1} << f1);
  if (numbers & maskFrom(h.other, a.other, b)) return true;
  if (l1 - f1 < 16 && l2 - f2 < 16) {
    record->startDigits = std::string_view(line + f1, l1 + 1 - f1);
    record->duration = digitsValue(line + f2, l2 + 1 - f2);
  } else {
    record->startDigits = {};
    record->startValue = parseNumber(std::string_view(line + f1, l1 + 1 - f1));
    record->duration = parseNumber(std::string_view(line + f2, l2 + 1 - f2));
  }
  if (record->duration > kLongestRun) return true;
  if (h.high | a.high) {  // the wrapper writes capitals
    upperInPlace(line + f3, l3 + 1 - f3);
    upperInPlace(line + f4, l4 + 1 - f4);
  }
  record->user = std::string_view(line + f3, l3 + 1 - f3);
  record->app = std::string_view(line + f4, l4 + 1 - f4);
  *kind = LogLine::Record;
  return true;
}

// Where the fields of a line in the wrapper's form lie: its tabs after the
// first (which is byte 1) and the byte just past the application; with its
// duration and the bytes it takes with its ending.
struct QuickLine {
  uint8_t t1, t2, t3, z;
  uint32_t duration;
  uint32_t take;
};

// The line at o in exactly the wrapper's form, taken from the quick masks:
// "C", TAB, start, TAB, duration, TAB, user, TAB, application, two blanks,
// CR LF (or LF); every byte of the fields from 0x21 to 0x60 (so nothing to
// upper-case), the numbers plain digits (16 and 8 at most). Gives where its
// fields lie; false for anything else. The ending may run past the masks,
// but not past the data: the reader keeps bytes after the data that no
// ending matches.
[[gnu::always_inline]] inline bool quickShape(const QuickMasks& masks, size_t o, const char* line, QuickLine* out) {
  // The bits from o on: one load each from o's byte of the row, which
  // holds 57 of them at least (the rest 0); the longer lines take two words.
  const size_t at = o >> 3;
  const unsigned b = static_cast<unsigned>(o & 7);
  auto bitsFrom = [at, b](const uint64_t* row) {
    uint64_t x;
    std::memcpy(&x, reinterpret_cast<const char*>(row) + at, 8);
    return x >> b;
  };
  uint64_t odd = bitsFrom(masks.odd) & ~uint64_t{1};  // a small "c" is fine
  uint64_t tabWindow, digitWindow;
  if (odd) [[likely]] {
    tabWindow = bitsFrom(masks.tab);
    digitWindow = bitsFrom(masks.digit);
  } else {
    const size_t k = o >> 6;
    const unsigned bit = static_cast<unsigned>(o & 63);
    odd = maskFrom(masks.odd[k], masks.odd[k + 1], bit) & ~uint64_t{1};
    if (!odd) return false;
    tabWindow = maskFrom(masks.tab[k], masks.tab[k + 1], bit);
    digitWindow = maskFrom(masks.digit[k], masks.digit[k + 1], bit);
  }
  const unsigned z = static_cast<unsigned>(__builtin_ctzll(odd));  // just past the application
  uint32_t ending;
  std::memcpy(&ending, line + z, 4);
  unsigned take = z + 4;
  if (ending != kBlanksCrLf) [[unlikely]] {
    if ((ending & 0xFFFFFF) != (kBlanksCrLf & 0xFFFF) + ('\n' << 16)) return false;
    take = z + 3;
  }
  // "C" or "c", then TAB: the tab bits start with bit 1.
  uint16_t head;
  std::memcpy(&head, line, 2);
  const uint64_t tabs = tabWindow & ((uint64_t{1} << z) - 1);
  const uint64_t s1 = tabs & (tabs - 1), s2 = s1 & (s1 - 1), s3 = s2 & (s2 - 1);
  // Exactly four tabs, none beside another or just before the ending (an
  // empty field).
  const uint64_t edges = tabs | uint64_t{1} << z;
  if ((head | 0x20) != ('\t' << 8 | 'c') || !s3 || (s3 & (s3 - 1)) || (edges & (edges >> 1))) return false;
  const unsigned t1 = static_cast<unsigned>(__builtin_ctzll(s1)), t2 = static_cast<unsigned>(__builtin_ctzll(s2));
  const unsigned durationSize = t2 - t1 - 1;
  // Bytes 2 to t2 all digits or tabs: only byte 0 is neither. The fields
  // are not empty: 1 to 16 digits of start, 1 to 8 of duration.
  const uint64_t numbers = ~(digitWindow | tabs) & ((uint64_t{2} << t2) - 1);
  if ((numbers ^ 1) | (((t1 - 3) | (durationSize - 1) << 1) >> 4)) return false;
  out->t1 = static_cast<uint8_t>(t1);
  out->t2 = static_cast<uint8_t>(t2);
  out->t3 = static_cast<uint8_t>(__builtin_ctzll(s3));
  out->z = static_cast<uint8_t>(z);
  out->duration = static_cast<uint32_t>(shortDigitLane(line + t1 + 1, durationSize));
  out->take = take;
  return true;
}

// The record of a line that quickShape took, line its first byte.
[[gnu::always_inline]] inline void quickRecord(const QuickLine& q, const char* line, LogRecord* record) {
  record->startDigits = std::string_view(line + 2, q.t1 - 2u);
  record->duration = q.duration;
  record->user = std::string_view(line + q.t2 + 1, q.t3 - q.t2 - 1u);
  record->app = std::string_view(line + q.t3 + 1, q.z - q.t3 - 1u);
}

// The same as one step: the record and the bytes the line takes.
[[gnu::always_inline]] inline bool quickMaskedLine(const QuickMasks& masks, size_t o, const char* line, size_t* used,
                                                   LogRecord* record) {
  QuickLine q;
  if (!quickShape(masks, o, line, &q)) return false;
  quickRecord(q, line, record);
  *used = q.take;
  return true;
}

// The usual line at o, taken from the masks alone: it ends within one mask
// and holds exactly five words parted by single white space characters, the
// first "C", the numbers plain digits (16 at most), whatever white space
// follows the application, no CR but one just before the LF. Gives the
// record and the bytes the line takes; false for anything else.
[[gnu::always_inline]] inline bool maskedLine(const ByteMasks* masks, size_t o, char* line, size_t* used,
                                              LogRecord* record) {
  const ByteMasks& h = masks[o >> 6];
  const ByteMasks& a = masks[(o >> 6) + 1];
  unsigned b = static_cast<unsigned>(o & 63);
  unsigned e;
  size_t take;
  if (!maskedLineEnd(h, a, b, line, &e, &take)) return false;
  uint64_t body = (uint64_t{1} << e) - 1;
  uint64_t space = maskFrom(h.space, a.space, b) & body;
  uint64_t solid = ~space & body;
  if (!solid) return false;
  unsigned z = 63 - static_cast<unsigned>(__builtin_clzll(solid));  // the application's last byte
  uint64_t seps = space & ((uint64_t{1} << z) - 1);
  // Exactly four, none beside another (an empty word), the first after "C".
  uint64_t s1 = seps & (seps - 1), s2 = s1 & (s1 - 1), s3 = s2 & (s2 - 1);
  if ((seps & (seps >> 1)) || !s3 || (s3 & (s3 - 1)) || !(seps & 2) || (line[0] | 0x20) != 'c') return false;
  const unsigned t[4] = {1, static_cast<unsigned>(__builtin_ctzll(s1)), static_cast<unsigned>(__builtin_ctzll(s2)),
                         static_cast<unsigned>(__builtin_ctzll(s3))};
  uint64_t numbers = ((uint64_t{1} << t[2]) - 1) & ~uint64_t{3};
  unsigned startSize = t[1] - 2, durationSize = t[2] - t[1] - 1;
  if ((maskFrom(h.other, a.other, b) & numbers) || startSize > 16 || durationSize > 16) return false;
  uint64_t words = ((uint64_t{2} << z) - 1) & ~((uint64_t{2} << t[2]) - 1);
  if (maskFrom(h.high, a.high, b) & words) upperInPlace(line + t[2] + 1, z - t[2]);
  record->startDigits = std::string_view(line + 2, startSize);
  record->duration = digitsValue(line + t[1] + 1, durationSize);
  if (record->duration > kLongestRun) return false;
  record->user = std::string_view(line + t[2] + 1, t[3] - t[2] - 1);
  record->app = std::string_view(line + t[3] + 1, z - t[3]);
  *used = take;
  return true;
}

// <0, 0, >0 as n (1 to 16) digits at a and at b compare as text; 16 bytes
// must be readable from each.
inline int compareDigitText(const char* a, const char* b, size_t n) {
  size_t first = n < 8 ? n : 8;
  uint64_t x = __builtin_bswap64(load8(a)) >> (64 - 8 * first);
  uint64_t y = __builtin_bswap64(load8(b)) >> (64 - 8 * first);
  if (x == y && n > 8) {
    x = __builtin_bswap64(load8(a + n - 8));
    y = __builtin_bswap64(load8(b + n - 8));
  }
  return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace loglines_detail

[[gnu::always_inline]] inline LogLine LogLineReader::next(LogRecord* record) {
  if (pos_ < quickUntil_) {
    size_t used;
    if (loglines_detail::quickMaskedLine(quick_, pos_ - quickBase_, buf_.data() + pos_, &used, record)) {
      pos_ += used;
      return LogLine::Record;
    }
    return nextOther(record, true);
  }
  return nextOther(record, false);
}

// Every line that is not taken straight from the quick masks comes this
// way, and so does every piece of a long line (the quick masks are made
// void after each): the bad lines are counted here.
inline LogLine LogLineReader::nextOther(LogRecord* record, bool quickTried) {
  const bool continued = pieceOpen_;
  pieceOpen_ = false;  // only a piece that next() hands out leaves its line open
  const LogLine kind = nextAnyWay(record, quickTried);
  if (!continued) lineBad_ = false;
  if (kind == LogLine::Other) [[unlikely]] {
    badLines_ += !lineBad_;
    lineBad_ = true;
  }
  if (pieceOpen_) [[unlikely]] quickUntil_ = 0;  // its next piece comes this way too
  return kind;
}

inline LogLine LogLineReader::nextAnyWay(LogRecord* record, bool quickTried) {
  char* line = buf_.data() + pos_;
  size_t used;
  if (!quickTried) {
    if (end_ - pos_ <= kMaxLine + 1 && !eof_) {
      refill();
      line = buf_.data() + pos_;
    }
    // Masks that reach a whole mask past pos_, or to the end of the data.
    size_t q = pos_ - quickBase_;
    if (pos_ < quickBase_ || q >= quickCount_ || (quickCount_ - q < 64 && quickBase_ + quickCount_ < end_)) {
      if (pos_ >= end_) return nextUnsettled(record);
      classifyQuickFromPos();
      q = 0;
    }
    if (loglines_detail::quickMaskedLine(quick_, q, line, &used, record)) {
      pos_ += used;
      return LogLine::Record;
    }
  }
  size_t o = pos_ - base_;
  if (pos_ < base_ || o >= classified_ || (classified_ - o < 64 && base_ + classified_ < end_)) {
    classifyFromPos();
    o = 0;
  }
  if (loglines_detail::maskedLine(masks_, o, line, &used, record)) {
    pos_ += used;
    return LogLine::Record;
  }
  LogLine kind;
  if (loglines_detail::settleLine(masks_, o, line, &used, record, &kind)) {
    pos_ += used;
    return kind;
  }
  if (end_ - pos_ >= loglines_detail::kQuickReach && loglines_detail::quickLine(line, &used, record)) {
    // Such a line holds no Ctrl-Z (it is no byte of any field or ending).
    pos_ += used;
    if (pos_ > checked_) checked_ = pos_;
    return LogLine::Record;
  }
  return nextUnsettled(record);
}

template <typename OnLine, typename AfterSpan>
void LogLineReader::forEach(OnLine&& onLine, AfterSpan&& afterSpan) {
#ifdef LOGLINES_BMI2
  if (loglines_detail::lineLoopBmi2) {
    forEachBmi2(onLine, afterSpan);
    return;
  }
#endif
  forEachLine(onLine, afterSpan);
}

#ifdef LOGLINES_BMI2
template <typename OnLine, typename AfterSpan>
void LogLineReader::forEachBmi2(OnLine& onLine, AfterSpan& afterSpan) {
  forEachLine(onLine, afterSpan);
}
#endif

template <typename OnLine, typename AfterSpan>
inline void LogLineReader::forEachLine(OnLine& onLine, AfterSpan& afterSpan) {
  // The record of the usual line stays in registers: its address is given
  // to nothing but inlined code. The other ways fill one of their own.
  LogRecord record, other;
  int run = 0;
  // The usual lines straight from the quick masks, the reader's place in
  // locals (the callbacks' stores could otherwise be its members), as an
  // offset from the masks' base. Their call of onLine is their own, so
  // that their record stays in registers.
  const char* masked = buf_.data() + quickBase_;
  size_t o = pos_ - quickBase_, until = quickUntilFromBase();
  for (;;) {
    size_t used;
    bool quick = o < until;
    while (quick && loglines_detail::quickMaskedLine(quick_, o, masked + o, &used, &record)) {
      o += used;
      onLine(LogLine::Record, static_cast<const LogRecord&>(record));
      if (++run == kRunLines) [[unlikely]] {
        run = 0;
        afterSpan();
      }
      quick = o < until;
    }
    pos_ = static_cast<size_t>(masked - buf_.data()) + o;
    const LogLine kind = nextOther(&other, quick);
    if (kind == LogLine::End) {
      afterSpan();
      return;
    }
    masked = buf_.data() + quickBase_;
    // With the masks void (until 0), o may wrap below the base: base + o
    // is still the place.
    o = pos_ - quickBase_;
    until = quickUntilFromBase();
    onLine(kind, static_cast<const LogRecord&>(other));
    if (++run == kRunLines) {
      run = 0;
      afterSpan();
    }
  }
}

#ifdef __SSE2__
namespace loglines_detail {

// For n digits: the mask of the first n bytes of 16, and the shift and
// the inverse of 5^(16-n) modulo 2^64 that divide by 10^(16-n).
struct StartStep {
  alignas(16) uint8_t mask[16];
  uint64_t shift;
  uint64_t inverse;
};
constexpr std::array<StartStep, 17> startSteps() {
  std::array<StartStep, 17> steps{};
  for (unsigned n = 0; n <= 16; ++n) {
    StartStep& s = steps[n];
    for (unsigned i = 0; i < 16; ++i) s.mask[i] = i < n ? 0xFF : 0;
    s.shift = 16 - n;
    uint64_t five = 1;
    for (unsigned k = n; k < 16; ++k) five *= 5;
    uint64_t inv = five;  // odd: each of Newton's steps doubles the bits that are right
    for (int step = 0; step < 6; ++step) inv *= 2 - five * inv;
    s.inverse = inv;
  }
  return steps;
}
inline constexpr std::array<StartStep, 17> kStartSteps = startSteps();

// The value of n (1 to 16) digits at p, in vector steps of the baseline
// instruction set: the digits read as a 16-digit number, zeros after them,
// which is the value times 10^(16-n); then divided exactly, by a shift and
// a multiplication. 16 bytes from p must be readable (a line is followed
// by its padding).
inline int64_t vectorDigitsValue(const char* p, unsigned n) {
  const StartStep& step = kStartSteps[n];
  __m128i d = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('0'));
  d = _mm_and_si128(d, _mm_load_si128(reinterpret_cast<const __m128i*>(step.mask)));
  // Each 16 bits: two digits d0 + 256 d1, times 2561 is 10 d0 + d1 in the high byte.
  const __m128i pairs = _mm_srli_epi16(_mm_mullo_epi16(d, _mm_set1_epi16(2561)), 8);
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100));
  const __m128i eights =
      _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set_epi16(1, 10000, 1, 10000, 1, 10000, 1, 10000));
  const uint64_t all = static_cast<uint64_t>(_mm_cvtsi128_si32(eights)) * 100000000 +
                       static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_epi64(eights, 32)));
  return static_cast<int64_t>((all >> step.shift) * step.inverse);
}

}  // namespace loglines_detail
#endif

inline int64_t LogRecord::start() const {
  if (startDigits.empty()) return startValue;
#ifdef __SSE2__
  return loglines_detail::vectorDigitsValue(startDigits.data(), static_cast<unsigned>(startDigits.size()));
#else
  return loglines_detail::digitsValue(startDigits.data(), static_cast<unsigned>(startDigits.size()));
#endif
}

inline int StartPeriod::compare(std::string_view d, const Bound& b) {
  if (b.negative) return 1;
  if (d.size() != b.size) return d.size() < b.size ? -1 : 1;
  return loglines_detail::compareDigitText(d.data(), b.digits, d.size());
}

[[gnu::always_inline]] inline bool StartPeriod::holds(const LogRecord& record) const {
  std::string_view d = record.startDigits;
  if (d.size() - insideFrom_ < insideCount_ && d[0] != '0') return true;
  if (d.empty() || (d[0] == '0' && d.size() > 1)) {
    int64_t start = record.start();
    return start >= from_.value && start <= to_.value;
  }
  return compare(d, from_) >= 0 && compare(d, to_) <= 0;
}

}  // namespace usage
