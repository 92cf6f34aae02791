// Drives, current directories and the mapping of DOS paths onto host paths.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "common/ascii.h"
#include "platform/dos/dos_internal.h"
#include "platform/workstation/workstation.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

// Turns DOS paths into host paths and back, and keeps the current drive and the current directory
// of each drive. A path goes from resolve through resolveNow to a drive or a volume, where
// applyComponents works out its 8.3 components and mapToHost walks them on the host, one hostEntry
// per name. The other way, driveOfHost finds the drive whose root holds a host path. g_state is
// filled by ensureState on first need and emptied by resetState. While paths are kept, absolute
// resolutions and directory entries are remembered until the knowledge generation moves on. The
// directory operations at the end build on resolve and act beneath the root it found.
struct State {
  bool ready = false;
  int drive = -1;
  std::array<std::string, 26> dirs;  // current directory per drive, capitals
};

State g_state;

// Without a usable workstation file the machine still has its own disk.
const workstation::Config& config() {
  if (const workstation::Config* c = workstation::current()) return *c;
  // Built once, on the first call that finds no workstation file: a single local drive C: whose
  // root is the host's \"/\".
  static const workstation::Config fallback = [] {
    workstation::Config c;
    workstation::DriveMap d;
    d.letter = 'C';
    d.hostDir = "/";
    c.drives.push_back(d);
    return c;
  }();
  return fallback;
}

const workstation::DriveMap* driveMap(int drive) {
  // Callers may pass numbers straight from a program, so the range is checked before the number
  // becomes a letter; 0 is A: and 25 is Z:.
  if (drive < 0 || drive >= 26) return nullptr;
  return config().findDrive(static_cast<char>('A' + drive));
}

bool validChar(unsigned char c) {
  if (c >= 128) return true;
  if (std::isalnum(c)) return true;
  // strchr also finds the terminating NUL of its string, so without the second test a zero byte
  // would count as a valid character.
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// Empty parts are kept: \"\\APPS\\\" gives \"\", \"APPS\" and \"\", and an empty string gives one
// empty part. Callers have to skip them.
std::vector<std::string> splitPath(const std::string& s) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (c == '\\' || c == '/') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  return parts;
}

std::string joinDos(const std::vector<std::string>& parts) {
  std::string s;
  for (const std::string& p : parts) {
    if (!s.empty()) s += '\\';
    s += p;
  }
  return s;
}

// Applies the components of rel to base ("." and ".." as DOS does: ".."
// stops at the root). Components are checked as 8.3 names.
bool applyComponents(std::vector<std::string>* base, const std::string& rel,
                     std::string* err) {
  for (std::string part : splitPath(rel)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!base->empty()) base->pop_back();
      continue;
    }
    if (part.size() > 1 && part.back() == '.' && part.find('.') == part.size() - 1)
      part.pop_back();  // "NAME." is NAME
    if (!isValidName(part)) {
      if (err) *err = "invalid file name \"" + part + "\"";
      return false;
    }
    base->push_back(ascii::upper(part));
  }
  return true;
}

// The pointers are borrowed: each DirReading owns its entry and takes it out again in its
// destructor.
std::vector<detail::CaseReading*> g_readings;  // live DirReadings, innermost last

// A name in a host directory as lstat sees it; in a held directory, the
// one it holds.
int lstatIn(const std::string& hostDir, const std::string& name, struct stat* st) {
  if (const detail::HeldDir* held = detail::heldDirectory(hostDir))
    return ::fstatat(held->fd, name.c_str(), st, AT_SYMLINK_NOFOLLOW);
  return ::lstat((hostDir + "/" + name).c_str(), st);
}

DIR* openDirectory(const std::string& hostDir) {
  const detail::HeldDir* held = detail::heldDirectory(hostDir);
  if (!held) return ::opendir(hostDir.c_str());
  const int fd = ::openat(held->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!d && fd >= 0) ::close(fd);
  return d;
}

