// Attributes, directory search, unique files, rename and delete.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/ascii.h"
#include "platform/dos/dos_internal.h"

namespace dos {
namespace {

constexpr const char* kAttrName = "user.nw.attrib";
constexpr uint8_t kStoredMask = 0xFF & ~(AttrDirectory | 0x08);

void setErr(std::string* err, const std::string& msg) {
  if (err) *err = msg;
}

mode_t readWriteBits() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0222 & ~mask;
}

// The umask can only be read by setting it; a kept run (a short one that
// never changes it) reads it once for what it learns.
mode_t writeBits() {
  if (!detail::keepingPaths()) return readWriteBits();
  static uint64_t generation = 0;
  static mode_t kept = 0;
  if (generation != detail::knowledgeGeneration()) {
    kept = readWriteBits();
    generation = detail::knowledgeGeneration();
  }
  return kept;
}

// "NAME.EXT" -> 11 characters, blank padded; '*' fills its field with '?'.
std::string fcbForm(const std::string& pattern) {
  std::string out(11, ' ');
  size_t dot = pattern.find('.');
  std::string base = pattern.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : pattern.substr(dot + 1);
  auto put = [&out](const std::string& part, size_t at, size_t width) {
    for (size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        for (size_t j = i; j < width; ++j) out[at + j] = '?';
        return;
      }
      out[at + i] = part[i];
    }
  };
  put(ascii::upper(base), 0, 8);
  put(ascii::upper(ext), 8, 3);
  return out;
}

bool fcbMatch(const std::string& fcbPattern, const std::string& name) {
  std::string n = fcbForm(name);
  for (size_t i = 0; i < 11; ++i)
    if (fcbPattern[i] != '?' && fcbPattern[i] != n[i]) return false;
  return true;
}

bool validPattern(const std::string& p) {
  std::string probe = p;
  std::replace(probe.begin(), probe.end(), '?', 'A');
  std::replace(probe.begin(), probe.end(), '*', 'A');
  if (!probe.empty() && probe.back() == '.' && probe.find('.') == probe.size() - 1)
    probe.pop_back();
  // '*' may stand for a whole field, so only the characters are checked here.
  size_t dot = probe.find('.');
  if (probe.find('.', dot == std::string::npos ? 0 : dot + 1) != std::string::npos &&
      dot != std::string::npos)
    return false;
  for (char c : probe)
    if (c != '.' && !isValidName(std::string(1, c))) return false;
  return !probe.empty();
}

// One stat and one attribute read per entry: a crowded directory is
// searched at the cost of its entries, not twice that.
bool statEntry(const std::string& root, const std::string& host, const std::string& name,
               FindData* fd) {
  struct stat st;
  uint8_t attr = 0;
  if (!detail::hostAttributes(root, host, &attr, &st)) return false;
  fd->name = name;
  fd->attr = attr;
  fd->size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
  fd->mtime = static_cast<int64_t>(st.st_mtime);
  return true;
}

// Calls fn(name, type) for every entry of a directory, opened beneath its
// root and read with getdents64 into one buffer (a DIR stream would add a
// stat and two fcntl calls). False when it cannot be opened; a read error
// ends the entries, as readdir does.
template <typename Fn>
bool forEachEntry(const Location& loc, Fn&& fn) {
  const int fd = detail::openBeneath(loc.root, loc.host, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  alignas(dirent64) char buf[32768];
  for (;;) {
    const ssize_t n = ::getdents64(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t pos = 0; pos < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(buf + pos);
      fn(e->d_name, e->d_type);
      pos += e->d_reclen;
    }
  }
  ::close(fd);
  return true;
}

// Millisecond clock in base 36: eight characters last for some eighty years,
// and later names sort after earlier ones.
std::string uniqueName(uint64_t value) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string s(8, '0');
  for (int i = 7; i >= 0; --i) {
    s[static_cast<size_t>(i)] = digits[value % 36];
    value /= 36;
  }
  return s;
}

