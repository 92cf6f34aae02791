#include "usage/loglines.h"
#include "usage/record.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace usage {

#define LOGLINES_AVX2 1
#endif

using loglines_detail::upperInPlace;

namespace {

constexpr char kCtrlZ = 0x1A;
// The raw bytes of one full line when a CR stands before its LF.
constexpr size_t kWindow = LogLineReader::kMaxLine + 1;

// White space as isspace sees it in the C locale.
struct SpaceTable {
  bool space[256] = {};
  SpaceTable() {
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) space[c] = true;
  }
};
const SpaceTable kSpace;

inline bool isSpace(char c) { return kSpace.space[static_cast<unsigned char>(c)]; }


constexpr size_t kShortLine = LogLineReader::kPadding;
// Past the block: the padding promised for every line, and the 8-byte loads
// of a number that ends near the end of one mask.
constexpr size_t kSlack = LogLineReader::kPadding + 8;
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
  if (!plainNumber(words[1]) || !plainNumber(words[2])) return false;
  record->startDigits = {};
  record->startValue = parseNumber(words[1]);
  record->duration = parseNumber(words[2]);
  if (record->duration > kLongestRun) return false;
  record->user = words[3];
  record->app = words[4];
  return true;
}


// Masks of the 64 bytes from p, each way. Bytes past the data are dealt
// with by the caller.
ByteMasks classifyPortableSet(const char* p) {
  ByteMasks m;
  for (unsigned i = 0; i < 64; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    uint64_t bit = uint64_t{1} << i;
    bool space = kSpace.space[c];
    if (space) m.space |= bit;
    if (c == '\n' || c == '\r') m.ends |= bit;
    if (!space && (c < '0' || c > '9')) m.other |= bit;
    if (c >= 'a') m.high |= bit;
  }
  return m;
}

void classifyPortable(const char* p, size_t sets, ByteMasks* out) {
  for (size_t i = 0; i < sets; ++i) out[i] = classifyPortableSet(p + 64 * i);
}

#ifdef __SSE2__
void classifySse2(const char* p, size_t sets, ByteMasks* out) {
  const __m128i nine = _mm_set1_epi8(9), four = _mm_set1_epi8(4), blank = _mm_set1_epi8(' ');
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  const __m128i zero = _mm_set1_epi8('0'), a = _mm_set1_epi8('a');
  for (size_t i = 0; i < sets; ++i, p += 64) {
    ByteMasks m;
    for (int chunk = 0; chunk < 4; ++chunk) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * chunk));
      __m128i t = _mm_sub_epi8(v, nine);  // TAB..CR become 0..4
      __m128i space = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(t, four), t), _mm_cmpeq_epi8(v, blank));
      __m128i d = _mm_sub_epi8(v, zero);
      __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
      __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr));
      __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(v, a), v);
      int shift = 16 * chunk;
      auto bits = [shift](__m128i x) {
        return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(x))) << shift;
      };
      m.space |= bits(space);
      m.ends |= bits(ends);
      m.other |= bits(_mm_or_si128(space, digit));
      m.high |= bits(high);
    }
    m.other = ~m.other;
    out[i] = m;
  }
}
#endif

#ifdef LOGLINES_AVX2
[[gnu::target("avx2")]] inline uint64_t bitsAvx2(__m256i low, __m256i high) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(low))) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

