#include "wrapper/usagelog.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <random>
#include <vector>

#include "netware/netware.h"

// How the log stays whole while any writer may be killed at any moment,
// and while the disk may fill up or fail:
//
// - The log is held with an exclusive open, taken without waiting, from the
//   first write to the end of the merge. A writer that cannot take it (or
//   whose busy test fails) spills; so only one writer ever writes the log.
// - An append is all or nothing: a write that falls short is taken back by
//   cutting the log to its size before it, and the record goes to a spill
//   file instead. A torn last line that a killed writer left is cut away by
//   the next holder, never completed into a record of something else.
// - A spill file is written as "<name>.NEW" and renamed to "<name>" only
//   once its line is complete, so a merge never sees half a record. A
//   ".NEW" file that no writer can still be working on (older than a
//   minute) is merged when its line is whole and removed when it is torn.
// - Only a regular file holding exactly one whole record is a spill file;
//   anything else in the log directory is left alone.
// - The merge claims a spill file by renaming it to "<name>.MRG", writes its
//   record into the log and only then deletes it. A holder killed after the
//   rename leaves at most one claimed file whose line may or may not have
//   reached the log, and nothing was written to the log after that line.
// - The next holder, before writing anything, cuts a torn last line, then
//   settles every left-over claimed file from the log's end: when the log's
//   last line equals the claimed file's line, it reached the log and the
//   file is deleted; otherwise the line is written first. A record is thus
//   neither lost nor doubled (a byte-identical record merged just before
//   is the one case the log's end cannot tell apart).

