// KAVO against host links and FIFOs on the server: nothing outside the
// volume is read, written or changed, and nothing blocks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <algorithm>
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

class ContainmentTest : public KavoTest {
 protected:
  ContainmentTest() {
    exe = install(net.sys("APPS"), "WP", specText("DOS"));
    recorder(net.sys("APPS/WP.@@@"), 3);
    secret = net.root() + "/outside/SECRET.TXT";
    fs::create_directories(net.root() + "/outside");
    writeFile(secret, "C\t1\t1\tROOT\tF:\\SECRET  \r\n", 0444);
  }
  std::string logs(const std::string& name = "") { return net.sys("LOGS/" + name); }
  void secretUntouched() {
    EXPECT_EQ(readFile(secret), "C\t1\t1\tROOT\tF:\\SECRET  \r\n");
    struct stat st;
    ASSERT_EQ(::stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    char buf[8];
    EXPECT_LT(::getxattr(secret.c_str(), "user.nw.attrib", buf, sizeof buf), 0);
    EXPECT_EQ(scratchnet::listDir(net.root() + "/outside"), std::vector<std::string>{"SECRET.TXT"});
  }
  // Extensionless regular files in LOGS: the spill files.
  std::vector<std::string> spills() {
    std::vector<std::string> out;
    for (const auto& n : scratchnet::listDir(logs()))
      if (n.find('.') == std::string::npos && !fs::is_symlink(logs(n))) out.push_back(n);
    return out;
  }
  // KAVO in the background, its end awaited with a generous bound: a run
  // that blocks fails here instead of hanging the test.
  termtest::Result kavoBounded(const std::vector<std::string>& env) {
    const std::string out = net.root() + "/out.txt";
    const pid_t pid = termtest::start(
        {.argv = {"WP.EXE"}, .exe = exe, .env = env, .cwd = net.root(), .withStderr = true}, out);
    termtest::Result r;
    int status = 0;
    for (int i = 0; i < 3000; ++i) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.output = readFile(out);
        return r;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::killpg(pid, SIGKILL);
    termtest::wait(pid);
    ADD_FAILURE() << "KAVO did not end";
    return r;
  }
  std::vector<std::string> env() {
    return {"NET_CFG=" + net.netCfg(), "PATH=" + net.sys("APPS") + ":/usr/bin:/bin"};
  }
  std::string exe, secret;
};

// A log linked to a read-only file outside: not made writable, not
// appended to; the record is kept in the log directory.
TEST_F(ContainmentTest, LinkedLogIsNotFollowed) {
  fs::create_symlink(secret, logs("EVIL.LOG"));
  install(net.sys("APPS"), "WP",
          specText("DOS", "", "WP.EXE", "LOGFILE EVIL.LOG\r\nLOGPATH SERVER1\\SYS:LOGS\\\r\n"));
  const auto r = kavo(exe, {});
  EXPECT_EQ(r.exitCode, 3) << r.output;
  secretUntouched();
  ASSERT_EQ(spills().size(), 1u);
  EXPECT_TRUE(dosLines(readFile(logs(spills()[0])))[0].ends_with("\tUSER1\tF:\\APPS\\WP  "));
}

// An extensionless link in the log directory is no spill file: the file
// it points to is not copied into the log, and the link stays.
TEST_F(ContainmentTest, LinkInTheLogDirectoryIsNoSpillFile) {
  fs::create_symlink(secret, logs("SECRET"));
  writeFile(logs("INSIDE.TXT"), "C\t2\t1\tROOT\tF:\\INSIDE  \r\n");
  fs::create_symlink("INSIDE.TXT", logs("INSIDE"));
  EXPECT_EQ(kavo(exe, {}).exitCode, 3);
  EXPECT_EQ(kavo(exe, {}).exitCode, 3);
  const auto lines = dosLines(readFile(logs("USAGE.LOG")));
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) EXPECT_TRUE(line.ends_with("\tUSER1\tF:\\APPS\\WP  ")) << line;
  EXPECT_TRUE(fs::is_symlink(logs("SECRET")));
  EXPECT_TRUE(fs::is_symlink(logs("INSIDE")));
  EXPECT_EQ(readFile(logs("INSIDE.TXT")), "C\t2\t1\tROOT\tF:\\INSIDE  \r\n");
  secretUntouched();
}

