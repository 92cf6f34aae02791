/*
 * Turns the text of a workstation file into a Config of servers, volumes, drives and printers, and
 * keeps one such Config for the process. parseConfig cuts the text into lines and words and hands
 * each line to the LineParser method for its keyword, which checks it and appends to the Config.
 * Lines build on earlier ones: a VOLUME needs its SERVER, and a network MAP its VOLUME, already
 * read. The first bad line ends the parse and leaves the caller's Config as it was. current()
 * loads on first use and remembers success or failure until reset().
 */
#include "platform/workstation/workstation.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/ascii.h"
#include "platform/workstation/hostfile.h"

namespace workstation {
namespace {

// The programs never change the locale: the C locale's capitals, letters,
// digits and white space are ASCII's, and are tested here without a call
// per character, as a file of many lines needs.
using ascii::upper;

// word in any case is the keyword `capitals`.
bool isKeyword(std::string_view word, std::string_view capitals) {
  if (word.size() != capitals.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (ascii::upper(word[i]) != capitals[i]) return false;
  return true;
}

// What separates words, in every line and for every keyword: the C
// locale's white space.
constexpr const char* kBlanks = " \t\n\v\f\r";
// Codes 9 to 13 are the five control characters in kBlanks. The two must agree: printer() counts
// words with splitWords but cuts its target with wordSpans.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The pieces of text between `sep`s, as reading it with getline gives them:
// a piece after the last `sep` only when it is not empty.
std::vector<std::string> splitPieces(const std::string& text, char sep) {
  // "a\n\nb\n" gives "a", "" and "b". The empty piece in the middle is kept, which lets
  // validDirPath refuse a doubled separator.
  std::vector<std::string> pieces;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find(sep, begin);
    if (end == std::string::npos) end = text.size();
    pieces.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return pieces;
}

// Offsets into the line, end being one past the last character. restAfterWords needs places, not
// text, to keep the blanks between words.
struct Word {
  size_t begin;
  size_t end;
};

// Where the words of a line lie; a word starting with '#' ends the line.
std::vector<Word> wordSpans(std::string_view line) {
  std::vector<Word> words;
  for (size_t pos = line.find_first_not_of(kBlanks); pos != std::string_view::npos;
       pos = line.find_first_not_of(kBlanks, pos)) {
    if (line[pos] == '#') break;
    // npos is the largest size_t, so min turns "no blank found" into the end of the line.
    size_t end = std::min(line.find_first_of(kBlanks, pos), line.size());
    words.push_back({pos, end});
    pos = end;
  }
  return words;
}

using Words = std::vector<std::string_view>;

// The words of a line, pointing into it; a word starting with '#' ends it.
void splitWords(std::string_view line, Words* words) {
  // parseConfig passes the same list for each line, so the words of the line before must go first.
  words->clear();
  const size_t size = line.size();
  for (size_t pos = 0;;) {
    while (pos < size && isBlank(line[pos])) ++pos;
    if (pos == size || line[pos] == '#') break;
    size_t end = pos;
    while (end < size && !isBlank(line[end])) ++end;
    words->push_back(line.substr(pos, end - pos));
    pos = end;
  }
}

// The text from word n to the last word, as written (for printer commands).
std::string restAfterWords(std::string_view line, size_t n) {
  // With n = 2, "PRINTER LPT1 | lp  -s # x" gives "| lp  -s": the double blank stays, the remark
  // goes.
  std::vector<Word> words = wordSpans(line);
  if (words.size() <= n) return "";
  return std::string(line.substr(words[n].begin, words.back().end - words[n].begin));
}

// A word of the file as a message quotes it: at most about 40 characters,
// control and non-ASCII bytes escaped, so a broken file cannot flood or
// drive the terminal the message reaches.
std::string quoteWord(std::string_view word) {
  constexpr size_t kShown = 40;
  std::string out = "\"";
  for (size_t i = 0; i < word.size() && i < kShown; ++i) {
    // Where char is signed, a byte such as 0x9C would widen to a negative int and not print as two
    // hex digits.
    unsigned char c = static_cast<unsigned char>(word[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (word.size() > kShown) return out + "...\" (" + std::to_string(word.size()) + " characters)";
  return out + "\"";
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Neither the separators nor the colon are name characters, so a "SERVER\VOLUME" index key can be
// read in one way only.
bool isNameChar(char c) {
  return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-' ||
         c == '@' || c == '$' || c == '.' || c == '!' || c == '&';
}

bool isPlainName(std::string_view s, size_t maxLen) {
  if (s.empty() || s.size() > maxLen) return false;
  for (char c : s)
    if (!isNameChar(c)) return false;
  return true;
}

// The name of uid in the host's password file, read directly: the wrapper
// is linked statically, where the C library's user lookup cannot load its
// name services.
std::string passwdName(uid_t uid) {
  std::string text;
  if (readRegularHostFile("/etc/passwd", &text) != HostRead::Ok) return "";
  for (const std::string& line : splitPieces(text, '\n')) {
    size_t name = line.find(':');
    size_t password = name == std::string::npos ? name : line.find(':', name + 1);
    if (password == std::string::npos || name == 0) continue;
    size_t end = line.find(':', password + 1);
    // In "user:x:1000:1000" name is 4, password 6 and end 11, so the 4 characters from 7 give
    // "1000".
    std::string id = line.substr(password + 1, end == std::string::npos ? end : end - password - 1);
    // Digits only: strtoul would also take blanks and a sign, and gives 0, root's uid, for text
    // that is no number.
    if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos &&
        std::strtoul(id.c_str(), nullptr, 10) == uid) {
      return line.substr(0, name);
    }
  }
  return "";
}

// The password file comes before the environment. With no name in either, one is made from the
// uid, such as USER1000.
std::string hostLoginName() {
  if (std::string name = passwdName(getuid()); !name.empty()) return upper(name);
  for (const char* var : {"LOGNAME", "USER"})
    if (const char* v = std::getenv(var); v && *v) return upper(v);
  return "USER" + std::to_string(getuid());
}

// "3.12" -> 3, 12.
bool parseVersion(std::string_view s, int* major, int* minor) {
  // One or two digits on each side of the dot: "3", ".1", "3." and "386.1" are refused.
  size_t dot = s.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 2 || s.size() - dot - 1 < 1 ||
      s.size() - dot - 1 > 2)
    return false;
  int parts[2] = {0, 0};
  for (size_t i = 0; i < s.size(); ++i) {
    if (i == dot) continue;
    if (!isDigit(s[i])) return false;
    // The index is 0 before the dot and 1 after it. Only the first dot is skipped, so a second one
    // fails the digit test.
    int& part = parts[i > dot];
    part = part * 10 + (s[i] - '0');
  }
  *major = parts[0];
  *minor = parts[1];
  return true;
}

// "SERVER\VOL:" or "SERVER\VOL:DIR" (either separator).
bool splitServerVolume(std::string_view word, std::string* server, std::string* volume,
                       std::string* dir) {
  // "srv/sys:public/db/" gives SRV, SYS and PUBLIC\DB. "SYS:PUBLIC/DB" has its first separator
  // after the colon, so it names no server and is refused.
  size_t sep = word.find_first_of("\\/");
  size_t colon = word.find(':');
  if (sep == std::string_view::npos || colon == std::string_view::npos || colon < sep) return false;
  *server = upper(word.substr(0, sep));
  *volume = upper(word.substr(sep + 1, colon - sep - 1));
  std::string rest = upper(word.substr(colon + 1));
  for (char& c : rest)
    if (c == '/') c = '\\';
  while (!rest.empty() && rest.front() == '\\') rest.erase(0, 1);
  while (!rest.empty() && rest.back() == '\\') rest.pop_back();
  if (dir) *dir = rest;
  // The directory is not checked here: volume() wants it empty and map() gives it to validDirPath.
  return isPlainName(*server, 47) && isPlainName(*volume, 15);
}

bool validDirPath(const std::string& dir) {
  if (dir.empty()) return true;
  // The dot is a name character, so "." and ".." need a test of their own to keep a path from
  // stepping to a parent.
  for (const std::string& part : splitPieces(dir, '\\'))
    if (part.empty() || part == "." || part == ".." || !isPlainName(part, 12)) return false;
  return true;
}

std::optional<char> driveLetter(std::string_view word) {
  if (word.size() != 2 || word[1] != ':') return std::nullopt;
  char c = ascii::upper(word[0]);
  if (c < 'A' || c > 'Z') return std::nullopt;
  return c;
}

// Each keyword's method gets the words of the line with the keyword at w[0], and appends to cfg as
// its last step. After a false, reason is set and cfg may hold an index entry without its list
// entry, so it must be thrown away, as parseConfig does.
struct LineParser {
  Config* cfg;
  std::string reason;
  std::optional<std::string> hostLogin;  // read at the first server without LOGIN

  // The password file is read at most once per parse, and not at all when every SERVER line has a
  // LOGIN.
  const std::string& hostLoginOnce() {
    if (!hostLogin) hostLogin = hostLoginName();
    return *hostLogin;
  }

  // Gives false so that a check can end its method with "return fail(...)".
  bool fail(std::string why) {
    reason = std::move(why);
    return false;
  }

  bool server(const Words& w) {
    // The counts include the keyword: 3 without LOGIN, 5 with LOGIN and its name.
    if (w.size() != 3 && w.size() != 5)
      return fail("SERVER needs a name, a version and optionally LOGIN name");
    Server s;
    s.name = upper(w[1]);
    if (!isPlainName(s.name, 47) || s.name.find('.') != std::string::npos)
      return fail("bad server name " + quoteWord(w[1]));
    const auto named = [&](size_t i) { return cfg->servers[i].name == s.name; };
    // The index numbers the new entry by its own size, which is the place the push_back below
    // fills. Between the two, servers has no entry for that number.
    if (!cfg->serverIndex.insert(s.name, named)) return fail("server " + s.name + " given twice");
    if (!parseVersion(w[2], &s.major, &s.minor))
      return fail("bad version " + quoteWord(w[2]) + " (major.minor expected)");
    if (w.size() == 5) {
      if (!isKeyword(w[3], "LOGIN")) return fail("unexpected " + quoteWord(w[3]) + " (LOGIN expected)");
      s.loginName = upper(w[4]);
      if (s.loginName.size() > 47) return fail("login name longer than 47 characters");
    } else {
      s.loginName = hostLoginOnce();
    }
    cfg->servers.push_back(std::move(s));
    return true;
  }

  bool volume(const Words& w) {
    if (w.size() != 3) return fail("VOLUME needs server\\volume: and a host directory");
    Volume v;
    std::string dir;
    // A directory after the colon is refused, as the line attaches a whole volume.
    if (!splitServerVolume(w[1], &v.server, &v.volume, &dir) || !dir.empty())
      return fail("bad volume " + quoteWord(w[1]) + " (server\\volume: expected)");
    if (!cfg->findServer(v.server)) return fail("VOLUME for unknown server " + v.server);
    const auto named = [&](size_t i) {
      return cfg->volumes[i].server == v.server && cfg->volumes[i].volume == v.volume;
    };
    // findVolume builds its key in the same way. A change to one without the other would make
    // lookups miss.
    if (!cfg->volumeIndex.insert(v.server + "\\" + v.volume, named))
      return fail("volume " + v.server + "\\" + v.volume + ": given twice");
    // splitWords gives no empty words, so w[2][0] exists.
    if (w[2][0] != '/') return fail("host directory " + quoteWord(w[2]) + " is not an absolute path");
    v.hostDir = std::string(w[2]);
    cfg->volumes.push_back(std::move(v));
    return true;
  }

  // MAP ROOT letter: server\volume:dir roots the drive at that directory.
  bool map(Words w) {
    const bool rooted = w.size() > 1 && isKeyword(w[1], "ROOT");
    // w is a copy, so ROOT can be dropped: the letter and the target are then w[1] and w[2] in
    // both forms.
    if (rooted) w.erase(w.begin() + 1);
    if (w.size() != 3) return fail("MAP needs a drive letter and a target");
    auto letter = driveLetter(w[1]);
    if (!letter) return fail("bad drive letter " + quoteWord(w[1]));
    if (cfg->findDrive(*letter)) return fail(std::string("drive ") + *letter + ": mapped twice");
    DriveMap d;
    d.letter = *letter;
    if (w[2][0] == '/') {
      d.hostDir = std::string(w[2]);
    } else {
      if (!splitServerVolume(w[2], &d.server, &d.volume, &d.startDir))
        return fail("bad MAP target " + quoteWord(w[2]) + " (server\\volume:dir or host directory)");
      // Points into cfg->volumes, which may move when it grows, so only a copy of hostDir is kept
      // in the drive.
      const Volume* v = cfg->findVolume(d.server, d.volume);
      if (!v) return fail("MAP to unknown volume " + d.server + "\\" + d.volume + ":");
      if (!validDirPath(d.startDir)) return fail("bad directory in " + quoteWord(w[2]));
      d.network = true;
      d.hostDir = v->hostDir;
      // "MAP ROOT G: SRV\SYS:APPS/DB" ends with rootDir APPS\DB and an empty startDir. Without
      // ROOT, startDir keeps APPS\DB and rootDir is empty.
      if (rooted) {
        d.rootDir = d.startDir;
        d.startDir.clear();
      }
    }
    if (rooted && !d.network) return fail("MAP ROOT needs a server\\volume:dir target");
    cfg->drives.push_back(d);
    return true;
  }

  // Takes the line as well as its words, because a command must keep its own blanks and may have
  // many words.
  bool printer(const Words& w, std::string_view line) {
    if (w.size() < 3) return fail("PRINTER needs a port and a target");
    Printer p;
    p.port = upper(w[1]);
    if (!p.port.empty() && p.port.back() == ':') p.port.pop_back();
    if (p.port != "LPT1" && p.port != "LPT2" && p.port != "LPT3" && p.port != "PRN")
      return fail("bad port " + quoteWord(w[1]) + " (LPT1, LPT2, LPT3 or PRN)");
    if (cfg->findPrinter(p.port)) return fail("printer port " + p.port + " given twice");
    std::string target = restAfterWords(line, 2);
    // Not empty: the line has at least three words, and wordSpans cuts them as splitWords did.
    if (target[0] == '|') {
      p.pipe = true;
      // Cutting again from word 0 drops the blanks after the '|'.
      p.target = restAfterWords(target.substr(1), 0);
      if (p.target.empty()) return fail("PRINTER " + p.port + ": no command after '|'");
    } else {
      if (w.size() != 3) return fail("PRINTER " + p.port + ": one host file expected");
      p.target = target;
    }
    cfg->printers.push_back(p);
    return true;
  }

  bool station(const Words& w, bool* seen) {
    if (w.size() != 2) return fail("STATION needs one number");
    if (*seen) return fail("STATION given twice");
    const std::string n(w[1]);
    // At most four digits, so stoi cannot overflow. "0012" passes as 12, while 0 and 1001 are left
    // to the range test.
    if (n.empty() || n.size() > 4 || n.find_first_not_of("0123456789") != std::string::npos)
      return fail("bad station number " + quoteWord(n));
    int v = std::stoi(n);
    if (v < 1 || v > 1000) return fail("station number " + n + " out of range 1..1000");
    cfg->station = v;
    *seen = true;
    return true;
  }
};

// How many lines start with SERVER and with VOLUME: the lists a file can
// make long.
struct ListLines {
  size_t servers = 0;
  size_t volumes = 0;
};

// The counts only size the reservations in parseConfig, so lines that later prove bad may be
// counted too.
ListLines countListLines(std::string_view text) {
  ListLines count;
  for (size_t begin = 0; begin < text.size();) {
    const size_t end = std::min(text.find('\n', begin), text.size());
    size_t pos = begin;
    while (pos < end && isBlank(text[pos])) ++pos;
    constexpr size_t kLength = 6;  // SERVER and VOLUME alike
    // A blank must follow the six letters: "SERVERS x" has an S there and is not counted.
    if (end - pos > kLength && isBlank(text[pos + kLength])) {
      const std::string_view word = text.substr(pos, kLength);
      if (isKeyword(word, "SERVER")) ++count.servers;
      else if (isKeyword(word, "VOLUME")) ++count.volumes;
    }
    begin = end + 1;
  }
  return count;
}

// g_loaded with an empty g_config means that loading was tried and failed, and g_error holds the
// reason.
std::optional<Config> g_config;
std::string g_error;
bool g_loaded = false;

}  // namespace

// Two names may share the cut hash: slotOf then asks isName, and goes on to the next slot if it is
// another name.
uint32_t NameIndex::hashOf(std::string_view name) {
  return static_cast<uint32_t>(std::hash<std::string_view>{}(name));
}

void NameIndex::reserve(size_t count) {
  // Room for 20 numbers takes 64 slots (16, 32, 64), the first size of at least 40. insert then
  // grows only at the 33rd.
  size_t slots = 16;
  while (slots < count * 2) slots *= 2;
  if (slots > slots_.size()) grow(slots);
}

// Every number placed again by its hash alone.
void NameIndex::grow(size_t slots) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slots, Slot{});
  // A mask works as the remainder only because the slot count is a power of two. At least half the
  // slots stay free, so the search for one ends.
  const size_t mask = slots - 1;
  for (const Slot& slot : old) {
    if (slot.number == kFree) continue;
    size_t i = slot.hash & mask;
    while (slots_[i].number != kFree) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

const Server* Config::findServer(const std::string& name) const {
  std::string n = upper(name);
  // Equal lengths are taken to mean that the index matches the list. It does not notice an entry
  // renamed in place.
  if (serverIndex.size() == servers.size()) {
    const size_t at = serverIndex.find(n, [&](size_t i) { return servers[i].name == n; });
    return at == NameIndex::npos ? nullptr : &servers[at];
  }
  for (const Server& s : servers)
    if (s.name == n) return &s;
  return nullptr;
}

const Volume* Config::findVolume(const std::string& server, const std::string& volume) const {
  std::string s = upper(server), v = upper(volume);
  // "SYS:" and "SYS" find the same volume, as the colon is not stored.
  if (!v.empty() && v.back() == ':') v.pop_back();
  if (volumeIndex.size() == volumes.size()) {
    const size_t at = volumeIndex.find(
        s + "\\" + v, [&](size_t i) { return volumes[i].server == s && volumes[i].volume == v; });
    return at == NameIndex::npos ? nullptr : &volumes[at];
  }
  for (const Volume& vol : volumes)
    if (vol.server == s && vol.volume == v) return &vol;
  return nullptr;
}

const DriveMap* Config::findDrive(char letter) const {
  char l = ascii::upper(letter);
  // A plain search is enough: map() refuses a letter given twice, so a parsed file has at most 26
  // drives.
  for (const DriveMap& d : drives)
    if (d.letter == l) return &d;
  return nullptr;
}

const Printer* Config::findPrinter(const std::string& port) const {
  // "lpt1:" becomes LPT1, the form printer() stores. PRN is a port of its own here and does not
  // find LPT1.
  std::string p = upper(port);
  if (!p.empty() && p.back() == ':') p.pop_back();
  for (const Printer& pr : printers)
    if (pr.port == p) return &pr;
  return nullptr;
}

bool parseConfig(const std::string& text, const std::string& fileName, Config* config,
                 std::string* err) {
  // Filled apart from *config and moved there only after the last line, so a failure leaves the
  // caller's Config untouched.
  Config cfg;
  cfg.path = fileName;
  // The long lists and their indexes made once at their size: grown line
  // by line, a list would be copied and its memory taken afresh again and
  // again.
  const ListLines lines = countListLines(text);
  cfg.servers.reserve(lines.servers);
  cfg.serverIndex.reserve(lines.servers);
  cfg.volumes.reserve(lines.volumes);
  cfg.volumeIndex.reserve(lines.volumes);
  LineParser p{&cfg, {}};
  bool stationSeen = false;
  int lineNo = 0;
  Words w;
  // The lines as getline gives them: a last piece only when it is not empty.
  for (size_t begin = 0; begin < text.size();) {
    size_t end = std::min(text.find('\n', begin), text.size());
    const std::string_view line = std::string_view(text).substr(begin, end - begin);
    begin = end + 1;
    // Blank and remark lines count too, so the number in a message is the line's place in the
    // file.
    ++lineNo;
    splitWords(line, &w);
    if (w.empty()) continue;
    const std::string_view key = w[0];
    bool ok;
    if (isKeyword(key, "SERVER")) ok = p.server(w);
    else if (isKeyword(key, "VOLUME")) ok = p.volume(w);
    else if (isKeyword(key, "MAP")) ok = p.map(w);
    else if (isKeyword(key, "PRINTER")) ok = p.printer(w, line);
    else if (isKeyword(key, "STATION")) ok = p.station(w, &stationSeen);
    else ok = p.fail("unknown keyword " + quoteWord(w[0]));
    if (!ok) {
      if (err) *err = fileName + ":" + std::to_string(lineNo) + ": " + p.reason;
      return false;
    }
  }
  *config = std::move(cfg);
  return true;
}

bool loadConfig(const std::string& path, Config* config, std::string* err) {
  std::string text;
  const HostRead read = readRegularHostFile(path, &text);
  if (read != HostRead::Ok) {
    // A directory would read as an empty file: a workstation on no server.
    if (err) {
      *err = path + (read == HostRead::Directory    ? ": is a directory, not a workstation file"
                     : read == HostRead::NotRegular ? ": the workstation file is not a regular file"
                                                    : ": cannot read the workstation file");
    }
    return false;
  }
  return parseConfig(text, path, config, err);
}

const Config* current(std::string* err) {
  if (!g_loaded) {
    // Set before the attempt, so a failure is remembered as well and later calls do not try again.
    g_loaded = true;
    const char* path = std::getenv("NET_CFG");
    if (!path || !*path) {
      g_error = "NET_CFG is not set: no network client";
    } else {
      // A separate Config, so that g_config gets a value only when the whole file was understood.
      Config cfg;
      if (loadConfig(path, &cfg, &g_error)) g_config = std::move(cfg);
    }
  }
  if (!g_config && err) *err = g_error;
  // The pointer leads into g_config and is good until reset().
  return g_config ? &*g_config : nullptr;
}

void reset() {
  g_config.reset();
  g_error.clear();
  g_loaded = false;
}

}  // namespace workstation
