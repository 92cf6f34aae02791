#include "wrapper/usagelog.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <new>
#include <random>
#include <vector>

#include "netware/netware.h"

// How the log stays whole while any writer may be killed at any moment:
//
// - The log is held with an exclusive open, taken without waiting, from the
//   first write to the end of the merge. A writer that cannot take it (or
//   whose busy test fails) spills; so only one writer ever writes the log.
// - A spill file is written as "<name>.NEW" and renamed to "<name>" only
//   once its line is complete, so a merge never sees half a record.
// - The merge claims a spill file by renaming it to "<name>.MRG", copies it
//   into the log and only then deletes it. A holder killed after the rename
//   leaves at most one claimed file whose line may or may not have reached
//   the log, and nothing was written to the log after that line.
// - The next holder, before writing anything, ends a torn last line, then
//   settles every left-over claimed file from the log's end: when the log's
//   last line equals the claimed file's line, it reached the log and the
//   file is deleted; otherwise the line is copied first. A record is thus
//   neither lost nor doubled (a byte-identical record merged just before
//   is the one case the log's end cannot tell apart).
// - When the log cannot be opened or written, the record goes to a spill
//   file, and a claimed file whose copy failed stays for the next holder.

namespace usagelog {

namespace {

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

// A line left torn by a killed writer is ended before anything follows it.
bool endTornLine(dos::File& log) {
  const int last = log.lastByte();
  if (last < 0 || last == '\n') return true;
  return writeText(log, "\n") == 0;
}

bool readWhole(dos::File& file, std::string* text) {
  char buf[CopyPieceSize];
  for (;;) {
    const int n = file.read(buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) return false;
    text->append(buf, static_cast<size_t>(n));
  }
}

enum class Move { Done, Skipped, LogFailed };

// Moves a claimed spill file into the log. With `settle`, first decides
// from the log's end whether a killed holder already copied it.
Move moveClaimIntoLog(dos::File& log, const std::string& claimedPath, bool settle) {
  std::string err;
  dos::File src;
  if (!src.open(claimedPath, dos::OpenRead, &err)) return Move::Skipped;
  if (settle) {
    std::string text;
    if (!readWhole(src, &text) || !src.rewind()) return Move::Skipped;
    if (text.empty()) {
      src.close();
      return dos::removeFile(claimedPath, &err) ? Move::Done : Move::Skipped;
    }
    if (!text.ends_with('\n')) text += '\n';
    if (logEndsWithLine(log, text)) {
      src.close();
      return dos::removeFile(claimedPath, &err) ? Move::Done : Move::Skipped;
    }
  }
  if (!copyFileContents(log, src) || !endTornLine(log)) return Move::LogFailed;
  reached(MergeStage::SpillCopied);
  src.close();
  dos::removeFile(claimedPath, &err);
  return Move::Done;
}

// Claimed files left by a holder that was killed mid-merge. The search's
// reading, taken while the log is held, serves the merge after it too.
bool settleLeftOverClaims(dos::File& log, const std::string& dir, dos::DirSearch& search) {
  std::vector<std::string> names;
  dos::FindData found;
  for (bool ok = search.first(dir + "*." + SpillClaimedExt, dos::AttrNormal, &found); ok;
       ok = search.next(&found)) {
    names.push_back(found.name);
  }
  for (const std::string& name : names) {
    if (moveClaimIntoLog(log, dir + name, true) == Move::LogFailed) return false;
  }
  return true;
}

// One search step of the merge: claim, copy, delete. False when the log
// could not be written, which ends the merge.
bool mergeSpill(dos::File& log, const std::string& dir, const std::string& name, int* merged) {
  std::string err;
  const std::string spill = dir + name;
  const std::string claimed = spill + "." + SpillClaimedExt;
  if (!dos::renameFile(spill, claimed, &err)) return true;  // gone, or left for later
  reached(MergeStage::SpillClaimed);
  switch (moveClaimIntoLog(log, claimed, false)) {
    case Move::Done:
      ++*merged;
      return true;
    case Move::Skipped:
      dos::renameFile(claimed, spill, &err);
      return true;
    case Move::LogFailed:
      return false;
  }
  return false;
}

void mergeSpillFiles(dos::File& log, const std::string& dir, dos::DirSearch& search,
                     int attempts, int* merged) {
  dos::FindData found;
  bool have = search.again(SpillPattern, dos::AttrNormal, &found);
  for (int step = 0; step < attempts; ++step) {
    if (have && isSpillName(found.name) && !mergeSpill(log, dir, found.name, merged)) return;
    have = have && search.next(&found);
  }
}

// Own record first, then the merge. False when the record did not reach
// the log.
bool appendWhileHeld(dos::File& log, const std::string& dir, const std::string& text,
                     int attempts, AppendOutcome* out) {
  // The claims' new names are checked against the searches' own readings,
  // not by reading the crowded directory again for each.
  const dos::DirReading reading(dir);
  dos::DirSearch search;
  if (!endTornLine(log) || !settleLeftOverClaims(log, dir, search)) return false;
  if (writeText(log, text) != 0) return false;
  out->logged = true;
  reached(MergeStage::OwnRecordWritten);
  mergeSpillFiles(log, dir, search, attempts, &out->merged);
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
  if (!file.close() || !written) {
    dos::removeFile(dir + temp, &err);
    out->error = "cannot write a spill file in " + dir;
    return false;
  }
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

AppendOutcome appendToUsageLog(const std::string& logDirectory, const std::string& logFileName,
                               const std::string& recordText, int attempts) {
  AppendOutcome out;
  // A log directory without a file name cannot be a log; the record is
  // kept in a spill file there rather than lost.
  if (!logFileName.empty()) {
    const std::string logPath = logDirectory + logFileName;
    std::string err;
    uint8_t attr = 0;
    if (!dos::getAttributes(logPath, &attr, &err)) {
      // First use: create it, so the busy test finds a file.
      dos::File create;
      create.open(logPath, dos::OpenWrite | dos::OpenAppend | dos::OpenCreate, &err);
    }
    const bool busy =
        netware::setFileAttributes(programConnection(), 0, busyTestPath(logPath), 0, 0) != 0;
    if (!busy) {
      dos::File log;
      const unsigned flags = dos::OpenRead | dos::OpenWrite | dos::OpenAppend | dos::OpenCreate |
                             dos::OpenExclusive;
      if (log.open(logPath, flags, &err) &&
          appendWhileHeld(log, logDirectory, recordText, attempts, &out)) {
        log.close();
        return out;
      }
    }
  }
  writeSpill(logDirectory, recordText, &out);
  return out;
}

LogStatus logUsageEvent(const std::string& programPath, const std::string& logDirectory,
                        const std::string& logFileName, UsageEvent event) {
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
    appendToUsageLog(logDirectory, logFileName, record.format(), SpillMergeAttempts);
    return LogStatus::Ok;
  } catch (const std::bad_alloc&) {
    return LogStatus::NoMemory;
  }
}

}  // namespace usagelog
