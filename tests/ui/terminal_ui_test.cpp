// The toolkit demo on a real terminal: tmux runs it in an 80x25 window, keys
// go in with send-keys, the screen comes back with capture-pane.
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/tmux_session.h"

namespace uitest {
namespace {

using termtest::cellsAt;
using termtest::decodeUtf8;
using termtest::encodeUtf8;
using termtest::StyledCell;
using termtest::StyledScreen;
using termtest::TmuxSession;

// DOS numbers its colours with blue as bit 0 and red as bit 2, ANSI the other way round. The table
// swaps the two: DOS blue 1 becomes 4, DOS red 4 becomes 1, while 0, 2, 5 and 7 stay as they are.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The text is not escaped, so s must not contain a single quote.
std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

// A file that does not exist reads as an empty string, which lets the tests poll for one that is
// still to be written.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The cell as tmux must show a DOS attribute.
::testing::AssertionResult hasAttr(const StyledScreen& s, int col, int row, int attr, bool colors16) {
  const StyledCell& c = s[static_cast<size_t>(row)][static_cast<size_t>(col)];
  // The low four bits are the foreground and the next four the background: 0x1F gives fg 15 and bg
  // 1.
  int fg = attr & 15, bg = attr >> 4 & 15;
  StyledCell want;
  if (colors16) {
    // Bit 3 marks the bright half and is carried over unchanged: 0x1F becomes fg 7 + 8 = 15 on bg
    // 4.
    want.fg = kAnsi[fg & 7] + (fg & 8);
    want.bg = kAnsi[bg & 7] + (bg & 8);
  } else {
    // With eight colours a bright foreground is the plain colour plus bold, so 0x1F becomes fg 7,
    // bold, on bg 4. The background has no such substitute and its bright bit is dropped.
    want.fg = kAnsi[fg & 7];
    want.bold = fg & 8;
    want.bg = kAnsi[bg & 7];
  }
  // The glyph is left out of the comparison; tests check text separately through at() and
  // waitAt().
  if (c.fg == want.fg && c.bg == want.bg && c.bold == want.bold) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "cell " << col << "," << row << ": fg " << c.fg << " bg "
                                       << c.bg << " bold " << c.bold << ", want fg " << want.fg
                                       << " bg " << want.bg << " bold " << want.bold;
}

// Gives each test a tmux server of its own, since googletest builds a new fixture per test. A test
// calls startDemo() first, then sends keys and waits for their effect on the screen before it
// checks anything else, because the demo draws in its own time.
class DemoTest : public ::testing::Test {
 protected:
  void startDemo(const std::string& defaultTerminal = "") {
    std::string err;
    ASSERT_TRUE(tmux_.start({.defaultTerminal = defaultTerminal, .prompt = "demo$ "}, &err)) << err;
    pidFile_ = tmux_.dir() + "/pid";
    // Leaves two traces for expectTerminalBack(): a marker on the shell's screen and the terminal
    // mode in a file. Both must exist before the demo takes over the terminal.
    tmux_.runLine("echo MARKER-BEFORE; stty -g > " + shellQuoted(tmux_.dir() + "/before"));
    busyStop_ = tmux_.dir() + "/busy-stop";
    // The assignments stand before the command, so they reach the demo's environment without
    // staying in the shell.
    tmux_.runLine("UI_DEMO_PID_FILE=" + shellQuoted(pidFile_) + " UI_DEMO_BUSY_STOP=" + shellQuoted(busyStop_) +
                  " " + shellQuoted(UI_DEMO_PATH));
    // The help line and the menu frame are both awaited, so that a test does not begin on a
    // half-drawn screen.
    ASSERT_TRUE(tmux_.waitText(1, 24, "Opens a cascading submenu")) << dump();
    ASSERT_TRUE(tmux_.waitText(2, 2, "┌──")) << dump();
  }

  std::string dump() { return tmux_.dump(); }

