#include "wrapper/usagelog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <random>
#include <vector>

#include "netware/netware.h"

// How the log stays whole while any writer may be killed at any moment,
// while the disk may fill up or fail, and while the log directory's name
// may lead elsewhere from one moment to the next:
//
// - An append holds the log directory (dos::HeldDirectory) from its first
//   look to its last: the log, the spill files and their claims are all
//   reached in the one directory it opened, so no step of it goes astray
//   and leaves the others half done.
// - The log is held with an exclusive open, taken without waiting, from the
//   first write to the end of the merge. A writer that cannot take it (or
//   whose busy test fails) spills; so only one writer ever writes the log.
//   A holder makes sure the log's name still leads to the file it holds.
// - An append is all or nothing: a write that falls short is taken back by
//   cutting the log to its size before it, and the record goes to a spill
//   file instead. A torn last line that a killed writer left is cut away by
//   the next holder, never completed into a record of something else.
// - A spill file is written as "<name>.NEW" and renamed to "<name>" only
//   once its line is complete, so a merge never sees half a record. A
//   ".NEW" file that no writer can still be working on (older than a
//   minute) is merged when its line is whole and removed when it is torn.
//   A writer says its record is lost only when no file holds it.
// - Only a regular file with one link holding exactly one whole record is a
//   spill file; anything else in the log directory is left alone.
// - The merge claims a spill file by renaming it to "<name>.MRG", writes its
//   record into the log and only then deletes it. A holder that cannot
//   delete the claim writes nothing more, and one killed after the rename
//   writes nothing more either: a claim left over is either not in the log
//   or its record is among the log's last lines.
// - The next holder, before writing anything, cuts a torn last line, then
//   settles every left-over claim: when its record is among the log's last
//   lines (kClaimWindow) it reached the log and the claim is deleted;
//   otherwise the record is written first. A holder that cannot settle a
//   claim writes nothing and spills. A record is thus neither lost nor
//   doubled (a byte-identical record of another run among those last lines
//   is the one case the log cannot tell apart).
// - A log with other host links (a backup's copy made with links, or a
//   link to a file elsewhere) is never written, truncated or changed: what
//   is written would show under its other names. It is taken over: a copy
//   of its records takes its name, so the other names keep the file as it
//   was. Only a plain usage log is copied, and only when everyone who may
//   read the new log could read the old one already.
// - The directory is read only when something may wait in it. A holder
//   whose reading found no spill file, claim or ".NEW" file notes on the
//   directory (an extended attribute) when its entries had last changed
//   before that reading. Making, naming, claiming or removing any of them,
//   by any writer old or new, changes that time, so a later holder that
//   finds it as noted writes its own record only. The note is made only
//   when the log's last change is newer still: every change after the
//   reading then gets a later time, even from a clock of coarse ticks. A
//   note is trusted for ten minutes, so that whatever the time cannot show
//   (a restore that set the directory's time back) waits no longer.