bool readDirectory(detail::CaseReading* reading) {
  DIR* d = openDirectory(reading->hostDir);
  if (!d) return false;
  reading->otherCase.clear();
  while (dirent* e = ::readdir(d)) detail::noteEntry(reading, e->d_name);
  ::closedir(d);
  reading->read = true;
  return true;
}

// The other-case variant of name in a reading that is still there (name
// order, as the scan below picks).
bool readingEntry(detail::CaseReading* reading, const std::string& name, std::string* found,
                  struct stat* st) {
  if (!reading->read && !readDirectory(reading)) return false;
  std::vector<const std::string*> matches;
  for (const std::string& e : reading->otherCase)
    if (ascii::equalsIgnoringCase(e, name)) matches.push_back(&e);
  std::sort(matches.begin(), matches.end(),
            [](const std::string* a, const std::string* b) { return *a < *b; });
  for (const std::string* m : matches) {
    if (lstatIn(reading->hostDir, *m, st) != 0) continue;  // gone since
    *found = *m;
    return true;
  }
  return false;
}

// The host entry of one DOS name in a host directory: the capitals name
// first, else a case-insensitive match (name order, for stability), with
// its status as lstat gives it (S_ISLNK for a host link).
bool findHostEntry(const std::string& hostDir, const std::string& name, std::string* found,
                   struct stat* st);

// The same, kept for a run: the directories on the way of a run's paths are
// looked at once.
bool hostEntry(const std::string& hostDir, const std::string& name, std::string* found,
               struct stat* st) {
  struct Known {
    bool there = false;
    std::string found;
    struct stat st = {};
  };
  static std::unordered_map<std::string, Known> known;
  static uint64_t generation = 0;
  if (!detail::keepingPaths()) return findHostEntry(hostDir, name, found, st);
  // One changed generation drops every entry at once; nothing is renewed singly.
  if (generation != detail::knowledgeGeneration()) {
    known.clear();
    generation = detail::knowledgeGeneration();
  }
  // A host path cannot contain a NUL, so the separator keeps two different pairs of directory and
  // name from sharing a key.
  const std::string key = hostDir + '\0' + name;
  auto it = known.find(key);
  if (it == known.end()) {
    // Misses are stored as well as hits, so a name that was absent stays absent until the
    // generation changes.
    Known k;
    k.there = findHostEntry(hostDir, name, &k.found, &k.st);
    it = known.emplace(key, std::move(k)).first;
  }
  if (!it->second.there) return false;
  *found = it->second.found;
  *st = it->second.st;
  return true;
}

bool findHostEntry(const std::string& hostDir, const std::string& name, std::string* found,
                   struct stat* st) {
  if (lstatIn(hostDir, name, st) == 0) {
    *found = name;
    return true;
  }
  if (detail::CaseReading* reading = detail::activeReading(hostDir))
    return readingEntry(reading, name, found, st);
  DIR* d = openDirectory(hostDir);
  if (!d) return false;
  std::string best;
  while (dirent* e = ::readdir(d)) {
    if (!ascii::equalsIgnoringCase(e->d_name, name)) continue;
    if (best.empty() || best > e->d_name) best = e->d_name;
  }
  ::closedir(d);
  if (best.empty() || lstatIn(hostDir, best, st) != 0) return false;
  *found = best;
  return true;
}

// False when host links lead the path out of its root. A path without a
// link on the way stays below it by construction (its names are 8.3 names);
// one with a link is checked by resolving it beneath the root.
// The innermost held directory that the first parts below root name, and
// how many parts that is.
const detail::HeldDir* heldOnTheWay(const std::string& root, const std::vector<std::string>& parts,
                                    size_t* count) {
  const auto& held = detail::heldDirectories();
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    const detail::HeldDir& h = **it;
    if (h.root != root) continue;
    const std::string below = h.host.substr(std::min(h.host.size(), root.size() + (root == "/" ? 0 : 1)));
    const std::vector<std::string> names = below.empty() ? std::vector<std::string>() : splitPath(below);
    if (names.size() > parts.size()) continue;
    bool same = true;
    for (size_t i = 0; i < names.size() && same; ++i) same = strcasecmp(names[i].c_str(), parts[i].c_str()) == 0;
    if (!same) continue;
    *count = names.size();
    return &h;
  }
  return nullptr;
}

