// dos::File: text and binary files, printer ports, and "held open" through
// flock so that it holds across processes and machines.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/ascii.h"
#include "platform/dos/dos_internal.h"
#include "platform/workstation/workstation.h"

namespace dos {
namespace {

// Reads of this size or more bypass the File's own buffer, and the buffer itself is at most this
// big.
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kSmallChunk = 4096;
constexpr char kCtrlZ = 0x1A;
// Upper limit on the wait for a shared lock, spent in steps of kShareStepMs: at most 100 retries.
constexpr int kShareWaitMs = 1000;
constexpr int kShareStepMs = 10;

// A signal that arrives before any data gives EINTR, which is no error of the file, so the read is
// simply repeated.
ssize_t readRaw(int fd, char* buf, size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, buf, n);
    if (r >= 0 || errno != EINTR) return r;
  }
}

// write() may take less than it was given, so the rest is offered again until nothing is left.
// After a false return, part of the data may already be written.
bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// A pipe whose reader has gone must fail the write, not kill the process;
// SIGPIPE is blocked only around the write so children never inherit it.
bool writeAllToPipe(int fd, const char* p, size_t n) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  bool ok = writeAll(fd, p, n);
  // The failed write left a SIGPIPE pending for this thread. It has to be collected with a zero
  // timeout before the old mask returns, or it would be delivered at that moment and end the
  // process.
  if (!ok && errno == EPIPE) {
    timespec zero{0, 0};
    while (sigtimedwait(&block, nullptr, &zero) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}


// An exclusive lock is tried once and fails at once. A shared one is retried, because the lock in
// its way may be as short as the probe in isHeldOpen, which takes an exclusive lock and closes
// again. On failure errno is still that of the last flock call, and open() reads it.
bool takeLock(int fd, bool exclusive) {
  if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
  if (exclusive || errno != EWOULDBLOCK) return false;
  for (int waited = 0; waited < kShareWaitMs; waited += kShareStepMs) {
    timespec step{0, kShareStepMs * 1000000L};
    nanosleep(&step, nullptr);
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) return true;
  }
  return false;
}

// Execute bits wherever the file can be read, the owner's at least.
bool makeStartable(int fd, mode_t mode) {
  // Each read bit is moved two places down to the execute bit of the same class: 0640 gives 0110
  // and so 0750, 0644 becomes 0755. The owner's bit is added even where the owner cannot read.
  const mode_t want = (mode & 07777) | ((mode & 0444) >> 2) | S_IXUSR;
  if (want == (mode & 07777)) return true;
  struct stat st;
  // The mode is read back because a file system may accept the chmod and still not store the bit.
  return ::fchmod(fd, want) == 0 && ::fstat(fd, &st) == 0 && (st.st_mode & S_IXUSR);
}

void setErr(std::string* err, const std::string& msg) {
  if (err) *err = msg;
}

// Takes its text from errno, so it has to be called before any other call can change that.
std::string hostError() {
  return errno == EXDEV ? "it leads outside its drive or volume" : std::strerror(errno);
}

}  // namespace

namespace detail {

// Strips the path down to the bare name, in this order: directories, a drive prefix, one trailing
// colon, the extension. "C:\DIR\LPT1.TXT", "c:lpt1" and "LPT1:" all end as LPT1. The bare name is
// stored in *name even when it is no device.
Device deviceName(const std::string& path, std::string* name) {
  size_t sep = path.find_last_of("\\/");
  std::string last = ascii::upper(sep == std::string::npos ? path : path.substr(sep + 1));
  // Only a path without separators can still carry its drive here; with more than two characters
  // required, a plain "C:" is left to the next step and ends as "C", which is no device.
  if (sep == std::string::npos && last.size() > 2 && last[1] == ':') last = last.substr(2);
  if (!last.empty() && last.back() == ':') last.pop_back();
  last = last.substr(0, last.find('.'));  // NUL.TXT is NUL, as on DOS
  *name = last;
  if (last == "LPT1" || last == "LPT2" || last == "LPT3" || last == "PRN") return Device::Printer;
  if (last == "NUL") return Device::Null;
  if (last == "CON" || last == "AUX" || last == "COM1" || last == "COM2" || last == "COM3" ||
      last == "COM4") {
    return Device::Unreachable;
  }
  return Device::None;
}

// Only the last extension counts, in either case: "tool.exe" is a program, "TOOL.EXE.BAK" is not.
// A dot in a directory name does no harm, since the text after it then contains a separator and
// matches nothing.
bool hasExecExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = ascii::upper(name.substr(dot + 1));
  return ext == "EXE" || ext == "COM" || ext == "BAT" || ext == "@@@";
}

}  // namespace detail

