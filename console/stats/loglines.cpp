#include "console/stats/loglines.h"

#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define LOGLINES_AVX2 1
#endif

namespace {

constexpr char kCtrlZ = 0x1A;
// The raw bytes of one full line when a CR stands before its LF.
constexpr size_t kWindow = LogLineReader::MaxLine + 1;

// White space as isspace sees it in the C locale.
struct SpaceTable {
  bool space[256] = {};
  SpaceTable() {
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) space[c] = true;
  }
};
const SpaceTable kSpace;

inline bool isSpace(char c) { return kSpace.space[static_cast<unsigned char>(c)]; }

inline void upperInPlace(char* begin, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    char c = begin[i];
    if (c >= 'a' && c <= 'z') begin[i] = static_cast<char>(c - 'a' + 'A');
  }
}

// Removes CR in place; returns the new length.
size_t dropCR(char* p, size_t n) {
  char* cr = static_cast<char*>(std::memchr(p, '\r', n));
  if (!cr) return n;
  char* out = cr;
  char* in = cr + 1;
  char* end = p + n;
  while (in < end) {
    char* next = static_cast<char*>(std::memchr(in, '\r', static_cast<size_t>(end - in)));
    char* stop = next ? next : end;
    size_t len = static_cast<size_t>(stop - in);
    std::memmove(out, in, len);
    out += len;
    in = next ? next + 1 : end;
  }
  return static_cast<size_t>(out - p);
}

constexpr size_t kShortLine = LogLineReader::Padding;
// Past the block: the padding promised for every line, and the 8-byte loads
// of a number that ends near the end of one mask.
constexpr size_t kSlack = LogLineReader::Padding + 8;
static_assert(kShortLine == 64, "one 64-bit mask per line");

struct LineMasks {
  uint64_t space = 0;  // bit i: byte i is white space (or lies past the line)
  uint64_t lower = 0;  // bit i: byte i is a small letter
  uint64_t lf = 0;     // bit i: byte i is LF
  uint64_t cr = 0;     // bit i: byte i is CR
};

// Classifies the 64 bytes from p; those from length on count as white space.
LineMasks classify(const char* p, size_t length) {
  LineMasks m;
#ifdef __SSE2__
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i four = _mm_set1_epi8(4);
  const __m128i a = _mm_set1_epi8('a');
  const __m128i az = _mm_set1_epi8(25);
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (int chunk = 0; chunk < 4; ++chunk) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * chunk));
    __m128i t = _mm_sub_epi8(v, nine);  // TAB..CR become 0..4
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(t, four), t);
    __m128i space = _mm_or_si128(control, _mm_cmpeq_epi8(v, blank));
    __m128i l = _mm_sub_epi8(v, a);
    __m128i lower = _mm_cmpeq_epi8(_mm_min_epu8(l, az), l);
    int shift = 16 * chunk;
    auto bits = [shift](__m128i x) {
      return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(x))) << shift;
    };
    m.space |= bits(space);
    m.lower |= bits(lower);
    m.lf |= bits(_mm_cmpeq_epi8(v, lf));
    m.cr |= bits(_mm_cmpeq_epi8(v, cr));
  }
#else
  for (size_t i = 0; i < kShortLine; ++i) {
    m.space |= static_cast<uint64_t>(isSpace(p[i])) << i;
    m.lower |= static_cast<uint64_t>(p[i] >= 'a' && p[i] <= 'z') << i;
    m.lf |= static_cast<uint64_t>(p[i] == '\n') << i;
    m.cr |= static_cast<uint64_t>(p[i] == '\r') << i;
  }
#endif
  if (length < kShortLine) {
    uint64_t past = ~uint64_t{0} << length;
    m.space |= past;
    m.lower &= ~past;
    m.lf &= ~past;
    m.cr &= ~past;
  }
  return m;
}