namespace usagelog {

namespace {

// A record is composed in a 1024-byte buffer; a spill file is that line.
constexpr int64_t kSpillSizeLimit = 1024;
// A torn line of a writer is one record at most; a longer last line
// without its end is not a writer's and is ended rather than cut.
constexpr int64_t kTornLineLimit = 4096;
constexpr int64_t kStaleWritingSeconds = 60;
// How far back a left-over claim's record is looked for: a holder writes
// nothing after a claim it could not delete, so it is the last line, but
// writers of before went on merging up to a search's worth of lines.
constexpr int kClaimWindow = 64;
// A log directory whose name leads out of its volume now and then is
// opened again a few times before the record counts as lost.
constexpr int kHoldAttempts = 8;
constexpr size_t kCopyChunk = 64 * 1024;
constexpr const char* kTakeOverExt = "$$$";
constexpr const char* kMergedNote = "usagelog.merged";
constexpr int64_t kNoteTrustSeconds = 600;

uint16_t g_connection = 0;
std::optional<int64_t> g_start;
Clock g_clock = nullptr;
MergeHook g_hook = nullptr;

void reached(MergeStage stage) {
  if (g_hook) g_hook(stage);
}

int64_t now() { return g_clock ? g_clock() : static_cast<int64_t>(std::time(nullptr)); }

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string baseName(const std::string& name) {
  std::string n = name;
  const size_t sep = n.find_last_of("\\/:");
  if (sep != std::string::npos) n = n.substr(sep + 1);
  const size_t dot = n.find('.');
  return dot == std::string::npos ? n : n.substr(0, dot);
}

bool isSpillName(const std::string& name) {
  return !name.empty() && name.size() <= 8 && name.find('.') == std::string::npos;
}

std::string randomName() {
  static std::mt19937 gen{std::random_device{}() ^ static_cast<unsigned>(getpid())};
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::uniform_int_distribution<int> pick(0, 35);
  std::string s(8, '0');
  for (char& c : s) c = digits[pick(gen)];
  return s;
}

std::string dropCR(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '\r') out += c;
  }
  return out;
}

std::string reason() { return std::strerror(errno); }

bool exists(const std::string& path) {
  uint8_t attr = 0;
  std::string err;
  return dos::getAttributes(path, &attr, &err);
}