// Renames beneath the root: a link on the way is never followed out.
// replace: over an existing target in one step; else never over one.
bool renameBeneath(const Location& from, const Location& to, bool replace) {
  detail::forgetPaths();
  std::string fromName, toName;
  const int fromDir = detail::openParentBeneath(from.root, from.host, &fromName);
  if (fromDir < 0) return false;
  const int toDir = detail::openParentBeneath(to.root, to.host, &toName);
  if (toDir < 0) {
    const int saved = errno;
    ::close(fromDir);
    errno = saved;
    return false;
  }
  bool ok = replace ? ::renameat(fromDir, fromName.c_str(), toDir, toName.c_str()) == 0
                    : ::renameat2(fromDir, fromName.c_str(), toDir, toName.c_str(), RENAME_NOREPLACE) == 0;
  if (!ok && !replace && (errno == EINVAL || errno == ENOSYS)) {
    // No RENAME_NOREPLACE here (some network file systems): link fails on
    // an existing target just the same.
    ok = ::linkat(fromDir, fromName.c_str(), toDir, toName.c_str(), 0) == 0;
    if (ok) {
      ok = ::unlinkat(fromDir, fromName.c_str(), 0) == 0;
    } else if (errno == EPERM) {
      struct stat st;
      if (::fstatat(toDir, toName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
      } else {
        ok = ::renameat(fromDir, fromName.c_str(), toDir, toName.c_str()) == 0;  // directories
      }
    }
  }
  const int saved = errno;
  ::close(fromDir);
  ::close(toDir);
  errno = saved;
  return ok;
}

}  // namespace