// The first five words of a line of at most 64 characters, found from one
// mask: most log lines are about 45 characters.
size_t shortLineWords(const LineMasks& m, const char* line, std::string_view* words) {
  uint64_t inWord = ~m.space;
  uint64_t starts = inWord & ~(inWord << 1);
  uint64_t lasts = inWord & ~(inWord >> 1);
  size_t count = 0;
  while (starts && count < 5) {
    int first = __builtin_ctzll(starts);
    int last = __builtin_ctzll(lasts);
    words[count++] = std::string_view(line + first, static_cast<size_t>(last - first + 1));
    starts &= starts - 1;
    lasts &= lasts - 1;
  }
  return count;
}

// The record of a line from its five words, the user and application
// upper-cased in place when the line has small letters at all.
bool takeRecord(char* line, const std::string_view* words, bool mayHaveLower, LogRecord* record) {
  if (words[0].size() != 1 || (words[0][0] != 'C' && words[0][0] != 'c')) return false;
  if (mayHaveLower) {
    // The words lie in the caller's writable line.
    upperInPlace(line + (words[3].data() - line), words[3].size());
    upperInPlace(line + (words[4].data() - line), words[4].size());
  }
  record->start = parseNumber(words[1]);
  record->duration = parseNumber(words[2]);
  record->user = words[3];
  record->app = words[4];
  return true;
}


inline uint64_t load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The value of 1 to 8 digits at p, added up in 64-bit lanes; 8 bytes from p
// must be readable. False when one of the n bytes is not a digit.
inline bool digits8(const char* p, unsigned n, int64_t* value) {
  uint64_t x = load8(p);
  uint64_t inWord = ~uint64_t{0} >> (8 * (8 - n));
  // Per byte without carries: bit 7 set, at or above '9' + 1, below '0'.
  uint64_t bad = (x | (x + 0x4646464646464646ull) | ~((x | 0x8080808080808080ull) - 0x3030303030303030ull)) &
                 0x8080808080808080ull & inWord;
  // The bytes past the word may borrow, but only into bytes shifted out.
  uint64_t v = (x - 0x3030303030303030ull) << (8 * (8 - n));
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
  *value = static_cast<int64_t>((v * 10000 + (v >> 32)) & 0xFFFFFFFFull);
  return bad == 0;
}

// The number in the word of n bytes at p: plain digits, up to 16 of them, by
// lanes; anything else as parseNumber reads it. 8 bytes from p must be readable.
inline int64_t wordNumber(const char* p, unsigned n) {
  int64_t value, low;
  if (n <= 8) {
    if (digits8(p, n, &value)) return value;
  } else if (n <= 16) {
    if (digits8(p, n - 8, &value) & digits8(p + n - 8, 8, &low)) return value * 100000000 + low;
  }
  return parseNumber(std::string_view(p, n));
}

// White space, LF and CR of the 64 bytes from p (nothing past length), and
// whether any of them could be a small letter.
struct RecordMasks {
  uint64_t space = 0;
  uint64_t lf = 0;
  uint64_t cr = 0;
  bool mayHaveLower = true;
};

[[gnu::always_inline]] inline RecordMasks recordMasks(const char* p, size_t length) {
  RecordMasks m;
#ifdef __SSE2__
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i four = _mm_set1_epi8(4);
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  __m128i high = _mm_setzero_si128();
  for (int chunk = 0; chunk < 4; ++chunk) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * chunk));
    __m128i t = _mm_sub_epi8(v, nine);  // TAB..CR become 0..4
    __m128i space = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(t, four), t), _mm_cmpeq_epi8(v, blank));
    high = _mm_max_epu8(high, v);
    int shift = 16 * chunk;
    auto bits = [shift](__m128i x) {
      return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(x))) << shift;
    };
    m.space |= bits(space);
    m.lf |= bits(_mm_cmpeq_epi8(v, lf));
    m.cr |= bits(_mm_cmpeq_epi8(v, cr));
  }
  // Bytes past the line may raise it too; upper-casing capitals is harmless.
  const __m128i a = _mm_set1_epi8('a');
  m.mayHaveLower = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(high, a), high)) != 0;