// The file's last `count` bytes as stored. The layer has no seek, so this
// reads through the host descriptor; the log is never rewound for it.
bool readTail(const dos::File& file, int64_t count, int64_t* offset, std::string* out) {
  const int64_t size = file.size();
  if (size < 0) return false;
  *offset = std::max<int64_t>(0, size - count);
  out->assign(static_cast<size_t>(size - *offset), '\0');
  size_t got = 0;
  while (got < out->size()) {
    const ssize_t n = pread(file.hostFd(), out->data() + got, out->size() - got,
                            static_cast<off_t>(*offset + static_cast<int64_t>(got)));
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// True when `line` (which ends in '\n') is one of the log's last `window`
// lines. The log ends in a whole line when this is asked.
bool logHoldsLine(const dos::File& log, const std::string& line, int window) {
  int64_t offset = 0;
  std::string raw;
  if (!readTail(log, static_cast<int64_t>(window) * (kSpillSizeLimit + 2), &offset, &raw))
    return false;
  const std::string tail = dropCR(raw);
  size_t end = tail.size();
  for (int n = 0; n < window && end > 0; ++n) {
    const size_t nl = end >= 2 ? tail.rfind('\n', end - 2) : std::string::npos;
    const size_t begin = nl == std::string::npos ? 0 : nl + 1;
    if (begin == 0 && offset > 0) break;  // a line cut by the tail's start
    if (end - begin == line.size() && tail.compare(begin, line.size(), line) == 0) return true;
    end = begin;
  }
  return false;
}

// A line left torn by a killed writer is cut away before anything follows
// it: completed, it would read as a run of some other application.
bool cutTornLine(dos::File& log) {
  const int last = log.lastByte();
  if (last < 0 || last == '\n') return true;
  int64_t offset = 0;
  std::string tail;
  if (!readTail(log, kTornLineLimit, &offset, &tail)) return false;
  const size_t nl = tail.rfind('\n');
  if (nl == std::string::npos && offset > 0) return writeText(log, "\n") == 0;
  return log.cutTo(nl == std::string::npos ? 0 : offset + static_cast<int64_t>(nl) + 1);
}

// Writes the text whole or not at all.
bool appendWhole(dos::File& log, const std::string& text, std::string* why) {
  const int64_t before = log.size();
  if (before >= 0 && writeText(log, text) == 0) return true;
  *why = reason();
  if (before >= 0) log.cutTo(before);
  return false;
}

// The text of a regular file with one link, of at most one record's size
// (text mode).
bool readSmallFile(const std::string& path, std::string* text) {
  dos::File file;
  std::string err;
  if (!file.open(path, dos::OpenRead | dos::OpenNoLink, &err)) return false;
  char buf[kSpillSizeLimit + 2];
  text->clear();
  for (int n; (n = file.read(buf, sizeof buf)) != 0;) {
    if (n < 0) return false;
    text->append(buf, static_cast<size_t>(n));
    if (static_cast<int64_t>(text->size()) > kSpillSizeLimit) return false;
  }
  return true;
}

// The record a spill file holds; false for anything else.
bool readSpillRecord(const std::string& path, std::string* line) {
  return readSmallFile(path, line) && recordShape(*line) == RecordShape::Whole;
}

// Done: the record is in the log and its claim gone. Stuck: the record is
// in the log but its claim could not be deleted, so nothing may follow it.
enum class Move { Done, Skipped, LogFailed, Stuck };

Move removeClaim(const std::string& claimedPath, std::string* why) {
  std::string err;
  if (dos::removeFile(claimedPath, &err)) return Move::Done;
  *why = "the merged spill file " + claimedPath + " cannot be deleted (" + err + ")";
  return Move::Stuck;
}

// Writes the record of a claimed spill file into the log, then deletes the
// claim.
Move writeClaim(dos::File& log, const std::string& claimedPath, const std::string& line,
                std::string* why) {
  if (!appendWhole(log, line, why)) return Move::LogFailed;
  reached(MergeStage::SpillCopied);
  return removeClaim(claimedPath, why);
}

// A claimed file left by a holder that was killed or could not delete it:
// its record goes in unless the log's end shows that it did already.
Move settleClaim(dos::File& log, const std::string& claimedPath, int window, std::string* why) {
  std::string line;
  if (!readSpillRecord(claimedPath, &line)) return Move::Skipped;
  if (logHoldsLine(log, line, window)) return removeClaim(claimedPath, why);
  return writeClaim(log, claimedPath, line, why);
}

// Settles the claimed files left over. False when one could not be: then
// nothing may be written after them. *tell: the reason is worth a message
// (it keeps the log from being written until someone sees to it).
bool settleLeftOverClaims(dos::File& log, const std::string& dir, dos::DirSearch& search,
                          bool* waiting, std::string* why, bool* tell) {
  std::vector<std::string> names;
  dos::FindData found;
  for (bool ok = search.first(dir + "*." + kSpillClaimedExt, dos::AttrNormal, &found); ok;
       ok = search.next(&found)) {
    names.push_back(found.name);
  }
  if (!search.listed()) {
    *why = "the log directory " + dir + " cannot be searched";
    *tell = true;
    return false;
  }
  *waiting = *waiting || !names.empty();
  // Each record settled before the next goes after the claims' own.
  const int window = kClaimWindow + static_cast<int>(names.size());
  for (const std::string& name : names) {
    switch (settleClaim(log, dir + name, window, why)) {
      case Move::LogFailed:
        return false;
      case Move::Stuck:
        *tell = true;
        return false;
      case Move::Done:
      case Move::Skipped:
        break;
    }
  }
  return true;
}

// Spill files a writer was killed in the middle of: once no writer can still
// be at work on them, a whole record is merged and a torn one removed.
// *waiting also for one still young. False when the merge must end.
bool settleStaleWriting(dos::File& log, const std::string& dir, dos::DirSearch& search,
                        int attempts, int* merged, bool* waiting, std::string* why) {
  const int64_t stale = static_cast<int64_t>(std::time(nullptr)) - kStaleWritingSeconds;
  std::vector<std::string> names;
  dos::FindData found;
  for (bool ok = search.again(std::string("*.") + kSpillWritingExt, dos::AttrNormal, &found); ok;
       ok = search.next(&found)) {
    if (!isSpillName(baseName(found.name))) continue;
    *waiting = true;
    if (found.mtime < stale) names.push_back(found.name);
  }
  std::string err;
  int settled = 0;
  for (const std::string& name : names) {
    if (settled == attempts) break;  // the rest wait, as spill files do
    const std::string path = dir + name;
    const std::string claimed = dir + baseName(name) + "." + kSpillClaimedExt;
    std::string line;
    if (readSpillRecord(path, &line)) {
      if (!dos::renameFile(path, claimed, &err)) continue;
      const Move m = writeClaim(log, claimed, line, why);
      if (m == Move::LogFailed) return false;
      ++*merged;
      if (m == Move::Stuck) return false;
      ++settled;
      continue;
    }
    if (readSmallFile(path, &line) && recordShape(line) == RecordShape::Torn)
      settled += dos::removeFile(path, &err);
  }
  return true;
}

// One search step of the merge: claim, write, delete. False when the log
// could not be written or the claim not deleted, which ends the merge.
bool mergeSpill(dos::File& log, const std::string& dir, const std::string& name, int* merged,
                std::string* why) {
  std::string err;
  std::string line;
  const std::string spill = dir + name;
  const std::string claimed = spill + "." + kSpillClaimedExt;
  if (!readSpillRecord(spill, &line)) return true;  // not a spill file: left alone
  if (!dos::renameFile(spill, claimed, &err)) return true;  // gone, or left for later
  reached(MergeStage::SpillClaimed);
  switch (writeClaim(log, claimed, line, why)) {
    case Move::Done:
      ++*merged;
      return true;
    case Move::Stuck:
      ++*merged;
      return false;
    case Move::LogFailed:
    case Move::Skipped:
      break;
  }
  dos::renameFile(claimed, spill, &err);  // a spill file again, for a later merge
  return false;
}

// *waiting when any file may be a spill file, merged or not.
void mergeSpillFiles(dos::File& log, const std::string& dir, dos::DirSearch& search,
                     int attempts, int* merged, bool* waiting, std::string* why) {
  dos::FindData found;
  bool have = search.again(kSpillPattern, dos::AttrNormal, &found);
  *waiting = *waiting || have;
  for (int step = 0; step < attempts; ++step) {
    if (have && isSpillName(found.name) && !mergeSpill(log, dir, found.name, merged, why)) return;
    have = have && search.next(&found);
  }
}

// A merge that found nothing waiting notes it on the log directory: the
// directory itself, when its entries had last changed, and when the note
// was made (by this station's clock).
struct MergedNote {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  int64_t at = 0;
};

// "1 <device> <inode> <seconds> <nanoseconds> <at>"
std::string formatNote(const struct stat& dir, int64_t at) {
  char text[128];
  std::snprintf(text, sizeof text, "1 %llu %llu %lld %lld %lld",
                static_cast<unsigned long long>(dir.st_dev),
                static_cast<unsigned long long>(dir.st_ino),
                static_cast<long long>(dir.st_mtim.tv_sec),
                static_cast<long long>(dir.st_mtim.tv_nsec), static_cast<long long>(at));
  return text;
}

bool parseNote(const std::string& text, MergedNote* note) {
  unsigned long long device = 0, inode = 0;
  long long seconds = 0, nanoseconds = 0, at = 0;
  int end = 0;
  if (std::sscanf(text.c_str(), "1 %llu %llu %lld %lld %lld%n", &device, &inode, &seconds,
                  &nanoseconds, &at, &end) != 5 ||
      static_cast<size_t>(end) != text.size())
    return false;
  *note = {device, inode, seconds, nanoseconds, at};
  return true;
}

// True when the held directory `dir` is as a merge that found nothing
// waiting noted it, not long ago: then nothing waits in it.
bool nothingWaits(const dos::HeldDirectory& held, const struct stat& dir) {
  std::string text;
  MergedNote note;
  if (!held.readNote(kMergedNote, &text) || !parseNote(text, &note)) return false;
  const int64_t age = now() - note.at;
  return note.device == static_cast<uint64_t>(dir.st_dev) &&
         note.inode == static_cast<uint64_t>(dir.st_ino) && note.seconds == dir.st_mtim.tv_sec &&
         note.nanoseconds == dir.st_mtim.tv_nsec && age >= 0 && age < kNoteTrustSeconds;
}

bool later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// True when the log (on the same file system as its directory `dir`)
// changed after the directory's entries did.
bool logChangedSince(const dos::File& log, const struct stat& dir) {
  struct stat file;
  return ::fstat(log.hostFd(), &file) == 0 && file.st_dev == dir.st_dev &&
         later(file.st_ctim, dir.st_mtim);
}

// Own record first, then the merge; the directory is read only when
// something may wait in it. False when the record did not reach the log;
// *tell as for settleLeftOverClaims.
bool appendWhileHeld(dos::File& log, const dos::HeldDirectory& held, const std::string& dir,
                     const std::string& text, int attempts, AppendOutcome* out, std::string* why,
                     bool* tell) {
  if (!cutTornLine(log)) {
    *why = reason();
    return false;
  }
  // Looked at before the directory is read: a note tells of it as it was
  // then.
  struct stat before;
  const bool known = held.hostStatus(&before);
  if (known && nothingWaits(held, before)) {
    if (!appendWhole(log, text, why)) return false;
    out->logged = true;
    reached(MergeStage::OwnRecordWritten);
    return true;
  }
  const bool notable = known && logChangedSince(log, before);
  // The claims' new names are checked against the searches' own readings,
  // not by reading the crowded directory again for each.
  const dos::DirReading reading(dir);
  dos::DirSearch search;
  bool waiting = false;
  if (!settleLeftOverClaims(log, dir, search, &waiting, why, tell)) return false;
  if (!appendWhole(log, text, why)) return false;
  out->logged = true;
  reached(MergeStage::OwnRecordWritten);
  std::string mergeWhy;
  if (settleStaleWriting(log, dir, search, attempts, &out->merged, &waiting, &mergeWhy))
    mergeSpillFiles(log, dir, search, attempts, &out->merged, &waiting, &mergeWhy);
  if (notable && !waiting) held.writeNote(kMergedNote, formatNote(before, now()));
  return true;
}

// A spill file written but not named: it holds the record when it could
// not be removed and its line is whole, and is then merged once it is
// stale. True when it is gone.
bool dropWriting(const std::string& path) {
  std::string err;
  return dos::removeFile(path, &err) || !exists(path);
}

bool writeSpill(const std::string& dir, const std::string& text, AppendOutcome* out) {
  // One reading of the directory for the new names of the create and the
  // rename.
  const dos::DirReading reading(dir);
  dos::File file;
  std::string temp;
  std::string err;
  if (!dos::createUniqueFile(dir, kSpillWritingExt, dos::AttrNormal, dos::OpenWrite, &file, &temp,
                             &err)) {
    out->error = "no spill file can be made in " + dir + ": " + err;
    return false;
  }
  const size_t sep = temp.find_last_of("\\/:");
  if (sep != std::string::npos) temp = temp.substr(sep + 1);
  const bool written = writeText(file, text) == 0;
  const std::string why = written ? std::string() : reason();
  if (!file.close() || !written) {
    std::string line;
    if (!dropWriting(dir + temp) && readSpillRecord(dir + temp, &line) && line == text) {
      out->spilled = true;
      out->spillName = temp;
      return true;
    }
    out->error = "no spill file can be written in " + dir + (why.empty() ? "" : ": " + why);
    return false;
  }
  reached(MergeStage::SpillWritten);
  // Renaming fails when the target exists; then another name is tried.
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::string name = attempt == 0 ? baseName(temp) : randomName();
    if (dos::renameFile(dir + temp, dir + name, &err)) {
      out->spilled = true;
      out->spillName = name;
      return true;
    }
    // Gone: a merge took it for one whose writer had died.
    if (!exists(dir + temp)) {
      out->spilled = true;
      out->spillName = temp;
      return true;
    }
  }
  if (!dropWriting(dir + temp)) {
    out->spilled = true;  // merged once it is stale
    out->spillName = temp;
    return true;
  }
  out->error = "no spill file can be named in " + dir + ": " + err;
  return false;
}

// True when everyone who may read `fresh` by its mode, owner and group may
// read `old` as well.
bool readersMayRead(const struct stat& old, const struct stat& fresh) {
  const bool others = old.st_mode & S_IROTH;
  const bool group = others || ((old.st_mode & S_IRGRP) && old.st_gid == fresh.st_gid);
  const bool owner = group || ((old.st_mode & S_IRUSR) && old.st_uid == fresh.st_uid);
  return (!(fresh.st_mode & S_IROTH) || others) && (!(fresh.st_mode & S_IRGRP) || group) &&
         (!(fresh.st_mode & S_IRUSR) || owner);
}

bool writeRaw(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Copies the log's lines as stored, each checked to be a whole record; a
// torn last line is left out, as the next holder would cut it.
bool copyRecords(const dos::File& old, dos::File& fresh, std::string* why) {
  std::string buf(kCopyChunk, '\0');
  std::string line;  // the line being read, as stored
  std::string out;
  for (off_t at = 0;;) {
    const ssize_t n = pread(old.hostFd(), buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return *why = reason(), false;
    if (n == 0) break;
    at += n;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
      line += buf[i];
      if (buf[i] != '\n') {
        if (static_cast<int64_t>(line.size()) > kTornLineLimit) return *why = "it holds lines that are no usage records", false;
        continue;
      }
      if (recordShape(dropCR(line)) != RecordShape::Whole)
        return *why = "it holds lines that are no usage records", false;
      out += line;
      line.clear();
    }
    if (out.size() >= kCopyChunk) {
      if (!writeRaw(fresh.hostFd(), out.data(), out.size())) return *why = reason(), false;
      out.clear();
    }
  }
  if (!line.empty() && recordShape(dropCR(line)) != RecordShape::Torn)
    return *why = "it holds lines that are no usage records", false;
  if (!writeRaw(fresh.hostFd(), out.data(), out.size())) return *why = reason(), false;
  return true;
}

// The log `old` (held, with other links) taken over by a copy of its
// records under its name; *log becomes that copy, held.
bool takeOver(const dos::File& old, const std::string& dir, const std::string& logPath,
              dos::File* log, std::string* why) {
  const std::string prefix = "the log has other links and is left as it is: ";
  struct stat was;
  if (::fstat(old.hostFd(), &was) != 0) return *why = prefix + reason(), false;
  dos::File fresh;
  std::string name, err;
  const unsigned flags = dos::OpenRead | dos::OpenWrite | dos::OpenAppend | dos::OpenExclusive;
  if (!dos::createUniqueFile(dir, kTakeOverExt, dos::AttrNormal, flags, &fresh, &name, &err))
    return *why = prefix + err, false;
  // The copy goes under the log's name only when it is whole.
  auto fail = [&](std::string cause) {
    fresh.close();
    dos::removeFile(dir + name, &err);
    *why = prefix + cause;
    return false;
  };
  struct stat made;
  if (::fstat(fresh.hostFd(), &made) != 0) return fail(reason());
  if (!readersMayRead(was, made)) return fail("not everyone who may read the log may read it");
  std::string copyWhy;
  if (!copyRecords(old, fresh, &copyWhy)) return fail(copyWhy);
  if (!dos::replaceFile(dir + name, logPath, &err)) return fail(err);
  *log = std::move(fresh);
  return true;
}

}  // namespace

void setProgramConnection(uint16_t handle) { g_connection = handle; }
uint16_t programConnection() { return g_connection; }
std::optional<int64_t> notedStartTime() { return g_start; }
void clearNotedStartTime() { g_start.reset(); }
void setClock(Clock clock) { g_clock = clock; }
void setMergeHook(MergeHook hook) { g_hook = hook; }

std::string busyTestPath(const std::string& logPath) {
  const size_t sep = logPath.find_first_of("\\/");
  return sep == std::string::npos ? logPath : logPath.substr(sep + 1);
}

int writeText(dos::File& file, const std::string& text) {
  const int size = static_cast<int>(text.size());
  return file.write(text.data(), size) < size ? 1 : 0;
}

bool copyFileContents(dos::File& destination, dos::File& source) {
  char buf[kCopyPieceSize];
  for (;;) {
    const int n = source.read(buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) return false;
    if (destination.write(buf, n) < n) return false;
  }
}

namespace {

enum class LogTry { Written, Busy, Refused };

// Tries the log itself. *why: the reason when the record is not in it;
// *tell: that reason is worth a message even when the record is spilled.
LogTry appendToLog(const dos::HeldDirectory& held, const std::string& logDirectory,
                   const std::string& logPath, const std::string& recordText, int attempts,
                   AppendOutcome* out, std::string* why, bool* tell) {
  std::string err;
  // A usage log is always a file: a device name would print every record.
  if (dos::isDeviceName(logPath)) {
    *why = "a device is not a log file";
    return LogTry::Refused;
  }
  // Twice: a log taken over by another holder between the open and the
  // lock is looked at again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Held first, then tested: the busy test's attribute change is made
    // through the log this writer holds, so one open and one lock serve
    // the test, the append and the merge. Another station's hold fails the
    // open as it fails the test; a missing log is created by it.
    dos::File log;
    const unsigned flags =
        dos::OpenRead | dos::OpenWrite | dos::OpenAppend | dos::OpenCreate | dos::OpenExclusive;
    bool opened = log.open(logPath, flags, &err);
    uint16_t test = 0;
    if (opened) {
      test = netware::setHeldFileAttributes(programConnection(), 0, busyTestPath(logPath), log, 0, 0);
    } else if (!log.heldElsewhere() && exists(logPath) && !dos::hasOtherLinks(logPath)) {
      // Refused for its attributes, perhaps (Read Only): the test by name
      // resets them before the open, as it always did.
      test = netware::setFileAttributes(programConnection(), 0, busyTestPath(logPath), 0, 0);
      opened = test == 0 && log.open(logPath, flags, &err);
    }
    if (test == netware::kFileInUse) {
      *why = "the log is in use by another station";
      return LogTry::Busy;
    }
    if (test != 0) {
      *why = "the log's attributes cannot be reset";
      return LogTry::Refused;
    }
    if (!opened && log.heldElsewhere()) {
      *why = "the log is in use by another station";
      return LogTry::Busy;
    }
    if (!opened && !dos::hasOtherLinks(logPath)) {
      *why = err;
      return LogTry::Refused;
    }
    if (!opened) {
      // A log with other links is taken over, its attributes left as they are.
      dos::File old;
      if (!old.open(logPath, dos::OpenRead | dos::OpenExclusive | dos::OpenBinary, &err)) {
        *why = err;
        return LogTry::Busy;
      }
      if (old.links() <= 1) continue;  // taken over meanwhile
      if (!takeOver(old, logDirectory, logPath, &log, why)) {
        *tell = true;
        return LogTry::Refused;
      }
    }
    if (!log.isNamed(logPath)) continue;
    if (!appendWhileHeld(log, held, logDirectory, recordText, attempts, out, why, tell))
      return LogTry::Refused;
    log.close();
    return LogTry::Written;
  }
  *why = "the log was taken over by another station meanwhile";
  return LogTry::Refused;
}

bool hasDriveLetter(const std::string& dir) {
  return dir.size() >= 2 && dir[1] == ':' && std::isalpha(static_cast<unsigned char>(dir[0]));
}

// A log directory named through a drive letter, in the server\volume: form
// of the same directory (the form the busy test names the log in). False,
// with the reason, when the drive is not a network drive.
bool networkForm(std::string* dir, std::string* why) {
  dos::Location loc;
  std::string err;
  if (!dos::resolve(*dir, &loc, &err)) {
    *why = err;
    return false;
  }
  if (!loc.network) {
    *why = dir->substr(0, 2) + " is not a network drive";
    return false;
  }
  *dir = loc.server + "\\" + loc.volume + ":" + loc.volumeDir + (loc.volumeDir.empty() ? "" : "\\");
  return true;
}

}  // namespace

