// KAVO run as a real process on a scratch network.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>

#include "tests/support/tmux_session.h"
#include "tests/wrapper/kavo_fixture.h"

namespace {

using scratchnet::dosLines;
using scratchnet::readFile;
using scratchnet::writeFile;
using kavotest::KavoTest;
using kavotest::specText;
namespace fs = std::filesystem;

TEST_F(KavoTest, RunsTheProgramAndRecordsTheRun) {
  const std::string exe = install(net.sys("APPS"), "WP", specText("DOS", "Hello there"));
  // WP.EXE is the wrapper itself, so the program it starts lies beside it as WP.@@@. The exit code
  // 3 is the recorder's and must come back through the wrapper.
  recorder(net.sys("APPS/WP.@@@"), 3);
  // A space, an empty string, a glob star, mixed quotes and a slash option: splitting, dropping or
  // expanding arguments on the way would change the list that recordedArgs() reads back.
  const std::vector<std::string> args{"a b", "", "*", "-x", "'q\"", "/c"};
  const int64_t before = std::time(nullptr);
  const auto r = kavo(exe, args);
  const int64_t after = std::time(nullptr);

  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(recordedArgs(), args);
  // Piped output gets the message alone, upper-cased, without screen codes.
  EXPECT_EQ(r.output, "HELLO THERE\n");
  const auto lines = dosLines(log());
  ASSERT_EQ(lines.size(), 1u);
  // The match holds iterators into lines[0], so lines has to stay alive and unchanged while m is
  // read.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m,
                               std::regex("C\t([0-9]+)\t([0-9]+)\tUSER1\tF:\\\\APPS\\\\WP  ")))
      << lines[0];
  const int64_t start = std::stoll(m[1]);
  EXPECT_GE(start, before);
  EXPECT_LE(start, after);
  // The recorder ends at once, so nearly all of this duration is the wait after the start message.
  EXPECT_GE(std::stoll(m[2]), 5);  // the message's five seconds count
  EXPECT_TRUE(log().ends_with("\r\n"));
}

TEST_F(KavoTest, StartMessageControlBytesShowAsGlyphs) {
  // A title change and a screen clear, as a spec file might carry them.
  const std::string exe = install(net.sys("APPS"), "TT", specText("DOS", "\x1b]0;pwned\x07 \x1b[2J hi \x9b"));
  recorder(net.sys("APPS/TT.@@@"), 0);
  const auto r = kavo(exe, {});
  // ESC (0x1b) comes out as a left arrow, BEL (0x07) as a bullet and 0x9b as a cent sign, their
  // code page 437 glyphs. The letters between them are upper-cased like any other message text.
  EXPECT_EQ(r.output, "\u2190]0;PWNED\u2022 \u2190[2J HI \u00a2\n");
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos);
}

TEST_F(KavoTest, RefusedWithoutANetworkDrive) {
  struct Case {
    const char* what;
    bool server;
    bool netCfg;
    const char* message;
  } cases[] = {
      {"local drive", true, true, "This must be run from a networked drive!"},
      {"no server", false, true, "You do not have a connection to the server!"},
      {"no workstation file", true, false, "You do not have a connection to the server!"},
  };
  // The wrapper is on the local drive in all three cases. The last two still expect the connection
  // message, so a missing connection has to be reported ahead of the wrong drive.
  for (const Case& c : cases) {
    scratchnet::Network local("kavo-net");
    local.serverAndLocal(c.server);
    const std::string exe = install(local.local("APPS"), "WP", specText("DOS"));
    recorder(local.local("APPS/WP.@@@"), 0);
    std::vector<std::string> env{"PATH=/usr/bin:/bin"};
    env.push_back(c.netCfg ? "NET_CFG=" + local.netCfg() : "NET_CFG=" + local.root() + "/NONE");
    // Started directly, because kavo() would pass the NET_CFG and directory of the fixture's own
    // network instead of this case's.
    const auto r =
        termtest::run({.argv = {exe}, .exe = exe, .env = env, .cwd = local.root(), .withStderr = true});
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ": " << r.output;
    EXPECT_FALSE(fs::exists(local.root() + "/args.txt")) << c.what;
    EXPECT_TRUE(scratchnet::listDir(local.sys("LOGS")).empty()) << c.what;
  }
}

TEST_F(KavoTest, MissingSpecFile) {
  // An empty spec makes install() write no .GSS file. The program itself is in place, so args.txt
  // would appear if the wrapper went on regardless.
  const std::string exe = install(net.sys("APPS"), "WP", "");
  recorder(net.sys("APPS/WP.@@@"), 0);
  const auto r = kavo(exe, {});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "\nError Opening the config file.....\n");
  EXPECT_FALSE(fs::exists(net.root() + "/args.txt"));
  EXPECT_EQ(filesInLogs(), 0u);
}

