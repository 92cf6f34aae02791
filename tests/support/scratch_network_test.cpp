// The scratch network and the process runner the tests share.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_network.h"

namespace {

namespace fs = std::filesystem;

TEST(ScratchNetwork, FilesBelowTheRootAndTheWorkstationFile) {
  std::string root;
  // Taken before the network exists, to compare once the inner scope has ended and the destructor
  // has run.
  const fs::path before = fs::current_path();
  {
    scratchnet::Network net("scratchnet-test");
    root = net.root();
    ASSERT_TRUE(fs::is_directory(root));
    EXPECT_EQ(net.path("a/b"), root + "/a/b");
    EXPECT_EQ(net.file("a/b/run.sh", "x", 0755), root + "/a/b/run.sh");
    struct stat st {};
    ASSERT_EQ(stat(net.path("a/b/run.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    net.dosFile("t.txt", "one\ntwo\n");
    EXPECT_EQ(net.read("t.txt"), "one\r\ntwo\r\n");
    EXPECT_TRUE(net.exists("a/b"));
    EXPECT_FALSE(net.exists("none"));
    // Sorted, and checked before NET.CFG is written, which would add a third name.
    EXPECT_EQ(net.list(), (std::vector<std::string>{"a", "t.txt"}));

    // Two uses of $ROOT, one without a path after it, show that replacement goes on past the
    // first.
    net.configure("MAP C: $ROOT/c $ROOT\n", "NET.CFG");
    EXPECT_EQ(net.netCfg(), root + "/NET.CFG");
    EXPECT_EQ(net.netCfgEnv(), "NET_CFG=" + root + "/NET.CFG");
    EXPECT_EQ(net.read("NET.CFG"), "MAP C: " + root + "/c " + root + "\n");
    ASSERT_NE(getenv("NET_CFG"), nullptr);
    EXPECT_EQ(std::string(getenv("NET_CFG")), net.netCfg());
    // Standing inside the root makes the destructor restore the directory as well as delete the
    // tree.
    fs::current_path(root);
  }
  EXPECT_FALSE(fs::exists(root));
  EXPECT_EQ(getenv("NET_CFG"), nullptr);
  EXPECT_EQ(fs::current_path(), before);
}

TEST(ScratchNetwork, Layouts) {
  scratchnet::Network dosNet;
  // The extra line uses $ROOT too, since it is appended before the replacement.
  dosNet.standard("MAP G: $ROOT/sys\n");
  EXPECT_EQ(dosNet.read("net.cfg"), "SERVER SERVER1 3.12 LOGIN USER1\n"
                                    "VOLUME SERVER1\\SYS: " + dosNet.root() + "/sys\n"
                                    "MAP F: SERVER1\\SYS:\n"
                                    "MAP C: " + dosNet.root() + "/c\n"
                                    "MAP G: " + dosNet.root() + "/sys\n");
  scratchnet::Network local;
  local.serverAndLocal(false);
  EXPECT_EQ(local.read("NET.CFG"), "MAP C: " + local.root() + "/local\n");
  // These exist although the configuration names no server.
  EXPECT_TRUE(fs::is_directory(local.sys("LOGS")));
  EXPECT_TRUE(fs::is_directory(local.sys("APPS")));
  EXPECT_EQ(local.local("x"), local.root() + "/local/x");
}

TEST(ScratchNetwork, DosLines) {
  EXPECT_EQ(scratchnet::dosLines("a\r\nb\r\ntorn"), (std::vector<std::string>{"a", "b", "torn"}));
  // The empty middle line survives as a CR LF of its own.
  EXPECT_EQ(scratchnet::joinDosLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
  EXPECT_EQ(scratchnet::dosLines(scratchnet::joinDosLines({"x", "y"})), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(scratchnet::dosText("a\nb"), "a\r\nb");
}

TEST(Process, OutputEnvironmentAndDirectory) {
  scratchnet::Network net;
  // Without withStderr, "err" goes to the test runner's standard error and must not show up in
  // r.output.
  const termtest::Result r = termtest::run({.argv = {"sh", "-c", "echo \"$SN_X $(pwd)\"; echo err >&2"},
                                            .env = {"SN_X=set"},
                                            .cwd = net.root()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.signal, 0);
  // canonical() resolves symbolic links, as the temporary directory may be reached through one
  // while pwd prints the real path.
  EXPECT_EQ(r.output, "set " + fs::canonical(net.root()).string() + "\n");
  const termtest::Result both = termtest::run({.argv = {"sh", "-c", "echo out; echo err >&2; exit 3"},
                                               .withStderr = true});
  EXPECT_EQ(both.exitCode, 3);
  // Both streams share one pipe, so the text arrives in the order the shell wrote it.
  EXPECT_EQ(both.output, "out\nerr\n");
  std::string out;
  EXPECT_EQ(termtest::runProgram({"sh", "-c", "printf hi"}, &out), 0);
  EXPECT_EQ(out, "hi");
}

TEST(Process, ProgramNamedApartFromItsArgvZero) {
  // With exe set there is no PATH lookup, and $0 shows the argv[0] the shell was handed.
  const termtest::Result r = termtest::run({.argv = {"called-so", "-c", "echo $0"}, .exe = "/bin/sh"});
  EXPECT_EQ(r.output, "called-so\n");
}

TEST(Process, KilledAndUnstartable) {
  // $$ is the shell's own pid, so the direct child dies by the signal: 128 + 15 = 143.
  const termtest::Result killed = termtest::run({.argv = {"sh", "-c", "kill -TERM $$"}});
  EXPECT_EQ(killed.exitCode, 128 + SIGTERM);
  EXPECT_EQ(killed.signal, SIGTERM);
  // Here the fork succeeds and the child exits with 127 after exec fails. The empty command below
  // is refused before any fork, hence -1.
  EXPECT_EQ(termtest::run({.argv = {"/no/such/program"}}).exitCode, 127);
  EXPECT_EQ(termtest::run({}).exitCode, -1);
}

TEST(Process, InTheBackground) {
  scratchnet::Network net;
  const std::string out = net.path("out.txt");
  // exec turns the shell into sleep, keeping the pid that start() returned.
  const pid_t pid = termtest::start({.argv = {"sh", "-c", "echo started; exec sleep 60"}, .withStderr = true}, out);
  ASSERT_GT(pid, 0);
  // Polls every 10 ms, up to 6000 times or about a minute. Seeing output also proves that the
  // child has already made its process group, which killpg below depends on.
  for (int i = 0; i < 6000 && scratchnet::readFile(out).empty(); ++i) usleep(10000);
  EXPECT_EQ(scratchnet::readFile(out), "started\n");
  killpg(pid, SIGKILL);  // its own process group
  // Reaps the killed child: 128 + 9 = 137.
  EXPECT_EQ(termtest::wait(pid), 128 + SIGKILL);
  // Reusing the file is fine, as start() truncates it when opening.
  EXPECT_EQ(termtest::wait(termtest::start({.argv = {"true"}}, out)), 0);
}

}  // namespace
