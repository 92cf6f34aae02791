/*
 * Checks how workstation configuration text is parsed and loaded: what a good file turns into,
 * which lines are refused with which message, and how lookups behave. The string cases call
 * parseConfig with a file name that serves as a prefix for messages, so they need no such file on
 * disk. The directory and whole-file cases go through loadConfig on temporary paths. current()
 * takes its path from NET_CFG and keeps its first answer, even a failure, so a changed variable
 * takes effect only after reset().
 */
#include "platform/workstation/workstation.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

namespace {

// Keywords, names and drive letters come in mixed case, paths with both kinds of slash, and drives
// on network volumes as well as on a host directory. SERVER1 has a LOGIN and S2 has none, so both
// sources of the login name are covered.
const char* kGood =
    "# demo network\n"
    "server Server1 3.12 login user1   # comment\n"
    "SERVER S2 2.15\n"
    "VOLUME SERVER1\\SYS: /srv/nw/sys\n"
    "volume s2/vol1: /srv/nw/vol1\n"
    "MAP f: SERVER1\\SYS:apps/wp\n"
    "MAP G: s2\\vol1:\n"
    "MAP C: /home/user/dos\n"
    "map root H: SERVER1\\SYS:apps\\wp\n"
    "PRINTER LPT1 /tmp/lpt1.out\n"
    "PRINTER prn: |lp -d lab\n"
    "STATION 7\n";

TEST(Workstation, ParsesEveryLine) {
  workstation::Config cfg;
  std::string err;
  ASSERT_TRUE(workstation::parseConfig(kGood, "net.cfg", &cfg, &err)) << err;
  ASSERT_EQ(cfg.servers.size(), 2u);
  EXPECT_EQ(cfg.servers[0].name, "SERVER1");
  EXPECT_EQ(cfg.servers[0].loginName, "USER1");
  // Version 3.12 becomes 3120 and 2.15 becomes 2150: thousands for the major number and tens for
  // the minor, so 3 * 1000 + 12 * 10 = 3120.
  EXPECT_EQ(cfg.servers[0].version(), 3120);
  EXPECT_EQ(cfg.servers[1].version(), 2150);
  EXPECT_FALSE(cfg.servers[1].loginName.empty());  // the host user's name
  for (char c : cfg.servers[1].loginName) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c)));
  ASSERT_NE(cfg.findVolume("s2", "VOL1"), nullptr);
  EXPECT_EQ(cfg.findVolume("S2", "VOL1")->hostDir, "/srv/nw/vol1");
  const workstation::DriveMap* f = cfg.findDrive('f');
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->network);
  // The path typed as apps/wp is stored in capitals with a backslash, while hostDir stays the
  // volume's own directory; the subdirectory is not joined to it.
  EXPECT_EQ(f->startDir, "APPS\\WP");
  EXPECT_EQ(f->hostDir, "/srv/nw/sys");
  EXPECT_EQ(f->rootDir, "");
  const workstation::DriveMap* h = cfg.findDrive('H');
  ASSERT_NE(h, nullptr);
  // MAP ROOT puts the same path in rootDir and leaves startDir empty, the reverse of the plain MAP
  // of F:.
  EXPECT_EQ(h->rootDir, "APPS\\WP");
  EXPECT_EQ(h->startDir, "");
  EXPECT_EQ(h->hostDir, "/srv/nw/sys");
  EXPECT_FALSE(cfg.findDrive('C')->network);
  EXPECT_EQ(cfg.findDrive('C')->hostDir, "/home/user/dos");
  EXPECT_EQ(cfg.findPrinter("lpt1:")->target, "/tmp/lpt1.out");
  EXPECT_TRUE(cfg.findPrinter("PRN")->pipe);
  EXPECT_EQ(cfg.findPrinter("PRN")->target, "lp -d lab");
  EXPECT_EQ(cfg.station, 7);
}