#else
  for (size_t i = 0; i < kShortLine; ++i) {
    m.space |= static_cast<uint64_t>(isSpace(p[i])) << i;
    m.lf |= static_cast<uint64_t>(p[i] == '\n') << i;
    m.cr |= static_cast<uint64_t>(p[i] == '\r') << i;
  }
#endif
  if (length < kShortLine) {
    uint64_t past = ~uint64_t{0} << length;
    m.space |= past;
    m.lf &= ~past;
    m.cr &= ~past;
  }
  return m;
}

#ifdef LOGLINES_AVX2
[[gnu::target("avx2")]] inline uint64_t bitsAvx2(__m256i low, __m256i high) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(low))) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

[[gnu::target("avx2")]] inline __m256i spaceAvx2(__m256i v) {
  __m256i t = _mm256_sub_epi8(v, _mm256_set1_epi8(9));  // TAB..CR become 0..4
  return _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(4)), t),
                         _mm256_cmpeq_epi8(v, _mm256_set1_epi8(' ')));
}

// The same masks in two 32-byte steps, on processors that have them.
[[gnu::target("avx2")]] RecordMasks recordMasksAvx2(const char* p, size_t length) {
  RecordMasks m;
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  m.space = bitsAvx2(spaceAvx2(v0), spaceAvx2(v1));
  m.lf = bitsAvx2(_mm256_cmpeq_epi8(v0, lf), _mm256_cmpeq_epi8(v1, lf));
  m.cr = bitsAvx2(_mm256_cmpeq_epi8(v0, cr), _mm256_cmpeq_epi8(v1, cr));
  __m256i high = _mm256_max_epu8(v0, v1);
  const __m256i a = _mm256_set1_epi8('a');
  m.mayHaveLower = _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(high, a), high)) != 0;
  if (length < kShortLine) {
    uint64_t past = ~uint64_t{0} << length;
    m.space |= past;
    m.lf &= ~past;
    m.cr &= ~past;
  }
  return m;
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

// The record of a whole line within one mask (bits "inLine"), straight from
// the masks; 8 bytes past the mask must be readable.
LogLine shortRecord(char* line, const RecordMasks& m, uint64_t inLine, LogRecord* record) {
  uint64_t inWord = inLine & ~m.space;
  uint64_t starts = inWord & ~(inWord << 1);
  uint64_t lasts = inWord & ~(inWord >> 1);
  unsigned first[5], size[5];
  for (int i = 0; i < 5; ++i) {
    if (!starts) return LogLine::Other;
    first[i] = static_cast<unsigned>(__builtin_ctzll(starts));
    size[i] = static_cast<unsigned>(__builtin_ctzll(lasts)) + 1 - first[i];
    starts &= starts - 1;
    lasts &= lasts - 1;
  }
  if (size[0] != 1 || (line[first[0]] | 0x20) != 'c') return LogLine::Other;
  if (m.mayHaveLower) {  // the wrapper writes capitals
    upperInPlace(line + first[3], size[3]);
    upperInPlace(line + first[4], size[4]);
  }
  record->start = wordNumber(line + first[1], size[1]);
  record->duration = wordNumber(line + first[2], size[2]);
  record->user = std::string_view(line + first[3], size[3]);
  record->app = std::string_view(line + first[4], size[4]);
  return LogLine::Record;
}

}  // namespace

LogLineReader::LogLineReader(dos::File* file, size_t blockSize)
    : file_(file), size_(blockSize < 2 * kWindow ? 2 * kWindow : blockSize), buf_(size_ + kSlack) {}

bool LogLineReader::refill() {
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (!eof_ && end_ < size_) {
    int n = file_->read(buf_.data() + end_, static_cast<int>(size_ - end_));
    if (n <= 0) {
      eof_ = true;
      break;
    }
    const char* fresh = buf_.data() + end_;
    if (const void* z = std::memchr(fresh, kCtrlZ, static_cast<size_t>(n))) {
      end_ = static_cast<size_t>(static_cast<const char*>(z) - buf_.data());
      eof_ = true;
      break;
    }
    end_ += static_cast<size_t>(n);
    // One line's worth is enough to go on; do not wait for a full block.
    if (end_ - pos_ > kWindow) break;
  }
  return end_ > pos_;
}

