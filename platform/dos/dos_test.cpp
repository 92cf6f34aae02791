/*
 * Checks the DOS file layer from both sides: tests act through DOS paths, then compare with the
 * host tree through net.read, stat or getxattr. Each test first builds a scratch Network, because
 * drives and current directories are process-wide state that has to point at that tree before the
 * first dos call. With standard(), F: and SERVER1\SYS: both reach the host directory sys, and C:
 * reaches c. Rules that span processes, such as holds and unique names, are tried with forked
 * children that leave through _exit and report by a pipe byte or their exit status.
 */
#include "platform/dos/dos.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "tests/support/other_user.h"
#include "tests/support/scratch_network.h"

namespace {

using scratchnet::Network;

// Stops at 0 and at -1 alike, so a read error appears only as a shorter text in the caller's
// comparison.
std::string readAll(dos::File& f) {
  std::string out;
  char buf[7];  // small on purpose: conversion across reads
  for (int n; (n = f.read(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Spelling, separators and dots are varied over one file. An entry that exists keeps its host
// spelling (sys/apps/wp.exe), while a name that does not exist yet gets capitals (sys/NEW.TXT);
// dosPath is in capitals either way.
TEST(DosPaths, FormsResolveToTheVolume) {
  Network net;
  net.standard();
  net.file("sys/apps/wp.exe", "x");
  // path goes in, dosPath is the expected canonical form, and hostRel is the expected host path
  // relative to net.root().
  struct Case {
    std::string path, dosPath, hostRel;
  } cases[] = {
      {"F:\\APPS\\WP.EXE", "F:\\APPS\\WP.EXE", "sys/apps/wp.exe"},
      {"f:/apps/wp.exe", "F:\\APPS\\WP.EXE", "sys/apps/wp.exe"},
      {"SERVER1\\SYS:APPS\\WP.EXE", "SERVER1\\SYS:APPS\\WP.EXE", "sys/apps/wp.exe"},
      {"server1/sys:\\apps/Wp.Exe", "SERVER1\\SYS:APPS\\WP.EXE", "sys/apps/wp.exe"},
      {"F:\\..\\..\\APPS\\WP.EXE", "F:\\APPS\\WP.EXE", "sys/apps/wp.exe"},
      {"F:\\APPS\\..\\..\\NEW.TXT", "F:\\NEW.TXT", "sys/NEW.TXT"},
      {"SERVER1\\SYS:..\\..\\X", "SERVER1\\SYS:X", "sys/X"},
      {"F:\\APPS\\.\\WP.EXE", "F:\\APPS\\WP.EXE", "sys/apps/wp.exe"},
      {"C:\\", "C:\\", "c"},
  };
  // A ".." at the root stays there instead of failing: in F:\APPS\..\..\NEW.TXT the first one
  // leaves APPS, the second has nothing left to leave, and the result is F:\NEW.TXT. The server
  // form obeys the same rule at the volume's root.
  for (const Case& c : cases) {
    dos::Location loc;
    std::string err;
    ASSERT_TRUE(dos::resolve(c.path, &loc, &err)) << c.path << ": " << err;
    EXPECT_EQ(loc.dosPath, c.dosPath) << c.path;
    EXPECT_EQ(loc.host, net.root() + "/" + c.hostRel) << c.path;
  }
  // One refusal for each reason: an unmapped drive, an unknown server, an unknown volume, a base
  // name of 11 characters, two dots, a wildcard in a name, and a drive that is not a letter.
  for (const char* bad : {"G:\\X", "SERVER2\\SYS:X", "SERVER1\\VOL1:X", "F:\\LONGNAME123.TXT",
                          "F:\\A.B.C", "F:\\BAD*.TXT", "1:\\X"}) {
    dos::Location loc;
    std::string err;
    EXPECT_FALSE(dos::resolve(bad, &loc, &err)) << bad;
    // Callers show this text to the user, so a refusal without a reason counts as a failure too.
    EXPECT_FALSE(err.empty()) << bad;
  }
}

TEST(DosPaths, RelativeFormsAndCurrentDirectories) {
  Network net;
  net.dir("sys/apps/sub");
  net.dir("c");
  // Without ROOT, MAP F: only sets the starting directory: F: still has the whole volume as its
  // root, with APPS as its current directory. That is why \LOGS further down becomes F:\LOGS and
  // not something below APPS.
  net.configure("SERVER S1 3.12\nVOLUME S1\\SYS: $ROOT/sys\nMAP F: S1\\SYS:APPS\nMAP C: $ROOT/c\n");
  // The host directory has to change before resetState, since the next use of the layer derives
  // the current drive from it. Drive numbers count from A: as 0, so C: is 2 and F: is 5.
  std::filesystem::current_path(net.root() + "/c");
  dos::resetState();
  EXPECT_EQ(dos::currentDrive(), 2);
  EXPECT_EQ(dos::currentPath(), "C:\\");
  std::string dir;
  ASSERT_TRUE(dos::currentDirectory(5, &dir));
  EXPECT_EQ(dir, "APPS");  // MAP's starting directory
  dos::Location loc;
  // No backslash follows the colon, so the path starts from F:'s own current directory although C:
  // is the current drive: APPS plus SUB\X.TXT. A null err is accepted.
  ASSERT_TRUE(dos::resolve("F:SUB\\X.TXT", &loc, nullptr));
  EXPECT_EQ(loc.dosPath, "F:\\APPS\\SUB\\X.TXT");
  EXPECT_EQ(loc.dir, "APPS\\SUB\\X.TXT");

  // Choosing a drive also moves the process's host working directory to that drive's current
  // directory, and changeDirectory below does the same. Code that opens host-relative names would
  // notice.
  ASSERT_TRUE(dos::setCurrentDrive(5));
  EXPECT_EQ(std::filesystem::current_path(), net.root() + "/sys/apps");
  std::string err;
  ASSERT_TRUE(dos::changeDirectory("sub", &err)) << err;
  EXPECT_EQ(dos::currentPath(), "F:\\APPS\\SUB");
  EXPECT_EQ(std::filesystem::current_path(), net.root() + "/sys/apps/sub");
  ASSERT_TRUE(dos::resolve("..\\WP.EXE", &loc, nullptr));
  EXPECT_EQ(loc.dosPath, "F:\\APPS\\WP.EXE");
  // A leading backslash drops the current directory but keeps the current drive.
  ASSERT_TRUE(dos::resolve("\\LOGS", &loc, nullptr));
  EXPECT_EQ(loc.dosPath, "F:\\LOGS");
  // A failed change must leave the current directory as it was, which the next line confirms.
  EXPECT_FALSE(dos::changeDirectory("NOWHERE", &err));
  EXPECT_EQ(dos::currentPath(), "F:\\APPS\\SUB");

  // A working directory on a network volume picks the network drive.
  dos::resetState();
  // The reset forgot the drives, yet the path comes back because the host working directory is
  // still sys/apps/sub. It also wins over APPS, the starting directory from the MAP line.
  EXPECT_EQ(dos::currentPath(), "F:\\APPS\\SUB");
  // The host root lies outside every drive, so there is no current drive and a bare name has
  // nothing to be resolved against.
  std::filesystem::current_path("/");
  dos::resetState();
  EXPECT_EQ(dos::currentDrive(), -1);
  EXPECT_FALSE(dos::resolve("X.TXT", &loc, &err));
}

TEST(DosPaths, DosPathOfHost) {
  Network net;
  // G: maps sys/apps directly, a longer match for wp.exe than F:'s sys. F: still has to win, as
  // network drives are tried before match length counts.
  net.standard("MAP G: $ROOT/sys/apps\n");
  net.file("sys/apps/wp.exe", "x");
  net.file("sys/Long Name/x.exe", "x");
  std::string dosPath;
  ASSERT_TRUE(dos::dosPathOfHost(net.root() + "/sys/apps/wp.exe", &dosPath));
  EXPECT_EQ(dosPath, "F:\\APPS\\WP.EXE");  // network before the longer local match
  // Dots in a host path are worked out before it is matched against the drives.
  ASSERT_TRUE(dos::dosPathOfHost(net.root() + "/sys/apps/../apps/./wp.exe", &dosPath));
  EXPECT_EQ(dosPath, "F:\\APPS\\WP.EXE");
  ASSERT_TRUE(dos::dosPathOfHost(net.root() + "/c", &dosPath));
  EXPECT_EQ(dosPath, "C:\\");
  // The file lies below F:'s root, but "Long Name" has nine characters and a space, so no DOS path
  // can name it.
  EXPECT_FALSE(dos::dosPathOfHost(net.root() + "/sys/Long Name/x.exe", &dosPath));
  EXPECT_FALSE(dos::dosPathOfHost("/usr/bin", &dosPath));
}

// A host entry whose name is not valid 8.3 does not exist for DOS, while one in lower or mixed
// case is found under any spelling.
TEST(DosNames, OnlyValid83HostEntriesExist) {
  Network net;
  net.standard();
  net.file("sys/d/readme.txt", "a");
  net.file("sys/d/Mixed.Doc", "b");
  net.file("sys/d/longfilename.txt", "c");
  net.file("sys/d/.hidden", "d");
  net.file("sys/d/a.b.c", "e");
  for (const char* ok : {"F:\\D\\README.TXT", "F:\\d\\ReadMe.txt", "F:\\D\\MIXED.DOC"}) {
    dos::File f;
    EXPECT_TRUE(f.open(ok, dos::OpenRead, nullptr)) << ok;
  }
  dos::DirSearch s;
  dos::FindData fd;
  std::set<std::string> names;
  // Mask 0x06 asks for hidden and system entries as well, so .hidden can be missing from the
  // result only because of its name, not because of an attribute.
  for (bool more = s.first("F:\\D\\*.*", 0x06, &fd); more; more = s.next(&fd)) names.insert(fd.name);
  EXPECT_EQ(names, (std::set<std::string>{"MIXED.DOC", "README.TXT"}));
  EXPECT_TRUE(dos::isValidName("WP.@@@"));
  EXPECT_TRUE(dos::isValidName("A"));
  // In turn: empty, a base of 11 characters, an extension of four, a dot with no extension, a dot
  // with no base, and three characters that DOS names may not contain.
  for (const char* bad : {"", "TOOLONGNAME", "A.TOOL", "A.", ".A", "A B", "A+B", "A;B"})
    EXPECT_FALSE(dos::isValidName(bad)) << bad;
}

TEST(DosFile, TextModeRoundTripAndCtrlZ) {
  Network net;
  net.standard();
  std::string err;
  {
    dos::File f;
    ASSERT_TRUE(f.open("F:\\T.TXT", dos::OpenWrite | dos::OpenCreate | dos::OpenTruncate, &err)) << err;
    // The return value counts characters before conversion, the size counts bytes as stored: 8
    // characters with two LFs give 8 + 2 = 10 bytes.
    EXPECT_EQ(f.write("one\ntwo\n", 8), 8);
    EXPECT_EQ(f.lastByte(), '\n');
    EXPECT_EQ(f.size(), 10);
    EXPECT_TRUE(f.close());
  }
  EXPECT_EQ(net.read("sys/T.TXT"), "one\r\ntwo\r\n");
  dos::File f;
  ASSERT_TRUE(f.open("F:\\T.TXT", dos::OpenRead, &err));
  EXPECT_EQ(readAll(f), "one\ntwo\n");
  // The file was read to its end just before, so rewind has to clear the end state as well as move
  // the position.
  ASSERT_TRUE(f.rewind());
  std::string line;
  ASSERT_TRUE(f.readLine(&line, 100));
  EXPECT_EQ(line, "one\n");

  // The literal is split after \x1A because the hex escape would otherwise swallow the "ef" behind
  // it as further hex digits. In text mode both CRs before the LF vanish and reading ends at the
  // Ctrl-Z, so "ef" is seen only by the binary open below.
  net.file("sys/Z.TXT", "ab\r\r\ncd\x1A" "ef\r\n");
  ASSERT_TRUE(f.open("F:\\Z.TXT", dos::OpenRead, &err));
  EXPECT_EQ(readAll(f), "ab\ncd");
  // Opening a File that is already open is allowed; the earlier file is let go first. Many tests
  // here rely on that instead of calling close.
  ASSERT_TRUE(f.open("F:\\Z.TXT", dos::OpenRead, &err));
  ASSERT_TRUE(f.readLine(&line, 100));
  EXPECT_EQ(line, "ab\n");
  ASSERT_TRUE(f.readLine(&line, 100));
  EXPECT_EQ(line, "cd");
  EXPECT_FALSE(f.readLine(&line, 100));
  ASSERT_TRUE(f.open("F:\\Z.TXT", dos::OpenRead | dos::OpenBinary, &err));
  EXPECT_EQ(readAll(f), "ab\r\r\ncd\x1A" "ef\r\n");

  // readLine as fgets: limited length, last line without a line end.
  net.file("sys/L.TXT", "12345678\r\nlast");
  ASSERT_TRUE(f.open("F:\\L.TXT", dos::OpenRead, &err));
  // With a limit of five, "12345" fills the first call, "678" and its LF end the second early, and
  // "last" comes back without an LF because the file has none there.
  std::vector<std::string> lines;
  while (f.readLine(&line, 5)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"12345", "678\n", "last"}));

  // A big file read with a large buffer matches the small-buffer reading.
  std::string big;
  for (int i = 0; i < 30000; ++i) big += "C\t" + std::to_string(i) + "\tU\r\n";
  net.file("sys/BIG.LOG", big);
  std::string expect = big;
  std::erase(expect, '\r');
  ASSERT_TRUE(f.open("F:\\BIG.LOG", dos::OpenRead, &err));
  std::string got;
  // At 1 MiB the buffer is larger than the whole file (about 319,000 bytes), the opposite extreme
  // to the 7 bytes readAll uses.
  std::vector<char> buf(1 << 20);
  for (int n; (n = f.read(buf.data(), static_cast<int>(buf.size()))) > 0;) got.append(buf.data(), static_cast<size_t>(n));
  EXPECT_EQ(got, expect);
}

// The read-ahead is sized by the file when it is opened: lines across its
// end, a CR LF cut by it, a file that grows after the open and one File
// reused for a small and then a large file all read whole.
TEST(DosFile, ReadAheadSizedByTheFile) {
  Network net;
  net.standard();
  // Returns the same lines twice, as stored with CR LF and as text mode should deliver them. The i
  // % 97 padding varies the line length, so line ends fall at changing offsets relative to any
  // buffer size.
  auto lines = [](size_t bytes) {
    std::string dos, text;
    for (int i = 0; dos.size() < bytes; ++i) {
      const std::string line = "LINE " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'x');
      dos += line + "\r\n";
      text += line + "\n";
    }
    return std::make_pair(dos, text);
  };
  const auto [smallDos, smallText] = lines(100);
  const auto [bigDos, bigText] = lines(300000);
  net.file("sys/SMALL.TXT", smallDos);
  net.file("sys/BIG.TXT", bigDos);
  // A CR LF cut at each buffer's end.
  net.file("sys/CUT.TXT", std::string(4095, 'a') + "\r\n" + std::string(65536 - 4098, 'b') + "\r\nz");
  std::string err;
  dos::File f;
  // Small, big, small again on one File: what an earlier open left in the buffer, or its size,
  // must not affect the next file.
  for (const char* name : {"F:\\SMALL.TXT", "F:\\BIG.TXT", "F:\\SMALL.TXT"}) {
    ASSERT_TRUE(f.open(name, dos::OpenRead, &err)) << err;
    // name[3] is the first letter after "F:\", which tells SMALL from BIG.
    EXPECT_EQ(readAll(f), name[3] == 'S' ? smallText : bigText) << name;
  }
  // In CUT.TXT the first CR is at offset 4095 and its LF at 4096. The b's fill 4097 to 65534, so
  // the second CR is at 65535 and its LF at 65536. A buffer of 4096 or 65536 bytes therefore ends
  // between CR and LF.
  ASSERT_TRUE(f.open("F:\\CUT.TXT", dos::OpenRead, &err)) << err;
  // The limit of 200000 is longer than any line in these files, so only line ends split the text.
  std::string line, all;
  while (f.readLine(&line, 200000)) all += line;
  EXPECT_EQ(all, std::string(4095, 'a') + "\n" + std::string(65536 - 4098, 'b') + "\nz");
  ASSERT_TRUE(f.open("F:\\SMALL.TXT", dos::OpenRead, &err)) << err;
  {
    // The host appends after the open but before the first read, when the read-ahead was already
    // sized for the small file. The inner block closes the stream, which flushes it before reading
    // starts.
    std::ofstream grow(net.path("sys/SMALL.TXT"), std::ios::binary | std::ios::app);
    grow << bigDos;
  }
  all.clear();
  while (f.readLine(&line, 200000)) all += line;
  EXPECT_EQ(all, smallText + bigText);
}

TEST(DosFile, OpenModes) {
  Network net;
  net.standard();
  std::string err;
  dos::File f;
  EXPECT_FALSE(f.open("F:\\MISSING.TXT", dos::OpenRead, &err));
  // OpenCreate makes the file only, never a missing directory on the way to it.
  EXPECT_FALSE(f.open("F:\\NODIR\\X.TXT", dos::OpenWrite | dos::OpenCreate, &err));
  ASSERT_TRUE(f.open("F:\\A.LOG", dos::OpenAppend | dos::OpenCreate, &err)) << err;
  f.write("1\n", 2);
  // The second open drops the first and has no OpenCreate, so it also shows that the file was
  // really made. Both lines must survive, the second behind the first.
  ASSERT_TRUE(f.open("F:\\A.LOG", dos::OpenAppend, &err));
  f.write("2\n", 2);
  f.close();
  EXPECT_EQ(net.read("sys/A.LOG"), "1\r\n2\r\n");
  // OpenNew refuses an existing file even without OpenCreate.
  EXPECT_FALSE(f.open("F:\\A.LOG", dos::OpenWrite | dos::OpenNew, &err));
  ASSERT_TRUE(f.open("F:\\A.LOG", dos::OpenRead, &err));
  EXPECT_EQ(f.write("x", 1), -1);  // not open for writing
  ASSERT_TRUE(f.open("F:\\A.LOG", dos::OpenWrite | dos::OpenTruncate | dos::OpenBinary, &err));
  f.write("b\n", 2);
  f.close();
  EXPECT_EQ(net.read("sys/A.LOG"), "b\n");
  EXPECT_FALSE(f.open("F:\\", dos::OpenRead, &err));

  // Created programs can be started; other files get no execute bits.
  ASSERT_TRUE(f.open("F:\\RUN.@@@", dos::OpenWrite | dos::OpenCreate, &err));
  // Opening DATA.DAT in the same File also closes RUN.@@@. The extension decides about the execute
  // bits: @@@ counts as a program, DAT does not.
  ASSERT_TRUE(f.open("F:\\DATA.DAT", dos::OpenWrite | dos::OpenCreate, &err));
  f.close();
  struct stat st;
  ASSERT_EQ(stat((net.root() + "/sys/RUN.@@@").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  ASSERT_EQ(stat((net.root() + "/sys/DATA.DAT").c_str(), &st), 0);
  EXPECT_FALSE(st.st_mode & S_IXUSR);
}

// A program file written anew over an old one can be started, whatever
// mode the old one had; one that cannot be made a program is left alone.
TEST(DosFile, ProgramFilesWrittenAnewCanBeStarted) {
  Network net;
  net.standard();
  // before and after are the host modes around one open and write. In these cases the owner gains
  // execute, and group and others gain it where they could already read: 0640 becomes 0750, and
  // 0200 becomes 0300.
  struct Case {
    const char* name;
    mode_t before;
    unsigned flags;
    mode_t after;
  } const cases[] = {
      {"KAVO.EXE", 0644, dos::OpenWrite | dos::OpenCreate | dos::OpenTruncate | dos::OpenBinary, 0755},
      {"RUN.@@@", 0600, dos::OpenWrite | dos::OpenTruncate, 0700},
      {"GO.BAT", 0640, dos::OpenWrite | dos::OpenCreate | dos::OpenTruncate, 0750},
      {"TOOL.COM", 0200, dos::OpenWrite | dos::OpenTruncate, 0300},
      {"DATA.DAT", 0644, dos::OpenWrite | dos::OpenCreate | dos::OpenTruncate, 0644},
      {"PATCH.EXE", 0644, dos::OpenWrite, 0644},  // changed in place, not made anew
  };
  for (const Case& c : cases) {
    const std::string host = net.file(std::string("sys/") + c.name, "old\n", c.before);
    // chmod is not subject to the umask, so the file starts with exactly the mode in the table.
    chmod(host.c_str(), c.before);
    dos::File f;
    std::string err;
    ASSERT_TRUE(f.open(std::string("F:\\") + c.name, c.flags, &err)) << c.name << ": " << err;
    EXPECT_EQ(f.write("new\n", 4), 4);
    EXPECT_TRUE(f.close());
    struct stat st;
    ASSERT_EQ(stat(host.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after) << c.name;
  }

  // Another's file that may be written but not given execute bits.
  const std::string other = net.file("sys/OTHER.EXE", "old kavo\n", 0666);
  // Mode 0666 lets anyone write the file, but only its owner or root may change its mode, so the
  // other user can open it and yet cannot make it a program.
  chmod(other.c_str(), 0666);
  // The other user must be able to pass through the scratch root to reach the file at all.
  chmod(net.root().c_str(), 0755);
  {
    scratchnet::AsOtherUser nobody;
    // Without the switch of user the refusal cannot arise. GTEST_SKIP returns from the whole test,
    // so the content check after this block is skipped as well.
    if (!nobody.active()) GTEST_SKIP() << "needs root to own a file another user writes";
    dos::File f;
    std::string err;
    EXPECT_FALSE(f.open("F:\\OTHER.EXE", dos::OpenWrite | dos::OpenCreate | dos::OpenTruncate, &err));
    EXPECT_NE(err.find("cannot make F:\\OTHER.EXE a program"), std::string::npos) << err;
  }
  // The open asked for truncation, so the old text being intact proves that the refusal came
  // before anything was cut.
  EXPECT_EQ(net.read("sys/OTHER.EXE"), "old kavo\n");
}

// Runs body in a child process that holds the file open until told to stop.
class Holder {
 public:
  // Two pipes keep parent and child in step. The child sends 'y' or 'n' once its open has
  // succeeded or failed, and the constructor waits for that byte, so a test never looks at the
  // file before the hold is decided. The child then blocks on done_ and keeps the file open.
  Holder(const std::string& path, unsigned flags) {
    if (pipe(ready_) != 0 || pipe(done_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dos::File f;
      char c = f.open(path, flags, nullptr) ? 'y' : 'n';
      (void)!write(ready_[1], &c, 1);
      (void)!read(done_[0], &c, 1);
      // _exit skips destructors and exit handlers, so the child does not tear down the parent's
      // scratch network or finish the test run a second time. The kernel closes the file, which
      // ends the hold.
      _exit(0);
    }
    char c = 0;
    opened_ = read(ready_[0], &c, 1) == 1 && c == 'y';
  }
  ~Holder() { release(); }
  // Waiting for the child matters: once this returns, the process is gone and its hold with it, so
  // a test may expect the file to be free at once. Clearing pid_ makes a second call, such as the
  // destructor's, do nothing.
  void release() {
    if (pid_ <= 0) return;
    (void)!write(done_[1], "x", 1);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    for (int fd : {ready_[0], ready_[1], done_[0], done_[1]}) close(fd);
  }
  bool opened() const { return opened_; }

 private:
  int ready_[2] = {-1, -1}, done_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool opened_ = false;
};

TEST(DosFile, HeldOpenAcrossProcesses) {
  Network net;
  net.standard();
  net.file("sys/LOG.TXT", "x\r\n");
  std::string err;
  EXPECT_FALSE(dos::isHeldOpen("F:\\LOG.TXT"));
  {
    Holder reader("F:\\LOG.TXT", dos::OpenRead);
    ASSERT_TRUE(reader.opened());
    // Asked through the server form while the holder used F:, since a hold belongs to the file and
    // not to the path it was opened by.
    EXPECT_TRUE(dos::isHeldOpen("SERVER1\\SYS:LOG.TXT"));
    dos::File f;
    // A plain reader is enough to refuse an exclusive open, while the shared read below is still
    // let in.
    EXPECT_FALSE(f.open("F:\\LOG.TXT", dos::OpenAppend | dos::OpenExclusive, &err));
    EXPECT_NE(err.find("held open"), std::string::npos);
    EXPECT_TRUE(f.open("F:\\LOG.TXT", dos::OpenRead, &err)) << err;  // sharing readers
  }
  EXPECT_FALSE(dos::isHeldOpen("F:\\LOG.TXT"));
  {
    Holder writer("F:\\LOG.TXT", dos::OpenAppend | dos::OpenExclusive);
    ASSERT_TRUE(writer.opened());
    dos::File f;
    EXPECT_FALSE(f.open("F:\\LOG.TXT", dos::OpenRead, &err));  // after about a second
    EXPECT_NE(err.find("sharing violation"), std::string::npos);
  }
  dos::File mine;
  ASSERT_TRUE(mine.open("F:\\LOG.TXT", dos::OpenAppend | dos::OpenExclusive, &err)) << err;
  // The caller's own hold counts too, so a process cannot use this to ask whether someone else has
  // the file.
  EXPECT_TRUE(dos::isHeldOpen("F:\\LOG.TXT"));
  // The child inherits mine's descriptor through fork, but it opens the file anew and must still
  // be refused.
  Holder other("F:\\LOG.TXT", dos::OpenAppend | dos::OpenExclusive);
  EXPECT_FALSE(other.opened());
}

// The busy test's one look: held by another process, nothing changes; free,
// the attributes are set (a directory's bit stays its own); the same
// whether the layer keeps what it learns or not.
TEST(DosFile, AttributesSetUnlessHeld) {
  // Each round gets its own network, so nothing learnt or stored in the first can help the second.
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "asked");
    Network net;
    net.standard();
    net.file("sys/LOG.TXT", "x\r\n");
    std::filesystem::create_directories(net.path("sys/DIR"));
    dos::keepPathKnowledge(keep);
    std::string err;
    // 0xFF is no value the test expects, so a call that leaves attr untouched cannot pass for
    // AttrNormal, which is 0.
    uint8_t attr = 0xFF;
    {
      Holder reader("F:\\LOG.TXT", dos::OpenRead);
      ASSERT_TRUE(reader.opened());
      EXPECT_EQ(dos::setAttributesUnlessHeld("F:\\LOG.TXT", dos::AttrReadOnly, &err),
                dos::AttrChange::Held);
      ASSERT_TRUE(dos::getAttributes("F:\\LOG.TXT", &attr, &err)) << err;
      EXPECT_EQ(attr, dos::AttrNormal);
    }
    EXPECT_EQ(dos::setAttributesUnlessHeld("F:\\LOG.TXT", dos::AttrReadOnly, &err),
              dos::AttrChange::Done) << err;
    ASSERT_TRUE(dos::getAttributes("F:\\LOG.TXT", &attr, &err)) << err;
    EXPECT_EQ(attr, dos::AttrReadOnly);
    dos::File f;
    EXPECT_FALSE(f.open("F:\\LOG.TXT", dos::OpenAppend, &err)) << "Read Only holds at once";
    EXPECT_EQ(dos::setAttributesUnlessHeld("F:\\LOG.TXT", dos::AttrNormal, &err),
              dos::AttrChange::Done) << err;
    EXPECT_TRUE(f.open("F:\\LOG.TXT", dos::OpenAppend, &err)) << err;
    f.close();
    EXPECT_EQ(dos::setAttributesUnlessHeld("F:\\DIR", dos::AttrHidden, &err),
              dos::AttrChange::Done) << err;
    ASSERT_TRUE(dos::getAttributes("F:\\DIR", &attr, &err)) << err;
    // Only the hidden bit (0x02) was set, yet 0x12 is read back: the directory bit comes from the
    // entry itself and is neither given nor lost by a set.
    EXPECT_EQ(attr, dos::AttrHidden | dos::AttrDirectory);
    EXPECT_EQ(dos::setAttributesUnlessHeld("F:\\NONE.TXT", 0, &err), dos::AttrChange::Failed);
    // The setting is process-wide, so it is switched off again for the tests that follow.
    dos::keepPathKnowledge(false);
  }
}

TEST(DosAttributes, StoredAndEnforced) {
  Network net;
  net.standard();
  net.file("sys/ro.txt", "keep");
  std::string err;
  uint8_t attr = 0xFF;
  ASSERT_TRUE(dos::getAttributes("F:\\RO.TXT", &attr, &err));
  EXPECT_EQ(attr, 0);
  ASSERT_TRUE(dos::setAttributes("F:\\RO.TXT", dos::AttrReadOnly | dos::AttrShareable, &err)) << err;
  char raw[8] = {};
  // 0x01 and 0x80 make 0x81, stored as the two characters "81" without a terminating zero. The
  // zeroed raw buffer supplies the terminator that EXPECT_STREQ needs. Other programs may read
  // this attribute, so its name and form are fixed here.
  ASSERT_EQ(getxattr((net.root() + "/sys/ro.txt").c_str(), "user.nw.attrib", raw, sizeof raw), 2);
  EXPECT_STREQ(raw, "81");
  struct stat st;
  ASSERT_EQ(stat((net.root() + "/sys/ro.txt").c_str(), &st), 0);
  // Read Only also takes away every host write bit, so programs outside the layer meet the
  // protection too.
  EXPECT_EQ(st.st_mode & 0222, 0u);

  // Refused by the layer itself, even for root.
  dos::File f;
  // OpenRead with OpenTruncate is in the list because truncating changes the file even when
  // nothing is written.
  for (unsigned flags : {unsigned(dos::OpenWrite), unsigned(dos::OpenAppend),
                         unsigned(dos::OpenRead | dos::OpenTruncate)})
    EXPECT_FALSE(f.open("F:\\RO.TXT", flags, &err)) << flags;
  EXPECT_FALSE(dos::removeFile("F:\\RO.TXT", &err));
  EXPECT_FALSE(dos::renameFile("F:\\RO.TXT", "F:\\OTHER.TXT", &err));
  EXPECT_TRUE(f.open("F:\\RO.TXT", dos::OpenRead, &err));
  f.close();
  EXPECT_EQ(net.read("sys/ro.txt"), "keep");

  ASSERT_TRUE(dos::setAttributes("F:\\RO.TXT", 0, &err));
  ASSERT_EQ(stat((net.root() + "/sys/ro.txt").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0200, 0u);
  // Attributes of 0 remove the stored value instead of writing "00", so the entry is again like
  // one that never had any.
  EXPECT_LT(getxattr((net.root() + "/sys/ro.txt").c_str(), "user.nw.attrib", raw, sizeof raw), 0);
  EXPECT_TRUE(f.open("F:\\RO.TXT", dos::OpenAppend, &err)) << err;
  EXPECT_FALSE(dos::getAttributes("F:\\NONE.TXT", &attr, &err));
}

TEST(DosSearch, WildcardsAndAttributeMask) {
  Network net;
  net.standard();
  // The mixed case on the host shows that names come back in capitals and sorted by that form:
  // spill1 stands before SPILL2.
  for (const char* n : {"a.txt", "b.txt", "c.doc", "spill1", "SPILL2", "hid.txt", "sys.txt", "wp.exe"})
    net.file(std::string("sys/logs/") + n, "x");
  net.dir("sys/logs/sub");
  ASSERT_TRUE(dos::setAttributes("F:\\LOGS\\HID.TXT", dos::AttrHidden, nullptr));
  ASSERT_TRUE(dos::setAttributes("F:\\LOGS\\SYS.TXT", dos::AttrSystem, nullptr));
  ASSERT_TRUE(dos::setAttributes("F:\\LOGS\\WP.EXE", dos::AttrReadOnly, nullptr));
  // Runs one complete search and returns the names in the order found, so the comparisons below
  // check order as well as content.
  auto find = [](const std::string& pattern, uint8_t mask) {
    std::vector<std::string> names;
    dos::DirSearch s;
    dos::FindData fd;
    for (bool more = s.first(pattern, mask, &fd); more; more = s.next(&fd)) names.push_back(fd.name);
    return names;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(find("F:\\LOGS\\*.TXT", 0), (V{"A.TXT", "B.TXT"}));
  EXPECT_EQ(find("F:\\LOGS\\*.TXT", dos::AttrHidden), (V{"A.TXT", "B.TXT", "HID.TXT"}));
  EXPECT_EQ(find("F:\\LOGS\\*.TXT", dos::AttrHidden | dos::AttrSystem),
            (V{"A.TXT", "B.TXT", "HID.TXT", "SYS.TXT"}));
  // A "?" also matches nothing at the end of a name, so eight of them cover the six letters of
  // SPILL1. The bare dot at the end asks for names without an extension.
  EXPECT_EQ(find("SERVER1\\SYS:LOGS\\????????.", 0), (V{"SPILL1", "SPILL2"}));
  EXPECT_EQ(find("F:\\LOGS\\?.*", 0), (V{"A.TXT", "B.TXT", "C.DOC"}));
  // WP.EXE is read-only and still appears with mask 0: the mask holds back only hidden, system and
  // directory entries.
  EXPECT_EQ(find("F:/logs/*.*", 0), (V{"A.TXT", "B.TXT", "C.DOC", "SPILL1", "SPILL2", "WP.EXE"}));
  EXPECT_EQ(find("F:\\LOGS\\*.*", dos::AttrDirectory),
            (V{".", "..", "A.TXT", "B.TXT", "C.DOC", "SPILL1", "SPILL2", "SUB", "WP.EXE"}));
  // The "?" extension matches an empty one, so SUB and both spill files fit. The dot entries do
  // not begin with S.
  EXPECT_EQ(find("F:\\LOGS\\S*.?", dos::AttrDirectory), (V{"SPILL1", "SPILL2", "SUB"}));
  EXPECT_EQ(find("F:\\LOGS\\NONE.*", 0), V{});
  EXPECT_EQ(find("F:\\NODIR\\*.*", 0), V{});
  // Hidden files are still opened by name.
  dos::File f;
  EXPECT_TRUE(f.open("F:\\LOGS\\HID.TXT", dos::OpenRead, nullptr));
}

TEST(DosFiles, RenameRemoveAndDirectories) {
  Network net;
  net.standard();
  net.file("sys/a.txt", "a");
  net.file("sys/b.txt", "b");
  std::string err;
  EXPECT_FALSE(dos::renameFile("F:\\A.TXT", "F:\\B.TXT", &err));
  // The target is the existing b.txt in another spelling; a case-sensitive check would miss it and
  // leave two files with one DOS name.
  EXPECT_FALSE(dos::renameFile("F:\\A.TXT", "f:\\b.TXT", &err));
  EXPECT_EQ(net.read("sys/b.txt"), "b");
  // F: and C: have different roots, and a rename does not turn into a copy. The server form below
  // succeeds because it names the same volume as F:.
  EXPECT_FALSE(dos::renameFile("F:\\A.TXT", "C:\\A.TXT", &err));
  EXPECT_FALSE(dos::renameFile("F:\\NONE.TXT", "F:\\N.TXT", &err));
  ASSERT_TRUE(dos::renameFile("F:\\A.TXT", "SERVER1\\SYS:C.TXT", &err)) << err;
  EXPECT_EQ(net.read("sys/C.TXT"), "a");
  ASSERT_TRUE(dos::makeDirectory("F:\\NEW", &err)) << err;
  EXPECT_FALSE(dos::makeDirectory("F:\\new", &err));
  ASSERT_TRUE(dos::renameFile("F:\\C.TXT", "F:\\NEW\\C.TXT", &err)) << err;
  EXPECT_FALSE(dos::removeDirectory("F:\\NEW", &err));  // not empty
  ASSERT_TRUE(dos::removeFile("F:\\NEW\\C.TXT", &err)) << err;
  EXPECT_FALSE(dos::removeFile("F:\\NEW\\C.TXT", &err));
  EXPECT_FALSE(dos::removeFile("F:\\NEW", &err));
  ASSERT_TRUE(dos::removeDirectory("F:\\NEW", &err)) << err;
  EXPECT_FALSE(std::filesystem::exists(net.root() + "/sys/NEW"));
}

// A replace is one step: the old target, read-only or not as it is, stays
// whole until the new file takes its place; a reader holding it open keeps
// reading the old text.
TEST(DosFiles, ReplaceTakesTheTargetsPlace) {
  Network net;
  net.standard();
  net.file("sys/new.txt", "new");
  net.file("sys/old.txt", "old");
  net.file("sys/ro.txt", "kept");
  std::string err;
  ASSERT_TRUE(dos::setAttributes("F:\\RO.TXT", dos::AttrReadOnly, &err)) << err;
  // Only the target's attribute stands in the way here. The source stays too, which the later
  // successful replace depends on.
  EXPECT_FALSE(dos::replaceFile("F:\\NEW.TXT", "F:\\RO.TXT", &err));
  EXPECT_EQ(net.read("sys/ro.txt"), "kept");
  EXPECT_FALSE(dos::replaceFile("F:\\NEW.TXT", "C:\\OLD.TXT", &err));
  EXPECT_FALSE(dos::replaceFile("F:\\RO.TXT", "F:\\OLD.TXT", &err));  // a read-only source
  net.dir("sys/sub");
  EXPECT_FALSE(dos::replaceFile("F:\\NEW.TXT", "F:\\SUB", &err));
  EXPECT_FALSE(dos::replaceFile("F:\\SUB", "F:\\OLD.TXT", &err));

  dos::File reader;
  // This ordinary reader does not block the replace: its descriptor stays on the old file while
  // the name passes to the new one.
  ASSERT_TRUE(reader.open("F:\\OLD.TXT", dos::OpenRead, &err)) << err;
  ASSERT_TRUE(dos::replaceFile("F:\\NEW.TXT", "f:\\old.txt", &err)) << err;
  std::string line;
  ASSERT_TRUE(reader.readLine(&line, 80));
  EXPECT_EQ(line, "old");
  // The existing target keeps its host spelling old.txt, although the replace was asked for
  // through a DOS path.
  EXPECT_EQ(net.read("sys/old.txt"), "new");
  // new.txt is gone and no helper file is left behind.
  EXPECT_EQ(net.list("sys"), (std::vector<std::string>{"old.txt", "ro.txt", "sub"}));
  // A missing target is made.
  net.file("sys/x.txt", "x");
  ASSERT_TRUE(dos::replaceFile("F:\\X.TXT", "F:\\SUB\\Y.TXT", &err)) << err;
  EXPECT_EQ(net.read("sys/sub/Y.TXT"), "x");
}

// Subdirectories as a search for everything finds them: hidden ones and
// links to directories too, files and invalid names not.
TEST(DosSearch, FindSubdirectories) {
  Network net;
  net.standard();
  // long_name_dir has 13 characters and must be left out; the mixed case shows that the order
  // follows the capitals form.
  for (const char* d : {"sys/top/zeta", "sys/top/Alpha", "sys/top/HID", "sys/top/long_name_dir", "sys/other"})
    net.dir(d);
  net.file("sys/top/FILE.EXE", "x");
  net.file("sys/top/DIRLIKE", "x");
  // Links are taken as the layer takes them; these stay within the volume.
  ASSERT_EQ(symlink("../other", (net.root() + "/sys/top/LINK").c_str()), 0);
  ASSERT_EQ(symlink("FILE.EXE", (net.root() + "/sys/top/FLINK").c_str()), 0);
  // One leading out of the volume is not followed, as a search does not.
  net.dir("c/outside");
  ASSERT_EQ(symlink((net.root() + "/c/outside").c_str(), (net.root() + "/sys/top/OUT").c_str()), 0);
  ASSERT_TRUE(dos::setAttributes("F:\\TOP\\HID", dos::AttrHidden | dos::AttrSystem, nullptr));
  // The old entry proves that the list is replaced, not added to.
  std::vector<std::string> names{"stale"};
  ASSERT_TRUE(dos::findSubdirectories("F:\\TOP\\", &names));
  EXPECT_EQ(names, (std::vector<std::string>{"ALPHA", "HID", "LINK", "ZETA"}));
  // The same answer is built the slow way, by a search for everything that keeps the directories
  // and drops the dot entries. The two must stay equal.
  std::vector<std::string> searched;
  dos::DirSearch search;
  dos::FindData fd;
  for (bool more = search.first("F:\\TOP\\*.*", dos::AttrHidden | dos::AttrSystem | dos::AttrDirectory, &fd);
       more; more = search.next(&fd))
    if ((fd.attr & dos::AttrDirectory) && fd.name != "." && fd.name != "..") searched.push_back(fd.name);
  EXPECT_EQ(names, searched);
  ASSERT_TRUE(dos::findSubdirectories("SERVER1\\SYS:", &names));
  EXPECT_EQ(names, (std::vector<std::string>{"OTHER", "TOP"}));
  EXPECT_FALSE(dos::findSubdirectories("F:\\NONE", &names));
  // The vector still held OTHER and TOP from the call before, so a failure has to empty it.
  EXPECT_TRUE(names.empty());
}

// A drive mapped below a volume's root sees that directory as its root and
// cannot climb out of it; the volume's path stays known.
TEST(DosPaths, DriveMappedBelowTheVolumesRoot) {
  Network net;
  net.file("sys/apps/wp/wp.exe", "x");
  net.file("sys/LOGS/USAGE.LOG", "x");
  net.standard("MAP ROOT H: SERVER1\\SYS:APPS\n");
  dos::Location loc;
  std::string err;
  // H:'s root is sys/apps, so the ".." has nowhere to go and the path stays below it.
  ASSERT_TRUE(dos::resolve("H:\\..\\WP\\WP.EXE", &loc, &err)) << err;
  EXPECT_TRUE(loc.exists);
  EXPECT_EQ(loc.dosPath, "H:\\WP\\WP.EXE");
  EXPECT_EQ(loc.dir, "WP\\WP.EXE");
  // dir counts from the drive's root and volumeDir from the volume's, so the same file has one
  // volumeDir whether it is reached through H: or F:.
  EXPECT_EQ(loc.volumeDir, "APPS\\WP\\WP.EXE");
  EXPECT_EQ(loc.host, net.root() + "/sys/apps/wp/wp.exe");
  ASSERT_TRUE(dos::resolve("F:\\APPS\\WP\\WP.EXE", &loc, &err)) << err;
  EXPECT_EQ(loc.volumeDir, "APPS\\WP\\WP.EXE");
  // LOGS does exist on the volume, but above H:'s root, so H: cannot reach it.
  EXPECT_FALSE(dos::changeDirectory("H:\\LOGS", &err));
  std::string dos;
  ASSERT_TRUE(dos::dosPathOfHost(net.root() + "/sys/apps/wp", &dos));
  // F: would give F:\APPS\WP. Both drives are on the network, so the longer match decides for H:.
  EXPECT_EQ(dos, "H:\\WP");
}

// A reading spares the directory scans for new names but keeps every name
// case-insensitive: variants read at its start, variants a search there
// renews it with, and variants removed since.
TEST(DosFiles, DirReadingKeepsNamesCaseInsensitive) {
  Network net;
  net.standard();
  net.dir("sys/logs");
  net.file("sys/logs/abc.mrg", "foreign");
  net.file("sys/logs/gone.mrg", "foreign");
  net.file("sys/logs/ABC", "a");
  net.file("sys/logs/DEF", "d");
  net.file("sys/logs/GONE", "g");
  std::string err;
  {
    // The reading is opened by the server form and used through F: below, so it must be matched by
    // host directory and not by DOS path.
    const dos::DirReading reading("SERVER1\\SYS:LOGS\\");
    EXPECT_FALSE(dos::renameFile("F:\\LOGS\\ABC", "F:\\LOGS\\ABC.MRG", &err));
    // Removed behind the layer's back after the rename above needed the reading. A name that the
    // reading still lists must be checked on the host again, or this rename would be refused for
    // an entry that is gone.
    std::filesystem::remove(net.root() + "/sys/logs/gone.mrg");
    EXPECT_TRUE(dos::renameFile("F:\\LOGS\\GONE", "F:\\LOGS\\GONE.MRG", &err)) << err;
    EXPECT_TRUE(std::filesystem::exists(net.root() + "/sys/logs/GONE.MRG"));
    net.file("sys/logs/def.mrg", "foreign");  // made after the reading
    dos::DirSearch renew;
    dos::FindData fd;
    // A search reads the whole directory anyway and renews the live reading with it, which is how
    // def.mrg becomes known and the next rename is refused.
    ASSERT_TRUE(renew.first("F:\\LOGS\\*.*", 0, &fd));
    EXPECT_FALSE(dos::renameFile("F:\\LOGS\\DEF", "F:\\LOGS\\DEF.MRG", &err));
    // A nested reading, as createUniqueFile takes, uses the renewed one.
    const dos::DirReading inner("F:\\LOGS");
    EXPECT_FALSE(dos::renameFile("F:\\LOGS\\DEF", "F:\\LOGS\\DEF.MRG", &err));
  }
  EXPECT_EQ(net.read("sys/logs/def.mrg"), "foreign");
  EXPECT_EQ(net.read("sys/logs/abc.mrg"), "foreign");
  net.file("sys/logs/xyz", "foreign");  // no reading now: found by the scan
  dos::File f;
  EXPECT_TRUE(f.open("F:\\LOGS\\XYZ", dos::OpenRead, &err)) << err;
  f.close();
  EXPECT_FALSE(dos::renameFile("F:\\LOGS\\ABC", "F:\\LOGS\\XYZ", &err));
}

// Several patterns over one reading of the directory; entries made after it
// are not seen, entries removed since are skipped, the mask still applies.
TEST(DosSearch, AgainSearchesTheSameReading) {
  Network net;
  net.standard();
  for (const char* n : {"S1", "S2", "S3", "A.MRG", "B.MRG", "C.NEW", "hid"})
    net.file(std::string("sys/logs/") + n, "x");
  ASSERT_TRUE(dos::setAttributes("F:\\LOGS\\HID", dos::AttrHidden, nullptr));
  dos::DirSearch s;
  dos::FindData fd;
  std::vector<std::string> names;
  for (bool more = s.first("F:\\LOGS\\*.MRG", 0, &fd); more; more = s.next(&fd))
    names.push_back(fd.name);
  using V = std::vector<std::string>;
  EXPECT_EQ(names, (V{"A.MRG", "B.MRG"}));
  // These changes fall between first() and again(): S0 is missing from the names already read, and
  // S2 is still among them but is dropped when its turn comes to be looked at on the host.
  net.file("sys/logs/S0", "new");
  std::filesystem::remove(net.root() + "/sys/logs/S2");
  // Captures s by reference, since the names to search again live in that very object.
  auto again = [&s](const std::string& pattern, uint8_t mask) {
    V found;
    dos::FindData d;
    for (bool more = s.again(pattern, mask, &d); more; more = s.next(&d)) found.push_back(d.name);
    return found;
  };
  EXPECT_EQ(again("????????.", 0), (V{"S1", "S3"}));
  EXPECT_EQ(again("????????.", dos::AttrHidden), (V{"HID", "S1", "S3"}));
  EXPECT_EQ(again("*.NEW", 0), V{"C.NEW"});
  // No valid name can match a pattern with two dots, so the result is empty.
  EXPECT_EQ(again("BAD.NAME.X", 0), V{});
  dos::DirSearch unread;
  // Without an earlier first() there are no names to search, so again() fails.
  EXPECT_FALSE(unread.again("*.*", 0, &fd));
}

TEST(DosFiles, UniqueFilesUnderContention) {
  Network net;
  net.standard();
  net.dir("sys/logs");
  // 8 processes with 40 files each must leave 320 files. Odd values of i take the way over a TMP
  // name, so half of the files go through a rename.
  constexpr int kProcs = 8, kEach = 40;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0; i < kEach; ++i) {
        // With an extension the file is renamed to its plain name afterwards;
        // a plain create may take that name first, then the writer starts over.
        bool withExt = i % 2;
        for (int attempt = 0;; ++attempt) {
          // The limit turns endless clashes into exit status 2, while a failed create gives 1; the
          // parent prints the status.
          if (attempt == 100) _exit(2);
          dos::File f;
          std::string name, err;
          if (!dos::createUniqueFile("SERVER1\\SYS:LOGS\\", withExt ? "TMP" : "", 0,
                                     dos::OpenWrite, &f, &name, &err))
            _exit(1);
          // Process and round make each line unique, as in "3/17", so two writers that ended up in
          // one file would show as a missing line.
          std::string line = std::to_string(p) + "/" + std::to_string(i) + "\n";
          f.write(line.data(), static_cast<int>(line.size()));
          f.close();
          if (!withExt) break;
          // Takes "0K3F5A2B.TMP" to "0K3F5A2B". A rename refuses an existing target, so a plain
          // create that took the name first is not overwritten; the TMP file is then removed and a
          // new name is tried.
          if (dos::renameFile("F:\\LOGS\\" + name, "F:\\LOGS\\" + name.substr(0, 8), &err)) break;
          dos::removeFile("F:\\LOGS\\" + name, &err);
        }
      }
      _exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t k : kids) {
    int status;
    waitpid(k, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::set<std::string> lines;
  dos::DirSearch s;
  dos::FindData fd;
  int files = 0;
  // The pattern asks for names without an extension, so a TMP file left behind would not be
  // counted and the total would fall short.
  for (bool more = s.first("F:\\LOGS\\????????.", 0, &fd); more; more = s.next(&fd)) {
    ++files;
    EXPECT_EQ(fd.name.size(), 8u);
    lines.insert(net.read("sys/logs/" + fd.name));
  }
  EXPECT_EQ(files, kProcs * kEach);
  // The file count shows that no name was lost, and the distinct lines show that no file's content
  // was.
  EXPECT_EQ(lines.size(), static_cast<size_t>(kProcs * kEach));
}

TEST(DosFile, PrinterPorts) {
  Network net;
  net.standard("PRINTER LPT1 $ROOT/lpt1.out\nPRINTER LPT2 |cat > $ROOT/lpt2.out\n"
               "PRINTER LPT3 |exit 3\n");
  std::string err;
  net.dir("sys/apps");
  // From here a bare LPT1 taken for a file name would create sys/apps/LPT1, which is checked for
  // below.
  ASSERT_TRUE(dos::changeDirectory("F:\\APPS", &err));
  for (const char* port : {"LPT1", "lpt1:", "F:\\APPS\\LPT1"}) {
    dos::File f;
    ASSERT_TRUE(f.open(port, dos::OpenWrite, &err)) << port << ": " << err;
    EXPECT_EQ(f.write("page\n", 5), 5);
    EXPECT_TRUE(f.close());
  }
  // Each open adds to the output file instead of starting it over, and text mode turns each LF
  // into CR LF.
  EXPECT_EQ(net.read("lpt1.out"), "page\r\npage\r\npage\r\n");
  EXPECT_FALSE(std::filesystem::exists(net.root() + "/sys/apps/LPT1"));
  {
    dos::File f;
    ASSERT_TRUE(f.open("LPT2:", dos::OpenWrite | dos::OpenBinary, &err)) << err;
    EXPECT_EQ(f.write("raw\n", 4), 4);
    EXPECT_TRUE(f.close());
  }
  // Read straight after close, so close must have waited for the command to finish writing.
  EXPECT_EQ(net.read("lpt2.out"), "raw\n");
  dos::File f;
  ASSERT_TRUE(f.open("LPT3", dos::OpenWrite, &err));
  std::string lots(1 << 20, 'x');  // the command has gone: a failed write, no SIGPIPE death
  f.write(lots.data(), static_cast<int>(lots.size()));
  // The trouble with the command has to be reported by close at the latest, as the open itself
  // succeeded.
  EXPECT_FALSE(f.close());
  // PRN has no PRINTER line here, and the one for LPT1 does not stand in for it. The error names
  // the port that was asked for.
  EXPECT_FALSE(f.open("PRN", dos::OpenWrite, &err));
  EXPECT_NE(err.find("PRN"), std::string::npos);
  EXPECT_FALSE(f.open("LPT1", dos::OpenRead, &err));
}

// DOS keeps these names for its devices in every directory: no file of
// such a name is ever made, whatever the extension.
TEST(DosFile, ReservedDeviceNamesMakeNoFiles) {
  Network net;
  net.standard("PRINTER LPT1 $ROOT/lpt1.out\n");
  std::string err;
  net.dir("sys/apps");
  ASSERT_TRUE(dos::changeDirectory("F:\\APPS", &err));
  const unsigned create = dos::OpenWrite | dos::OpenCreate | dos::OpenTruncate;
  // NUL accepts and discards writes, with the full count returned, and reads as an empty file. A
  // path, an extension or a colon makes no difference.
  for (const char* name : {"NUL", "nul:", "F:\\APPS\\NUL.TXT", "C:\\Nul"}) {
    dos::File f;
    ASSERT_TRUE(f.open(name, create, &err)) << name << ": " << err;
    EXPECT_EQ(f.write("gone\n", 5), 5) << name;
    EXPECT_TRUE(f.close()) << name;
    ASSERT_TRUE(f.open(name, dos::OpenRead, &err)) << name << ": " << err;
    char c;
    EXPECT_EQ(f.read(&c, 1), 0) << name << " reads as empty";
  }
  // LPT2 and PRN are refused because this network gives them no printer; the others are devices
  // the layer does not reach.
  for (const char* name : {"CON", "aux", "COM1", "com4:", "F:\\APPS\\COM2.TXT", "LPT2", "PRN.LST"}) {
    dos::File f;
    EXPECT_FALSE(f.open(name, create, &err)) << name;
    EXPECT_NE(err.find("cannot be accessed"), std::string::npos) << name << ": " << err;
  }
  net.file("sys/apps/A.TXT", "a");
  // Names also come into being by rename and by making a directory, so both must refuse device
  // names as an open does.
  EXPECT_FALSE(dos::renameFile("F:\\APPS\\A.TXT", "F:\\APPS\\AUX", &err));
  EXPECT_FALSE(dos::renameFile("F:\\APPS\\A.TXT", "CON.TXT", &err));
  EXPECT_FALSE(dos::makeDirectory("F:\\COM3", &err));
  // The host listings show that none of the opens, renames or directory calls above left an entry
  // behind.
  EXPECT_EQ(net.list("sys/apps"), std::vector<std::string>{"A.TXT"});
  EXPECT_EQ(net.list("sys"), std::vector<std::string>{"apps"});
  EXPECT_FALSE(net.exists("c/NUL"));
}

}  // namespace
