// Reading a log in parts on every core: the log is cut just after line ends
// into parts, each read by its own LogLineReader on one of a few threads,
// and the parts' results are handed over in file order on the calling
// thread, so that what is merged there (opening spec files, the busy box)
// sees the log as one reader would. A part that ends at a Ctrl-Z ends the
// data: no later part is merged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "usage/loglines.h"
#include "platform/dos/dos.h"

namespace usage {

struct LogPart {
  int64_t begin = 0;
  int64_t end = 0;
};

// Threads that read a log: 0 (the default) for one per processor this
// process may run on.
void setLogReadThreads(unsigned threads);
unsigned logReadThreads();
// The smallest part worth a thread of its own.
void setLogPartBytes(int64_t bytes);
// Tests: where the log is cut (each offset then moved to just after a LF)
// instead of into even parts; empty for even parts again.
void setLogPartCuts(std::vector<int64_t> offsets);

// Cuts bytes 0 to size of the host file fd into at most `parts` pieces, each
// edge just after a LF (a part ends where its last line does, however long
// that line). Empty pieces are left out.
std::vector<LogPart> splitLogAtLines(int fd, int64_t size, size_t parts);

// For parts whose results grow with their lines (records kept for later):
// parts of at most partBytes (unless cut at fixed places), and no part read
// while `ahead` parts are read and not merged yet, so memory stays flat
// however long the log. The calling thread then only merges. 0: no bound.
// threads: read on at most this many (0: logReadThreads()), where other
// threads of the caller's need processors of their own.
// between: other work for the reading threads between parts and while they
// wait for the merge; true when it did some (it is asked again then). They
// do it till the last part is merged, with `ahead` only.
struct LogPartsBound {
  int64_t partBytes = 0;
  size_t ahead = 0;
  unsigned threads = 0;
  std::function<bool()> between;
};

// The parts of an open log: begin(n) once with their number, then
// scan(i, reader, tick) for each on some thread (tick once per run of lines
// read), then merge(i) in order on the calling thread, which also calls
// onRun once for every tick of every part. A log that is not a plain host
// file is read as one part through the file itself.
void runLogParts(dos::File& log, const std::function<void(size_t)>& begin,
                 const std::function<void(size_t, LogLineReader&, const std::function<void()>&)>& scan,
                 const std::function<void(size_t)>& merge, const std::function<void()>& onRun,
                 const LogPartsBound& bound = {});

// The same with one Part per part: scan(reader, part, tick), merge(part).
template <class Part, class Scan, class Merge>
void readLogInParts(dos::File& log, Scan&& scan, Merge&& merge, const std::function<void()>& onRun,
                    const LogPartsBound& bound = {}) {
  std::vector<std::unique_ptr<Part>> parts;
  runLogParts(
      log, [&](size_t n) { parts.resize(n); },
      [&](size_t i, LogLineReader& lines, const std::function<void()>& tick) {
        auto part = std::make_unique<Part>();
        scan(lines, *part, tick);
        parts[i] = std::move(part);
      },
      [&](size_t i) {
        merge(*parts[i]);
        parts[i].reset();
      },
      onRun, bound);
}

// The same for the records alone: onRecord(record, part) for every line
// that counts.
template <class Part, class OnRecord, class Merge>
void readRecordsInParts(dos::File& log, OnRecord&& onRecord, Merge&& merge, const std::function<void()>& onRun) {
  readLogInParts<Part>(
      log,
      [&](LogLineReader& lines, Part& part, const std::function<void()>& tick) {
        lines.forEach(
            [&](LogLine kind, const LogRecord& record) __attribute__((always_inline)) {
              if (kind == LogLine::Record) onRecord(record, part);
            },
            tick);
      },
      merge, onRun);
}

}  // namespace usage