bool mapToHost(const std::string& rootHost, const std::vector<std::string>& parts,
               Location* loc, std::string* err) {
  std::string host = rootHost;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  loc->root = host;
  bool exists = true;
  bool linked = false;
  struct stat st;
  size_t from = 0;
  // A held directory on the way: the path goes on from it as it was opened,
  // whatever its name leads to now. Below its own entries the path walks
  // through that name again, so it is checked as one with a link on it.
  if (const detail::HeldDir* held = heldOnTheWay(host, parts, &from)) {
    host = held->host;
    // Its status is wanted only when the path is the directory itself.
    exists = from < parts.size() || ::fstat(held->fd, &st) == 0;
    linked = parts.size() > from + 1;
  }
  for (size_t i = from; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    std::string entry;
    if (exists && hostEntry(host, p, &entry, &st)) {
      host += (host == "/" ? "" : "/") + entry;
      linked = linked || S_ISLNK(st.st_mode);
    } else {
      exists = false;
      host += (host == "/" ? "" : "/") + p;
    }
  }
  loc->host = host;
  if (!linked) {
    // No link on the way: what lstat told of the entry is what the layer
    // would learn by opening it beneath the root.
    if (exists && !parts.empty()) detail::noteStatus(loc->root, host, st);
    loc->exists = exists && (!parts.empty() || ::stat(host.c_str(), &st) == 0);
    return true;
  }
  bool there = false;
  if (!detail::staysBeneath(loc->root, host, &st, &there)) {
    if (err) *err = "access denied: " + loc->dosPath + " leads outside its drive or volume";
    return false;
  }
  loc->exists = exists && there;
  return true;
}

void ensureState();

// The volume directories above a drive's root (MAP ROOT).
std::vector<std::string> rootParts(const workstation::DriveMap& d) {
  std::vector<std::string> parts;
  if (!d.rootDir.empty()) applyComponents(&parts, d.rootDir, nullptr);
  return parts;
}

// The host directory that is a drive's root.
std::string driveHostRoot(const workstation::DriveMap& d) {
  // A MAP ROOT directory is walked like any path, so the root comes out with the host's own
  // spelling of its names; a drive without one uses its host directory as configured.
  if (d.rootDir.empty()) return d.hostDir;
  Location loc;
  mapToHost(d.hostDir, rootParts(d), &loc, nullptr);
  return loc.host;
}

bool resolveOnDrive(int drive, const std::string& rest, Location* loc, std::string* err) {
  const workstation::DriveMap* d = driveMap(drive);
  if (!d) {
    if (err) *err = std::string("invalid drive ") + static_cast<char>('A' + drive) + ":";
    return false;
  }
  std::vector<std::string> parts;
  bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
  // \"F:X.TXT\" and \"X.TXT\" start from the drive's current directory, \"\\X.TXT\" from its root.
  // With APPS current, SUB\\X.TXT becomes APPS\\SUB\\X.TXT.
  if (!absolute) {
    ensureState();
    if (!applyComponents(&parts, g_state.dirs[drive], err)) return false;
  }
  if (!applyComponents(&parts, rest, err)) return false;
  *loc = Location();
  loc->drive = drive;
  loc->network = d->network;
  loc->server = d->server;
  loc->volume = d->volume;
  loc->dir = joinDos(parts);
  // Has to be filled before mapToHost runs, which quotes it in its error message.
  loc->dosPath = std::string(1, d->letter) + ":\\" + loc->dir;
  // The MAP ROOT parts go in front only after \"..\" has been worked out, so no path climbs above
  // the mapped root. With root APPS, F:\\WP has dir WP but volumeDir APPS\\WP.
  std::vector<std::string> onVolume = rootParts(*d);
  onVolume.insert(onVolume.end(), parts.begin(), parts.end());
  if (d->network) loc->volumeDir = joinDos(onVolume);
  return mapToHost(d->hostDir, onVolume, loc, err);
}

