// KAVO's record on a disk that fills up or fails, and what killed writers
// and odd log names leave: real processes, real (small) filesystems.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/wrapper/kavo_fixture.h"

namespace {

namespace fs = std::filesystem;
using kavotest::KavoTest;
using kavotest::specText;
using scratchnet::dosLines;
using scratchnet::readFile;
using scratchnet::writeFile;

// A small tmpfs over a directory, in a mount namespace of this test process
// alone (the children share it), so nothing outlives the test.
class SmallDisk {
 public:
  ~SmallDisk() {
    if (!dir_.empty()) umount2(dir_.c_str(), MNT_DETACH);
  }
  static bool possible() {
    static const bool ok = unshare(CLONE_NEWNS) == 0 &&
                           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ok;
  }
  bool mountOver(const std::string& dir, const std::string& size) {
    if (!possible()) return false;
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) return false;
    dir_ = dir;
    return true;
  }
  bool readOnly() {
    return mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  // Fills every free block with `path`; true when nothing is left.
  static bool fill(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    struct statvfs st;
    return statvfs(path.c_str(), &st) == 0 && st.f_bavail == 0;
  }

 private:
  std::string dir_;
};

// The line of every run that is kept from the log: one line naming the log.
const char* const kNotRecorded = "The usage of this run could not be recorded in ";

class RecordsTest : public KavoTest {
 protected:
  RecordsTest() {
    exe = install(net.sys("APPS"), "WP", specText("DOS"));
    recorder(net.sys("APPS/WP.@@@"), 3);
  }
  std::string logs(const std::string& name = "") { return net.sys("LOGS/" + name); }
  size_t lineCount(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  }
  std::string exe;
};

// A log with 26 bytes left on its disk: the 37-byte record would be torn.
// The disk is a small tmpfs filled up where the test can mount one, and a
// write-failure shim loaded into the wrapper in any case.
TEST_F(RecordsTest, FullDiskTearsNothingAndSaysSo) {
  const std::string first = "C\t700000000\t5\tUSER2\tF:\\";
  const std::string line = first + std::string(4070 - first.size() - 4, 'A') + "  \r\n";
  for (const bool mounted : {true, false}) {
    SCOPED_TRACE(mounted ? "tmpfs" : "shim");
    SmallDisk disk;
    std::vector<std::string> env;
    if (mounted) {
      if (!SmallDisk::possible()) continue;
      ASSERT_TRUE(disk.mountOver(logs(), "16k"));
      writeFile(logs("USAGE.LOG"), line);
      ASSERT_TRUE(SmallDisk::fill(logs("FILL.DAT")));
    } else {
      writeFile(logs("USAGE.LOG"), line);
      // KAVO itself is static: the shim goes into its dynamically linked build.
      fs::copy_file(KAVO_SHARED_BIN, exe, fs::copy_options::overwrite_existing);
      env = {std::string("LD_PRELOAD=") + FULLDISK_SHIM,
             "FULLDISK_DIR=" + logs().substr(0, logs().size() - 1), "FULLDISK_FREE=26",
             "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    }
    auto r = kavo(exe, {}, env);
    EXPECT_EQ(r.exitCode, 3) << r.output;  // the program's own
    EXPECT_EQ(lineCount(r.output, kNotRecorded), 1u) << r.output;
    EXPECT_NE(r.output.find("SERVER1\\SYS:LOGS\\USAGE.LOG: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("No space left on device"), std::string::npos) << r.output;
    EXPECT_EQ(readFile(logs("USAGE.LOG")), line);  // cut back to where it was
    std::vector<std::string> files{"USAGE.LOG"};
    if (mounted) files.insert(files.begin(), "FILL.DAT");
    EXPECT_EQ(scratchnet::listDir(logs()), files);

    // With room again the next record goes in whole, right after.
    fs::remove(logs("FILL.DAT"));
    r = kavo(exe, {});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output.find(kNotRecorded), std::string::npos) << r.output;
    const auto lines = dosLines(readFile(logs("USAGE.LOG")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("C\t")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with("\tUSER1\tF:\\APPS\\WP  ")) << lines[1];
    fs::remove(logs("USAGE.LOG"));
  }
}

// Room for a spill file but not for the log's next block is not a thing a
// disk gives; a log busy on a full disk spills or says so, never both.
TEST_F(RecordsTest, NowhereToKeepTheRecordSaysWhy) {
  struct Case {
    const char* what;
    std::string logPath;  // LOGPATH
    bool readOnlyDisk;
    std::string during;   // shell lines of the program
    std::string says;     // what the message tells
  } cases[] = {
      {"unknown volume", "SERVER1\\NOVOL:LOGS\\", false, "", "unknown volume"},
      {"missing directory", "SERVER1\\SYS:NOWHERE\\", false, "", "not found"},
      {"directory removed during the run", "SERVER1\\SYS:GONE\\", false,
       "rmdir '" + net.sys("GONE") + "'\n", "not found"},
      {"read-only filesystem", "SERVER1\\SYS:LOGS\\", true, "", "the volume is read-only"},
  };
  for (const Case& c : cases) {
    SmallDisk disk;
    if (c.readOnlyDisk) {
      if (!SmallDisk::possible()) continue;
      ASSERT_TRUE(disk.mountOver(logs(), "16k"));
      writeFile(logs("USAGE.LOG"), "");
      ASSERT_TRUE(disk.readOnly());
    }
    fs::create_directories(net.sys("GONE"));
    install(net.sys("APPS"), "WP",
            specText("DOS", "", "WP.EXE", "LOGFILE USAGE.LOG\r\nLOGPATH " + c.logPath + "\r\n"));
    recorder(net.sys("APPS/WP.@@@"), 3, c.during);
    const auto r = kavo(exe, {});
    EXPECT_EQ(r.exitCode, 3) << c.what;
    EXPECT_EQ(lineCount(r.output, kNotRecorded), 1u) << c.what << ": " << r.output;
    EXPECT_NE(r.output.find(c.logPath + "USAGE.LOG: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << ": " << r.output;
    EXPECT_EQ(r.output.find("busy"), std::string::npos) << c.what << ": " << r.output;
    EXPECT_EQ(lineCount(r.output, "\n"), 1u) << c.what << ": " << r.output;
  }
}

// LOGPATH through a drive letter: a network drive's is the same log as its
// server\volume: form; a local drive's keeps the record in a spill file
// there and says so.
TEST_F(RecordsTest, LogPathWithADriveLetter) {
  for (const char* logPath : {"F:\\LOGS\\", "f:/logs/"}) {
    install(net.sys("APPS"), "WP",
            specText("DOS", "", "WP.EXE", std::string("LOGFILE USAGE.LOG\r\nLOGPATH ") + logPath + "\r\n"));
    const auto r = kavo(exe, {});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, "") << logPath;
  }
  auto lines = dosLines(readFile(logs("USAGE.LOG")));
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) EXPECT_TRUE(line.ends_with("\tUSER1\tF:\\APPS\\WP  ")) << line;
  EXPECT_EQ(scratchnet::listDir(logs()), std::vector<std::string>{"USAGE.LOG"});

  fs::create_directories(net.local("LOGS"));
  install(net.sys("APPS"), "WP",
          specText("DOS", "", "WP.EXE", "LOGFILE USAGE.LOG\r\nLOGPATH C:\\LOGS\\\r\n"));
  const auto r = kavo(exe, {});
  EXPECT_EQ(r.exitCode, 3);
  const auto spilled = scratchnet::listDir(net.local("LOGS"));
  ASSERT_EQ(spilled.size(), 1u);
  EXPECT_TRUE(dosLines(readFile(net.local("LOGS/" + spilled[0])))[0].ends_with("\tUSER1\tF:\\APPS\\WP  "));
  EXPECT_EQ(r.output, "The usage of this run was kept in C:\\LOGS\\" + spilled[0] +
                          ", not in the log C:\\LOGS\\USAGE.LOG: C: is not a network drive\n");
}

// A writer killed after writing its spill file and before naming it.
TEST_F(RecordsTest, KilledWritersSpillFileIsMergedLater) {
  {
    // The log held by a reader makes the driver spill.
    const std::string stop = net.root() + "/stop";
    writeFile(logs("USAGE.LOG"), "");  // before the holder looks for it
    const pid_t holder = termtest::start(
        {.argv = {APPEND_DRIVER, "hold", "SERVER1\\SYS:LOGS\\USAGE.LOG", stop},
         .env = {net.netCfgEnv()},
         .cwd = net.root()},
        net.root() + "/hold.txt");
    for (int i = 0; i < 3000 && readFile(net.root() + "/hold.txt") != "held\n"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(readFile(net.root() + "/hold.txt"), "held\n");
    const auto r = termtest::run({.argv = {APPEND_DRIVER, "append", "SERVER1\\SYS:LOGS\\",
                                           "USAGE.LOG", "DEAD", "1", "written"},
                                  .env = {net.netCfgEnv()},
                                  .cwd = net.root()});
    EXPECT_EQ(r.exitCode, 128 + SIGKILL);
    writeFile(stop, "");
    EXPECT_EQ(termtest::wait(holder), 0);
  }
  std::vector<std::string> left = scratchnet::listDir(logs());
  ASSERT_EQ(left.size(), 2u);
  ASSERT_TRUE(left[0].ends_with(".NEW")) << left[0];
  // No writer is at work on it once it is a minute old.
  fs::last_write_time(logs(left[0]), fs::file_time_type::clock::now() - std::chrono::minutes(2));

  const auto r = kavo(exe, {});
  EXPECT_EQ(r.exitCode, 3);
  const auto lines = dosLines(readFile(logs("USAGE.LOG")));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("\tUSER1\tF:\\APPS\\WP  ")) << lines[0];
  EXPECT_EQ(lines[1], "C\t1000000\t1\tDEAD\tF:\\APPS\\R0  ");
  EXPECT_EQ(scratchnet::listDir(logs()), std::vector<std::string>{"USAGE.LOG"});
}

// A printer port named as the log: refused, the record kept for the log.
TEST_F(RecordsTest, DeviceNameIsNoLog) {
  net.writeWorkstation(readFile(net.netCfg()) + "PRINTER LPT1 $ROOT/lpt1.txt\n", "NET.CFG");
  for (const char* name : {"LPT1", "lpt1:", "PRN"}) {
    install(net.sys("APPS"), "WP",
            specText("DOS", "", "WP.EXE",
                     std::string("LOGFILE ") + name + "\r\nLOGPATH SERVER1\\SYS:LOGS\\\r\n"));
    const auto r = kavo(exe, {});
    EXPECT_EQ(r.exitCode, 3) << name;
    EXPECT_EQ(r.output.find(kNotRecorded), std::string::npos) << r.output;
  }
  EXPECT_FALSE(fs::exists(net.root() + "/lpt1.txt"));
  EXPECT_EQ(scratchnet::listDir(logs()).size(), 3u);  // three spill files

  // A spec naming the log again: its run takes them in.
  install(net.sys("APPS"), "WP", specText("DOS"));
  EXPECT_EQ(kavo(exe, {}).exitCode, 3);
  EXPECT_EQ(dosLines(readFile(logs("USAGE.LOG"))).size(), 4u);
  EXPECT_EQ(scratchnet::listDir(logs()), std::vector<std::string>{"USAGE.LOG"});
}

}  // namespace