[[gnu::target("avx2")]] void classifyAvx2(const char* p, size_t sets, ByteMasks* out) {
  const __m256i nine = _mm256_set1_epi8(9), four = _mm256_set1_epi8(4), blank = _mm256_set1_epi8(' ');
  const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r');
  const __m256i zero = _mm256_set1_epi8('0'), a = _mm256_set1_epi8('a');
  for (size_t i = 0; i < sets; ++i, p += 64) {
    __m256i space[2], ends[2], known[2], high[2];
    for (int half = 0; half < 2; ++half) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
      __m256i t = _mm256_sub_epi8(v, nine);  // TAB..CR become 0..4
      space[half] = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(t, four), t),
                                    _mm256_cmpeq_epi8(v, blank));
      __m256i d = _mm256_sub_epi8(v, zero);
      known[half] = _mm256_or_si256(space[half], _mm256_cmpeq_epi8(_mm256_min_epu8(d, nine), d));
      ends[half] = _mm256_or_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(v, cr));
      high[half] = _mm256_cmpeq_epi8(_mm256_max_epu8(v, a), v);
    }
    out[i] = ByteMasks{bitsAvx2(space[0], space[1]), bitsAvx2(ends[0], ends[1]),
                       ~bitsAvx2(known[0], known[1]), bitsAvx2(high[0], high[1])};
  }
}
#endif

// Classifies n bytes from p into sets of 64, then one set that stands for no
// data; bytes from n on count as no data. 64 bytes must be readable from
// every set's start.
template <void (*Classify)(const char*, size_t, ByteMasks*)>
void classifySpan(const char* p, size_t n, ByteMasks* out) {
  size_t sets = (n + 63) / 64;
  Classify(p, sets, out);
  if (n % 64) {
    uint64_t past = ~uint64_t{0} << (n % 64);
    ByteMasks& m = out[sets - 1];
    m.space |= past;
    m.ends &= ~past;
    m.other &= ~past;
    m.high &= ~past;
  }
  out[sets] = ByteMasks{~uint64_t{0}, 0, 0, 0};
}

inline void setQuick(QuickMasks* out, size_t i, uint64_t tab, uint64_t odd, uint64_t digit) {
  out->tab[i] = tab;
  out->odd[i] = odd;
  out->digit[i] = digit;
}

// The quick masks of n bytes from p, then one set that stands for no data.
// True when a Ctrl-Z may be among the bytes (the vector ways may also say so
// for one in the bytes after them).
bool quickPortable(const char* p, size_t n, QuickMasks* out) {
  size_t sets = (n + 63) / 64;
  for (size_t i = 0; i < sets; ++i) {
    uint64_t tab = 0, odd = 0, digit = 0;
    for (unsigned j = 0; j < 64; ++j) {
      size_t at = 64 * i + j;
      unsigned char c = static_cast<unsigned char>(p[at]);
      uint64_t bit = uint64_t{1} << j;
      if (at < n && c == '\t') tab |= bit;
      if (at >= n || (c != '\t' && (c < 0x21 || c > 0x60))) odd |= bit;
      if (at < n && c >= '0' && c <= '9') digit |= bit;
    }
    setQuick(out, i, tab, odd, digit);
  }
  setQuick(out, sets, 0, ~uint64_t{0}, 0);
  return std::memchr(p, kCtrlZ, n) != nullptr;
}

// Bytes from n on in the last set stand for no data.
void quickTail(size_t n, QuickMasks* out) {
  size_t sets = (n + 63) / 64;
  if (n % 64) {
    uint64_t past = ~uint64_t{0} << (n % 64);
    out->tab[sets - 1] &= ~past;
    out->odd[sets - 1] |= past;
    out->digit[sets - 1] &= ~past;
  }
  setQuick(out, sets, 0, ~uint64_t{0}, 0);
}

#ifdef __SSE2__
bool quickSse2(const char* p, size_t n, QuickMasks* out) {
  const __m128i tab = _mm_set1_epi8('\t'), low = _mm_set1_epi8(0x21), span = _mm_set1_epi8(0x3F);
  const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9), ctrlZ = _mm_set1_epi8(kCtrlZ);
  __m128i anyZ = _mm_setzero_si128();
  size_t sets = (n + 63) / 64;
  for (size_t i = 0; i < sets; ++i, p += 64) {
    uint64_t tabs = 0, fine = 0, digits = 0;
    for (int chunk = 0; chunk < 4; ++chunk) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * chunk));
      __m128i t = _mm_cmpeq_epi8(v, tab);
      __m128i x = _mm_sub_epi8(v, low);
      __m128i plain = _mm_cmpeq_epi8(_mm_min_epu8(x, span), x);
      __m128i d = _mm_sub_epi8(v, zero);
      __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
      anyZ = _mm_or_si128(anyZ, _mm_cmpeq_epi8(v, ctrlZ));
      int shift = 16 * chunk;
      tabs |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(t))) << shift;
      fine |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_or_si128(t, plain)))) << shift;
      digits |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(digit))) << shift;
    }
    setQuick(out, i, tabs, ~fine, digits);
  }
  quickTail(n, out);
  return _mm_movemask_epi8(anyZ) != 0;
}
#endif

