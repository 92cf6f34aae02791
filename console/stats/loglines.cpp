#include "console/stats/loglines.h"

#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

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

}  // namespace

LogLineReader::LogLineReader(dos::File* file, size_t blockSize)
    : file_(file), size_(blockSize < 2 * MaxLine ? 2 * MaxLine : blockSize), buf_(size_ + Padding) {}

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
    end_ += static_cast<size_t>(n);
    // One line's worth is enough to go on; do not wait for a full block.
    if (end_ - pos_ > MaxLine) break;
  }
  return end_ > pos_;
}

bool LogLineReader::next(char** line, size_t* length) {
  if (end_ - pos_ <= MaxLine && !eof_) refill();
  if (pos_ >= end_) return false;
  size_t avail = end_ - pos_;
  size_t limit = avail < MaxLine ? avail : MaxLine;
  char* begin = buf_.data() + pos_;
  const void* nl = std::memchr(begin, '\n', limit);
  size_t len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - begin) + 1 : limit;
  *line = begin;
  *length = len;
  pos_ += len;
  return true;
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

namespace {

constexpr size_t kShortLine = LogLineReader::Padding;
static_assert(kShortLine == 64, "one 64-bit mask per line");

struct LineMasks {
  uint64_t space = 0;  // bit i: byte i is white space (or lies past the line)
  uint64_t lower = 0;  // bit i: byte i is a small letter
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
  for (int chunk = 0; chunk < 4; ++chunk) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * chunk));
    __m128i t = _mm_sub_epi8(v, nine);  // TAB..CR become 0..4
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(t, four), t);
    __m128i space = _mm_or_si128(control, _mm_cmpeq_epi8(v, blank));
    __m128i l = _mm_sub_epi8(v, a);
    __m128i lower = _mm_cmpeq_epi8(_mm_min_epu8(l, az), l);
    int shift = 16 * chunk;
    m.space |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(space))) << shift;
    m.lower |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(lower))) << shift;
  }
#else
  for (size_t i = 0; i < kShortLine; ++i) {
    m.space |= static_cast<uint64_t>(isSpace(p[i])) << i;
    m.lower |= static_cast<uint64_t>(p[i] >= 'a' && p[i] <= 'z') << i;
  }
#endif
  if (length < kShortLine) {
    uint64_t past = ~uint64_t{0} << length;
    m.space |= past;
    m.lower &= ~past;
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

}  // namespace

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
