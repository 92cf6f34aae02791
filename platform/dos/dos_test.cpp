#include "platform/dos/dos.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "platform/dos/test_network.h"

namespace {

using dos::testing::ScratchNetwork;

std::string readAll(dos::File& f) {
  std::string out;
  char buf[7];  // small on purpose: conversion across reads
  for (int n; (n = f.read(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

TEST(DosPaths, FormsResolveToTheVolume) {
  ScratchNetwork net;
  net.standard();
  net.file("sys/apps/wp.exe", "x");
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
  for (const Case& c : cases) {
    dos::Location loc;
    std::string err;
    ASSERT_TRUE(dos::resolve(c.path, &loc, &err)) << c.path << ": " << err;
    EXPECT_EQ(loc.dosPath, c.dosPath) << c.path;
    EXPECT_EQ(loc.host, net.root() + "/" + c.hostRel) << c.path;
  }
  for (const char* bad : {"G:\\X", "SERVER2\\SYS:X", "SERVER1\\VOL1:X", "F:\\LONGNAME123.TXT",
                          "F:\\A.B.C", "F:\\BAD*.TXT", "1:\\X"}) {
    dos::Location loc;
    std::string err;
    EXPECT_FALSE(dos::resolve(bad, &loc, &err)) << bad;
    EXPECT_FALSE(err.empty()) << bad;
  }
}

TEST(DosPaths, RelativeFormsAndCurrentDirectories) {
  ScratchNetwork net;
  net.dir("sys/apps/sub");
  net.dir("c");
  net.configure("SERVER S1 3.12\nVOLUME S1\\SYS: $ROOT/sys\nMAP F: S1\\SYS:APPS\nMAP C: $ROOT/c\n");
  std::filesystem::current_path(net.root() + "/c");
  dos::resetState();
  EXPECT_EQ(dos::currentDrive(), 2);
  EXPECT_EQ(dos::currentPath(), "C:\\");
  std::string dir;
  ASSERT_TRUE(dos::currentDirectory(5, &dir));
  EXPECT_EQ(dir, "APPS");  // MAP's starting directory
  dos::Location loc;
  ASSERT_TRUE(dos::resolve("F:SUB\\X.TXT", &loc, nullptr));
  EXPECT_EQ(loc.dosPath, "F:\\APPS\\SUB\\X.TXT");
  EXPECT_EQ(loc.dir, "APPS\\SUB\\X.TXT");

  ASSERT_TRUE(dos::setCurrentDrive(5));
  EXPECT_EQ(std::filesystem::current_path(), net.root() + "/sys/apps");
  std::string err;
  ASSERT_TRUE(dos::changeDirectory("sub", &err)) << err;
  EXPECT_EQ(dos::currentPath(), "F:\\APPS\\SUB");
  EXPECT_EQ(std::filesystem::current_path(), net.root() + "/sys/apps/sub");
  ASSERT_TRUE(dos::resolve("..\\WP.EXE", &loc, nullptr));
  EXPECT_EQ(loc.dosPath, "F:\\APPS\\WP.EXE");
  ASSERT_TRUE(dos::resolve("\\LOGS", &loc, nullptr));
  EXPECT_EQ(loc.dosPath, "F:\\LOGS");
  EXPECT_FALSE(dos::changeDirectory("NOWHERE", &err));
  EXPECT_EQ(dos::currentPath(), "F:\\APPS\\SUB");

  // A working directory on a network volume picks the network drive.
  dos::resetState();
  EXPECT_EQ(dos::currentPath(), "F:\\APPS\\SUB");
  std::filesystem::current_path("/");
  dos::resetState();
  EXPECT_EQ(dos::currentDrive(), -1);
  EXPECT_FALSE(dos::resolve("X.TXT", &loc, &err));
}

TEST(DosPaths, DosPathOfHost) {
  ScratchNetwork net;
  net.standard("MAP G: $ROOT/sys/apps\n");
  net.file("sys/apps/wp.exe", "x");
  net.file("sys/Long Name/x.exe", "x");
  std::string dosPath;
  ASSERT_TRUE(dos::dosPathOfHost(net.root() + "/sys/apps/wp.exe", &dosPath));
  EXPECT_EQ(dosPath, "F:\\APPS\\WP.EXE");  // network before the longer local match
  ASSERT_TRUE(dos::dosPathOfHost(net.root() + "/sys/apps/../apps/./wp.exe", &dosPath));
  EXPECT_EQ(dosPath, "F:\\APPS\\WP.EXE");
  ASSERT_TRUE(dos::dosPathOfHost(net.root() + "/c", &dosPath));
  EXPECT_EQ(dosPath, "C:\\");
  EXPECT_FALSE(dos::dosPathOfHost(net.root() + "/sys/Long Name/x.exe", &dosPath));
  EXPECT_FALSE(dos::dosPathOfHost("/usr/bin", &dosPath));
}

TEST(DosNames, OnlyValid83HostEntriesExist) {
  ScratchNetwork net;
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
  for (bool more = s.first("F:\\D\\*.*", 0x06, &fd); more; more = s.next(&fd)) names.insert(fd.name);
  EXPECT_EQ(names, (std::set<std::string>{"MIXED.DOC", "README.TXT"}));
  EXPECT_TRUE(dos::isValidName("WP.@@@"));
  EXPECT_TRUE(dos::isValidName("A"));
  for (const char* bad : {"", "TOOLONGNAME", "A.TOOL", "A.", ".A", "A B", "A+B", "A;B"})
    EXPECT_FALSE(dos::isValidName(bad)) << bad;
}

TEST(DosFile, TextModeRoundTripAndCtrlZ) {
  ScratchNetwork net;
  net.standard();
  std::string err;
  {
    dos::File f;
    ASSERT_TRUE(f.open("F:\\T.TXT", dos::OpenWrite | dos::OpenCreate | dos::OpenTruncate, &err)) << err;
    EXPECT_EQ(f.write("one\ntwo\n", 8), 8);
    EXPECT_EQ(f.lastByte(), '\n');
    EXPECT_EQ(f.size(), 10);
    EXPECT_TRUE(f.close());
  }
  EXPECT_EQ(net.read("sys/T.TXT"), "one\r\ntwo\r\n");
  dos::File f;
  ASSERT_TRUE(f.open("F:\\T.TXT", dos::OpenRead, &err));
  EXPECT_EQ(readAll(f), "one\ntwo\n");
  ASSERT_TRUE(f.rewind());
  std::string line;
  ASSERT_TRUE(f.readLine(&line, 100));
  EXPECT_EQ(line, "one\n");

  net.file("sys/Z.TXT", "ab\r\r\ncd\x1A" "ef\r\n");
  ASSERT_TRUE(f.open("F:\\Z.TXT", dos::OpenRead, &err));
  EXPECT_EQ(readAll(f), "ab\ncd");
  ASSERT_TRUE(f.open("F:\\Z.TXT", dos::OpenRead | dos::OpenBinary, &err));
  EXPECT_EQ(readAll(f), "ab\r\r\ncd\x1A" "ef\r\n");

  // readLine as fgets: limited length, last line without a line end.
  net.file("sys/L.TXT", "12345678\r\nlast");
  ASSERT_TRUE(f.open("F:\\L.TXT", dos::OpenRead, &err));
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
  std::vector<char> buf(1 << 20);
  for (int n; (n = f.read(buf.data(), static_cast<int>(buf.size()))) > 0;) got.append(buf.data(), static_cast<size_t>(n));
  EXPECT_EQ(got, expect);
}

TEST(DosFile, OpenModes) {
  ScratchNetwork net;
  net.standard();
  std::string err;
  dos::File f;
  EXPECT_FALSE(f.open("F:\\MISSING.TXT", dos::OpenRead, &err));
  EXPECT_FALSE(f.open("F:\\NODIR\\X.TXT", dos::OpenWrite | dos::OpenCreate, &err));
  ASSERT_TRUE(f.open("F:\\A.LOG", dos::OpenAppend | dos::OpenCreate, &err)) << err;
  f.write("1\n", 2);
  ASSERT_TRUE(f.open("F:\\A.LOG", dos::OpenAppend, &err));
  f.write("2\n", 2);
  f.close();
  EXPECT_EQ(net.read("sys/A.LOG"), "1\r\n2\r\n");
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
  ASSERT_TRUE(f.open("F:\\DATA.DAT", dos::OpenWrite | dos::OpenCreate, &err));
  f.close();
  struct stat st;
  ASSERT_EQ(stat((net.root() + "/sys/RUN.@@@").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  ASSERT_EQ(stat((net.root() + "/sys/DATA.DAT").c_str(), &st), 0);
  EXPECT_FALSE(st.st_mode & S_IXUSR);
}

}  // namespace