namespace detail {
namespace {

// An entry opened for its attributes. One a kept run knows to be a plain
// file or a directory is opened to read (without blocking, in case it was
// swapped since), so the calls go to its descriptor; any other is opened as
// a path only, and the calls go through /proc/self/fd, a walk of /proc each.
class AttrEntry {
 public:
  AttrEntry(const std::string& root, const std::string& host) {
    if (knownPlainEntry(root, host)) {
      fd_ = openBeneath(root, host, O_RDONLY | O_NONBLOCK | O_NOCTTY);
      if (fd_ >= 0) return;
    }
    fd_ = openBeneath(root, host, O_PATH);
    byPath_ = true;
  }
  // A descriptor the caller opened; closed here when owned.
  explicit AttrEntry(int fd, bool owned = true) : fd_(fd), owned_(owned) {}
  ~AttrEntry() {
    if (fd_ < 0 || !owned_) return;
    const int saved = errno;
    ::close(fd_);
    errno = saved;
  }
  AttrEntry(const AttrEntry&) = delete;
  AttrEntry& operator=(const AttrEntry&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  bool stat(struct stat* st) const { return ::fstat(fd_, st) == 0; }
  ssize_t get(char* buf, size_t size) const {
    return byPath_ ? ::getxattr(path().c_str(), kAttrName, buf, size)
                   : ::fgetxattr(fd_, kAttrName, buf, size);
  }
  int set(const char* value, size_t size) const {
    return byPath_ ? ::setxattr(path().c_str(), kAttrName, value, size, 0)
                   : ::fsetxattr(fd_, kAttrName, value, size, 0);
  }
  int remove() const {
    return byPath_ ? ::removexattr(path().c_str(), kAttrName) : ::fremovexattr(fd_, kAttrName);
  }
  int chmod(mode_t mode) const {
    return byPath_ ? ::chmod(path().c_str(), mode) : ::fchmod(fd_, mode);
  }

 private:
  int fd_ = -1;
  bool owned_ = true;
  bool byPath_ = false;
  std::string path() const { return fdPath(fd_); }
};

// Attributes stored with an entry, plus 0x10 for a directory.
uint8_t entryAttributes(const AttrEntry& entry, const struct stat& st) {
  char buf[8] = {};
  const ssize_t n = entry.get(buf, sizeof buf - 1);
  uint8_t a = 0;
  if (n > 0) a = static_cast<uint8_t>(std::strtoul(buf, nullptr, 16)) & kStoredMask;
  if (S_ISDIR(st.st_mode)) a |= AttrDirectory;
  return a;
}

// Stores the attributes; *st becomes the entry's new status.
bool storeOnEntry(const AttrEntry& entry, struct stat* st, uint8_t attr, std::string* err) {
  attr &= kStoredMask;
  int rc;
  if (attr == 0) {
    rc = entry.remove();
    if (rc != 0 && (errno == ENODATA || errno == ENOTSUP)) rc = 0;
  } else {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", attr);
    rc = entry.set(buf, 2);
  }
  if (rc != 0) {
    setErr(err, std::string("cannot store attributes: ") + std::strerror(errno));
    return false;
  }
  if (!S_ISDIR(st->st_mode)) {
    mode_t mode = st->st_mode & 07777;
    mode = (attr & AttrReadOnly) ? (mode & ~0222) : (mode | writeBits() | S_IWUSR);
    if (mode != (st->st_mode & 07777)) {
      if (entry.chmod(mode) != 0) {
        setErr(err, std::string("cannot set the file mode: ") + std::strerror(errno));
        return false;
      }
      st->st_mode = (st->st_mode & ~07777) | mode;
    }
  }
  return true;
}

// Stores the attributes of an opened entry whose status *st holds (read
// here when null); a kept run learns its new state.
bool storeAttributesOn(const AttrEntry& entry, const struct stat* known, const std::string& root,
                       const std::string& host, uint8_t attr, std::string* err) {
  struct stat st;
  const bool there = entry.isOpen() && (known ? (st = *known, true) : entry.stat(&st));
  if (!there || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    setErr(err, std::string("cannot set attributes: ") +
                    (!entry.isOpen() ? std::strerror(errno) : "not a file or directory"));
    return false;
  }
  // Stored with the file, they would change under its other names too.
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
    setErr(err, "cannot set attributes: the file has other links");
    return false;
  }
  if (!storeOnEntry(entry, &st, attr, err)) return false;
  noteAttributes(root, host, st,
                 static_cast<uint8_t>((attr & kStoredMask) | (S_ISDIR(st.st_mode) ? AttrDirectory : 0)));
  return true;
}

}  // namespace

bool hostAttributes(const std::string& root, const std::string& host, uint8_t* attr,
                    struct stat* out) {
  if (knownAttributes(root, host, attr, out)) return true;
  const AttrEntry entry(root, host);
  if (!entry.isOpen()) return false;
  struct stat st;
  const bool ok = entry.stat(&st) && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
  if (ok) {
    *attr = entryAttributes(entry, st);
    if (out) *out = st;
    noteAttributes(root, host, st, *attr);
  }
  return ok;
}

bool fdAttributes(int fd, const std::string& root, const std::string& host, uint8_t* attr) {
  if (knownAttributes(root, host, attr, nullptr)) return true;
  const AttrEntry entry(fd, false);
  struct stat st;
  if (!entry.stat(&st) || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return false;
  *attr = entryAttributes(entry, st);
  noteAttributes(root, host, st, *attr);
  return true;
}

bool storeFdAttributes(int fd, const std::string& root, const std::string& host, uint8_t attr,
                       std::string* err) {
  const AttrEntry entry(fd, false);
  forgetEntry(root, host);  // the mode bits change with Read Only
  return storeAttributesOn(entry, nullptr, root, host, attr, err);
}

bool storeAttributes(const std::string& root, const std::string& host, uint8_t attr,
                     std::string* err) {
  const AttrEntry entry(root, host);
  forgetEntry(root, host);  // the mode bits change with Read Only
  return storeAttributesOn(entry, nullptr, root, host, attr, err);
}

}  // namespace detail

bool getAttributes(const std::string& path, uint8_t* attr, std::string* err) {
  Location loc;
  if (!detail::resolveExisting(path, &loc, err)) return false;
  if (!detail::hostAttributes(loc.root, loc.host, attr)) return setErr(err, "file not found: " + loc.dosPath), false;
  return true;
}

bool setAttributes(const std::string& path, uint8_t attr, std::string* err) {
  Location loc;
  if (!detail::resolveExisting(path, &loc, err)) return false;
  return detail::storeAttributes(loc.root, loc.host, attr, err);
}

AttrChange setAttributesUnlessHeld(const std::string& path, uint8_t attr, std::string* err) {
  Location loc;
  if (!detail::resolveExisting(path, &loc, err)) return AttrChange::Failed;
  // Looked at as isHeldOpen looks: opened to read, without blocking. An
  // entry that cannot be opened so is held by no one.
  const int fd = detail::openBeneath(loc.root, loc.host, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    return detail::storeAttributes(loc.root, loc.host, attr, err) ? AttrChange::Done
                                                                  : AttrChange::Failed;
  }
  const detail::AttrEntry entry(fd);
  struct stat st;
  const bool there = entry.stat(&st);
  if (there && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) != 0 &&
      errno == EWOULDBLOCK) {
    return AttrChange::Held;
  }
  detail::forgetEntry(loc.root, loc.host);  // the mode bits change with Read Only
  return detail::storeAttributesOn(entry, there ? &st : nullptr, loc.root, loc.host, attr, err)
             ? AttrChange::Done
             : AttrChange::Failed;
}

