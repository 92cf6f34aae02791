// Streams the usage log in large blocks and hands out its lines as the
// readers take them: at most 699 characters at a time (a longer line comes
// out as several), the line end kept when it was reached. Only one block is
// held, so memory does not grow with the log.
//
// The log may be opened as text or as binary: the reader applies the text
// rules itself (CR dropped everywhere, Ctrl-Z ends the data), which changes
// nothing in data the DOS layer has converted already, and spares that
// layer's extra pass over a binary-opened log.
#pragma once

#include <cstdint>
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

class LogLineReader {
 public:
  static constexpr size_t MaxLine = 699;
  // Bytes that may be read (not used) past the end of every line handed out.
  static constexpr size_t Padding = 64;

  explicit LogLineReader(dos::File* file, size_t blockSize = 1 << 20);
  // The next line, valid (and writable) until the next call.
  bool next(char** line, size_t* length);
  // The next line taken as a record, as next() and parseLogRecord() would
  // give it: End after the last line, Other for a line that does not count.
  LogLine next(LogRecord* record);

 private:
  bool refill();
  void dropCarriageReturns();

  dos::File* file_;
  size_t size_;
  std::vector<char> buf_;  // size_ bytes of log and the padding
  size_t pos_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
};

// True when the line counts: five or more words, the first "C" in any case.
// The line must be followed by LogLineReader::Padding readable bytes, as the
// reader's lines are.
bool parseLogRecord(char* line, size_t length, LogRecord* record);
// Whitespace-separated words of a line, at most maxWords of them.
size_t splitLogWords(const char* line, size_t length, std::string_view* words, size_t maxWords);
// A decimal number as the C library's atol reads it, saturated to 64 bits.
int64_t parseNumber(std::string_view word);
