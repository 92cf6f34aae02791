// The interpreter as COMSPEC runs it: a real process on batch files and
// programs in scratch directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

struct Result {
  std::string out;  // standard output and error
  int code = -1;
};

class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/command_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ + "/bats");
    fs::create_directory(dir_ + "/work");
    unsetenv("NET_CFG");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& rel, const std::string& bytes, bool executable = false) {
    std::string path = dir_ + "/" + rel;
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), executable ? 0755 : 0644);
  }
  void program(const std::string& rel, const std::string& body) {
    write(rel, "#!/bin/sh\n" + body + "\n", true);
  }
  // Runs the interpreter in dir_/work with default signal dispositions,
  // whatever the test runner ignores.
  Result run(const std::vector<std::string>& args) {
    std::vector<std::string> store = {COMMAND_BIN};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string work = dir_ + "/work";
    int fds[2];
    Result r;
    if (pipe(fds) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
      for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE}) signal(sig, SIG_DFL);
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      close(fds[0]);
      close(fds[1]);
      if (chdir(work.c_str()) == 0) execv(argv[0], argv.data());
      _exit(126);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }

  std::string dir_;
};

const char kPrintArgs[] = "for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo";

TEST_F(Command, BatchFileReceivesNineArguments) {
  program("bats/args.exe", kPrintArgs);
  write("bats/RUN.BAT", "@ARGS %1 %2 %3 %4 %5 %6 %7 %8 %9\r\n");
  std::vector<std::string> args = {"/e:1024", "/c", dir_ + "/bats/RUN.BAT"};
  for (const char* a : {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9"}) args.push_back(a);
  Result r = run(args);
  EXPECT_EQ(r.out, "[a1][a2][a3][a4][a5][a6][a7][a8][a9]\n");
  EXPECT_EQ(r.code, 0);
}

TEST_F(Command, EchoesLinesUnlessAtOrEchoOff) {
  write("bats/E.BAT",
        "echo shown\r\n@echo hidden %1\r\nprintf 'x\\n'\r\n  @ printf 'y\\n'\r\n"
        "@ECHO OFF\r\necho after\r\nprintf 'z\\n'\r\n\x1a" "echo never\r\n");
  Result r = run({"/C", dir_ + "/bats/E.BAT", "arg"});
  EXPECT_EQ(r.out, "echo shown\nshown\nhidden arg\nprintf 'x\\n'\nx\ny\nafter\nz\n");
}

TEST_F(Command, FindsProgramsInTheCurrentAndTheBatchDirectory) {
  program("work/cw.com", "echo cw \"$@\"");
  program("bats/bd.exe", "echo bd \"$@\"");
  program("bats/cw.exe", "echo wrong");  // COM before EXE, current directory first
  write("bats/sub.bat", "@echo sub %1 %0\r\n");
  write("bats/MAIN.BAT", "@CW 1\r\n@bd.EXE \"2 3\"\r\n@SUB x\r\n@Sub.Bat y\r\n@BD.COM\r\n");
  Result r = run({"/c", dir_ + "/bats/MAIN.BAT"});
  std::string found = "cw 1\nbd 2 3\nsub x " + dir_ + "/bats/sub.bat\nsub y " + dir_ +
                      "/bats/sub.bat\n";
  EXPECT_EQ(r.out.substr(0, found.size()), found);
  // No BD.COM: the line went to the host shell, which could not find it.
  EXPECT_NE(r.out.find("BD.COM", found.size()), std::string::npos) << r.out;
}

TEST_F(Command, ProgramLinesMayRedirect) {
  program("bats/args.exe", kPrintArgs);
  write("bats/R.BAT", "@ARGS a > out.txt\r\n@ARGS b \"c > d\" | tr b B\r\n@cat out.txt\r\n");
  EXPECT_EQ(run({"/C", dir_ + "/bats/R.BAT"}).out, "[B][c > d]\n[a]\n");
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
    EXPECT_EQ(run({"/C", dir_ + "/bats/T.BAT"}).code, c.want) << c.batch;
  }
}

TEST_F(Command, RefusesWhatItCannotRun) {
  Result missing = run({"/C", dir_ + "/bats/NONE.BAT"});
  EXPECT_NE(missing.code, 0);
  EXPECT_NE(missing.out.find("cannot open batch file"), std::string::npos) << missing.out;
  EXPECT_NE(run({}).code, 0);
  EXPECT_NE(run({"/E:1024"}).code, 0);
}

TEST_F(Command, TakesDosPaths) {
  std::ofstream(dir_ + "/NET.CFG") << "MAP C: " << dir_ << "\n";
  setenv("NET_CFG", (dir_ + "/NET.CFG").c_str(), 1);
  program("bats/args.exe", kPrintArgs);
  write("bats/run.bat", "@C:\\BATS\\ARGS %1\r\n@args %0\r\n");
  EXPECT_EQ(run({"/E:1024", "/C", "C:\\BATS\\RUN.BAT", "x"}).out, "[x]\n[C:\\BATS\\RUN.BAT]\n");
  EXPECT_EQ(run({"/c", "c:/bats/run", "y"}).out, "[y]\n[c:/bats/run]\n");
  // A program named after /C runs with the arguments.
  EXPECT_EQ(run({"/C", "C:\\BATS\\ARGS.EXE", "p", "q r"}).out, "[p][q r]\n");
}

}  // namespace