// A log hard-linked to a file outside that only its owner reads, and a
// spill file hard-linked to a record outside: one run changes neither the
// outside files' contents nor their modes, and keeps its record in a spill
// file of its own, saying so.
TEST_F(ContainmentTest, HardLinkedLogAndSpillFileAreLeftAlone) {
  fs::create_directories(net.root() + "/other");
  const std::string outside = net.root() + "/other/outside.log";
  writeFile(outside, "private\r\n", 0400);
  fs::create_hard_link(outside, logs("USAGE.LOG"));
  fs::create_hard_link(secret, logs("AB12CD34"));
  for (int run = 0; run < 2; ++run) {
    const auto r = kavo(exe, {});
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_NE(r.output.find("The usage of this run was kept in SERVER1\\SYS:LOGS\\"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("not in the log SERVER1\\SYS:LOGS\\USAGE.LOG: the log has other links"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  }
  EXPECT_EQ(readFile(outside), "private\r\n");
  struct stat st;
  ASSERT_EQ(::stat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0400u);
  EXPECT_EQ(st.st_nlink, 2u);
  secretUntouched();
  // The two records, and the linked file left as it was.
  const auto kept = spills();
  ASSERT_EQ(kept.size(), 3u);
  int records = 0;
  for (const auto& name : kept) {
    if (name == "AB12CD34") continue;
    EXPECT_TRUE(dosLines(readFile(logs(name)))[0].ends_with("\tUSER1\tF:\\APPS\\WP  ")) << name;
    ++records;
  }
  EXPECT_EQ(records, 2);
}

// A backup made with hard links (cp -al) is no attack: the first run after
// it takes the log over by a copy, so the backup keeps the log as it was,
// and metering goes on with no spill file piling up.
TEST_F(ContainmentTest, BackupWithHardLinksKeepsItsCopyAndMeteringGoesOn) {
  const std::string before = "C\t1\t1\tROOT\tF:\\APPS\\WP  \r\n";
  writeFile(logs("USAGE.LOG"), before);
  const std::string backup = net.root() + "/backup";
  ASSERT_EQ(termtest::runProgram({"cp", "-al", net.sys(), backup}, nullptr), 0);
  for (int run = 0; run < 3; ++run) {
    const auto r = kavo(exe, {});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, "");
  }
  const auto lines = dosLines(log());
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(lines[i].ends_with("\tUSER1\tF:\\APPS\\WP  "));
  EXPECT_EQ(scratchnet::listDir(logs()), std::vector<std::string>{"USAGE.LOG"});
  EXPECT_EQ(readFile(backup + "/LOGS/USAGE.LOG"), before);
  EXPECT_EQ(readFile(backup + "/APPS/WP.GSS"), specText("DOS"));
}

// A FIFO where a file is expected is answered at once.
TEST_F(ContainmentTest, FifoIsAnsweredAtOnce) {
  // The usage log: the record is kept in a spill file.
  ASSERT_EQ(::mkfifo(logs("USAGE.LOG").c_str(), 0666), 0);
  auto r = kavoBounded(env());
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_EQ(spills().size(), 1u);

  // The workstation file: no network client.
  ASSERT_EQ(::mkfifo((net.root() + "/fifo.cfg").c_str(), 0666), 0);
  r = kavoBounded({"NET_CFG=" + net.root() + "/fifo.cfg", "PATH=/usr/bin:/bin"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("You do not have a connection to the server!"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("not a regular file"), std::string::npos) << r.output;

  // The program: it cannot be started.
  fs::remove(net.sys("APPS/WP.@@@"));
  ASSERT_EQ(::mkfifo(net.sys("APPS/WP.@@@").c_str(), 0666), 0);
  r = kavoBounded(env());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("Did you have a 'TEMP' environmental variable declared?"),
            std::string::npos)
      << r.output;

  // The spec file.
  fs::remove(net.sys("APPS/WP.GSS"));
  ASSERT_EQ(::mkfifo(net.sys("APPS/WP.GSS").c_str(), 0666), 0);
  r = kavoBounded(env());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("Error Opening the config file....."), std::string::npos) << r.output;
}

}  // namespace