  std::u32string at(int col, int row, size_t n) { return cellsAt(tmux_.screen(), col, row, n); }
  bool waitAt(int col, int row, const std::u32string& text) { return tmux_.waitText(col, row, encodeUtf8(text)); }
  bool waitResult(const std::u32string& text) { return waitAt(52, 5, text); }
  void keys(const std::vector<std::string>& k) { tmux_.sendKeys(k); }

  // After the demo ended with this status: the shell's screen, mode and
  // cursor are as they were before it started. (The terminal modes after a
  // signal are checked on a pty without a shell, which would mend them.)
  void expectTerminalBack(int status) {
    // The pane's current command is bash again once the demo has left the foreground; before that,
    // keys typed here could still go to the demo.
    ASSERT_TRUE(tmux_.waitFor([&] { return tmux_.format("#{pane_current_command}") == "bash"; }));
    ASSERT_TRUE(tmux_.waitAnywhere("MARKER-BEFORE")) << dump();
    EXPECT_EQ(tmux_.format("#{alternate_on}"), "0");
    EXPECT_EQ(tmux_.format("#{cursor_flag}"), "1");
    // The row is asked of tmux rather than assumed, since it depends on what the shell has printed
    // so far.
    int y = std::stoi(tmux_.format("#{cursor_y}"));
    EXPECT_EQ(at(0, y, 6), U"demo$ ") << dump();
    // The echo has to come first in this line, while $? still holds the demo's status.
    tmux_.runLine("echo DEMO-ENDED-$?; stty -g > " + shellQuoted(tmux_.dir() + "/after"));
    std::u32string ended = U"DEMO-ENDED-" + decodeUtf8(std::to_string(status));
    ASSERT_TRUE(tmux_.waitFor([&] {
      for (const auto& line : tmux_.screen()) {
        // Only a match at the start of a row counts. The typed command also contains DEMO-ENDED-
        // but stands behind the prompt.
        if (line.rfind(ended, 0) == 0) return true;
      }
      return false;
    })) << dump();
    // The shell creates the file before stty writes to it, so the wait is for content, not for
    // existence.
    ASSERT_TRUE(tmux_.waitFor([&] { return readFile(tmux_.dir() + "/after").size() > 0; }));
    EXPECT_EQ(readFile(tmux_.dir() + "/before"), readFile(tmux_.dir() + "/after"));
  }

  // Call this only once the pid file has content: stol throws on an empty string.
  pid_t demoPid() { return static_cast<pid_t>(std::stol(readFile(pidFile_))); }

