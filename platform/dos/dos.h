// The DOS file layer over host directories: drives with per-drive current
// directories, DOS and NetWare path forms, 8.3 names, text and binary files,
// attributes, directory search, unique files and the "held open" state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct stat;

namespace dos {

enum Attr : uint8_t {
  AttrNormal = 0x00,
  AttrReadOnly = 0x01,
  AttrHidden = 0x02,
  AttrSystem = 0x04,
  AttrDirectory = 0x10,
  AttrArchive = 0x20,
  AttrShareable = 0x80,
};

// Where a DOS path lies.
struct Location {
  std::string dosPath;  // canonical, capitals: "F:\APPS\WP.EXE" or "SERVER1\SYS:LOGS\USAGE.LOG"
  std::string host;     // host path (the file need not exist)
  std::string root;     // host directory of the drive or volume; host lies below it
  int drive = -1;       // 0 = A:; -1 for the server\volume: form
  bool network = false;
  std::string server;   // network locations only
  std::string volume;
  // The whole resolved path below the drive or volume root, no leading '\':
  // "APPS\SUB" for F:\APPS\SUB, "APPS\WP.EXE" for F:\APPS\WP.EXE, "" at the root.
  std::string dir;
  // Network locations: the path below the volume's root, which differs from
  // dir on a drive mapped below it (MAP ROOT).
  std::string volumeDir;
  bool exists = false;  // the host entry is there
};

// Resolves a path in any of the accepted forms: "D:\DIR\FILE", "\DIR\FILE"
// and "DIR\FILE" against the current drive and directory, "SERVER\VOL:DIR\FILE",
// either separator. Fails for an unmapped drive, an unknown volume or a
// name that is not a valid 8.3 name, and for a path that host links lead
// out of its drive's or volume's host directory.
bool resolve(const std::string& path, Location* loc, std::string* err);
// Resolves "VOL:DIR\FILE" on the given server.
bool resolveOnServer(const std::string& server, const std::string& path,
                     Location* loc, std::string* err);
// The DOS path of a host path through the drive map (network drives first,
// then the longest match). False when no drive maps it.
bool dosPathOfHost(const std::string& hostPath, std::string* dosPath);

// Drives and directories, as DOS keeps them. Drive numbers: 0 = A:.
// -1 while the process's working directory has no DOS form (outside every
// drive) and no drive has been chosen with setCurrentDrive.
int currentDrive();
bool setCurrentDrive(int drive);
int lastDrive();  // number of drive letters (26)
bool driveExists(int drive);
// Current directory of a drive without the drive and leading '\': "APPS".
bool currentDirectory(int drive, std::string* dir);
// "F:\APPS" for the current drive and directory ("" without a current drive).
std::string currentPath();
// Forget drives and current directories; the next use starts afresh from the
// workstation file and the host working directory (tests, with workstation::reset()).
void resetState();
bool changeDirectory(const std::string& path, std::string* err);
bool makeDirectory(const std::string& path, std::string* err);
bool removeDirectory(const std::string& path, std::string* err);

bool removeFile(const std::string& path, std::string* err);
// Fails when the target exists, as on DOS.
bool renameFile(const std::string& from, const std::string& to, std::string* err);
// Renames a file over another in one step, so that a reader of `to` finds
// the old file or the new one, never neither nor a part. `to` may be
// missing; an existing one must not be a directory, nor read-only unless it
// has other host links (its attributes cannot be cleared without changing
// the file under those names, and the file itself stays as it is there).
bool replaceFile(const std::string& from, const std::string& to, std::string* err);
bool getAttributes(const std::string& path, uint8_t* attr, std::string* err);
// Stored with the host file so every process and machine sees it. Refused
// for a file with other host links: they would change under those names too.
bool setAttributes(const std::string& path, uint8_t attr, std::string* err);
// True while any process on any machine has the file open through this layer.
bool isHeldOpen(const std::string& path);
enum class AttrChange { Done, Held, Failed };
// setAttributes, unless the file is held open (then Held, and nothing
// changes): one look at the entry serves both, and while the attributes
// are set no one can take the file alone.
AttrChange setAttributesUnlessHeld(const std::string& path, uint8_t attr, std::string* err);

enum OpenFlags : unsigned {
  OpenRead = 0x01,
  OpenWrite = 0x02,
  OpenAppend = 0x04,     // every write goes to the end
  OpenCreate = 0x08,     // create when missing
  OpenTruncate = 0x10,
  OpenNew = 0x20,        // fail when it exists
  OpenBinary = 0x40,     // default is text mode
  OpenExclusive = 0x80,  // hold the file alone; fails at once when anyone holds it open
  OpenNoLink = 0x100,    // fail when the name itself is a host link, or one of several
};
// A file with more than one host link is never opened for writing or
// truncating: what is written would show under its other names too, which
// may lie outside the volume.

// An open DOS file. Text mode: LF written is stored as CR LF; reading drops
// CR and stops at Ctrl-Z. Closing happens on destruction at the latest.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Also opens the device names LPT1, LPT2, LPT3 and PRN (with or without ':').
  bool open(const std::string& path, unsigned flags, std::string* err);
  bool isOpen() const { return fd_ >= 0; }
  // Bytes read (after text conversion), 0 at the end, -1 on error.
  int read(char* buf, int size);
  // As fgets with a buffer of maxChars + 1: up to maxChars characters, the
  // '\n' kept when it was reached. False at the end with nothing read.
  bool readLine(std::string* line, int maxChars);
  // Writes all of buf in one host write. Returns size on success (counted
  // before text conversion), -1 on error.
  int write(const char* buf, int size);
  bool rewind();
  int64_t size() const;
  // The last byte of the file as stored, or -1 when empty or on error.
  int lastByte() const;
  // Cuts the file back to `size` bytes as stored (a write taken back).
  bool cutTo(int64_t size);
  // The number of host links of the open file (names it has), -1 on error.
  int64_t links() const;
  // True while path still names this very file.
  bool isNamed(const std::string& path) const;
  // The host file the name led to when it was opened ("" for a device).
  const std::string& hostPath() const { return host_; }
  // Its attributes, as getAttributes and setAttributes have them, through
  // the open file: for its holder, whose own hold a change by name would
  // take for another's.
  bool attributes(uint8_t* attr) const;
  bool setAttributes(uint8_t attr, std::string* err);
  // The last open failed because someone else holds the file open.
  bool heldElsewhere() const { return heldElsewhere_; }
  bool close();