TEST_F(KavoTest, MissingProgramAsksAboutTemp) {
  // No recorder follows, so the spec file is found but there is no WP.@@@ to start.
  const std::string exe = install(net.sys("APPS"), "WP", specText("DOS"));
  const auto r = kavo(exe, {"x"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "\nDid you have a 'TEMP' environmental variable declared?\n");
  EXPECT_EQ(filesInLogs(), 0u);  // nothing ran, nothing recorded
}

TEST_F(KavoTest, BatchApplicationGetsNineArguments) {
  const std::string exe = install(net.sys("APPS"), "SETUP", specText("BAT", "", "SETUP1.BAT"));
  const std::string comspec = net.root() + "/CMD.SH";
  // The recorder takes the interpreter's place and notes the command line the wrapper builds for
  // it. It does not open the batch file, which is why SETUP1.BAT need not exist here.
  recorder(comspec, 4);
  std::vector<std::string> args;
  for (int i = 1; i <= 12; ++i) args.push_back(std::string("a").append(std::to_string(i)));
  const auto r = kavo(exe, args, {"COMSPEC=" + comspec});
  EXPECT_EQ(r.exitCode, 4);  // the interpreter's own
  std::vector<std::string> expected{"/e:1024", "/c", "F:\\APPS\\SETUP1.BAT"};
  // Of a1 to a12 only a1 to a9 are passed on, as many as %1 to %9 can name.
  expected.insert(expected.end(), args.begin(), args.begin() + 9);
  EXPECT_EQ(recordedArgs(), expected);
  const auto lines = dosLines(log());
  ASSERT_EQ(lines.size(), 1u);
  // The record names the application as installed, APPS\SETUP, and not the batch file or the
  // interpreter.
  EXPECT_NE(lines[0].find("\tUSER1\tF:\\APPS\\SETUP  "), std::string::npos);

  // Without COMSPEC nothing can run: a message, exit 1, no record.
  fs::remove(net.root() + "/args.txt");
  const auto none = kavo(exe, args, {"COMSPEC="});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.output.find("COMSPEC"), std::string::npos);
  EXPECT_FALSE(fs::exists(net.root() + "/args.txt"));
  // Still the single line of the first run.
  EXPECT_EQ(dosLines(log()).size(), 1u);
}

#ifdef COMMAND_BIN
TEST_F(KavoTest, BatchApplicationThroughTheCommandInterpreter) {
  const std::string exe = install(net.sys("APPS"), "SETUP", specText("BAT", "", "SETUP1.BAT"));
  writeFile(net.sys("APPS/SETUP1.BAT"), "@SHOWARGS %1 %2 %9\r\n");
  // SHOWARGS is found only by the batch file, so its code 5 has to pass through the interpreter
  // and then the wrapper.
  recorder(net.sys("APPS/SHOWARGS.EXE"), 5);
  std::vector<std::string> args;
  for (int i = 1; i <= 12; ++i) args.push_back(std::string("a").append(std::to_string(i)));
  const auto r = kavo(exe, args, {std::string("COMSPEC=") + COMMAND_BIN});
  EXPECT_EQ(r.exitCode, 5) << r.output;
  EXPECT_EQ(recordedArgs(), (std::vector<std::string>{"a1", "a2", "a9"}));
  EXPECT_EQ(dosLines(log()).size(), 1u);
}
#endif

