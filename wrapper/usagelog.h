// The usage log: one completion line per run of a wrapped application,
// appended by every workstation to a shared file on the server, or to a
// spill file of its own when another station holds the log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/dos/dos.h"
#include "usage/record.h"

namespace usagelog {

using usage::RecordShape;
using usage::UsageRecord;
using usage::recordShape;

constexpr int kSpillMergeAttempts = 30;
constexpr int kCopyPieceSize = 4096;

// Spill files are written under "<name>.NEW" and renamed to the
// extensionless "<name>" once their line is complete; a merge claims one by
// renaming it to "<name>.MRG" before copying it into the log.
constexpr const char* kSpillWritingExt = "NEW";
constexpr const char* kSpillClaimedExt = "MRG";
constexpr const char* kSpillPattern = "????????.";

enum class UsageEvent { Start, Completion };

// A one-record file in the log directory, named <up to 8 characters>.
struct SpillFile {
  std::string directory;  // the log directory, ends in '\' or '/'
  std::string name;       // "AB12CD34"
  std::string path() const { return directory + name; }
};

// The connection of the server holding the program (the wrapper sets it
// once per run); the busy test goes through it.
void setProgramConnection(uint16_t handle);
uint16_t programConnection();

// The start time noted by UsageEvent::Start, if any.
std::optional<int64_t> notedStartTime();
void clearNotedStartTime();

// Clock used for the records; tests replace it.
using Clock = int64_t (*)();
void setClock(Clock clock);  // null restores the runtime's clock

enum class LogStatus { Ok, NoMemory };

// Start notes the start time; Completion appends the record of the run.
// NoMemory: the caller shows "Error allocating memory!! - exiting!" and
// ends with exit code 2.
// A completion record that reached neither the log nor a spill file sets
// *message to one line naming the log and the reason; so does one kept in
// a spill file for a reason that keeps it from reaching the log by itself
// (a log directory on a local drive, a log that cannot be taken over).
LogStatus logUsageEvent(const std::string& programPath, const std::string& logDirectory,
                        const std::string& logFileName, UsageEvent event,
                        std::string* message = nullptr);

struct AppendOutcome {
  bool logged = false;   // the record is in the log
  bool spilled = false;  // the record is in a new spill file
  int merged = 0;        // spill files moved into the log by this append
  std::string spillName; // when spilled
  std::string note;      // when spilled for a reason worth telling
  std::string error;     // when neither
};

// Appends the record to the log, or to a new spill file when the log is
// busy, then merges up to `attempts` directory-search steps of spill files.
// A log directory with a drive letter ("F:\LOGS\") is taken through the
// workstation's drive map to the server\volume: form of the same log.
AppendOutcome appendToUsageLog(const std::string& logDirectory, const std::string& logFileName,
                               const std::string& recordText, int attempts);

// Points of an append where a test may stop the writer dead.
enum class MergeStage { OwnRecordWritten, SpillClaimed, SpillCopied, SpillWritten };
using MergeHook = void (*)(MergeStage);
void setMergeHook(MergeHook hook);

// One write call for the whole text; 1 when fewer bytes were written, else 0.
int writeText(dos::File& file, const std::string& text);
// Copies in 4096-byte pieces until the end; false on a read or write error.
bool copyFileContents(dos::File& destination, dos::File& source);

// The log path after its first '\' or '/': "SYS:LOGS\USAGE.LOG".
std::string busyTestPath(const std::string& logPath);

}  // namespace usagelog