bool removeFile(const std::string& path, std::string* err) {
  Location loc;
  if (!detail::resolveExisting(path, &loc, err)) return false;
  uint8_t attr = 0;
  detail::hostAttributes(loc.root, loc.host, &attr);
  if (attr & AttrDirectory) return setErr(err, "access denied: " + loc.dosPath + " is a directory"), false;
  if (attr & AttrReadOnly) return setErr(err, "access denied: " + loc.dosPath + " is read-only"), false;
  if (!detail::unlinkBeneath(loc.root, loc.host, false))
    return setErr(err, "cannot delete " + loc.dosPath + ": " + std::strerror(errno)), false;
  return true;
}

namespace {

// What a rename and a replace both require of the two names.
// srcAttr: the source's attributes, read on the way.
bool resolveRename(const std::string& from, const std::string& to, Location* src,
                   Location* dst, uint8_t* srcAttr, std::string* err) {
  if (!detail::resolveExisting(from, src, err)) return false;
  if (!resolve(to, dst, err)) return false;
  std::string device;
  if (detail::deviceName(to, &device) != detail::Device::None)
    return setErr(err, "cannot rename to " + device + ": a device name"), false;
  if (src->dir.empty() || dst->dir.empty())
    return setErr(err, "cannot rename a root directory"), false;
  bool sameRoot = src->network
                      ? (dst->network && src->server == dst->server && src->volume == dst->volume)
                      : (!dst->network && src->drive == dst->drive);
  if (!sameRoot)
    return setErr(err, "not the same device: " + src->dosPath + " and " + dst->dosPath), false;
  *srcAttr = 0;
  detail::hostAttributes(src->root, src->host, srcAttr);
  if (*srcAttr & AttrReadOnly) return setErr(err, "access denied: " + src->dosPath + " is read-only"), false;
  return true;
}

}  // namespace

bool replaceFile(const std::string& from, const std::string& to, std::string* err) {
  Location src, dst;
  uint8_t attr = 0;
  if (!resolveRename(from, to, &src, &dst, &attr, err)) return false;
  if (attr & AttrDirectory) return setErr(err, "access denied: " + src.dosPath + " is a directory"), false;
  if (dst.exists) {
    struct stat st = {};
    detail::hostAttributes(dst.root, dst.host, &attr, &st);
    if (attr & AttrDirectory) return setErr(err, "access denied: " + dst.dosPath + " is a directory"), false;
    if ((attr & AttrReadOnly) && st.st_nlink <= 1)
      return setErr(err, "access denied: " + dst.dosPath + " is read-only"), false;
  }
  // One rename(2): a reader opening the target finds the old file or the new one.
  if (!renameBeneath(src, dst, true))
    return setErr(err, "cannot replace " + dst.dosPath + ": " + std::strerror(errno)), false;
  return true;
}

