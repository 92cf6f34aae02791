#include "usage/record.h"

namespace usage {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Fields never hold blanks, TABs or control characters.
bool isWordChar(char c) { return static_cast<unsigned char>(c) > ' ' && c != 0x7F; }

// Reads the fixed text `want` at *i: Whole when it is all there.
RecordShape expect(const std::string& s, size_t* i, const char* want) {
  for (; *want; ++want, ++*i) {
    if (*i == s.size()) return RecordShape::Torn;
    if (s[*i] != *want) return RecordShape::Other;
  }
  return RecordShape::Whole;
}

// A field of at least one character for which `ok` holds, ended by `end`.
template <typename Pred>
RecordShape field(const std::string& s, size_t* i, Pred ok, const char* end) {
  const size_t begin = *i;
  while (*i < s.size() && ok(s[*i])) ++*i;
  if (*i == s.size()) return RecordShape::Torn;
  if (*i == begin) return RecordShape::Other;
  return expect(s, i, end);
}

}  // namespace

RecordShape recordShape(const std::string& text) {
  size_t i = 0;
  RecordShape r = expect(text, &i, "C\t");
  if (r == RecordShape::Whole && i < text.size() && text[i] == '-') ++i;  // before 1970
  if (r == RecordShape::Whole) r = field(text, &i, isDigit, "\t");
  if (r == RecordShape::Whole) r = field(text, &i, isDigit, "\t");
  if (r == RecordShape::Whole) r = field(text, &i, isWordChar, "\t");
  if (r == RecordShape::Whole) r = field(text, &i, isWordChar, "  \n");
  if (r == RecordShape::Whole && i != text.size()) return RecordShape::Other;
  return r;
}

std::string UsageRecord::format() const {
  std::string line = "C\t";
  line += std::to_string(start);
  line += '\t';
  line += std::to_string(duration);
  line += '\t';
  line += user;
  line += '\t';
  line += application;
  line += "  \n";
  return line;
}

}  // namespace usage
