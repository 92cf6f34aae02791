/*
 * Reads several logs in parallel, one forked child per log, and merges their records by start
 * time. A child runs totalAppUsage and writes tagged binary items to a pipe; the parent parses
 * them into a per-log Stream that holds at most one pending record. Callers run start, then next
 * until it returns false, then finish; the counts of skipped lines and unspecified applications
 * arrive with the closing item, so they are complete only then.
 */
#include "usage/streams.h"

#include "usage/parts.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "usage/loglines.h"

namespace usage {

namespace {

// What a reader sends: a new entry ('A': its place, key, description), a
// record ('R': entry, start, duration), the end ('E': lines that are no
// record, then the applications left out for want of a spec file and their runs).
class Sender {
 public:
  // If fdopen fails, out_ stays null, writes are skipped and close reports the failure.
  explicit Sender(int fd) : out_(fdopen(fd, "w")) {
    if (out_) std::setvbuf(out_, nullptr, _IOFBF, 1 << 16);
  }
  bool ok() const { return out_ != nullptr && !failed_; }
  void put(const void* data, size_t size) {
    if (out_ && std::fwrite(data, 1, size, out_) != size) failed_ = true;
  }
  // Sends the raw bytes in memory layout. Both ends are the same program after a fork, but the
  // sizes must match those readHead takes: 1, 4 or 8 bytes.
  template <typename T>
  void value(T v) {
    put(&v, sizeof v);
  }
  void text(const std::string& s) {
    value(static_cast<uint32_t>(s.size()));
    put(s.data(), s.size());
  }
  bool close() { return out_ && std::fclose(out_) == 0 && !failed_; }