bool resolveOnVolume(const std::string& server, const std::string& volume,
                     const std::string& rest, Location* loc, std::string* err) {
  const workstation::Volume* v = config().findVolume(server, volume);
  if (!v) {
    if (err) *err = "unknown volume " + ascii::upper(server) + "\\" + ascii::upper(volume) + ":";
    return false;
  }
  std::vector<std::string> parts;
  if (!applyComponents(&parts, rest, err)) return false;
  *loc = Location();
  loc->network = true;
  loc->server = v->server;
  loc->volume = v->volume;
  loc->dir = joinDos(parts);
  loc->volumeDir = loc->dir;
  loc->dosPath = v->server + "\\" + v->volume + ":" + loc->dir;
  return mapToHost(v->hostDir, parts, loc, err);
}

// Works on the text alone, without following links: \"/a/b/../c\" becomes \"/a/c\". A trailing
// slash survives and is taken off later by below().
std::string lexicalAbsolute(const std::string& p) {
  fs::path path(p);
  if (path.is_relative()) {
    std::error_code ec;
    path = fs::current_path(ec) / path;
  }
  return path.lexically_normal().string();
}

// hostPath below root: the rest ("" for root itself), or false.
bool below(const std::string& root, const std::string& hostPath, std::string* rest) {
  std::string r = root;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  std::string h = hostPath;
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  if (r == "/") {
    *rest = h.substr(1);
    return true;
  }
  if (h == r) {
    rest->clear();
    return true;
  }
  // The character after the root must be a slash, or \"/srv/system\" would count as lying below
  // \"/srv/sys\".
  if (h.size() > r.size() && h.compare(0, r.size(), r) == 0 && h[r.size()] == '/') {
    *rest = h.substr(r.size() + 1);
    return true;
  }
  return false;
}

// A host path with its links resolved, as far as it exists: an existing
// path is opened once and named by the kernel, instead of one readlink per
// component.
std::string canonicalHost(const std::string& path) {
  // O_PATH needs no read permission on the file itself and does not wait on a FIFO, so whatever
  // can be reached can be named.
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd >= 0) {
    char buf[PATH_MAX];
    // readlink neither terminates its result nor reports that it was cut short, so a completely
    // filled buffer is not used and the slower way below takes over.
    const ssize_t n = ::readlink(detail::fdPath(fd).c_str(), buf, sizeof buf);
    ::close(fd);
    if (n > 0 && static_cast<size_t>(n) < sizeof buf && buf[0] == '/') return std::string(buf, static_cast<size_t>(n));
  }
  std::error_code ec;
  std::string canon = fs::weakly_canonical(path, ec).string();
  return ec ? path : canon;
}

// A drive's root with its links resolved, named by the kernel through the
// root's own descriptor (kept open for the layer's opens beneath it); a
// kept run works it out once.
std::string canonicalRoot(const std::string& root) {
  static std::unordered_map<std::string, std::string> known;
  // When nothing is kept the map is emptied on each call, so every root is worked out anew.
  if (!detail::keepingPaths()) known.clear();
  auto it = known.find(root);
  if (it != known.end()) return it->second;
  std::string canon;
  const int fd = detail::rootDescriptor(root);
  char buf[PATH_MAX];
  const ssize_t n = fd < 0 ? -1 : ::readlink(detail::fdPath(fd).c_str(), buf, sizeof buf);
  if (n > 0 && static_cast<size_t>(n) < sizeof buf && buf[0] == '/') {
    canon.assign(buf, static_cast<size_t>(n));
  } else {
    // Reached when the root could not be opened or its name did not fit; canonicalHost then
    // resolves as much of the path as exists.
    canon = canonicalHost(root);
  }
  if (detail::keepingPaths()) known.emplace(root, canon);
  return canon;
}

