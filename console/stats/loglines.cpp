#include "console/stats/loglines.h"

#include <cstring>
#include <limits>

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
    : file_(file), buf_(blockSize < 2 * MaxLine ? 2 * MaxLine : blockSize) {}

bool LogLineReader::refill() {
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (!eof_ && end_ < buf_.size()) {
    int n = file_->read(buf_.data() + end_, static_cast<int>(buf_.size() - end_));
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
  if (splitLogWords(line, length, words, 5) < 5) return false;
  if (words[0].size() != 1 || (words[0][0] != 'C' && words[0][0] != 'c')) return false;
  // The words lie in the caller's writable line.
  upperInPlace(line + (words[3].data() - line), words[3].size());
  upperInPlace(line + (words[4].data() - line), words[4].size());
  record->start = parseNumber(words[1]);
  record->duration = parseNumber(words[2]);
  record->user = words[3];
  record->app = words[4];
  return true;
}