bool renameFile(const std::string& from, const std::string& to, std::string* err) {
  Location src, dst;
  uint8_t attr = 0;
  if (!resolveRename(from, to, &src, &dst, &attr, err)) return false;
  if (dst.exists) return setErr(err, "cannot rename to " + dst.dosPath + ": it exists"), false;
  if (!renameBeneath(src, dst, false)) {
    if (errno == EEXIST) return setErr(err, "cannot rename to " + dst.dosPath + ": it exists"), false;
    return setErr(err, "cannot rename " + src.dosPath + ": " + std::strerror(errno)), false;
  }
  return true;
}

bool createUniqueFile(const std::string& dir, const std::string& ext, uint8_t attr,
                      unsigned flags, File* file, std::string* name, std::string* err) {
  Location loc;
  if (!resolve(dir, &loc, err)) return false;
  struct stat st;
  if (!loc.exists || !detail::statBeneath(loc.root, loc.host, &st) || !S_ISDIR(st.st_mode))
    return setErr(err, "path not found: " + loc.dosPath), false;
  std::string extUp = ascii::upper(ext);
  if (!ext.empty() && !isValidName("A." + extUp))
    return setErr(err, "invalid extension \"" + ext + "\""), false;
  std::string base = loc.dosPath;
  if (base.back() != '\\' && base.back() != ':') base += '\\';
  // Each candidate and its plain name are new names: one reading of the
  // directory serves them all.
  DirReading reading(base);
  using namespace std::chrono;
  uint64_t value = static_cast<uint64_t>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() -
      1577836800000LL);  // since 2020
  for (int attempt = 0; attempt < 100000; ++attempt, ++value) {
    std::string n = uniqueName(value);
    std::string full = extUp.empty() ? n : n + "." + extUp;
    Location mine;
    if (!resolve(base + full, &mine, err)) return false;
    mode_t mode = detail::hasExecExtension(full) ? 0777 : 0666;
    int fd = detail::openBeneath(mine.root, mine.host, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // clash
      return setErr(err, "cannot create in " + loc.dosPath + ": " + std::strerror(errno)), false;
    }
    ::close(fd);
    std::string openErr;
    if (!file->open(base + full, (flags | OpenWrite) & ~(OpenCreate | OpenNew | OpenTruncate),
                    &openErr)) {
      detail::unlinkBeneath(mine.root, mine.host, false);
      return setErr(err, openErr), false;
    }
    if (!extUp.empty()) {
      Location plain;
      if (resolve(base + n, &plain, nullptr) && plain.exists) {
        file->close();
        detail::unlinkBeneath(mine.root, mine.host, false);
        continue;
      }
    }
    if (attr != 0) {
      std::string attrErr;
      if (!detail::storeAttributes(mine.root, mine.host, attr, &attrErr)) {
        file->close();
        detail::unlinkBeneath(mine.root, mine.host, false);
        return setErr(err, attrErr), false;
      }
    }
    *name = full;
    return true;
  }
  return setErr(err, "no unique name left in " + loc.dosPath), false;
}