// The result of close() is lost here, so a caller that needs to know whether a printer command
// succeeded has to call close() itself.
File::~File() { close(); }

// The assignment begins with close(), so fd_ must already be negative in the new object.
File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  if (this == &other) return *this;
  // What this object held is closed first; otherwise its descriptor and lock would stay behind
  // once fd_ is overwritten.
  close();
  fd_ = other.fd_;
  pipeStatus_ = other.pipeStatus_;
  pipe_ = other.pipe_;
  text_ = other.text_;
  eof_ = other.eof_;
  flags_ = other.flags_;
  buf_ = std::move(other.buf_);
  bufCap_ = other.bufCap_;
  bufWant_ = other.bufWant_;
  bufPos_ = other.bufPos_;
  bufEnd_ = other.bufEnd_;
  cutTail_ = other.cutTail_;
  wbuf_ = std::move(other.wbuf_);
  heldElsewhere_ = other.heldElsewhere_;
  root_ = std::move(other.root_);
  host_ = std::move(other.host_);
  // The source must give up the descriptor and the pipe, or its destructor would close them under
  // the new owner. Its buffer has moved away as well, so the capacity goes to zero and fill()
  // allocates afresh if the source is opened again.
  other.fd_ = -1;
  other.pipe_ = nullptr;
  other.bufPos_ = other.bufEnd_ = other.cutTail_ = 0;
  other.bufCap_ = 0;
  return *this;
}

bool isDeviceName(const std::string& path) {
  std::string port;
  return detail::deviceName(path, &port) != detail::Device::None;
}