TEST(Workstation, RefusesWhatItCannotUnderstand) {
  const std::string head = "SERVER S1 3.12\nVOLUME S1\\SYS: /srv/sys\n";  // lines 1, 2
  // A case may hold two lines when the first has to be accepted to make the second wrong. The
  // fault belongs in the last line, because the expected line number is worked out from that.
  struct Case {
    const char* line;
    const char* reason;
  } cases[] = {
      {"FROB X", "unknown keyword"},
      {"SERVER S2 3", "bad version"},
      {"SERVER S2 3.x", "bad version"},
      {"SERVER S2 3.123", "bad version"},
      {"SERVER S1 3.11", "given twice"},
      {"SERVER S2 3.11 PASSWORD X", "LOGIN expected"},
      {"SERVER S2", "SERVER needs"},
      {"VOLUME S9\\SYS: /x", "unknown server"},
      {"VOLUME S1\\SYS: /y", "given twice"},
      {"VOLUME S1\\VOL1: relative/dir", "absolute"},
      {"VOLUME S1-VOL1 /x", "bad volume"},
      {"MAP F: S1\\VOL9:", "unknown volume"},
      {"MAP 1: S1\\SYS:", "bad drive letter"},
      {"MAP FF: S1\\SYS:", "bad drive letter"},
      {"MAP F: S1\\SYS:\nMAP f: /x", "mapped twice"},
      {"MAP F:", "MAP needs"},
      {"MAP ROOT F: /x", "MAP ROOT needs"},
      {"MAP ROOT F:", "MAP needs"},
      {"MAP F: nowhere", "bad MAP target"},
      {"PRINTER LPT4 /x", "bad port"},
      {"PRINTER LPT1", "PRINTER needs"},
      {"PRINTER LPT1 |", "no command"},
      {"PRINTER LPT1 /a\nPRINTER lpt1: /b", "given twice"},
      {"STATION 0", "out of range"},
      {"STATION two", "bad station"},
      {"STATION 2\nSTATION 3", "given twice"},
  };
  for (const Case& c : cases) {
    std::string text = head + c.line + "\n";
    int line = 3 + static_cast<int>(std::count(c.line, c.line + strlen(c.line), '\n'));
    workstation::Config cfg;
    std::string err;
    EXPECT_FALSE(workstation::parseConfig(text, "/etc/net.cfg", &cfg, &err)) << c.line;
    EXPECT_EQ(err.rfind("/etc/net.cfg:" + std::to_string(line) + ": ", 0), 0u) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << c.line << " -> " << err;
  }
}