bool DirSearch::first(const std::string& pattern, uint8_t attrMask, FindData* found) {
  all_.clear();
  read_ = false;
  fixed_.clear();
  candidates_.clear();
  size_t cut = pattern.find_last_of("\\/:");
  std::string dirPart = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);
  std::string namePart = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  if (namePart.empty()) namePart = "*.*";
  if (!validPattern(namePart)) return false;
  if (dirPart.size() > 1 && (dirPart.back() == '\\' || dirPart.back() == '/') &&
      dirPart[dirPart.size() - 2] != ':')
    dirPart.pop_back();  // "F:\APPS\" -> "F:\APPS"; "F:\" stays the root
  Location loc;
  if (!resolve(dirPart, &loc, nullptr) || !loc.exists) return false;
  // A live DirReading of this directory is renewed by this pass at no cost.
  detail::CaseReading* reading = detail::activeReading(loc.host);
  detail::CaseReading renewed;
  const bool listed = forEachEntry(loc, [&](const char* name, unsigned char) {
    if (reading) detail::noteEntry(&renewed, name);
    std::string n = name;
    if (n == "." || n == ".." || !isValidName(n)) return;
    all_.push_back({ascii::upper(n), loc.host + "/" + n});
  });
  if (!listed) return false;
  if (reading) {
    reading->otherCase = std::move(renewed.otherCase);
    reading->read = true;
  }
  std::sort(all_.begin(), all_.end(),
            [](const Candidate& a, const Candidate& b) { return a.name < b.name; });
  all_.erase(std::unique(all_.begin(), all_.end(),
                         [](const Candidate& a, const Candidate& b) { return a.name == b.name; }),
             all_.end());
  host_ = loc.host;
  root_ = loc.root;
  atRoot_ = loc.dir.empty();
  read_ = true;
  return pick(namePart, attrMask, found);
}

bool DirSearch::again(const std::string& namePattern, uint8_t attrMask, FindData* found) {
  fixed_.clear();
  candidates_.clear();
  if (!read_ || !validPattern(namePattern)) return false;
  return pick(namePattern, attrMask, found);
}

bool DirSearch::pick(const std::string& namePattern, uint8_t attrMask, FindData* found) {
  fixed_.clear();
  candidates_.clear();
  fixedPos_ = 0;
  pos_ = 0;
  mask_ = attrMask;
  std::string fcb = fcbForm(namePattern);
  for (const Candidate& c : all_)
    if (fcbMatch(fcb, c.name)) candidates_.push_back(c);
  if ((attrMask & AttrDirectory) && !atRoot_ && fcb == std::string(11, '?')) {
    FindData self, up;
    statEntry(root_, host_, ".", &self);
    if (!statEntry(root_, host_ + "/..", "..", &up)) up = self, up.name = "..";
    fixed_.push_back(self);
    fixed_.push_back(up);
  }
  return next(found);
}

bool DirSearch::next(FindData* found) {
  if (fixedPos_ < fixed_.size()) {
    *found = fixed_[fixedPos_++];
    return true;
  }
  const uint8_t special = AttrHidden | AttrSystem | AttrDirectory;
  while (pos_ < candidates_.size()) {
    const Candidate& c = candidates_[pos_++];
    FindData fd;
    if (!statEntry(root_, c.host, c.name, &fd)) continue;  // gone since first(), or no file
    if ((fd.attr & special) & ~mask_) continue;
    *found = fd;
    return true;
  }
  return false;
}

bool findSubdirectories(const std::string& dir, std::vector<std::string>* names) {
  names->clear();
  Location loc;
  if (!resolve(dir, &loc, nullptr) || !loc.exists) return false;
  std::string base = loc.dosPath;
  if (base.back() != '\\' && base.back() != ':') base += '\\';
  std::vector<std::string> unsure;  // links and entries of unknown type
  const bool listed = forEachEntry(loc, [&](const char* name, unsigned char type) {
    std::string n = name;
    if (n == "." || n == ".." || !isValidName(n)) return;
    if (type == DT_LNK || type == DT_UNKNOWN) unsure.push_back(n);
    else if (type == DT_DIR) names->push_back(ascii::upper(n));
  });
  if (!listed) return false;
  for (const std::string& n : unsure) {
    // Through the layer, so a link is followed only where it may be.
    uint8_t attr = 0;
    if (getAttributes(base + n, &attr, nullptr) && (attr & AttrDirectory))
      names->push_back(ascii::upper(n));
  }
  std::sort(names->begin(), names->end());
  names->erase(std::unique(names->begin(), names->end()), names->end());
  return true;
}

}  // namespace dos