namespace usagelog {

namespace {

// A record is composed in a 1024-byte buffer; a spill file is that line.
constexpr int64_t SpillSizeLimit = 1024;
// A torn line of a writer is one record at most; a longer last line
// without its end is not a writer's and is ended rather than cut.
constexpr int64_t TornLineLimit = 4096;
constexpr int64_t StaleWritingSeconds = 60;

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

// True when the log's last line is exactly `line` (which ends in '\n').
bool logEndsWithLine(const dos::File& log, const std::string& line) {
  int64_t offset = 0;
  std::string raw;
  if (!readTail(log, static_cast<int64_t>(line.size()) * 2 + 4, &offset, &raw)) return false;
  const std::string tail = dropCR(raw);
  if (!tail.ends_with(line)) return false;
  if (tail.size() == line.size()) return offset == 0;
  return tail[tail.size() - line.size() - 1] == '\n';
}

// A line left torn by a killed writer is cut away before anything follows
// it: completed, it would read as a run of some other application.
bool cutTornLine(dos::File& log) {
  const int last = log.lastByte();
  if (last < 0 || last == '\n') return true;
  int64_t offset = 0;
  std::string tail;
  if (!readTail(log, TornLineLimit, &offset, &tail)) return false;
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

// The text of a regular file of at most one record's size (text mode).
bool readSmallFile(const std::string& path, std::string* text) {
  dos::File file;
  std::string err;
  if (!file.open(path, dos::OpenRead | dos::OpenNoLink, &err)) return false;
  char buf[SpillSizeLimit + 2];
  text->clear();
  for (int n; (n = file.read(buf, sizeof buf)) != 0;) {
    if (n < 0) return false;
    text->append(buf, static_cast<size_t>(n));
    if (static_cast<int64_t>(text->size()) > SpillSizeLimit) return false;
  }
  return true;
}

// The record a spill file holds; false for anything else.
bool readSpillRecord(const std::string& path, std::string* line) {
  return readSmallFile(path, line) && recordShape(*line) == RecordShape::Whole;
}

enum class Move { Done, Skipped, LogFailed };

// Writes the record of a claimed spill file into the log, then deletes the
// claim.
Move writeClaim(dos::File& log, const std::string& claimedPath, const std::string& line,
                std::string* why) {
  std::string err;
  if (!appendWhole(log, line, why)) return Move::LogFailed;
  reached(MergeStage::SpillCopied);
  dos::removeFile(claimedPath, &err);
  return Move::Done;
}

// A claimed file left by a killed holder: its record goes in unless the
// log's end shows that it did already.
Move settleClaim(dos::File& log, const std::string& claimedPath, std::string* why) {
  std::string err;
  std::string line;
  if (!readSpillRecord(claimedPath, &line)) return Move::Skipped;
  if (logEndsWithLine(log, line)) {
    return dos::removeFile(claimedPath, &err) ? Move::Done : Move::Skipped;
  }
  return writeClaim(log, claimedPath, line, why);
}

// Claimed files left by a holder that was killed mid-merge.
bool settleLeftOverClaims(dos::File& log, const std::string& dir, dos::DirSearch& search,
                          std::string* why) {
  std::vector<std::string> names;
  dos::FindData found;
  for (bool ok = search.first(dir + "*." + SpillClaimedExt, dos::AttrNormal, &found); ok;
       ok = search.next(&found)) {
    names.push_back(found.name);
  }
  for (const std::string& name : names) {
    if (settleClaim(log, dir + name, why) == Move::LogFailed) return false;
  }
  return true;
}

// Spill files a writer was killed in the middle of: once no writer can still
// be at work on them, a whole record is merged and a torn one removed.
bool settleStaleWriting(dos::File& log, const std::string& dir, dos::DirSearch& search,
                        int attempts, int* merged, std::string* why) {
  const int64_t stale = static_cast<int64_t>(std::time(nullptr)) - StaleWritingSeconds;
  std::vector<std::string> names;
  dos::FindData found;
  for (bool ok = search.again(std::string("*.") + SpillWritingExt, dos::AttrNormal, &found); ok;
       ok = search.next(&found)) {
    if (found.mtime < stale && isSpillName(baseName(found.name))) names.push_back(found.name);
  }
  std::string err;
  int settled = 0;
  for (const std::string& name : names) {
    if (settled == attempts) break;  // the rest wait, as spill files do
    const std::string path = dir + name;
    const std::string claimed = dir + baseName(name) + "." + SpillClaimedExt;
    std::string line;
    if (readSpillRecord(path, &line)) {
      if (!dos::renameFile(path, claimed, &err)) continue;
      const Move m = writeClaim(log, claimed, line, why);
      if (m == Move::LogFailed) return false;
      *merged += m == Move::Done;
      ++settled;
      continue;
    }
    if (readSmallFile(path, &line) && recordShape(line) == RecordShape::Torn)
      settled += dos::removeFile(path, &err);
  }
  return true;
}

// One search step of the merge: claim, write, delete. False when the log
// could not be written, which ends the merge.
bool mergeSpill(dos::File& log, const std::string& dir, const std::string& name, int* merged,
                std::string* why) {
  std::string err;
  std::string line;
  const std::string spill = dir + name;
  const std::string claimed = spill + "." + SpillClaimedExt;
  if (!readSpillRecord(spill, &line)) return true;  // not a spill file: left alone
  if (!dos::renameFile(spill, claimed, &err)) return true;  // gone, or left for later
  reached(MergeStage::SpillClaimed);
  if (writeClaim(log, claimed, line, why) == Move::Done) {
    ++*merged;
    return true;
  }
  dos::renameFile(claimed, spill, &err);  // a spill file again, for a later merge
  return false;
}

void mergeSpillFiles(dos::File& log, const std::string& dir, dos::DirSearch& search,
                     int attempts, int* merged, std::string* why) {
  dos::FindData found;
  bool have = search.again(SpillPattern, dos::AttrNormal, &found);
  for (int step = 0; step < attempts; ++step) {
    if (have && isSpillName(found.name) && !mergeSpill(log, dir, found.name, merged, why)) return;
    have = have && search.next(&found);
  }
}

// Own record first, then the merge. False when the record did not reach
// the log.
bool appendWhileHeld(dos::File& log, const std::string& dir, const std::string& text,
                     int attempts, AppendOutcome* out, std::string* why) {
  // The claims' new names are checked against the searches' own readings,
  // not by reading the crowded directory again for each.
  const dos::DirReading reading(dir);
  dos::DirSearch search;
  if (!cutTornLine(log)) {
    *why = reason();
    return false;
  }
  if (!settleLeftOverClaims(log, dir, search, why)) return false;
  if (!appendWhole(log, text, why)) return false;
  out->logged = true;
  reached(MergeStage::OwnRecordWritten);
  std::string mergeWhy;
  if (settleStaleWriting(log, dir, search, attempts, &out->merged, &mergeWhy))
    mergeSpillFiles(log, dir, search, attempts, &out->merged, &mergeWhy);
  return true;
}

bool writeSpill(const std::string& dir, const std::string& text, AppendOutcome* out) {
  // One reading of the directory for the new names of the create and the
  // rename.
  const dos::DirReading reading(dir);
  dos::File file;
  std::string temp;
  std::string err;
  if (!dos::createUniqueFile(dir, SpillWritingExt, dos::AttrNormal, dos::OpenWrite, &file, &temp,
                             &err)) {
    out->error = "cannot create a spill file in " + dir + ": " + err;
    return false;
  }
  const size_t sep = temp.find_last_of("\\/:");
  if (sep != std::string::npos) temp = temp.substr(sep + 1);
  const bool written = writeText(file, text) == 0;
  const std::string why = written ? std::string() : reason();
  if (!file.close() || !written) {
    dos::removeFile(dir + temp, &err);
    out->error = "cannot write a spill file in " + dir + (why.empty() ? "" : ": " + why);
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
  }
  dos::removeFile(dir + temp, &err);
  out->error = "cannot name a spill file in " + dir + ": " + err;
  return false;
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
  char buf[CopyPieceSize];
  for (;;) {
    const int n = source.read(buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) return false;
    if (destination.write(buf, n) < n) return false;
  }
}

namespace {

// Tries the log itself; false with the reason when the record is not in it.
bool appendToLog(const std::string& logDirectory, const std::string& logPath,
                 const std::string& recordText, int attempts, AppendOutcome* out,
                 std::string* why) {
  std::string err;
  // A usage log is always a file: a device name would print every record.
  if (dos::isDeviceName(logPath)) {
    *why = "a device is not a log file";
    return false;
  }
  uint8_t attr = 0;
  if (!dos::getAttributes(logPath, &attr, &err)) {
    // First use: create it, so the busy test finds a file.
    dos::File create;
    if (!create.open(logPath, dos::OpenWrite | dos::OpenAppend | dos::OpenCreate, &err)) {
      *why = err;
      return false;
    }
  }
  if (netware::setFileAttributes(programConnection(), 0, busyTestPath(logPath), 0, 0) != 0) {
    *why = "the log is busy";
    return false;
  }
  dos::File log;
  const unsigned flags =
      dos::OpenRead | dos::OpenWrite | dos::OpenAppend | dos::OpenCreate | dos::OpenExclusive;
  if (!log.open(logPath, flags, &err)) {
    *why = err;
    return false;
  }
  if (!appendWhileHeld(log, logDirectory, recordText, attempts, out, why)) return false;
  log.close();
  return true;
}

}  // namespace

AppendOutcome appendToUsageLog(const std::string& logDirectory, const std::string& logFileName,
                               const std::string& recordText, int attempts) {
  AppendOutcome out;
  // A log directory without a file name cannot be a log; the record is
  // kept in a spill file there rather than lost.
  std::string why = "no log file name";
  if (!logFileName.empty() &&
      appendToLog(logDirectory, logDirectory + logFileName, recordText, attempts, &out, &why)) {
    return out;
  }
  if (!writeSpill(logDirectory, recordText, &out)) out.error = why + "; " + out.error;
  return out;
}

LogStatus logUsageEvent(const std::string& programPath, const std::string& logDirectory,
                        const std::string& logFileName, UsageEvent event,
                        std::string* notRecorded) {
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
        appendToUsageLog(logDirectory, logFileName, record.format(), SpillMergeAttempts);
    if (!out.logged && !out.spilled && notRecorded) {
      *notRecorded = "The usage of this run could not be recorded in " + logDirectory +
                     logFileName + ": " + out.error;
    }
    return LogStatus::Ok;
  } catch (const std::bad_alloc&) {
    return LogStatus::NoMemory;
  }
}

}  // namespace usagelog