// Relies on open() having set flags_ and cleared host_. As host_ stays empty for a port,
// attributes() and setAttributes() refuse it.
bool File::openPrinter(const std::string& port, std::string* err) {
  const workstation::Config* cfg = workstation::current();
  const workstation::Printer* p = cfg ? cfg->findPrinter(port) : nullptr;
  if (!p) {
    setErr(err, "printer port " + port +
                    " cannot be accessed: the workstation file has no PRINTER line for it");
    return false;
  }
  if (flags_ & OpenRead) {
    setErr(err, "printer port " + port + " cannot be read");
    return false;
  }
  if (p->pipe) {
    // The command comes from the workstation file: running it is the job.
    FILE* f = ::popen(p->target.c_str(), "we");
    if (!f) {
      setErr(err, "cannot start printer command for " + port + ": " + std::strerror(errno));
      return false;
    }
    pipe_ = f;
    // The descriptor belongs to the FILE. Writes go to it directly, past the stdio buffer, and
    // close() must end it through pclose.
    fd_ = fileno(f);
    return true;
  }
  // Output is added behind what the target already holds, and the target is created if it is
  // missing.
  fd_ = ::open(p->target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    setErr(err, "cannot open printer file for " + port + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

bool File::open(const std::string& path, unsigned flags, std::string* err) {
  // A File can be opened again without an explicit close. Everything the last open left is reset
  // before the first possible failure, so a failed open leaves the object closed with fd_ at -1.
  close();
  heldElsewhere_ = false;
  root_.clear();
  host_.clear();
  // Without any access flag the file is opened for reading; OpenCreate alone, for example, means
  // create and read.
  if (!(flags & (OpenRead | OpenWrite | OpenAppend | OpenTruncate))) flags |= OpenRead;
  flags_ = flags;
  bufWant_ = kChunk;
  text_ = !(flags & OpenBinary);
  eof_ = false;
  std::string device;
  switch (detail::deviceName(path, &device)) {
    case detail::Device::Printer:
      return openPrinter(device, err);
    case detail::Device::Null:  // writes vanish, reads find the end at once
      fd_ = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      return fd_ >= 0 || (setErr(err, "cannot open NUL: " + std::string(std::strerror(errno))), false);
    case detail::Device::Unreachable:
      return setErr(err, "device " + device + " cannot be accessed"), false;
    case detail::Device::None:
      break;
  }

  Location loc;
  if (!resolve(path, &loc, err)) return false;
  bool write = flags & (OpenWrite | OpenAppend | OpenTruncate);
  bool create = flags & (OpenCreate | OpenNew);
  struct stat st;
  bool exists = loc.exists && detail::statBeneath(loc.root, loc.host, &st);
  if (exists) {
    if (S_ISDIR(st.st_mode)) return setErr(err, "access denied: " + loc.dosPath + " is a directory"), false;
    // A FIFO, socket or device would block or do something else than a file.
    if (!S_ISREG(st.st_mode))
      return setErr(err, "access denied: " + loc.dosPath + " is not a file"), false;
    if (flags & OpenNew) return setErr(err, "file exists: " + loc.dosPath), false;
    // Read Only is looked at once the file is open (below), through it.
  } else if (!create) {
    return setErr(err, "file not found: " + loc.dosPath), false;
  }

  // Non-blocking and checked after the open too: what a name holds may
  // change between the look and the open.
  int base = O_NONBLOCK | O_NOCTTY | (flags & OpenAppend ? O_APPEND : 0) |
             (flags & OpenNoLink ? O_NOFOLLOW : 0);
  int fd = -1;
  bool created = false;
  if (!exists) {
    mode_t mode = detail::hasExecExtension(loc.host) ? 0777 : 0666;
    // O_EXCL makes sure that created is true only for a file made by this very call, which is what
    // lets the later steps skip the link, read-only and truncate work.
    fd = detail::openBeneath(loc.root, loc.host, base | O_RDWR | O_CREAT | O_EXCL, mode);
    created = fd >= 0;
    // EEXIST means another process made the file since the look above. Unless the caller insisted
    // on a new one, the code goes on and opens that file as an existing one, with all the checks
    // for it.
    if (fd < 0 && (errno != EEXIST || (flags & OpenNew)))
      return setErr(err, "cannot create " + loc.dosPath + ": " + hostError()), false;
  }
  if (fd < 0) {
    // Writers ask for read access too; if that is denied and the caller does not want to read,
    // write access alone will do.
    fd = detail::openBeneath(loc.root, loc.host, base | (write ? O_RDWR : O_RDONLY));
    if (fd < 0 && write && errno == EACCES && !(flags & OpenRead))
      fd = detail::openBeneath(loc.root, loc.host, base | O_WRONLY);
    if (fd < 0) return setErr(err, "cannot open " + loc.dosPath + ": " + hostError()), false;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return setErr(err, "access denied: " + loc.dosPath + " is not a file"), false;
  }
  // A file with other links is the same file under other names, which may
  // lie outside the volume: it is never written or truncated through this
  // one, and is no plain file for a caller that refuses links.
  if (!created && st.st_nlink > 1 && (write || (flags & OpenNoLink))) {
    ::close(fd);
    return setErr(err, "access denied: " + loc.dosPath + " has other links"), false;
  }
  uint8_t attr = 0;
  if (write && !created && detail::fdAttributes(fd, loc.root, loc.host, &attr) && (attr & AttrReadOnly)) {
    ::close(fd);
    return setErr(err, "access denied: " + loc.dosPath + " is read-only"), false;
  }
  // A small file is read ahead in a small buffer (one that grows later is
  // read in more pieces): a big one would be taken from the system and
  // given back for a few hundred bytes.
  bufWant_ = std::clamp(static_cast<size_t>(st.st_size) + 1, kSmallChunk, kChunk);
  // The status flags are the open's own, so they need not be read back.
  ::fcntl(fd, F_SETFL, base & ~O_NONBLOCK);
  // The lock comes before the truncation below, so a file that somebody else holds is not emptied.
  if (!takeLock(fd, flags & OpenExclusive)) {
    // Tells a real holder from a lock call that failed for another reason; it has to be noted
    // before ::close can change errno.
    heldElsewhere_ = errno == EWOULDBLOCK;
    ::close(fd);
    return setErr(err, "sharing violation: " + loc.dosPath + " is held open"), false;
  }
  // Truncating makes the file anew: a program file gets the execute bits a
  // created one has, or it could not be started; before the old bytes go,
  // so a file that cannot be made a program is left as it was.
  if ((flags & OpenTruncate) && !created && detail::hasExecExtension(loc.host) &&
      !makeStartable(fd, st.st_mode)) {
    const int saved = errno;
    ::close(fd);
    return setErr(err, "cannot make " + loc.dosPath + " a program: " + std::strerror(saved)), false;
  }
  if ((flags & OpenTruncate) && !created && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return setErr(err, "cannot truncate " + loc.dosPath + ": " + std::strerror(errno)), false;
  }
  // Stored only now that every check has passed; the failures above close the local descriptor
  // themselves.
  fd_ = fd;
  root_ = loc.root;
  host_ = loc.host;
  return true;
}

// host_ is empty for NUL and printer ports, which have no attributes to ask for.
bool File::attributes(uint8_t* attr) const {
  return fd_ >= 0 && !host_.empty() && detail::fdAttributes(fd_, root_, host_, attr);
}

bool File::setAttributes(uint8_t attr, std::string* err) {
  if (fd_ < 0 || host_.empty()) return setErr(err, "cannot set attributes: not a file"), false;
  return detail::storeFdAttributes(fd_, root_, host_, attr, err);
}

// Refills the buffer from the current file position and must be called only when it is used up,
// since its content is discarded. The end of the file also returns true, with eof_ set and bufEnd_
// at 0; false means a read error.
bool File::fill() {
  // Not zeroed: reading touches only the pages it fills.
  if (!buf_ || bufCap_ < bufWant_) {
    buf_ = std::make_unique_for_overwrite<char[]>(bufWant_);
    bufCap_ = bufWant_;
  }
  bufPos_ = bufEnd_ = 0;
  ssize_t n = readRaw(fd_, buf_.get(), bufCap_);
  if (n < 0) return false;
  if (n == 0) {
    eof_ = true;
    return true;
  }
  size_t len = static_cast<size_t>(n);
  if (text_) {
    // In a text file Ctrl-Z ends the data. With "AB", Ctrl-Z, "CD" in the buffer, len is 5, keep 2
    // and cutTail_ 3: the mark and what follows are hidden from the reader but counted, so
    // dropReadAhead can step back over them.
    if (const void* z = std::memchr(buf_.get(), kCtrlZ, len)) {
      size_t keep = static_cast<size_t>(static_cast<const char*>(z) - buf_.get());
      cutTail_ = len - keep;
      len = keep;
      eof_ = true;
    }
  }
  bufEnd_ = len;
  return true;
}

// Hands out at most room bytes. In text mode the result may be 0 although bytes were used up, when
// all of them were CRs; read() then goes round again instead of reporting the end.
size_t File::takeBuffered(char* out, size_t room) {
  char* p = buf_.get() + bufPos_;
  size_t avail = bufEnd_ - bufPos_;
  size_t window = avail < room ? avail : room;  // CR removal only shrinks
  if (!text_) {
    std::memcpy(out, p, window);
    bufPos_ += window;
    return window;
  }
  std::memcpy(out, p, window);
  bufPos_ += window;
  return dropCarriageReturns(out, window);
}

// Moves the system's file position back to where the caller has read to. After a fill of 4096
// bytes of which 100 were handed out, it seeks back 3996. Bytes hidden behind a Ctrl-Z count too,
// so a following write without OpenAppend starts on the mark itself. A pipe cannot seek and is
// left alone.
void File::dropReadAhead() {
  size_t ahead = (bufEnd_ - bufPos_) + cutTail_;
  if (ahead > 0 && !pipe_) ::lseek(fd_, -static_cast<off_t>(ahead), SEEK_CUR);
  bufPos_ = bufEnd_ = cutTail_ = 0;
  eof_ = false;
}

// May return fewer bytes than asked for before the end is reached. 0 means the end, or a size of
// 0, and -1 an error or a file not opened for reading.
int File::read(char* buf, int size) {
  if (fd_ < 0 || size < 0 || !(flags_ & OpenRead)) return -1;
  size_t room = static_cast<size_t>(size);
  while (room > 0) {
    if (bufPos_ < bufEnd_) {
      size_t got = takeBuffered(buf, room);
      if (got > 0) return static_cast<int>(got);
      continue;
    }
    if (eof_) return 0;
    // The buffer is empty at this point, so no bytes are overtaken by reading past it.
    if (room >= kChunk) {
      // Large reads go straight into the caller's buffer.
      ssize_t n = readRaw(fd_, buf, room);
      if (n < 0) return -1;
      if (n == 0) {
        eof_ = true;
        return 0;
      }
      size_t len = static_cast<size_t>(n);
      if (!text_) return static_cast<int>(len);
      if (const void* z = std::memchr(buf, kCtrlZ, len)) {
        size_t keep = static_cast<size_t>(static_cast<const char*>(z) - buf);
        // Counted as in fill(), although these bytes lie in the caller's buffer: the file position
        // is behind them all the same.
        cutTail_ = len - keep;
        len = keep;
        eof_ = true;
      }
      len = dropCarriageReturns(buf, len);
      if (len > 0) return static_cast<int>(len);
      // The whole piece was CRs or began with Ctrl-Z. Returning 0 would look like the end, so the
      // loop decides: it reads on, or stops at eof_.
      continue;
    }
    if (!fill()) return -1;
  }
  return 0;
}

// The LF is kept in the line and counts towards maxChars; dropped CRs do not count. A longer line
// is returned in pieces by successive calls, and a last line without LF is returned as it is.
// False means that nothing was read.
bool File::readLine(std::string* line, int maxChars) {
  line->clear();
  if (fd_ < 0 || maxChars <= 0 || !(flags_ & OpenRead)) return false;
  size_t left = static_cast<size_t>(maxChars);
  while (left > 0) {
    if (bufPos_ == bufEnd_) {
      // An empty buffer after a successful fill() is the end of the file or a Ctrl-Z in first
      // place.
      if (eof_ || !fill() || bufEnd_ == 0) break;
    }
    const char* p = buf_.get() + bufPos_;
    const char* end = buf_.get() + bufEnd_;
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* segEnd = nl ? nl + 1 : end;
    // The usual line: no CR, or one CR just before its LF, and room for all.
    if (static_cast<size_t>(segEnd - p) <= left) {
      const char* cr = text_ ? static_cast<const char*>(
                                   std::memchr(p, '\r', static_cast<size_t>(segEnd - p)))
                             : nullptr;
      // For "AB", CR, LF the text before the CR is appended and the LF put back, and left falls by
      // 4 - 1 = 3. With only 3 left the segment of 4 fails the test above, and the loop below
      // handles it with the same result.
      if (!cr || (nl && cr == nl - 1)) {
        line->append(p, static_cast<size_t>((cr ? cr : segEnd) - p));
        if (cr) line->push_back('\n');
        left -= static_cast<size_t>(segEnd - p) - (cr ? 1 : 0);
        bufPos_ = static_cast<size_t>(segEnd - buf_.get());
        if (nl) break;
        // No LF in the buffer yet: the line goes on in the next fill.
        continue;
      }
    }
    // Copies the pieces between CRs one at a time, so that room is used up only by characters that
    // really go into the line.
    while (p < segEnd && left > 0) {
      const char* cr = text_ ? static_cast<const char*>(
                                   std::memchr(p, '\r', static_cast<size_t>(segEnd - p)))
                             : nullptr;
      const char* pieceEnd = cr ? cr : segEnd;
      size_t take = static_cast<size_t>(pieceEnd - p);
      if (take > left) take = left;
      line->append(p, take);
      left -= take;
      p += take;
      // The CR is stepped over only if the piece before it was taken whole; after a cut, p stands
      // on the first character not yet returned.
      if (cr && p == cr) ++p;
    }
    bufPos_ = static_cast<size_t>(p - buf_.get());
    if (!line->empty() && line->back() == '\n') break;
  }
  return !line->empty();
}

// Success returns the caller's own size, not the larger number of bytes that went out after LF
// became CR LF. On -1, part of the data may have been written.
int File::write(const char* buf, int size) {
  if (fd_ < 0 || size < 0 || !(flags_ & (OpenWrite | OpenAppend | OpenTruncate))) return -1;
  // Reading ahead has moved the file position past what the caller has seen; without this step the
  // write would land too far on.
  if (bufEnd_ > bufPos_ || cutTail_ > 0 || eof_) dropReadAhead();
  const char* out = buf;
  size_t len = static_cast<size_t>(size);
  if (text_ && std::memchr(buf, '\n', len)) {
    wbuf_.clear();
    // Room for one LF in every eight characters; with more of them the string grows by itself.
    wbuf_.reserve(len + len / 8 + 16);
    const char* p = buf;
    const char* end = buf + len;
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      if (!nl) {
        wbuf_.append(p, static_cast<size_t>(end - p));
        break;
      }
      wbuf_.append(p, static_cast<size_t>(nl - p));
      wbuf_.append("\r\n", 2);
      p = nl + 1;
    }
    out = wbuf_.data();
    len = wbuf_.size();
  }
  bool ok = pipe_ ? writeAllToPipe(fd_, out, len) : writeAll(fd_, out, len);
  return ok ? size : -1;
}

// What was read ahead is simply forgotten, as the seek is to an absolute place.
bool File::rewind() {
  if (fd_ < 0 || pipe_) return false;
  bufPos_ = bufEnd_ = cutTail_ = 0;
  eof_ = false;
  return ::lseek(fd_, 0, SEEK_SET) == 0;
}

// Anything that is not a regular file, such as NUL or a pipe, has size 0; -1 means not open or a
// failed call.
int64_t File::size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

int File::lastByte() const {
  int64_t n = size();
  if (n <= 0 || pipe_) return -1;
  unsigned char c;
  // pread leaves the file position alone, so the read-ahead buffer stays in step. The byte is the
  // raw one: a closing Ctrl-Z or CR is reported as such, even in text mode.
  if (::pread(fd_, &c, 1, static_cast<off_t>(n - 1)) != 1) return -1;
  return c;
}

bool File::cutTo(int64_t size) {
  if (fd_ < 0 || pipe_ || size < 0) return false;
  // Buffered bytes may lie beyond the new end and must not be read afterwards. The position stays
  // where the caller had read to, even if that is now past the end.
  dropReadAhead();
  return ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

int64_t File::links() const {
  struct stat st;
  if (fd_ < 0 || pipe_ || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_nlink);
}

bool File::isNamed(const std::string& path) const {
  Location loc;
  if (fd_ < 0 || pipe_ || !resolve(path, &loc, nullptr) || !loc.exists) return false;
  // O_PATH needs no read permission on the file itself and is enough for fstat.
  const int fd = detail::openBeneath(loc.root, loc.host, O_PATH);
  if (fd < 0) return false;
  struct stat named, mine;
  // Device and inode together identify a file, so another spelling of the path or a hard link also
  // counts as a match.
  const bool same = ::fstat(fd, &named) == 0 && ::fstat(fd_, &mine) == 0 &&
                    named.st_dev == mine.st_dev && named.st_ino == mine.st_ino;
  ::close(fd);
  return same;
}

// Closing twice is harmless: the second call finds fd_ negative and returns true. For a printer
// command, pclose waits until it ends, and only a normal exit with status 0 counts as success.
bool File::close() {
  if (fd_ < 0) return true;
  bool ok;
  if (pipe_) {
    pipeStatus_ = ::pclose(static_cast<FILE*>(pipe_));
    ok = pipeStatus_ != -1 && WIFEXITED(pipeStatus_) && WEXITSTATUS(pipeStatus_) == 0;
  } else {
    ok = ::close(fd_) == 0;
  }
  fd_ = -1;
  pipe_ = nullptr;
  bufPos_ = bufEnd_ = cutTail_ = 0;
  eof_ = false;
  return ok;
}

// Tries for an exclusive lock, which fails while anybody has a shared or exclusive one, including
// another File in this process. A lock gained here goes away with the close. A file that cannot be
// opened is reported as not held, and the answer may be out of date as soon as it is given.
bool isHeldOpen(const std::string& path) {
  Location loc;
  if (!resolve(path, &loc, nullptr) || !loc.exists) return false;
  int fd = detail::openBeneath(loc.root, loc.host, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  bool held = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// Looks at regular files only, since a directory has a link count above 1 as a matter of course.
bool hasOtherLinks(const std::string& path) {
  Location loc;
  if (!resolve(path, &loc, nullptr) || !loc.exists) return false;
  const int fd = detail::openBeneath(loc.root, loc.host, O_PATH);
  if (fd < 0) return false;
  struct stat st;
  const bool linked = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
  ::close(fd);
  return linked;
}

bool onReadOnlyVolume(const std::string& path) {
  Location loc;
  if (!resolve(path, &loc, nullptr)) return false;
  // For a file that does not exist yet, the root it would lie under is asked instead.
  const int fd = detail::openBeneath(loc.root, loc.exists ? loc.host : loc.root, O_PATH);
  if (fd < 0) return false;
  struct statvfs vfs;
  const bool readOnly = ::fstatvfs(fd, &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
  ::close(fd);
  return readOnly;
}

// Works in place and returns the new length: "A", CR, LF, "B", CR, LF shrinks from 6 to 4. Without
// a CR nothing is moved. No terminator is written, and the bytes behind the new length are
// leftovers.
size_t dropCarriageReturns(char* p, size_t n) {
  char* cr = static_cast<char*>(std::memchr(p, '\r', n));
  if (!cr) return n;
  char* out = cr;
  char* in = cr + 1;
  char* end = p + n;
  while (in < end) {
    char* next = static_cast<char*>(std::memchr(in, '\r', static_cast<size_t>(end - in)));
    char* stop = next ? next : end;
    size_t len = static_cast<size_t>(stop - in);
    // Source and target may overlap, since out trails in by just the number of CRs dropped so far;
    // memcpy would not do here.
    std::memmove(out, in, len);
    out += len;
    in = next ? next + 1 : end;
  }
  return static_cast<size_t>(out - p);
}

}  // namespace dos