#ifdef LOGLINES_AVX2
[[gnu::target("avx2")]] bool quickAvx2(const char* p, size_t n, QuickMasks* out) {
  // Ranges by one add and one signed compare: the add moves the range's
  // first byte to -128.
  const __m256i tab = _mm256_set1_epi8('\t'), ctrlZ = _mm256_set1_epi8(kCtrlZ);
  const __m256i toPlain = _mm256_set1_epi8(static_cast<char>(0x80 - 0x21));
  const __m256i pastPlain = _mm256_set1_epi8(static_cast<char>(-128 + 0x40));  // 0x21 to 0x60
  const __m256i toDigit = _mm256_set1_epi8(static_cast<char>(0x80 - '0'));
  const __m256i pastDigit = _mm256_set1_epi8(static_cast<char>(-128 + 10));
  __m256i anyZ = _mm256_setzero_si256();
  size_t sets = (n + 63) / 64;
  const char* q = p;
  for (size_t i = 0; i < sets; ++i, q += 64) {
    __m256i t[2], fine[2], digit[2];
#pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32 * half));
      t[half] = _mm256_cmpeq_epi8(v, tab);
      fine[half] = _mm256_or_si256(t[half], _mm256_cmpgt_epi8(pastPlain, _mm256_add_epi8(v, toPlain)));
      digit[half] = _mm256_cmpgt_epi8(pastDigit, _mm256_add_epi8(v, toDigit));
      anyZ = _mm256_or_si256(anyZ, _mm256_cmpeq_epi8(v, ctrlZ));
    }
    setQuick(out, i, bitsAvx2(t[0], t[1]), ~bitsAvx2(fine[0], fine[1]), bitsAvx2(digit[0], digit[1]));
  }
  quickTail(n, out);
  return !_mm256_testz_si256(anyZ, anyZ);
}

// One load and four compares straight into masks for each 64 bytes.
[[gnu::target("avx512f,avx512bw")]] bool quickAvx512(const char* p, size_t n, QuickMasks* out) {
  const __m512i tab = _mm512_set1_epi8('\t'), low = _mm512_set1_epi8(0x21), span = _mm512_set1_epi8(0x3F);
  const __m512i zero = _mm512_set1_epi8('0'), nine = _mm512_set1_epi8(9), ctrlZ = _mm512_set1_epi8(kCtrlZ);
  uint64_t anyZ = 0;
  size_t sets = (n + 63) / 64;
  for (size_t i = 0; i < sets; ++i, p += 64) {
    __m512i v = _mm512_loadu_si512(p);
    uint64_t t = _mm512_cmpeq_epi8_mask(v, tab);
    uint64_t plain = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, low), span);
    uint64_t digit = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, zero), nine);
    anyZ |= _mm512_cmpeq_epi8_mask(v, ctrlZ);
    setQuick(out, i, t, ~(t | plain), digit);
  }
  quickTail(n, out);
  return anyZ != 0;
}