// Finds the drive and DOS directory of a host path; network drives first,
// then the longest match, then letter order. A local drive is looked at
// only when no network drive holds the path, since it could not win.
bool driveOfHost(const std::string& hostPath, int* drive, std::string* dosRest) {
  std::string lexical = lexicalAbsolute(hostPath);
  std::string canon = canonicalHost(lexical);
  int bestDrive = -1;
  size_t bestLen = 0;
  std::string bestRest;
  for (const bool network : {true, false}) {
    for (const workstation::DriveMap& d : config().drives) {
      if (d.network != network) continue;
      std::string root = lexicalAbsolute(driveHostRoot(d));
      std::string canonRoot = canonicalRoot(root);
      std::string rest;
      size_t len = 0;
      if (below(canonRoot, canon, &rest)) len = canonRoot.size();
      else if (below(root, lexical, &rest)) len = root.size();
      else continue;
      std::vector<std::string> parts;
      bool ok = true;
      for (const std::string& p : splitPath(rest)) {
        if (p.empty()) continue;
        if (!isValidName(p)) {
          ok = false;
          break;
        }
        parts.push_back(ascii::upper(p));
      }
      if (!ok) continue;
      int n = d.letter - 'A';
      if (bestDrive < 0 || len > bestLen || (len == bestLen && n < bestDrive)) {
        bestDrive = n;
        bestLen = len;
        bestRest = joinDos(parts);
      }
    }
    if (bestDrive >= 0) break;
  }
  if (bestDrive < 0) return false;
  *drive = bestDrive;
  *dosRest = bestRest;
  return true;
}

void ensureState() {
  if (g_state.ready) return;
  g_state.ready = true;
  g_state.drive = -1;
  // Network drives begin in their configured start directory and local ones at the root. The
  // host's working directory then overrides this for the one drive that holds it.
  for (const workstation::DriveMap& d : config().drives)
    g_state.dirs[d.letter - 'A'] = d.network ? d.startDir : "";
  std::error_code ec;
  std::string cwd = fs::current_path(ec).string();
  int drive;
  std::string rest;
  if (!ec && driveOfHost(cwd, &drive, &rest)) {
    // When no drive holds the working directory, drive stays -1 and paths that name no drive are
    // refused by resolveNow.
    g_state.drive = drive;
    g_state.dirs[drive] = rest;
  }
}