AppendOutcome appendToUsageLog(const std::string& logDirectory, const std::string& logFileName,
                               const std::string& recordText, int attempts) {
  AppendOutcome out;
  std::string dir = logDirectory;
  std::string why;
  bool tell = false;
  LogTry tried = LogTry::Refused;
  if (hasDriveLetter(dir) && !networkForm(&dir, &why)) {
    tell = true;
  } else if (logFileName.empty()) {
    // A log directory without a file name cannot be a log; the record is
    // kept in a spill file there rather than lost.
    why = "no log file name";
  }
  // Held for the whole append, or not touched at all: by name, its steps
  // could each land in another directory.
  std::optional<dos::HeldDirectory> held;
  std::string err;
  for (int i = 0; i < kHoldAttempts && !(held && held->held()); ++i) held.emplace(dir, &err);
  if (!held->held()) {
    out.error = dos::onReadOnlyVolume(dir) ? "the volume is read-only"
                                           : (why.empty() ? "" : why + "; ") + err;
    return out;
  }
  if (why.empty())
    tried = appendToLog(*held, dir, dir + logFileName, recordText, attempts, &out, &why, &tell);
  if (tried == LogTry::Written) return out;
  if (!writeSpill(dir, recordText, &out)) {
    out.error = dos::onReadOnlyVolume(dir) ? "the volume is read-only" : why + "; " + out.error;
    return out;
  }
  if (tell) out.note = why;
  return out;
}