 private:
  std::FILE* out_;
  bool failed_ = false;
};

// The reading of one log in its child process; the child's exit status.
int readLog(ReportLog& log, int fd, int64_t from, int64_t to, bool keepUnspecified) {
  Sender send(fd);
  AppUsageList list;
  list.logPath = log.path;
  size_t sent = 0;
  UsageScan scan;
  scan.keepUnspecified = keepUnspecified;
  scan.onRecord = [&](size_t entry, const LogRecord& rec) {
    // Entries go out before the first record that uses them, so the parent can look up the index
    // at once. With nothing sent yet, a record of entry 1 first sends entries 0 and 1.
    for (; sent <= entry; ++sent) {
      send.value('A');
      send.text(list.entries[sent].name);
      send.text(list.entries[sent].description);
    }
    send.value('R');
    send.value(static_cast<uint32_t>(entry));
    send.value(rec.start());
    send.value(rec.duration);
  };
  try {
    totalAppUsage(log.file, from, to, std::nullopt, &list, [] {}, &scan);
  } catch (const std::bad_alloc&) {
    // No 'E' has been sent, so the parent also sees the stream as broken.
    return 3;
  }
  send.value('E');
  send.value(scan.otherLines);
  send.value(list.unspecifiedApps);
  send.value(list.unspecifiedRuns);
  // The buffer must be flushed here, since the child leaves through _exit, which does not flush
  // stdio.
  return send.close() ? 0 : 4;
}

}  // namespace

RecordStreams::~RecordStreams() { stop(); }

void RecordStreams::stop() {
  for (Stream& s : streams_) {
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    // The test matters because kill with -1 would signal every process it may reach. Resetting pid
    // and fd lets the destructor run after finish without touching them again.
    if (s.pid > 0) {
      ::kill(s.pid, SIGTERM);
      ::waitpid(s.pid, nullptr, 0);
      s.pid = -1;
    }
  }
}

bool RecordStreams::start(std::vector<ReportLog>& logs, int64_t from, int64_t to, std::string* err,
                          bool keepUnspecified) {
  stop();
  streams_.assign(logs.size(), Stream());
  std::fflush(nullptr);  // nothing buffered is written twice
  for (size_t i = 0; i < logs.size(); ++i) {
    int fds[2];
    if (::pipe(fds) != 0) {
      *err = std::string("cannot start a log reader: ") + std::strerror(errno);
      // Readers started before the failure stay in streams_ until stop ends them.
      return false;
    }
    logs[i].file.rewind();
    pid_t pid = ::fork();
    if (pid < 0) {
      *err = std::string("cannot start a log reader: ") + std::strerror(errno);
      ::close(fds[0]);
      ::close(fds[1]);
      return false;
    }
    if (pid == 0) {
      ::close(fds[0]);
      // The child inherits the read ends of earlier pipes. If it kept them, an earlier reader
      // would get no SIGPIPE when the parent closes its end.
      for (size_t j = 0; j < i; ++j) ::close(streams_[j].fd);
      // The child's top level: it ends here, without the parent's exit work.
      _exit(readLog(logs[i], fds[1], from, to, keepUnspecified));
    }
    ::close(fds[1]);
    streams_[i].pid = pid;
    streams_[i].fd = fds[0];
    streams_[i].buf.resize(1 << 16);
  }
  return true;
}

// At least need bytes buffered, unless the reader has ended.
bool RecordStreams::fill(Stream& s, size_t need) {
  while (s.end - s.pos < need) {
    // Unread bytes move to the front to make room behind them: with pos 65530 and end 65536, six
    // bytes move and the read continues at offset 6.
    if (s.pos > 0) {
      std::memmove(s.buf.data(), s.buf.data() + s.pos, s.end - s.pos);
      s.end -= s.pos;
      s.pos = 0;
    }
    ssize_t n = ::read(s.fd, s.buf.data() + s.end, s.buf.size() - s.end);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    s.end += static_cast<size_t>(n);
  }
  return true;
}

bool RecordStreams::take(Stream& s, void* out, size_t size) {
  if (!fill(s, size)) return false;
  std::memcpy(out, s.buf.data() + s.pos, size);
  s.pos += size;
  return true;
}

// The stream's next record into s.run, its new entries taken on the way.
bool RecordStreams::readHead(Stream& s) {
  for (;;) {
    char kind = 0;
    if (!take(s, &kind, 1)) break;
    if (kind == 'R') {
      uint32_t entry = 0;
      if (!take(s, &entry, 4) || !take(s, &s.run.start, 8) || !take(s, &s.run.duration, 8)) break;
      // Keeps entry() within the entries received so far.
      if (entry >= s.entries.size()) break;
      s.run.entry = entry;
      s.hasRun = true;
      return true;
    }
    if (kind == 'A') {
      AppUsage app;
      for (std::string* text : {&app.name, &app.description}) {
        uint32_t size = 0;
        if (!take(s, &size, 4) || size > (1u << 20) || !fill(s, size)) {
          s.broken = true;
          return false;
        }
        text->assign(s.buf.data() + s.pos, size);
        s.pos += size;
      }
      s.entries.push_back(std::move(app));
      continue;
    }
    if (kind == 'E' && take(s, &s.otherLines, 8) && take(s, &s.unspecifiedApps, 8) &&
        take(s, &s.unspecifiedRuns, 8)) {
      s.done = true;
      return false;
    }
    break;
  }
  // Reached when the data ends before its 'E' or an item makes no sense. Setting done keeps next
  // from reading this stream again.
  s.broken = true;
  s.done = true;
  return false;
}

// Refills the streams without a pending record, then hands out the earliest start. Equal starts go
// to the lower log index, as the comparison is strict. The result is in time order only as far as
// each log is.
bool RecordStreams::next(Run* run) {
  Stream* best = nullptr;
  for (size_t i = 0; i < streams_.size(); ++i) {
    Stream& s = streams_[i];
    if (!s.hasRun && !s.done && !readHead(s)) continue;
    if (!s.hasRun) continue;
    s.run.log = i;
    if (!best || s.run.start < best->run.start) best = &s;
  }
  if (!best) return false;
  *run = best->run;
  // Just this stream is read on the next call; the others keep their pending records.
  best->hasRun = false;
  return true;
}

bool RecordStreams::finish(std::vector<int64_t>* otherLines, std::string* err) {
  bool ok = true;
  otherLines->clear();
  for (Stream& s : streams_) {
    otherLines->push_back(s.otherLines);
    // Closed before the wait, so a child still writing gets SIGPIPE instead of blocking on a full
    // pipe while the parent waits for it.
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    int status = 0;
    if (s.pid > 0 && ::waitpid(s.pid, &status, 0) == s.pid) {
      s.pid = -1;
      // Death by a signal counts as failure, like the exit statuses 3 and 4 of readLog.
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
    }
    if (s.broken) ok = false;
  }
  if (!ok) *err = "a log reader broke off (out of memory?)";
  return ok;
}

}  // namespace usage