bool chdirBeneath(const Location& loc) {
  // Entering by descriptor means the directory opened beneath the root is the one entered, even if
  // its name is given to something else in between.
  const int fd = detail::openBeneath(loc.root, loc.host, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool ok = ::fchdir(fd) == 0;
  // close may overwrite errno, and changeDirectory reports the reason from it.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

void chdirHost(int drive) {
  Location loc;
  // The leading backslash makes the stored directory absolute. Failure is not reported: the drive
  // is still switched, and the process stays where it was.
  if (resolveOnDrive(drive, "\\" + g_state.dirs[drive], &loc, nullptr)) chdirBeneath(loc);
}

}  // namespace

namespace detail {

CaseReading* activeReading(const std::string& hostDir) {
  for (auto it = g_readings.rbegin(); it != g_readings.rend(); ++it)
    if ((*it)->hostDir == hostDir) return *it;
  return nullptr;
}

// Only names with a small letter are kept, since an all-capitals name is found by the direct lstat
// in findHostEntry. \"wp.TXT\" is noted, \"WP.TXT\" is not.
void noteEntry(CaseReading* reading, const char* hostName) {
  for (const char* c = hostName; *c; ++c) {
    if (*c >= 'a' && *c <= 'z') {
      reading->otherCase.emplace_back(hostName);
      return;
    }
  }
}

bool resolveExisting(const std::string& path, Location* loc, std::string* err) {
  if (!resolve(path, loc, err)) return false;
  // resolve succeeds for names that do not exist yet, so that callers can create them; this is the
  // check for callers that need something there.
  if (!loc->exists) {
    if (err) *err = "file not found: " + loc->dosPath;
    return false;
  }
  return true;
}

}  // namespace detail

bool isValidName(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  // A dot needs an extension after it, so \"NAME.\" fails here and applyComponents strips the dot
  // beforehand. A second dot lands in ext and fails the character check, as in \"A.B.C\". Lengths
  // count bytes, not characters.
  if (dot != std::string::npos && (ext.empty() || ext.size() > 3)) return false;
  for (char c : base + ext)
    if (!validChar(static_cast<unsigned char>(c))) return false;
  return true;
}

namespace {

// Resolutions of absolute paths kept for a run (keepPathKnowledge); relative
// ones depend on the current drive and directory and are worked out anew.
struct Resolution {
  bool ok = false;
  Location loc;
  std::string err;
};
// Failed resolutions are kept too, with their message, so a repeated bad path gives the same error
// without another walk.
std::unordered_map<std::string, Resolution> g_resolutions;
uint64_t g_resolutionsGeneration = 0;

bool isAbsolute(const std::string& path) {
  size_t colon = path.find(':');
  if (colon == std::string::npos) return false;
  // A colon past the second character means a volume, which has no current directory. \"F:\\X\" is
  // absolute too, but \"F:X\", \"F:\" and \"\\X\" depend on state that can change between calls.
  if (colon > 1) return true;
  return colon == 1 && path.size() > 2 && (path[2] == '\\' || path[2] == '/');
}

template <class Resolve>
bool resolveKept(const std::string& key, Location* loc, std::string* err, Resolve&& work) {
  if (!detail::keepingPaths()) return work(loc, err);
  if (g_resolutionsGeneration != detail::knowledgeGeneration()) {
    g_resolutions.clear();
    g_resolutionsGeneration = detail::knowledgeGeneration();
  }
  auto it = g_resolutions.find(key);
  if (it == g_resolutions.end()) {
    Resolution r;
    // The message always goes into r, even when this caller passed no err, because a later caller
    // may ask for it.
    r.ok = work(&r.loc, &r.err);
    // What was looked at on the way is known now; the resolution stands until it is forgotten.
    if (g_resolutionsGeneration != detail::knowledgeGeneration()) {
      // The generation moved while the work was going on, so the answer is handed out once but not
      // stored under a stamp it does not belong to.
      if (err && !r.ok) *err = r.err;
      if (r.ok) *loc = r.loc;
      return r.ok;
    }
    it = g_resolutions.emplace(key, std::move(r)).first;
  }
  if (it->second.ok) {
    *loc = it->second.loc;
  } else if (err) {
    *err = it->second.err;
  }
  return it->second.ok;
}

bool resolveNow(const std::string& path, Location* loc, std::string* err);

}  // namespace

bool resolve(const std::string& path, Location* loc, std::string* err) {
  if (!isAbsolute(path)) return resolveNow(path, loc, err);
  return resolveKept("R" + path, loc, err,
                     [&](Location* l, std::string* e) { return resolveNow(path, l, e); });
}

namespace {

bool resolveNow(const std::string& path, Location* loc, std::string* err) {
  // SERVER\VOL:rest
  size_t colon = path.find(':');
  if (colon != std::string::npos && colon > 1) {
    size_t sep = path.find_first_of("\\/");
    if (sep == std::string::npos || sep > colon) {
      if (err) *err = "invalid path \"" + path + "\"";
      return false;
    }
    return resolveOnVolume(path.substr(0, sep), path.substr(sep + 1, colon - sep - 1),
                           path.substr(colon + 1), loc, err);
  }
  if (colon == 1) {
    char letter = ascii::upper(path[0]);
    if (letter < 'A' || letter > 'Z') {
      if (err) *err = "invalid drive in \"" + path + "\"";
      return false;
    }
    return resolveOnDrive(letter - 'A', path.substr(2), loc, err);
  }
  ensureState();
  if (g_state.drive < 0) {
    if (err) *err = "no current drive: the working directory has no DOS form";
    return false;
  }
  return resolveOnDrive(g_state.drive, path, loc, err);
}

}  // namespace

bool resolveOnServer(const std::string& server, const std::string& path, Location* loc,
                     std::string* err) {
  size_t colon = path.find(':');
  // A colon in first place would leave the volume name empty, so it is refused like a missing one.
  if (colon == std::string::npos || colon == 0) {
    if (err) *err = "volume expected in \"" + path + "\"";
    return false;
  }
  // Kept under the same name as resolve() gives SERVER\VOL:rest.
  return resolveKept("R" + server + '\\' + path, loc, err, [&](Location* l, std::string* e) {
    return resolveOnVolume(server, path.substr(0, colon), path.substr(colon + 1), l, e);
  });
}

bool dosPathOfHost(const std::string& hostPath, std::string* dosPath) {
  int drive;
  std::string rest;
  if (!driveOfHost(hostPath, &drive, &rest)) return false;
  *dosPath = std::string(1, static_cast<char>('A' + drive)) + ":\\" + rest;
  return true;
}

int currentDrive() {
  ensureState();
  return g_state.drive;
}

bool setCurrentDrive(int drive) {
  // Must come before the drive is stored, or the first ensureState afterwards would replace it
  // with the drive of the working directory.
  ensureState();
  if (!driveMap(drive)) return false;
  g_state.drive = drive;
  chdirHost(drive);
  return true;
}

int lastDrive() { return 26; }

bool driveExists(int drive) { return driveMap(drive) != nullptr; }

// Gives the stored directory without drive or leading backslash, \"\" at the root; the process's
// own working directory is not consulted.
bool currentDirectory(int drive, std::string* dir) {
  ensureState();
  if (!driveMap(drive)) return false;
  *dir = g_state.dirs[drive];
  return true;
}

std::string currentPath() {
  ensureState();
  if (g_state.drive < 0) return "";
  return std::string(1, static_cast<char>('A' + g_state.drive)) + ":\\" +
         g_state.dirs[g_state.drive];
}

bool changeDirectory(const std::string& path, std::string* err) {
  Location loc;
  if (!resolve(path, &loc, err)) return false;
  if (loc.drive < 0) {
    if (err) *err = "not a drive path: " + path;
    return false;
  }
  struct stat st;
  // exists is also true for plain files, so the type is checked before the directory is stored.
  if (!loc.exists || !detail::statBeneath(loc.root, loc.host, &st) || !S_ISDIR(st.st_mode)) {
    if (err) *err = "path not found: " + loc.dosPath;
    return false;
  }
  g_state.dirs[loc.drive] = loc.dir;
  // Only the current drive moves the process; for another drive the new directory is just
  // remembered until setCurrentDrive switches there.
  if (loc.drive == g_state.drive && !chdirBeneath(loc)) {
    if (err) *err = "cannot enter " + loc.dosPath + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool makeDirectory(const std::string& path, std::string* err) {
  Location loc;
  if (!resolve(path, &loc, err)) return false;
  std::string device;
  if (detail::deviceName(path, &device) != detail::Device::None) {
    if (err) *err = "cannot make directory " + device + ": a device name";
    return false;
  }
  // An empty dir is the root, which is refused even when its host directory is missing and exists
  // is false.
  if (loc.exists || loc.dir.empty()) {
    if (err) *err = "cannot make directory " + loc.dosPath + ": it exists";
    return false;
  }
  if (!detail::mkdirBeneath(loc.root, loc.host)) {
    if (err) *err = "cannot make directory " + loc.dosPath + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool removeDirectory(const std::string& path, std::string* err) {
  Location loc;
  if (!detail::resolveExisting(path, &loc, err)) return false;
  // An absolute path resolves without filling g_state, so the current directories must be loaded
  // before they are compared.
  ensureState();
  if (loc.dir.empty() || (loc.drive >= 0 && g_state.dirs[loc.drive] == loc.dir)) {
    if (err) *err = "cannot remove the current or root directory " + loc.dosPath;
    return false;
  }
  if (!detail::unlinkBeneath(loc.root, loc.host, true)) {
    if (err) *err = "cannot remove directory " + loc.dosPath + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void resetState() {
  // Clears ready as well, so the next use reads the drives and the working directory again; kept
  // paths and root descriptors may belong to the old drives and go too.
  g_state = State();
  detail::forgetPaths();
  detail::forgetRoots();
}

HeldDirectory::HeldDirectory(const std::string& dir, std::string* err) {
  // Looked at afresh: a kept run may have learnt of it while its name led
  // elsewhere.
  detail::forgetPaths();
  Location loc;
  if (!resolve(dir, &loc, err)) return;
  if (!loc.exists) {
    if (err) *err = "path not found: " + loc.dosPath;
    return;
  }
  auto held = std::make_unique<detail::HeldDir>();
  held->root = loc.root;
  held->host = loc.host;
  held->fd = detail::openBeneath(loc.root, loc.host, O_PATH | O_DIRECTORY);
  if (held->fd < 0) {
    if (err) *err = "cannot open " + loc.dosPath + ": " + std::strerror(errno);
    return;
  }
  // Nor may what the resolution learnt be what was opened.
  detail::forgetPaths();
  detail::holdDirectory(held.get());
  held_ = std::move(held);
}

bool HeldDirectory::hostStatus(struct ::stat* st) const {
  return held_ && ::fstat(held_->fd, st) == 0;
}

namespace {

std::string noteAttribute(const std::string& name) {
  std::string attr = "user.";
  attr += name;
  return attr;
}

}  // namespace

// The descriptor is a path only, so the calls go through /proc/self/fd.
bool HeldDirectory::readNote(const std::string& name, std::string* value) const {
  if (!held_) return false;
  char buf[256];
  const ssize_t n = ::getxattr(detail::fdPath(held_->fd).c_str(), noteAttribute(name).c_str(),
                               buf, sizeof buf);
  if (n < 0) return false;
  value->assign(buf, static_cast<size_t>(n));
  return true;
}

bool HeldDirectory::writeNote(const std::string& name, const std::string& value) const {
  return held_ && ::setxattr(detail::fdPath(held_->fd).c_str(), noteAttribute(name).c_str(),
                             value.data(), value.size(), 0) == 0;
}

HeldDirectory::~HeldDirectory() {
  if (!held_) return;
  detail::releaseDirectory(held_.get());
  ::close(held_->fd);
  detail::forgetPaths();
}

DirReading::DirReading(const std::string& dir) {
  Location loc;
  if (!resolve(dir, &loc, nullptr) || !loc.exists) return;  // nothing to read
  // A directory already being read needs no second list: reading_ stays empty, lookups use the
  // outer list, and the destructor has nothing to undo.
  if (detail::activeReading(loc.host)) return;
  reading_ = std::make_unique<detail::CaseReading>();
  reading_->hostDir = loc.host;
  g_readings.push_back(reading_.get());
}

DirReading::~DirReading() {
  if (!reading_) return;
  // Found by pointer and not simply popped, so readings may end in any order; the constructor
  // registered it, so the search succeeds.
  g_readings.erase(std::find(g_readings.begin(), g_readings.end(), reading_.get()));
}

}  // namespace dos