LogStatus logUsageEvent(const std::string& programPath, const std::string& logDirectory,
                        const std::string& logFileName, UsageEvent event, std::string* message) {
  try {
    const int64_t time = now();
    if (logDirectory.empty()) return LogStatus::Ok;
    std::string application =
        programPath.size() > 4 ? programPath.substr(0, programPath.size() - 4) : std::string();
    uint16_t handle = 0;
    netware::pathConnection(programPath, &handle);
    std::string user;
    if (netware::connectionLoginName(handle, netware::connectionNumber(handle), &user) != 0) {
      return LogStatus::Ok;
    }
    application = upper(application);
    if (event == UsageEvent::Start) {
      g_start = time;
      return LogStatus::Ok;
    }
    // Without a noted start the run's time is unknown; a record dated 1970
    // would be wrong, so none is written.
    if (!g_start) return LogStatus::Ok;
    const UsageRecord record{*g_start, std::max<int64_t>(0, time - *g_start), user, application};
    const AppendOutcome out =
        appendToUsageLog(logDirectory, logFileName, record.format(), kSpillMergeAttempts);
    const std::string log = logDirectory + logFileName;
    if (!message) return LogStatus::Ok;
    if (!out.logged && !out.spilled) {
      *message = "The usage of this run could not be recorded in " + log + ": " + out.error;
    } else if (out.spilled && !out.note.empty()) {
      *message = "The usage of this run was kept in " + logDirectory + out.spillName +
                 ", not in the log " + log + ": " + out.note;
    }
    return LogStatus::Ok;
  } catch (const std::bad_alloc&) {
    return LogStatus::NoMemory;
  }
}

}  // namespace usagelog
