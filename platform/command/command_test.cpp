// The interpreter as COMSPEC runs it: a real process on batch files and
// programs in scratch directories.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_network.h"

namespace {

struct Result {
  std::string out;  // standard output and error
  int code = -1;
};

class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    net.dir("bats");
    net.dir("work");
    unsetenv("NET_CFG");
  }

  void write(const std::string& rel, const std::string& bytes, bool executable = false) {
    net.file(rel, bytes, executable ? 0755 : 0644);
  }
  void program(const std::string& rel, const std::string& body) {
    write(rel, "#!/bin/sh\n" + body + "\n", true);
  }
  // Runs the interpreter in work/ with default signal dispositions,
  // whatever the test runner ignores.
  Result run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {COMMAND_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    const termtest::Result r = termtest::run(
        {.argv = argv, .exe = COMMAND_BIN, .env = env, .cwd = net.path("work"), .withStderr = true});
    // Killed rather than ended: no exit code of its own.
    return {r.output, r.signal != 0 ? -1 : r.exitCode};
  }

  scratchnet::Network net{"command_test"};
};

const char kPrintArgs[] = "for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo";

TEST_F(Command, BatchFileReceivesNineArguments) {
  program("bats/args.exe", kPrintArgs);
  write("bats/RUN.BAT", "@ARGS %1 %2 %3 %4 %5 %6 %7 %8 %9\r\n");
  std::vector<std::string> args = {"/e:1024", "/c", net.root() + "/bats/RUN.BAT"};
  for (const char* a : {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9"}) args.push_back(a);
  Result r = run(args);
  EXPECT_EQ(r.out, "[a1][a2][a3][a4][a5][a6][a7][a8][a9]\n");
  EXPECT_EQ(r.code, 0);
}

TEST_F(Command, EchoesLinesUnlessAtOrEchoOff) {
  write("bats/E.BAT",
        "echo shown\r\n@echo hidden %1\r\nprintf 'x\\n'\r\n  @ printf 'y\\n'\r\n"
        "@ECHO OFF\r\necho after\r\nprintf 'z\\n'\r\n\x1a" "echo never\r\n");
  Result r = run({"/C", net.root() + "/bats/E.BAT", "arg"});
  EXPECT_EQ(r.out, "echo shown\nshown\nhidden arg\nprintf 'x\\n'\nx\ny\nafter\nz\n");
}

TEST_F(Command, FindsProgramsInTheCurrentAndTheBatchDirectory) {
  program("work/cw.com", "echo cw \"$@\"");
  program("bats/bd.exe", "echo bd \"$@\"");
  program("bats/cw.exe", "echo wrong");  // COM before EXE, current directory first
  write("bats/sub.bat", "@echo sub %1 %0\r\n");
  write("bats/MAIN.BAT", "@CW 1\r\n@bd.EXE \"2 3\"\r\n@SUB x\r\n@Sub.Bat y\r\n@BD.COM\r\n");
  Result r = run({"/c", net.root() + "/bats/MAIN.BAT"});
  std::string found = "cw 1\nbd 2 3\nsub x " + net.root() + "/bats/sub.bat\nsub y " + net.root() +
                      "/bats/sub.bat\n";
  EXPECT_EQ(r.out.substr(0, found.size()), found);
  // No BD.COM: the line went to the host shell, which could not find it.
  EXPECT_NE(r.out.find("BD.COM", found.size()), std::string::npos) << r.out;
}

TEST_F(Command, ProgramLinesMayRedirect) {
  program("bats/args.exe", kPrintArgs);
  write("bats/R.BAT", "@ARGS a > out.txt\r\n@ARGS b \"c > d\" | tr b B\r\n@cat out.txt\r\n");
  EXPECT_EQ(run({"/C", net.root() + "/bats/R.BAT"}).out, "[B][c > d]\n[a]\n");
}

TEST_F(Command, EndsWithTheExitCodeOfTheLastCommand) {
  program("bats/code.exe", "exit $1");
  write("bats/five.bat", "@code 5\r\n");
  struct Case {
    const char* batch;
    int want;
  } const cases[] = {
      {"", 0},
      {"@code 6\r\n", 6},
      {"@code 6\r\n@REM done\r\n@echo done\r\n", 6},
      {"@code 6\r\n@true\r\n", 0},
      {"@code 6\r\n@exit 4", 4},
      {"@five\r\n", 5},
      {"@code 3\r\n@nosuchprogram_xyz\r\n", 127},
      {"@kill -INT $$\r\n@code 2\r\n", 128 + 2},  // Ctrl+C ends the batch file
      {"@code 130\r\n@code 2\r\n", 130},
  };
  for (const Case& c : cases) {
    write("bats/T.BAT", c.batch);
    EXPECT_EQ(run({"/C", net.root() + "/bats/T.BAT"}).code, c.want) << c.batch;
  }
}

TEST_F(Command, RefusesWhatItCannotRun) {
  Result missing = run({"/C", net.root() + "/bats/NONE.BAT"});
  EXPECT_NE(missing.code, 0);
  EXPECT_NE(missing.out.find("cannot open batch file"), std::string::npos) << missing.out;
  EXPECT_NE(run({}).code, 0);
  EXPECT_NE(run({"/E:1024"}).code, 0);
  // A FIFO under a batch file's name is refused at once, not read forever.
  ASSERT_EQ(mkfifo(net.path("bats/PIPE.BAT").c_str(), 0644), 0);
  Result fifo = run({"/C", net.root() + "/bats/PIPE.BAT"});
  EXPECT_NE(fifo.code, 0);
  EXPECT_NE(fifo.out.find("not a file"), std::string::npos) << fifo.out;
}

// "/C CLOCK" looks for CLOCK.COM, CLOCK.EXE and CLOCK.BAT in turn, in the
// current directory and then in each PATH directory.
TEST_F(Command, FindsACommandWithoutItsExtension) {
  const std::string bin = net.dir("bin"), bin2 = net.dir("bin2");
  const std::string path = "PATH=" + bin + ":" + bin2 + ":/usr/bin:/bin";
  struct Case {
    std::vector<std::string> files;  // below the root
    std::vector<std::string> args;
    std::string want;
  } const cases[] = {
      {{"work/CLOCK.EXE"}, {"/C", "CLOCK", "a b"}, "work/CLOCK.EXE [a b]\n"},
      {{"work/clock.exe"}, {"/c", "clock"}, "work/clock.exe []\n"},
      {{"work/CLOCK.BAT", "work/CLOCK.EXE", "work/CLOCK.COM"}, {"/C", "CLOCK"}, "work/CLOCK.COM []\n"},
      {{"work/CLOCK.BAT", "work/CLOCK.EXE"}, {"/C", "CLOCK", "x"}, "work/CLOCK.EXE [x]\n"},
      {{"work/CLOCK.BAT"}, {"/C", "CLOCK", "x"}, "bat work x\n"},
      // The current directory first, then PATH in its order.
      {{"work/CLOCK.BAT", "bin/CLOCK.COM"}, {"/C", "CLOCK"}, "bat work \n"},
      {{"bin2/CLOCK.COM", "bin/CLOCK.EXE"}, {"/C", "CLOCK"}, "bin/CLOCK.EXE []\n"},
      {{"bin2/CLOCK.BAT"}, {"/C", "CLOCK", "y"}, "bat bin2 y\n"},
      // Named with its extension, it is looked for along PATH too.
      {{"bin2/CLOCK.EXE"}, {"/C", "CLOCK.EXE"}, "bin2/CLOCK.EXE []\n"},
      // A directory in the name: only there.
      {{"bin/CLOCK.EXE", "work/CLOCK.COM"}, {"/C", bin + "/clock"}, "bin/CLOCK.EXE []\n"},
  };
  for (const Case& c : cases) {
    for (const std::string& f : c.files) {
      if (f.ends_with(".BAT")) write(f, "@echo bat " + f.substr(0, f.find('/')) + " %1\r\n");
      else program(f, "echo " + f + " \"[$*]\"");
    }
    Result r = run(c.args, {path});
    EXPECT_EQ(r.out, c.want) << c.files[0] << " " << c.args[1];
    EXPECT_EQ(r.code, 0) << c.files[0];
    for (const std::string& f : c.files) std::remove(net.path(f).c_str());
  }
}

TEST_F(Command, SaysWhenNoCommandMatches) {
  net.configure("MAP C: $ROOT\n", "NET.CFG");
  program("bin/OTHER.EXE", "echo other");
  write("work/CLOCK.TXT", "not a command\n");
  write("work/CLOCK", "@echo no extension\r\n");  // not a command on DOS either
  // A DOS entry in PATH counts as well: C:\BIN holds no CLOCK.
  Result r = run({"/C", "CLOCK"}, {"PATH=C:\\BIN;/usr/bin:/bin", net.netCfgEnv()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out,
            "COMMAND: cannot find CLOCK: no CLOCK.COM, CLOCK.EXE or CLOCK.BAT in the current "
            "directory or along PATH\n");
  EXPECT_EQ(run({"/C", "OTHER"}, {"PATH=C:\\BIN;/usr/bin:/bin", net.netCfgEnv()}).out, "other\n");
  // A COM or EXE file that the host cannot run is not read as a batch file.
  write("work/TEXT.EXE", "echo run as a batch line\n");
  Result text = run({"/C", "TEXT"});
  EXPECT_EQ(text.code, 1);
  EXPECT_EQ(text.out.find("run as a batch line"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("cannot execute TEXT"), std::string::npos) << text.out;
}

TEST_F(Command, TakesDosPaths) {
  net.configure("MAP C: $ROOT\n", "NET.CFG");
  program("bats/args.exe", kPrintArgs);
  write("bats/run.bat", "@C:\\BATS\\ARGS %1\r\n@args %0\r\n");
  EXPECT_EQ(run({"/E:1024", "/C", "C:\\BATS\\RUN.BAT", "x"}).out, "[x]\n[C:\\BATS\\RUN.BAT]\n");
  EXPECT_EQ(run({"/c", "c:/bats/run", "y"}).out, "[y]\n[c:/bats/run]\n");
  // A program named after /C runs with the arguments.
  EXPECT_EQ(run({"/C", "C:\\BATS\\ARGS.EXE", "p", "q r"}).out, "[p][q r]\n");
}

}  // namespace