// The exact text rule for the rare line with a CR anywhere but before its LF.
void LogLineReader::dropCarriageReturns() {
  end_ = pos_ + dropCR(buf_.data() + pos_, end_ - pos_);
}

bool LogLineReader::next(char** line, size_t* length) {
  for (;;) {
    if (end_ - pos_ <= kWindow && !eof_) refill();
    if (pos_ >= end_) return false;
    char* begin = buf_.data() + pos_;
    size_t avail = end_ - pos_;
    size_t window = avail < kWindow ? avail : kWindow;
    char* nl = static_cast<char*>(std::memchr(begin, '\n', window));
    // The characters before the LF, or the piece of a line without one in reach.
    size_t body = nl ? static_cast<size_t>(nl - begin) : (window < MaxLine ? window : MaxLine);
    char* cr = static_cast<char*>(std::memchr(begin, '\r', body));
    if (!cr) {
      size_t len = nl ? body + 1 : body;
      if (len > MaxLine) len = MaxLine;
      *line = begin;
      *length = len;
      pos_ += len;
      return true;
    }
    if (nl && cr == nl - 1) {  // the first CR is the one before the LF
      *cr = '\n';
      *line = begin;
      *length = body;
      pos_ += body + 1;
      return true;
    }
    dropCarriageReturns();
  }
}

LogLine LogLineReader::next(LogRecord* record) {
  if (end_ - pos_ <= kWindow && !eof_) refill();
  if (pos_ >= end_) return LogLine::End;
  char* begin = buf_.data() + pos_;
#ifdef LOGLINES_AVX2
  RecordMasks m = kHaveAvx2 ? recordMasksAvx2(begin, end_ - pos_) : recordMasks(begin, end_ - pos_);
#else
  RecordMasks m = recordMasks(begin, end_ - pos_);
#endif
  if (m.lf) {
    // A whole line within one mask: the usual log line.
    unsigned nl = static_cast<unsigned>(__builtin_ctzll(m.lf));
    uint64_t before = (uint64_t{1} << nl) - 1;
    uint64_t cr = m.cr & before;
    // No CR, or one just before the LF: white space either way, so the
    // words are those of the text without it.
    if (cr == 0 || cr == uint64_t{1} << (nl - 1)) {
      pos_ += nl + 1;
      return shortRecord(begin, m, before, record);
    }
  }
  char* line;
  size_t length;
  if (!next(&line, &length)) return LogLine::End;
  return parseLogRecord(line, length, record) ? LogLine::Record : LogLine::Other;
}

size_t splitLogWords(const char* line, size_t length, std::string_view* words, size_t maxWords) {
  size_t count = 0;
  size_t i = 0;
  while (count < maxWords) {
    while (i < length && isSpace(line[i])) ++i;
    if (i >= length) break;
    size_t start = i;
    while (i < length && !isSpace(line[i])) ++i;
    words[count++] = std::string_view(line + start, i - start);
  }
  return count;
}

int64_t parseNumber(std::string_view word) {
  // Start times and durations: up to 18 plain digits cannot overflow.
  if (!word.empty() && word.size() <= 18 && word[0] >= '0' && word[0] <= '9') {
    int64_t value = 0;
    for (char c : word) {
      if (c < '0' || c > '9') return value;
      value = value * 10 + (c - '0');
    }
    return value;
  }
  size_t i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
    int digit = word[i] - '0';
    if (value > (kMax - digit) / 10) return negative ? std::numeric_limits<int64_t>::min() : kMax;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

bool parseLogRecord(char* line, size_t length, LogRecord* record) {
  std::string_view words[5];
  bool mayHaveLower = true;
  size_t count;
  if (length <= kShortLine) {
    LineMasks m = classify(line, length);
    count = shortLineWords(m, line, words);
    mayHaveLower = m.lower != 0;  // the wrapper writes capitals
  } else {
    count = splitLogWords(line, length, words, 5);
  }
  if (count < 5) return false;
  return takeRecord(line, words, mayHaveLower, record);
}