[[gnu::target("avx512f,avx512bw")]] void classifyAvx512(const char* p, size_t sets, ByteMasks* out) {
  const __m512i nine = _mm512_set1_epi8(9), four = _mm512_set1_epi8(4), blank = _mm512_set1_epi8(' ');
  const __m512i lf = _mm512_set1_epi8('\n'), cr = _mm512_set1_epi8('\r');
  const __m512i zero = _mm512_set1_epi8('0'), a = _mm512_set1_epi8('a');
  for (size_t i = 0; i < sets; ++i, p += 64) {
    __m512i v = _mm512_loadu_si512(p);
    // TAB..CR become 0..4.
    uint64_t space = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, nine), four) | _mm512_cmpeq_epi8_mask(v, blank);
    uint64_t digit = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, zero), nine);
    uint64_t ends = _mm512_cmpeq_epi8_mask(v, lf) | _mm512_cmpeq_epi8_mask(v, cr);
    out[i] = ByteMasks{space, ends, ~(space | digit), _mm512_cmpge_epu8_mask(v, a)};
  }
}

bool hasAvx512() { return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"); }
#endif

using QuickClassifier = bool (*)(const char*, size_t, QuickMasks*);

QuickClassifier quickClassifierFor(ClassifyWay way) {
#ifdef LOGLINES_AVX2
  if ((way == ClassifyWay::Best || way == ClassifyWay::Avx512) && hasAvx512()) return quickAvx512;
  if ((way == ClassifyWay::Best || way == ClassifyWay::Avx512 || way == ClassifyWay::Avx2) &&
      __builtin_cpu_supports("avx2")) {
    return quickAvx2;
  }
#endif
#ifdef __SSE2__
  if (way != ClassifyWay::Portable) return quickSse2;
#endif
  return quickPortable;
}

QuickClassifier quickClassifier = quickClassifierFor(ClassifyWay::Best);

using SpanClassifier = void (*)(const char*, size_t, ByteMasks*);

SpanClassifier classifierFor(ClassifyWay way) {
#ifdef LOGLINES_AVX2
  bool avx2 = __builtin_cpu_supports("avx2");
  if ((way == ClassifyWay::Best || way == ClassifyWay::Avx512) && hasAvx512()) return classifySpan<classifyAvx512>;
  if ((way == ClassifyWay::Best || way == ClassifyWay::Avx512 || way == ClassifyWay::Avx2) && avx2) {
    return classifySpan<classifyAvx2>;
  }
#endif
#ifdef __SSE2__
  if (way != ClassifyWay::Portable) return classifySpan<classifySse2>;
#endif
  return classifySpan<classifyPortable>;
}

SpanClassifier classifier = classifierFor(ClassifyWay::Best);
}  // namespace

LogLineReader::LogLineReader(dos::File* file, size_t blockSize)
    : file_(file), size_(blockSize < 2 * kWindow ? 2 * kWindow : blockSize), buf_(size_ + kSlack) {
  // A regular file read from where its descriptor stands: its closing
  // Ctrl-Z bytes are left unread.
  struct stat st;
  const int fd = file->hostFd();
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0) left_ = std::max<int64_t>(0, textDataEnd(fd, st.st_size) - at);
  }
}

LogLineReader::LogLineReader(int fd, int64_t begin, int64_t end, size_t blockSize)
    : fd_(fd), at_(begin), stop_(end), size_(blockSize < 2 * kWindow ? 2 * kWindow : blockSize),
      buf_(size_ + kSlack) {}

// Bytes read into to, 0 at the end, -1 on error.
int LogLineReader::readMore(char* to, size_t room) {
  if (file_) {
    if (left_ >= 0 && static_cast<int64_t>(room) > left_) room = static_cast<size_t>(left_);
    if (room == 0) return 0;
    const int n = file_->read(to, static_cast<int>(room));
    if (n > 0 && left_ >= 0) left_ -= n;
    return n;
  }
  if (at_ >= stop_) return 0;
  size_t want = static_cast<size_t>(stop_ - at_) < room ? static_cast<size_t>(stop_ - at_) : room;
  ssize_t n;
  do {
    n = pread(fd_, to, want, at_);
  } while (n < 0 && errno == EINTR);
  if (n > 0) at_ += n;
  return static_cast<int>(n);
}