  int hostFd() const { return fd_; }

 private:
  int fd_ = -1;
  int pipeStatus_ = 0;
  void* pipe_ = nullptr;  // FILE* of a piped printer port
  bool text_ = true;
  bool eof_ = false;
  bool heldElsewhere_ = false;
  std::string root_, host_;  // of a host file, as the open resolved it
  unsigned flags_ = 0;
  std::unique_ptr<char[]> buf_;  // raw read-ahead, Ctrl-Z already cut off
  size_t bufCap_ = 0;            // buf_'s size
  size_t bufWant_ = 0;           // the size the open chose for this file
  size_t bufPos_ = 0;
  size_t bufEnd_ = 0;
  size_t cutTail_ = 0;  // raw bytes read past a Ctrl-Z
  std::string wbuf_;    // text-mode write conversion

  bool fill();
  size_t takeBuffered(char* out, size_t room);
  void dropReadAhead();
  bool openPrinter(const std::string& port, std::string* err);
};

// Creates a new file in dir with a unique name of up to eight characters and
// the given extension (none when empty): exclusive create, retried on a clash.
// With an extension, NAME is also free without it (so the file can be renamed
// to NAME). *name gets the file name only, "0K3F5A2B" or "0K3F5A2B.TMP".
// Names grow with the clock, so a directory search returns them oldest first.
bool createUniqueFile(const std::string& dir, const std::string& ext, uint8_t attr,
                      unsigned flags, File* file, std::string* name, std::string* err);

struct FindData {
  std::string name;  // capitals, "WP.EXE"
  uint8_t attr = 0;
  int64_t size = 0;
  int64_t mtime = 0;
};

// find first / find next: DOS wildcards, and an attribute mask as DOS reads
// it (hidden, system and directory entries only when asked for; "." and ".."
// of a subdirectory come first when directories are asked for). Entries come
// in name order.
class DirSearch {
 public:
  bool first(const std::string& pattern, uint8_t attrMask, FindData* found);
  bool next(FindData* found);
  // A new search with another name pattern ("*.MRG", no directory) over the
  // names the last first() read: several searches of a crowded directory
  // for the price of one reading; entries made since then are not seen.
  bool again(const std::string& namePattern, uint8_t attrMask, FindData* found);
  // True when the last first() read its directory (a false first() then
  // means that nothing matched).
  bool listed() const { return read_; }