  TmuxSession tmux_;
  std::string pidFile_;
  std::string busyStop_;  // the busy box turns until this file exists
};

TEST_F(DemoTest, MainScreenGlyphsAndColours) {
  startDemo();
  EXPECT_EQ(tmux_.format("#{alternate_on}"), "1");
  auto s = tmux_.screen();
  struct Glyph {
    int col, row;
    const char32_t* text;
  };
  const Glyph glyphs[] = {
      {2, 2, U"┌"}, {21, 2, U"┐"}, {2, 11, U"└"}, {21, 11, U"┘"}, {2, 5, U"│"},
      {4, 3, U"MENUS"}, {20, 3, U"►"}, {0, 1, U"░░░"}, {50, 3, U"╔═"}, {78, 3, U"╗"},
      {50, 7, U"╚"}, {50, 10, U"▓▓"}, {59, 12, U"░▒▓█"}, {33, 0, U"TOOLKIT DEMO"},
  };
  // The length comes from the expected text, so an entry may name a single corner or a whole word.
  for (const Glyph& g : glyphs) {
    EXPECT_EQ(cellsAt(s, g.col, g.row, std::u32string(g.text).size()), g.text)
        << "at " << g.col << "," << g.row << "\n" << dump();
  }
  auto st = tmux_.styled();
  EXPECT_TRUE(hasAttr(st, 4, 3, 0x7F, true));    // highlight bar
  EXPECT_TRUE(hasAttr(st, 4, 4, 0x17, true));    // menu
  EXPECT_TRUE(hasAttr(st, 22, 5, 0x07, true));   // shadow
  EXPECT_TRUE(hasAttr(st, 33, 0, 0x1F, true));   // title
  EXPECT_TRUE(hasAttr(st, 10, 0, 0x1E, true));   // header fill
  EXPECT_TRUE(hasAttr(st, 40, 20, 0x17, true));  // background
  EXPECT_EQ(tmux_.format("#{cursor_flag}"), "0");
}

TEST_F(DemoTest, EightColourTerminalUsesBoldForBright) {
  // This TERM makes tmux offer the demo eight colours, hence the false passed to hasAttr() below.
  startDemo("screen");
  auto st = tmux_.styled();
  EXPECT_TRUE(hasAttr(st, 4, 3, 0x7F, false));
  EXPECT_TRUE(hasAttr(st, 33, 0, 0x1F, false));
  EXPECT_TRUE(hasAttr(st, 4, 4, 0x17, false));
  EXPECT_EQ(at(2, 2, 1), U"┌");
}

TEST_F(DemoTest, MenuKeysMoveWrapAndCascade) {
  startDemo();
  keys({"Down"});
  ASSERT_TRUE(waitAt(1, 24, U"Shows a message and waits")) << dump();
  EXPECT_TRUE(hasAttr(tmux_.styled(), 4, 4, 0x7F, true));
  EXPECT_TRUE(hasAttr(tmux_.styled(), 4, 3, 0x17, true));
  // The bar is on the second item: the first Up reaches the first item, the second wraps to the
  // last, on row 10.
  keys({"Up", "Up"});  // wraps from the first item to the last
  ASSERT_TRUE(waitAt(1, 24, U"Ends the demo")) << dump();
  EXPECT_TRUE(hasAttr(tmux_.styled(), 4, 10, 0x7F, true));
  keys({"Down"});
  ASSERT_TRUE(waitAt(1, 24, U"Opens a cascading")) << dump();

  // Taken with the bar on the first item and no submenu open; both comparisons below depend on
  // that state.
  auto before = tmux_.screen();
  keys({"Right"});
  ASSERT_TRUE(waitAt(17, 4, U"┌")) << dump();
  EXPECT_EQ(at(19, 5, 10), U"FIRST ITEM");
  EXPECT_EQ(at(36, 4, 1), U"┐");
  EXPECT_EQ(at(17, 8, 1), U"└");
  ASSERT_TRUE(waitAt(1, 24, U"Chooses the FIRST ITEM")) << dump();
  keys({"Escape"});
  ASSERT_TRUE(tmux_.waitFor([&] { return tmux_.screen() == before; })) << dump();

  keys({"Enter"});
  ASSERT_TRUE(waitAt(17, 4, U"┌")) << dump();
  // Choosing an item leaves the submenu open with the bar on SECOND ITEM, so the next two Downs
  // pass the third item and wrap to the first.
  keys({"Down", "Enter"});
  ASSERT_TRUE(waitResult(U"CHOSE SECOND ITEM")) << dump();
  keys({"Down", "Down"});  // wraps to the first item
  ASSERT_TRUE(waitAt(1, 24, U"Chooses the FIRST ITEM")) << dump();
  keys({"Left"});
  ASSERT_TRUE(waitAt(1, 24, U"Opens a cascading")) << dump();
  keys({"Right"});
  ASSERT_TRUE(waitAt(1, 24, U"Chooses the FIRST ITEM")) << dump();  // reopens where it was left
  keys({"Left"});
  // All but the result box is as before the submenu first opened.
  ASSERT_TRUE(tmux_.waitFor([&] {
    auto now = tmux_.screen();
    // Only columns 0 to 49 are compared. The result box starts at column 50 and has shown a choice
    // since the snapshot.
    for (int row = 0; row < 25; ++row) {
      if (now[row].substr(0, 50) != before[row].substr(0, 50)) return false;
    }
    return true;
  })) << dump();
}

TEST_F(DemoTest, MessageBoxWaitsForOneKeyAndPutsTheScreenBack) {
  startDemo();
  keys({"Down"});
  ASSERT_TRUE(waitAt(1, 24, U"Shows a message")) << dump();
  auto before = tmux_.screen();
  keys({"Enter"});
  ASSERT_TRUE(waitAt(27, 10, U"Invalid date input.")) << dump();
  EXPECT_EQ(at(24, 8, 1), U"┌");
  EXPECT_EQ(at(55, 8, 1), U"┐");
  EXPECT_EQ(at(27, 12, 26), U"Press a key to continue...");
  auto st = tmux_.styled();
  EXPECT_TRUE(hasAttr(st, 27, 10, 0x3F, true));
  EXPECT_TRUE(hasAttr(st, 56, 12, 0x07, true));  // shadow
  // A function key shows that the box closes on more than Enter or a letter.
  keys({"F2"});
  ASSERT_TRUE(waitResult(U"MESSAGE CLOSED")) << dump();
  auto after = tmux_.screen();
  // These rows cover the box and its shadow. The result box lies above them, on rows 3 to 7, and
  // is expected to differ.
  for (int row = 8; row <= 16; ++row) EXPECT_EQ(after[row], before[row]) << "row " << row;
}

TEST_F(DemoTest, ConfirmBoxTogglesAndAnswersOnEnter) {
  startDemo();
  keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(waitAt(24, 12, U"ARE YOU SURE? •")) << dump();
  EXPECT_EQ(at(40, 12, 15), U"[■] YES  [ ] NO");
  EXPECT_EQ(at(21, 10, 1), U"┌");
  auto st = tmux_.styled();
  EXPECT_TRUE(hasAttr(st, 21, 10, 0x7C, true));
  EXPECT_TRUE(hasAttr(st, 41, 12, 0x71, true));
  // The field starts at column 40 with its bracket, so the mark under the cursor is at 41. The
  // second mark is at 50: seven characters of "[ ] YES", two spaces and a bracket further on.
  EXPECT_EQ(tmux_.format("#{cursor_flag} #{cursor_x},#{cursor_y}"), "1 41,12");
  keys({"Right"});
  ASSERT_TRUE(waitAt(40, 12, U"[ ] YES  [■] NO")) << dump();
  EXPECT_EQ(tmux_.format("#{cursor_x},#{cursor_y}"), "50,12");
  keys({"Escape", "Tab", "BTab"});  // leave the field but do not answer
  // Had one of the keys before closed the box, this Enter would reopen it from the menu and no
  // CONFIRM: NO would follow.
  keys({"Enter"});
  ASSERT_TRUE(waitResult(U"CONFIRM: NO")) << dump();
  EXPECT_EQ(tmux_.format("#{cursor_flag}"), "0");
}

TEST_F(DemoTest, FormFieldsFollowTabAndShiftTab) {
  startDemo();
  for (int i = 0; i < 5; ++i) keys({"Down"});
  ASSERT_TRUE(waitAt(1, 24, U"A form")) << dump();
  keys({"Enter"});
  ASSERT_TRUE(waitAt(24, 10, U"DATE•")) << dump();
  EXPECT_EQ(at(24, 12, 5), U"NAME•");
  EXPECT_EQ(at(22, 14, 7), U"ACTIVE•");
  EXPECT_EQ(at(30, 14, 15), U"[■] YES  [ ] NO");
  // Polled rather than read once, as the cursor may reach the field after the text is drawn.
  ASSERT_TRUE(tmux_.waitFor([&] { return tmux_.format("#{cursor_x},#{cursor_y}") == "31,10"; }));
  EXPECT_TRUE(hasAttr(tmux_.styled(), 24, 10, 0x7F, true));
  EXPECT_TRUE(hasAttr(tmux_.styled(), 24, 12, 0x70, true));
  EXPECT_TRUE(hasAttr(tmux_.styled(), 35, 10, 0x17, true));
  tmux_.typeText("12/31/99X");  // the ninth character does not fit
  // The space at the end of the expected text is what proves that the X was dropped.
  ASSERT_TRUE(waitAt(31, 10, U"12/31/99 ")) << dump();
  keys({"Tab"});
  ASSERT_TRUE(tmux_.waitFor([&] { return tmux_.format("#{cursor_x},#{cursor_y}") == "31,12"; }));
  tmux_.typeText("ANN");
  keys({"BTab"});
  // Going back puts the cursor behind the text already there: 31 plus eight characters is 39.
  ASSERT_TRUE(tmux_.waitFor([&] { return tmux_.format("#{cursor_x},#{cursor_y}") == "39,10"; }));
  // From DATE, two Tabs pass NAME and reach ACTIVE, where Right moves the mark to NO.
  keys({"Tab", "Tab", "Right"});
  ASSERT_TRUE(waitAt(30, 14, U"[ ] YES  [■] NO")) << dump();
  // In the form Escape finishes the entry and keeps the values, unlike in the pick list, where it
  // gives NONE.
  keys({"Escape"});
  ASSERT_TRUE(waitResult(U"FORM: 12/31/99 ANN NO")) << dump();
}

TEST_F(DemoTest, PickListScrollsAndSearches) {
  startDemo();
  keys({"Up", "Up"});
  ASSERT_TRUE(waitAt(1, 24, U"Chooses one of twenty")) << dump();
  keys({"Enter"});
  ASSERT_TRUE(waitAt(22, 6, U"ADAMS")) << dump();
  EXPECT_EQ(at(20, 5, 1), U"┌");
  EXPECT_EQ(at(58, 5, 1), U"┐");
  EXPECT_EQ(at(20, 17, 1), U"▼");
  EXPECT_EQ(at(22, 17, 5), U"LEWIS");
  // Twelve names fit, on rows 6 to 17. Twelve Downs from the first reach the thirteenth, so the
  // list scrolls by one and BAKER, the second, moves to the top.
  for (int i = 0; i < 12; ++i) keys({"Down"});
  ASSERT_TRUE(waitAt(22, 17, U"MILLER")) << dump();
  EXPECT_EQ(at(20, 6, 1), U"▲");
  EXPECT_EQ(at(22, 6, 5), U"BAKER");
  EXPECT_TRUE(hasAttr(tmux_.styled(), 22, 17, 0x7F, true));
  EXPECT_TRUE(hasAttr(tmux_.styled(), 20, 6, 0x1F, true));
  // The letter jumps to SMITH and scrolls the list until its end shows, so the down arrow gives
  // way to the plain frame.
  keys({"s"});
  ASSERT_TRUE(waitAt(22, 12, U"SMITH")) << dump();
  EXPECT_EQ(at(22, 6, 6), U"MILLER");
  EXPECT_EQ(at(20, 17, 1), U"│");  // nothing after TAYLOR
  keys({"PageUp"});
  ASSERT_TRUE(waitAt(22, 6, U"HARRIS")) << dump();
  keys({"Enter"});
  ASSERT_TRUE(waitResult(U"PICKED: HARRIS")) << dump();
  // The list opens at ADAMS again; it does not remember the last pick.
  keys({"Enter"});
  ASSERT_TRUE(waitAt(22, 6, U"ADAMS")) << dump();
  keys({"Escape"});
  ASSERT_TRUE(waitResult(U"PICKED: NONE")) << dump();
}

TEST_F(DemoTest, PromptBoxTakesALine) {
  startDemo();
  for (int i = 0; i < 4; ++i) keys({"Down"});
  ASSERT_TRUE(waitAt(1, 24, U"Asks for a file name")) << dump();
  keys({"Enter"});
  ASSERT_TRUE(waitAt(5, 10, U"ENTER FILENAME•")) << dump();
  EXPECT_EQ(at(3, 8, 1), U"┌");
  EXPECT_EQ(at(75, 8, 1), U"┐");
  EXPECT_TRUE(hasAttr(tmux_.styled(), 60, 13, 0x17, true));  // the blue shadow
  EXPECT_EQ(tmux_.format("#{cursor_flag} #{cursor_x},#{cursor_y}"), "1 22,10");
  tmux_.typeText("REPORTX");
  // Takes the X off again before the extension is typed, so the result also shows that editing
  // works.
  keys({"BSpace"});
  tmux_.typeText(".TXT");
  keys({"Enter"});
  ASSERT_TRUE(waitResult(U"PROMPT: REPORT.TXT")) << dump();
}

TEST_F(DemoTest, BusyBoxTurnsAndCloses) {
  startDemo();
  for (int i = 0; i < 3; ++i) keys({"Down"});
  ASSERT_TRUE(waitAt(1, 24, U"Turns the spinner")) << dump();
  keys({"Enter"});
  ASSERT_TRUE(waitAt(28, 10, U"Processing logfile data.")) << dump();
  EXPECT_TRUE(hasAttr(tmux_.styled(), 28, 10, 0x2E, true));
  std::set<std::u32string> seen;
  ASSERT_TRUE(tmux_.waitFor([&] {
    auto s = tmux_.screen();
    // The spinner cell counts only while the text beside it is on screen; otherwise a capture of a
    // half-drawn box could add a stray glyph. Two different glyphs prove that it turned.
    if (cellsAt(s, 28, 12, 14) == U"Please wait...") seen.insert(cellsAt(s, 43, 12, 1));
    return seen.size() >= 2;
  })) << "the spinner never turned\n" << dump();
  // Creating the file is the signal for the demo to end the busy box.
  std::ofstream(busyStop_).put('\n');
  ASSERT_TRUE(waitResult(U"BUSY DONE")) << dump();
  for (const auto& glyph : seen) {
    EXPECT_NE(std::u32string(U"▲►▼◄").find(glyph), std::u32string::npos) << encodeUtf8(glyph);
  }
  // The background pattern is back where the message stood.
  EXPECT_EQ(at(28, 10, 5), U"░░░░░");
}

TEST_F(DemoTest, SmallWindowGetsAMessageAndTheScreenComesBack) {
  startDemo();
  keys({"Down"});
  ASSERT_TRUE(waitAt(1, 24, U"Shows a message")) << dump();
  auto before = tmux_.screen();
  // screen() pads the smaller window to 80 by 25, so the search below works unchanged.
  tmux_.tmux({"resize-window", "-t", "0", "-x", "60", "-y", "20"});
  ASSERT_TRUE(tmux_.waitAnywhere("This window is 60 x 20")) << dump();
  tmux_.tmux({"resize-window", "-t", "0", "-x", "80", "-y", "25"});
  ASSERT_TRUE(tmux_.waitFor([&] { return tmux_.screen() == before; })) << dump();
  // A last key shows that the demo still takes input after the resizing and not just redraws.
  keys({"Up"});
  ASSERT_TRUE(waitAt(1, 24, U"Opens a cascading")) << dump();
}

TEST_F(DemoTest, ExitPutsTheTerminalBack) {
  startDemo();
  keys({"Up"});
  ASSERT_TRUE(waitAt(1, 24, U"Ends the demo")) << dump();
  keys({"Enter"});
  expectTerminalBack(0);
}

TEST_F(DemoTest, CtrlCPutsTheTerminalBack) {
  startDemo();
  // Opens the submenu first, so the interrupt comes while a second box is on the screen.
  keys({"Right"});
  ASSERT_TRUE(waitAt(17, 4, U"┌")) << dump();
  keys({"C-c"});
  // A shell reports death by a signal as 128 plus its number, here 128 + 2 = 130.
  expectTerminalBack(128 + SIGINT);
}

// Adds a parameter to the demo fixture: the signal that is to end the demo.
class SignalTest : public DemoTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalTest, PutsTheTerminalBack) {
  startDemo();
  // The pid file is not tied to the first screen, so its content is awaited before demoPid()
  // parses it.
  ASSERT_TRUE(tmux_.waitFor([&] { return !readFile(pidFile_).empty(); }));
  ASSERT_EQ(kill(demoPid(), GetParam()), 0);
  expectTerminalBack(128 + GetParam());
}

// The statuses expected in turn are 143, 129 and 131.
INSTANTIATE_TEST_SUITE_P(Fatal, SignalTest, ::testing::Values(SIGTERM, SIGHUP, SIGQUIT));

}  // namespace
}  // namespace uitest