bool LogLineReader::refill() {
  voidMasks();
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    checked_ = checked_ > pos_ ? checked_ - pos_ : 0;
    pos_ = 0;
  }
  while (!eof_ && end_ < size_) {
    int n = readMore(buf_.data() + end_, size_ - end_);
    if (n <= 0) {
      eof_ = true;
      break;
    }
    end_ += static_cast<size_t>(n);
    // One line's worth is enough to go on; do not wait for a full block.
    if (end_ - pos_ > kWindow) break;
  }
  guardEnd();
  return end_ > pos_;
}

// The exact text rule for the rare line with a CR anywhere but before its LF.
void LogLineReader::dropCarriageReturns() {
  voidMasks();
  end_ = pos_ + dos::dropCarriageReturns(buf_.data() + pos_, end_ - pos_);
  guardEnd();
  checked_ = pos_;
}

// A Ctrl-Z ends the text only as the file's last bytes, which the reader
// never reaches (textDataEnd); anywhere else it spoils its line: the
// line's first byte becomes a Ctrl-Z too, so that no way of reading takes
// it for a record. True when a line was spoiled.
bool LogLineReader::checkForCtrlZ(size_t upTo) {
  if (upTo <= checked_) return false;
  bool spoiled = false;
  char* const data = buf_.data();
  for (size_t at = checked_; at < upTo;) {
    char* z = static_cast<char*>(std::memchr(data + at, kCtrlZ, upTo - at));
    if (!z) break;
    char* start = z;
    while (start > data + pos_ && start[-1] != '\n') --start;
    *start = kCtrlZ;
    spoiled = true;
    at = static_cast<size_t>(z - data) + 1;
  }
  if (spoiled) voidMasks();
  checked_ = upTo;
  return spoiled;
}

bool LogLineReader::next(char** line, size_t* length) {
  for (;;) {
    if (end_ - pos_ <= kWindow && !eof_) refill();
    checkForCtrlZ(end_ - pos_ < kWindow ? end_ : pos_ + kWindow);
    if (pos_ >= end_) return false;
    char* begin = buf_.data() + pos_;
    size_t avail = end_ - pos_;
    size_t window = avail < kWindow ? avail : kWindow;
    char* nl = static_cast<char*>(std::memchr(begin, '\n', window));
    // The characters before the LF, or the piece of a line without one in reach.
    size_t body = nl ? static_cast<size_t>(nl - begin) : (window < kMaxLine ? window : kMaxLine);
    char* cr = static_cast<char*>(std::memchr(begin, '\r', body));
    if (!cr) {
      size_t len = nl ? body + 1 : body;
      if (len > kMaxLine) len = kMaxLine;
      *line = begin;
      *length = len;
      pos_ += len;
      pieceOpen_ = len == 0 || begin[len - 1] != '\n';
      return true;
    }
    if (nl && cr == nl - 1) {  // the first CR is the one before the LF
      *cr = '\n';
      *line = begin;
      *length = body;
      pos_ += body + 1;
      pieceOpen_ = false;
      return true;
    }
    dropCarriageReturns();
  }
}

#ifdef LOGLINES_BMI2
namespace {
bool lineLoopBmi2For(ClassifyWay way) {
  return way != ClassifyWay::Sse2 && way != ClassifyWay::Portable && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
}
}  // namespace

bool loglines_detail::lineLoopBmi2 = lineLoopBmi2For(ClassifyWay::Best);
#endif

void chooseClassifyWay(ClassifyWay way) {
  classifier = classifierFor(way);
  quickClassifier = quickClassifierFor(way);
#ifdef LOGLINES_BMI2
  loglines_detail::lineLoopBmi2 = lineLoopBmi2For(way);
#endif
}

void LogLineReader::classifyQuickFromPos() {
  quickBase_ = pos_;
  quickCount_ = end_ - pos_ < kSpan ? end_ - pos_ : kSpan;
  // The pass tells whether a Ctrl-Z may lie among the bytes; only then are
  // they searched, and masks past the end of the data made again.
  if (quickClassifier(buf_.data() + quickBase_, quickCount_, &quick_) || pos_ > checked_) {
    if (checkForCtrlZ(pos_ + quickCount_)) {
      quickBase_ = pos_;
      quickCount_ = end_ - pos_ < kSpan ? end_ - pos_ : kSpan;
      quickClassifier(buf_.data() + quickBase_, quickCount_, &quick_);
    }
  } else if (pos_ + quickCount_ > checked_) {
    checked_ = pos_ + quickCount_;
  }
  setQuickUntil();
}

