// Helpers shared by the pieces of the DOS file layer.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

namespace dos::detail {

// Attributes stored with a host entry (xattr), plus 0x10 for directories.
// False when the entry does not exist or is neither a file nor a directory.
// *st (when given) gets the entry's host status.
bool hostAttributes(const std::string& root, const std::string& host, uint8_t* attr,
                    struct stat* st = nullptr);
// The same through a descriptor open on the entry (left open).
bool fdAttributes(int fd, const std::string& root, const std::string& host, uint8_t* attr);
bool storeFdAttributes(int fd, const std::string& root, const std::string& host, uint8_t attr,
                       std::string* err);
bool storeAttributes(const std::string& root, const std::string& host, uint8_t attr,
                     std::string* err);

// Host access beneath root (host lies below it): no host link on the way
// may lead out of it (EXDEV). Descriptors are close-on-exec.
int openBeneath(const std::string& root, const std::string& host, int flags, mode_t mode = 0);
// The parent directory of host (O_PATH) and host's last name.
int openParentBeneath(const std::string& root, const std::string& host, std::string* last);
bool statBeneath(const std::string& root, const std::string& host, struct stat* st);
// False when host, or the directory it would be made in, lies outside root;
// *exists (and *st) when host itself is there.
bool staysBeneath(const std::string& root, const std::string& host, struct stat* st,
                  bool* exists);
// The root's descriptor (O_PATH), opened once and kept; -1 when it cannot
// be opened.
int rootDescriptor(const std::string& root);
// Closes the roots' descriptors (the next use opens them afresh).
void forgetRoots();
// Tests: open and check where the descriptor landed, as where the kernel
// has no openat2.
void forceCheckedOpens(bool on);
// A directory held open (HeldDirectory): the directory itself and the
// names directly in it are opened from fd, which was opened beneath root.
struct HeldDir {
  std::string root;
  std::string host;
  int fd = -1;  // O_PATH
};
void holdDirectory(const HeldDir* held);
void releaseDirectory(const HeldDir* held);
// The innermost held directory whose host path is hostDir, or null.
const HeldDir* heldDirectory(const std::string& hostDir);
const std::vector<const HeldDir*>& heldDirectories();
bool unlinkBeneath(const std::string& root, const std::string& host, bool directory);
bool mkdirBeneath(const std::string& root, const std::string& host);
// What keepPathKnowledge keeps. The generation changes whenever what was
// learnt must be forgotten (a change made through the layer).
bool keepingPaths();
uint64_t knowledgeGeneration();
void forgetPaths();
void forgetEntry(const std::string& root, const std::string& host);
// Attributes of an entry as last read or stored in a kept run.
bool knownAttributes(const std::string& root, const std::string& host, uint8_t* attr,
                     struct stat* st);
void noteAttributes(const std::string& root, const std::string& host, const struct stat& st,
                    uint8_t attr);
// The status of an entry found on the way of a resolution, in a kept run
// (what was learnt of it already stays).
void noteStatus(const std::string& root, const std::string& host, const struct stat& st);
// True when a kept run knows the entry to be a regular file or a directory
// reached without a host link, so that opening it to read cannot block or
// reach a device.
bool knownPlainEntry(const std::string& root, const std::string& host);
// "/proc/self/fd/N": path calls on an opened entry.
std::string fdPath(int fd);
// Resolves and requires the entry to exist.
bool resolveExisting(const std::string& path, Location* loc, std::string* err);
// The DOS device a path's last component names, in any directory, with or
// without an extension or a colon: the printer ports LPT1 to LPT3 and PRN,
// NUL, and the devices this layer cannot reach (CON, AUX, COM1 to COM4).
// No file of such a name is ever made.
enum class Device { None, Printer, Null, Unreachable };
Device deviceName(const std::string& path, std::string* name);
bool hasExecExtension(const std::string& name);

// What a DirReading knows of its host directory: the entries whose names
// are not in capitals (capitals names are found by a direct stat).
struct CaseReading {
  std::string hostDir;
  bool read = false;
  std::vector<std::string> otherCase;  // host names, unsorted
};
// The innermost live reading of a host directory, or null.
CaseReading* activeReading(const std::string& hostDir);
// Notes one host entry of a directory being read in full.
void noteEntry(CaseReading* reading, const char* hostName);

}  // namespace dos::detail