// A file of many servers keeps their order and every check: a name given
// twice far apart, a volume of a server that comes only later, and lookups
// of the first and the last; a list grown by hand is still searched.
TEST(Workstation, ManyServers) {
  constexpr int kServers = 100000;
  std::string text;
  for (int i = 0; i < kServers; ++i) {
    text += "server s";
    text += std::to_string(i);
    text += " 3.12\n";
  }
  text += "VOLUME S99999\\SYS: /srv/last\nVOLUME s0/sys: /srv/first\nMAP F: S99999\\SYS:\n";
  workstation::Config cfg;
  std::string err;
  ASSERT_TRUE(workstation::parseConfig(text, "net.cfg", &cfg, &err)) << err;
  ASSERT_EQ(cfg.servers.size(), static_cast<size_t>(kServers));
  for (int i : {0, 1, 4711, kServers - 1}) {
    const workstation::Server* s = cfg.findServer(std::string("S").append(std::to_string(i)));
    ASSERT_NE(s, nullptr) << i;
    EXPECT_EQ(s - cfg.servers.data(), i);
  }
  EXPECT_EQ(cfg.findServer("S100000"), nullptr);
  EXPECT_EQ(cfg.findVolume("s0", "SYS:")->hostDir, "/srv/first");
  EXPECT_EQ(cfg.findDrive('F')->hostDir, "/srv/last");
  EXPECT_EQ(cfg.findVolume("S1", "SYS"), nullptr);
  // This entry does not pass through parseConfig, so findServer must not depend solely on what the
  // parser recorded. Growing the vector may also move it, which makes Server pointers obtained
  // earlier invalid.
  cfg.servers.push_back({.name = "BYHAND", .major = 4, .minor = 0, .loginName = "X"});
  ASSERT_NE(cfg.findServer("byhand"), nullptr);
  EXPECT_EQ(cfg.findServer("byhand")->major, 4);

  struct Case {
    std::string tail;
    std::string error;
  } const cases[] = {
      {"SERVER S5 3.11\n", "net.cfg:100001: server S5 given twice"},
      {"VOLUME S100000\\SYS: /x\nSERVER S100000 3.12\n", "net.cfg:100001: VOLUME for unknown server S100000"},
      {"VOLUME S7\\SYS: /x\nVOLUME s7/sys: /y\n", "net.cfg:100002: volume S7\\SYS: given twice"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(workstation::parseConfig(text.substr(0, text.find("VOLUME")) + c.tail, "net.cfg", &cfg, &err));
    EXPECT_EQ(err, c.error);
  }
}

TEST(Workstation, CurrentReadsNetCfgOnce) {
  ::unsetenv("NET_CFG");
  workstation::reset();
  std::string err;
  EXPECT_EQ(workstation::current(&err), nullptr);
  EXPECT_NE(err.find("NET_CFG"), std::string::npos);
  ::setenv("NET_CFG", "/nonexistent/net.cfg", 1);
  EXPECT_EQ(workstation::current(&err), nullptr);  // still the first answer
  workstation::reset();
  EXPECT_EQ(workstation::current(&err), nullptr);
  EXPECT_NE(err.find("/nonexistent/net.cfg"), std::string::npos);
  ::unsetenv("NET_CFG");
  workstation::reset();
}

// One rule for what separates words: every kind of white space, in every
// line; '#' starts a comment after any of them.
TEST(Workstation, EveryWhiteSpaceSeparatesWords) {
  workstation::Config cfg;
  std::string err;
  // In the LPT2 line the inner blanks belong to the command, but the tab before '#' does not,
  // which gives exactly "lp -d lab".
  ASSERT_TRUE(workstation::parseConfig("SERVER\fS1\v3.12\n"
                                       "VOLUME S1\\SYS:\t/srv/sys\r\n"
                                       "PRINTER LPT1\v|lp\n"
                                       "PRINTER LPT2\f|lp -d lab\t# a comment\n"
                                       "PRINTER PRN\v/tmp/prn.out\v#\n",
                                       "net.cfg", &cfg, &err))
      << err;
  EXPECT_TRUE(cfg.findPrinter("LPT1")->pipe);
  EXPECT_EQ(cfg.findPrinter("LPT1")->target, "lp");
  EXPECT_EQ(cfg.findPrinter("LPT2")->target, "lp -d lab");
  EXPECT_FALSE(cfg.findPrinter("PRN")->pipe);
  EXPECT_EQ(cfg.findPrinter("PRN")->target, "/tmp/prn.out");
  EXPECT_FALSE(workstation::parseConfig("PRINTER LPT1\v|\f\n", "net.cfg", &cfg, &err));
  EXPECT_NE(err.find("no command"), std::string::npos) << err;
}

// A message quotes at most about 40 characters of the word it is about,
// with control and other bytes escaped.
TEST(Workstation, MessagesQuoteAShortEscapedPiece) {
  // The NUL is appended on its own because a string built from a literal ends at the first NUL.
  // The word has 12 leading characters and 10 << 20 = 10485760 letters, 10485772 in total.
  std::string huge = std::string("X\x1b]0;title\x07") + '\0' + std::string(10 << 20, 'A');
  workstation::Config cfg;
  std::string err;
  EXPECT_FALSE(workstation::parseConfig(huge + " more\n", "net.cfg", &cfg, &err));
  EXPECT_LT(err.size(), 200u) << err.substr(0, 300);
  // The limit counts characters before escaping: 12 from the front plus 28 letters make 40, though
  // the three escapes of four characters each stretch the quoted text to 49.
  EXPECT_EQ(err, "net.cfg:1: unknown keyword \"X\\x1B]0;title\\x07\\x00" + std::string(28, 'A') +
                     "...\" (" + std::to_string(huge.size()) + " characters)");
  EXPECT_FALSE(workstation::parseConfig("MAP \xC7\x01: /x\n", "net.cfg", &cfg, &err));
  EXPECT_EQ(err, "net.cfg:1: bad drive letter \"\\xC7\\x01:\"");
}

TEST(Workstation, ADirectoryIsNoWorkstationFile) {
  char dir[] = "/tmp/wsdirXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  workstation::Config cfg;
  std::string err;
  EXPECT_FALSE(workstation::loadConfig(dir, &cfg, &err));
  EXPECT_EQ(err, std::string(dir) + ": is a directory, not a workstation file");
  ::setenv("NET_CFG", dir, 1);
  workstation::reset();
  EXPECT_EQ(workstation::current(&err), nullptr) << "no client, as for a missing file";
  EXPECT_NE(err.find("is a directory"), std::string::npos) << err;
  ::unsetenv("NET_CFG");
  workstation::reset();
  rmdir(dir);
}

// Read from disk as a whole: line numbers count blank lines, a last line
// without its end counts, and a file of many reads is read whole; a server
// without LOGIN gets the host user's name from the password file.
TEST(Workstation, LoadsTheFileWhole) {
  char dir[] = "/tmp/wsfileXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/net.cfg";
  workstation::Config cfg;
  std::string err;
  const std::string comments(20000, '#');
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before loadConfig opens it.
  std::ofstream(path) << comments << "\n\nSERVER S1 3.12\nVOLUME S1\\SYS: /srv/sys";
  ASSERT_TRUE(workstation::loadConfig(path, &cfg, &err)) << err;
  ASSERT_NE(cfg.findVolume("S1", "SYS"), nullptr);
  // A user id without a password entry, as in some containers, yields null, and the name check is
  // then left out.
  if (const passwd* pw = getpwuid(getuid())) {
    std::string name = pw->pw_name;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(cfg.servers[0].loginName, name);
  }
  std::ofstream(path) << "\n\nSERVER S1 3.12\n\nBOGUS";
  EXPECT_FALSE(workstation::loadConfig(path, &cfg, &err));
  EXPECT_EQ(err, path + ":5: unknown keyword \"BOGUS\"");
  unlink(path.c_str());
  rmdir(dir);
}

}  // namespace