void LogLineReader::setQuickUntil() {
  const size_t reach = quickBase_ + quickCount_;
  // Short of the end of the data only when the masks cover a whole span.
  size_t until = reach < end_ ? reach - 63 : reach;
  const size_t refillAt = end_ > kMaxLine + 1 ? end_ - (kMaxLine + 1) : 0;
  if (!eof_ && refillAt < until) until = refillAt;
  quickUntil_ = until;
}

void LogLineReader::classifyFromPos() {
  checkForCtrlZ(end_ - pos_ < kSpan ? end_ : pos_ + kSpan);
  base_ = pos_;
  classified_ = end_ - pos_ < kSpan ? end_ - pos_ : kSpan;
  classifier(buf_.data() + base_, classified_, masks_);
}

// The line at pos_ that no quicker way could settle, the exact way.
LogLine LogLineReader::nextUnsettled(LogRecord* record) {
  char* line;
  size_t length;
  if (!next(&line, &length)) return LogLine::End;
  return parseLogRecord(line, length, record) ? LogLine::Record : LogLine::Other;
}

StartPeriod::Bound StartPeriod::bound(int64_t value) {
  Bound b;
  b.value = value;
  b.negative = value < 0;
  if (!b.negative) {
    std::string digits = std::to_string(value);
    b.size = static_cast<uint32_t>(digits.size());
    std::memcpy(b.digits, digits.data(), digits.size());
  }
  return b;
}

StartPeriod::StartPeriod(int64_t from, int64_t to) : from_(bound(from)), to_(bound(to)) {
  if (to_.negative) return;
  insideFrom_ = from_.negative ? 1 : from_.size + 1;
  if (to_.size > insideFrom_) insideCount_ = to_.size - insideFrom_;
}

int64_t textDataEnd(int fd, int64_t size) {
  char buf[4096];
  while (size > 0) {
    const size_t want = size < static_cast<int64_t>(sizeof buf) ? static_cast<size_t>(size) : sizeof buf;
    ssize_t n;
    do {
      n = pread(fd, buf, want, size - static_cast<int64_t>(want));
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(want)) return size;
    for (size_t i = want; i > 0; --i, --size) {
      if (buf[i - 1] != kCtrlZ) return size;
    }
  }
  return 0;
}

bool plainNumber(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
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

bool parseLogRecord(char* line, size_t length, LogRecord* record) {
  std::string_view words[5];
  bool mayHaveLower = true;
  size_t count;
  if (length <= kShortLine) {
    LineMasks m = classify(line, length);
    count = shortLineWords(m, line, words);
    mayHaveLower = m.lower != 0;  // the wrapper writes capitals
  } else {
    // A long line (or a piece of one) whose first word is not "C" is no
    // record, which most such lines are not: told before they are split.
    size_t i = 0;
    while (i < length && isSpace(line[i])) ++i;
    if (i + 1 >= length || (line[i] | 0x20) != 'c' || !isSpace(line[i + 1])) return false;
    count = splitLogWords(line, length, words, 5);
  }
  if (count < 5) return false;
  return takeRecord(line, words, mayHaveLower, record);
}

bool readUsageRecord(std::string_view line, UsageRecord* record) {
  // The reader needs its padding after the line, and upper-cases in place.
  std::vector<char> copy(line.begin(), line.end());
  copy.resize(line.size() + LogLineReader::kPadding, '\0');
  LogRecord parsed;
  if (!parseLogRecord(copy.data(), line.size(), &parsed)) return false;
  record->start = parsed.start();
  record->duration = parsed.duration;
  record->user = std::string(parsed.user);
  record->application = std::string(parsed.app);
  return true;
}

}  // namespace usage