// On a terminal of its own: a type that cannot place the cursor gets the
// messages as plain lines, one that can gets the cleared screen.
TEST_F(KavoTest, MessagesOnATerminalFollowWhatItCanDo) {
  const std::string started = install(net.sys("APPS"), "WP", specText("DOS", "Hello there"));
  recorder(net.sys("APPS/WP.@@@"), 0);
  const std::string local = install(net.local("APPS"), "LOC", specText("DOS"));
  const std::string localText = "This must be run from a networked drive!\r\n";
  struct Case {
    const char* term;  // nullptr: TERM unset
    std::string exe;
    std::string want;  // all it writes
  } const cases[] = {
      {"dumb", local, localText},
      {"dumb", started, "HELLO THERE\r\n"},
      {nullptr, local, localText},
      {"xterm", local, "\x1b[H\x1b[2J\x1b[12;20H" + localText},
      {"xterm", started, "\x1b[H\x1b[2J\x1b[12;35HHELLO THERE\r\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> env{"NET_CFG=" + net.netCfg(), "PATH=/usr/bin:/bin"};
    if (c.term) env.push_back(std::string("TERM=") + c.term);
    std::vector<std::string> argv{c.exe};
    // env -u drops TERM just before the wrapper starts, whatever the terminal set-up put there.
    // argv[0] is then env, so .exe below has to follow argv[0] and not c.exe.
    if (!c.term) argv = {"/usr/bin/env", "-u", "TERM", c.exe};
    const auto r = termtest::run(
        {.argv = argv, .exe = argv[0], .env = env, .cwd = net.root(), .withStderr = true, .terminal = true});
    const std::string what = std::string(c.term ? c.term : "no TERM") + " " + fs::path(c.exe).filename().string();
    EXPECT_EQ(r.output, c.want) << what;
    EXPECT_EQ(r.exitCode, c.exe == local ? 1 : 0) << what;
  }
}

// Ctrl+C and a hang-up reach the whole foreground group: the program dies,
// the wrapper stays to write the record and ends with the program's code.
TEST_F(KavoTest, InterruptedRunIsStillRecorded) {
  const std::string exe = install(net.sys("APPS"), "WP", specText("DOS"));
  // The extra lines run after args.txt is written. exec turns the shell into sleep, so the signal
  // ends the wrapper's direct child and the recorder's closing exit line is not reached.
  recorder(net.sys("APPS/WP.@@@"), 0, "echo started > '" + net.root() + "/started'\nexec sleep 60\n");
  int n = 0;
  for (int sig : {SIGINT, SIGHUP}) {
    // The file left by the SIGINT round would end the wait below at once, and SIGHUP could arrive
    // before the program runs.
    fs::remove(net.root() + "/started");
    const std::vector<std::string> env{"NET_CFG=" + net.netCfg(), "PATH=/usr/bin:/bin"};
    const pid_t pid = termtest::start(
        {.argv = {exe}, .exe = exe, .env = env, .cwd = net.root(), .withStderr = true},
        net.root() + "/out.txt");
    // At most 3000 waits of 10 ms, about 30 seconds.
    for (int i = 0; i < 3000 && !fs::exists(net.root() + "/started"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(net.root() + "/started"));
    // pid serves as a group id here, which requires termtest::start to make the child the leader
    // of its own process group.
    killpg(pid, sig);
    // The shell convention for death by signal: 130 for SIGINT (2), 129 for SIGHUP (1).
    EXPECT_EQ(termtest::wait(pid), 128 + sig) << readFile(net.root() + "/out.txt");
    // Both rounds write to the same log, so it holds one line after the first and two after the
    // second.
    EXPECT_EQ(dosLines(log()).size(), static_cast<size_t>(++n)) << "signal " << sig;
  }
}

// The start message on a real terminal: tmux draws the screen, we read it.
class KavoScreenTest : public KavoTest {
 protected:
  // The rows, without trailing blanks, once expectText shows.
  std::vector<std::string> screenOf(const std::string& exe, const std::string& expectText) {
    termtest::TmuxSession term;
    std::string err;
    if (!term.start({.dir = net.root()}, &err)) {
      // ASSERT macros cannot be used in a function that returns a value. The failure is noted and
      // an empty result returned, which the caller's size check then stops on.
      ADD_FAILURE() << err;
      return {};
    }
    term.runLine("env NET_CFG='" + net.netCfg() + "' '" + exe + "'");
    termtest::Screen shown;
    // The predicate stores each screen it looks at in shown, so the rows below come from the very
    // screen that held the text, not from a later one.
    if (!term.waitFor([&] {
          shown = term.screen();
          return termtest::contains(shown, expectText);
        }))
      return {};
    std::vector<std::string> rows;
    for (const std::u32string& row : shown) {
      std::string text = termtest::encodeUtf8(row);
      // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
      // erased. The test below counts on blank rows being "".
      text.erase(text.find_last_not_of(' ') + 1);
      rows.push_back(text);
    }
    return rows;
  }
};

TEST_F(KavoScreenTest, StartMessagePlacement) {
  if (!termtest::TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  const std::string m79(79, 'M');
  // 79 and 80 characters lie on either side of the limit: (81 - 79) / 2 is column 1, while 80
  // gives 0, which is no column, and the text starts at the top-left corner instead. The closing Z
  // marks the last column.
  const std::string m80 = std::string(79, 'N') + "Z";
  const std::string exe79 = install(net.sys("APPS"), "A79", specText("DOS", m79));
  const std::string exe80 = install(net.sys("APPS"), "A80", specText("DOS", m80));
  recorder(net.sys("APPS/A79.@@@"), 0);
  recorder(net.sys("APPS/A80.@@@"), 0);

  auto rows = screenOf(exe79, m79);
  // Guards the indexing below, since screenOf() returns no rows when the text never shows.
  ASSERT_GE(rows.size(), 12u);
  EXPECT_EQ(rows[11], m79);  // row 12, column 1
  // Blank rows above also prove that the typed command line was cleared away.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(rows[i], "") << "row " << i + 1;

  rows = screenOf(exe80, m80);
  ASSERT_GE(rows.size(), 1u);
  EXPECT_EQ(rows[0], m80);  // from the top-left corner
}

}  // namespace