 private:
  // Names are read and sorted at first(); each entry's attributes are read
  // only when next() reaches it, so a merge that takes a few entries from a
  // crowded directory stays cheap.
  struct Candidate {
    std::string name;  // capitals
    std::string host;
  };
  std::vector<Candidate> all_;  // every valid name of the directory
  std::string host_;
  std::string root_;  // of the drive or volume
  bool atRoot_ = false;
  bool read_ = false;
  bool pick(const std::string& namePattern, uint8_t attrMask, FindData* found);
  std::vector<FindData> fixed_;  // "." and ".."
  std::vector<Candidate> candidates_;
  size_t fixedPos_ = 0;
  size_t pos_ = 0;
  uint8_t mask_ = 0;
};

// The subdirectories of dir, hidden and system ones included, in name
// order: what a search for every entry keeps of those with the directory
// attribute, but where the file system tells an entry's type no attribute
// is read. False when dir cannot be searched.
bool findSubdirectories(const std::string& dir, std::vector<std::string>* names);

namespace detail {
struct CaseReading;
struct HeldDir;
}  // namespace detail

// One reading of a directory for a short run of operations on names that
// do not exist there yet (a unique file and its rename, a merge's claims).
// Without it, resolving such a name reads the whole host directory for a
// variant in other letter case. While a DirReading of the directory lives,
// that variant is looked up in one reading instead, taken at the first need
// or by a DirSearch there. The layer makes only capitals names, so the
// reading can miss only an other-case entry made by another program
// meanwhile. A DirReading inside another of the same directory uses the
// outer one.
class DirReading {
 public:
  explicit DirReading(const std::string& dir);
  ~DirReading();
  DirReading(const DirReading&) = delete;
  DirReading& operator=(const DirReading&) = delete;

 private:
  std::unique_ptr<detail::CaseReading> reading_;  // null when an outer one serves
};

// Holds a directory for a run of operations in it (the usage log's append):
// while it lives, the directory and the names directly in it are reached
// through the directory as it was opened, even when its name is moved or
// swapped for a host link meanwhile, so that such a run never ends up
// split between two directories. A name in it that is a host link is
// followed as anywhere else. held() is false when the directory could not
// be opened (*err says why); then every operation goes by name, as without
// it.
class HeldDirectory {
 public:
  explicit HeldDirectory(const std::string& dir, std::string* err = nullptr);
  ~HeldDirectory();
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;
  bool held() const { return held_ != nullptr; }
  // The held directory's host status: st_mtim tells when an entry was last
  // made, renamed or removed in it.
  bool hostStatus(struct ::stat* st) const;
  // A short note kept with the held directory itself, as the host extended
  // attribute "user.<name>". False when there is none, or when the host
  // keeps none (or not for this user).
  bool readNote(const std::string& name, std::string* value) const;
  bool writeNote(const std::string& name, const std::string& value) const;

 private:
  std::unique_ptr<detail::HeldDir> held_;
};

// A short run (the wrapper's) may have the layer keep what it learns of
// paths: how each resolves and whether it is there, the host entries it
// looked at, the drive and volume roots it opened. Whatever this process
// changes through the layer forgets it all; what others change meanwhile is
// not seen until then, but every open, create, rename and removal is still
// made beneath its drive or volume root. keep true starts afresh; false (the
// default) asks the host every time, as a long-running program must.
void keepPathKnowledge(bool keep);

// Removes every CR in place, as reading in text mode does; returns the new
// length.
size_t dropCarriageReturns(char* text, size_t length);

// True for an existing regular file that has other host links than this name.
bool hasOtherLinks(const std::string& path);
// True when the path (or, when it does not exist, its drive's or volume's
// root) lies on a file system mounted read-only.
bool onReadOnlyVolume(const std::string& path);

// True when the path's last component names a device (LPT1, PRN...).
bool isDeviceName(const std::string& path);

// True for a valid DOS 8.3 file name (no path).
bool isValidName(const std::string& name);

}  // namespace dos
