// The console's start-up, title screen, menu tree, ABOUT and EXIT, driven
// headless with scripted keys on a scratch network.
#include "console/shell.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/state.h"
#include "console/stats/selection.h"
#include "console/title.h"
#include "console/ui/keys.h"
#include "console/ui/screen.h"
#include "platform/dos/dos.h"
#include "platform/video/video.h"
#include "platform/workstation/workstation.h"
#include "tests/support/scratch_network.h"

namespace console {

namespace {

using Frame = std::vector<uint16_t>;

// Ends a run whose script is used up: the main menu has no key that leaves it.
struct ScriptEnded {};

// Keeps what the screen showed each time a key was waited for.
class RecordingPresenter : public video::HeadlessPresenter {
 public:
  // Each wait for a key adds one frame and one path, so index i in both vectors is the state that
  // key i of the script, counted from 0, was about to act on. The tests below rely on this
  // pairing.
  int readKey() override {
    // Taken before the base class hands out the key, so the frame shows the result of the keys
    // before this one.
    frames.push_back(shown());
    paths.push_back(dos::currentPath());
    int key = HeadlessPresenter::readKey();
    // Exhausted means that a key beyond the end of the script was asked for; handing out the last
    // scripted key does not throw. The exception is what gets control out of the menu loop.
    if (exhausted()) throw ScriptEnded{};
    return key;
  }
  std::vector<Frame> frames;
  std::vector<std::string> paths;  // the DOS current directory at each key
};

// A cell is 16 bits, character in the low byte and attribute in the high one, stored row by row:
// column 36 of row 1 is index 1 * 80 + 36 = 116.
uint8_t chOf(const Frame& f, int col, int row) { return f[static_cast<size_t>(row * 80 + col)] & 0xFF; }
uint8_t attrOf(const Frame& f, int col, int row) { return f[static_cast<size_t>(row * 80 + col)] >> 8; }
// Reads n cells in storage order, so a text that runs past column 79 would go on in the next row.
// The widest description check takes 79 cells from column 1 and ends exactly at column 79.
std::string textOf(const Frame& f, int col, int row, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(chOf(f, col + static_cast<int>(i), row));
  return s;
}

// The four corners of a box of w x h cells at (x, y), single line.
void expectBox(const Frame& f, int x, int y, int w, int h, uint8_t attr) {
  // Far edges are inclusive, hence the - 1: the main menu box at (4, 7), 27 wide and 6 high, has
  // its last column at 30 and its last row at 12.
  EXPECT_EQ(chOf(f, x, y), 0xDA) << x << "," << y;
  EXPECT_EQ(chOf(f, x + w - 1, y), 0xBF);
  EXPECT_EQ(chOf(f, x + w - 1, y + h - 1), 0xD9);
  EXPECT_EQ(chOf(f, x, y + h - 1), 0xC0);
  EXPECT_EQ(attrOf(f, x, y), attr);
  // The shadow, one column right and one row down.
  EXPECT_EQ(attrOf(f, x + w, y + 1), 0x07);
  // The shadow lies just outside the box. For the main menu the two probes are column 31 on row 8
  // and column 5 on row 13.
  EXPECT_EQ(attrOf(f, x + 1, y + h), 0x07);
}

// Google Test builds a new fixture for each test, so the frames, the key script and the menus
// start fresh. The console's globals and the video state outlive it, which is why SetUp and
// TearDown deal with them.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net.dir("sys/APPS");
    net.dir("apps");
    net.dir("c/WORK");
    video::setPresenter(&presenter);
    // A successful start() hides the cursor and may do so in an earlier test. The test without a
    // network expects it still visible, so each test begins with it shown.
    video::setCursorVisible(true);
  }
  void TearDown() override {
    // The presenter is a member of the fixture, so the video layer must let go of the pointer
    // before the fixture is destroyed.
    video::setPresenter(nullptr);
    ui::Screen.release();
  }

  // F: and G: on two servers, a local C: where the console is started.
  void twoServers() {
    // F: is mapped to a directory below its volume and G: to a volume root. The first therefore
    // starts at F:\APPS while its volume path is SERVER1\SYS:, which keeps the two values apart in
    // the checks.
    net.configure("SERVER SERVER1 3.12 LOGIN ADMIN\n"
                  "SERVER SERVER2 4.10 LOGIN ADMIN\n"
                  "VOLUME SERVER1\\SYS: $ROOT/sys\n"
                  "VOLUME SERVER2\\APPS: $ROOT/apps\n"
                  "MAP C: $ROOT/c\n"
                  "MAP F: SERVER1\\SYS:APPS\n"
                  "MAP G: SERVER2\\APPS:\n");
    startIn("c/WORK");
  }
  // Changes the working directory of the test process itself, which start() then sees as a DOS
  // drive and path through the MAP lines: c/WORK below the scratch root is C:\WORK.
  void startIn(const std::string& rel) { ASSERT_EQ(::chdir((net.root() + "/" + rel).c_str()), 0); }

  // Starts and runs the console on the keys; the exit status.
  int runConsole(const std::vector<int>& keys) {
    presenter.pushKeys(keys);
    std::string err;
    EXPECT_EQ(shell.start(&err), console::StartUp::Ready) << err;
    // run() comes back only when the menu loop is left. A script that never confirms EXIT ends in
    // ScriptEnded instead, reported here as a failure with -1, a status run() itself does not
    // return.
    try {
      return shell.run();
    } catch (const ScriptEnded&) {
      ADD_FAILURE() << "the console was still running when the keys ran out";
      return -1;
    }
  }

  scratchnet::Network net;
  RecordingPresenter presenter;
  console::Shell shell;
};

// Up wraps from the first item to EXIT, the last one. The first Enter opens the question, the
// second accepts YES, which is highlighted when the box opens.
const std::vector<int> kExitFromFirst = {key::kUp, key::kEnter, key::kEnter};

TEST_F(ShellTest, TitleScreenAndMainMenuStandWhereTheyBelong) {
  twoServers();
  ASSERT_EQ(runConsole(kExitFromFirst), 0);
  // Frame 0 is the screen while the main menu waits for its first key, before anything was
  // pressed.
  const Frame& f = presenter.frames.at(0);

  // Title box: double frame over rows 0 to 3, name and banner centred.
  EXPECT_EQ(chOf(f, 0, 0), 0xC9);
  EXPECT_EQ(chOf(f, 79, 0), 0xBB);
  EXPECT_EQ(chOf(f, 79, 3), 0xBC);
  EXPECT_EQ(chOf(f, 0, 3), 0xC8);
  EXPECT_EQ(attrOf(f, 0, 0), 0x17);
  EXPECT_EQ(attrOf(f, 1, 1), 0x1E);
  EXPECT_EQ(textOf(f, 36, 1, 7), "Meridox");
  EXPECT_EQ(attrOf(f, 36, 1), 0x1F);
  const std::string banner = console::kTitleBanner;
  // Integer halving decides the column: banners of 30 and 31 characters would both start at 40 -
  // 15 = 25.
  const int bannerAt = 40 - static_cast<int>(banner.size()) / 2;
  EXPECT_EQ(textOf(f, bannerAt, 2, banner.size()), banner);
  EXPECT_EQ(attrOf(f, bannerAt, 2), 0x17);

  // Background: dark shade edges two cells wide at the sides, light shade inside.
  for (int col : {0, 1, 78, 79}) EXPECT_EQ(chOf(f, col, 12), 0xB2) << col;
  // The title box ends on row 3 and the description line is row 24, so the shaded background has
  // its top edge on row 4 and its bottom edge on row 23.
  EXPECT_EQ(chOf(f, 40, 4), 0xB2);
  EXPECT_EQ(chOf(f, 40, 23), 0xB2);
  EXPECT_EQ(chOf(f, 2, 5), 0xB0);
  EXPECT_EQ(chOf(f, 77, 22), 0xB0);
  EXPECT_EQ(attrOf(f, 50, 15), 0x17);

  // Main menu: columns 4 to 30, rows 7 to 12, first item highlighted.
  expectBox(f, 4, 7, 27, 6, 0x17);
  const char* labels[] = {"MANAGE APPLICATION", "STATISTICS", "ABOUT...", "EXIT"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(textOf(f, 6, 8 + i, std::string(labels[i]).size()), labels[i]);
  // The highlight fills the whole inside of the box, columns 5 to 29, not just the label that
  // starts at column 6.
  EXPECT_EQ(attrOf(f, 5, 8), 0x7F);
  EXPECT_EQ(attrOf(f, 29, 8), 0x7F);
  EXPECT_EQ(attrOf(f, 6, 9), 0x17);
  // The mark at the right end belongs to items with a submenu. Rows 8 and 9 have one, ABOUT... on
  // row 10 does not.
  EXPECT_EQ(chOf(f, 29, 8), 0x10);
  EXPECT_EQ(chOf(f, 29, 9), 0x10);
  EXPECT_EQ(chOf(f, 29, 10), ' ');
  EXPECT_EQ(chOf(f, 31, 12), 0xB0) << "the shadow keeps the background's character";

  // The description line shows the current item at once.
  const std::string description = "Manage application usage restrictions.";
  EXPECT_EQ(textOf(f, 1, 24, description.size()), description);
  EXPECT_EQ(attrOf(f, 1, 24), 0x17);
}

TEST_F(ShellTest, SubmenusOpenBesideTheirItems) {
  twoServers();
  // Manage: each item opens the file picker, Esc leaves it; leave the
  // submenu; Statistics: open, leave; EXIT.
  ASSERT_EQ(runConsole({key::kEnter, key::kEnter, key::kEsc, key::kDown, key::kEnter, key::kEsc, key::kLeft,
                        key::kDown, key::kRight, key::kEsc, key::kDown, key::kDown, key::kEnter, key::kEnter}),
            0);
  // A copy, because two frames are erased below. Before that, frame 1 is the manage menu, 2 and 5
  // are the pickers, 3, 4 and 6 the manage menu between and after them, 7 the main menu again and
  // 9 the statistics menu.
  auto frames = presenter.frames;
  const Frame& manage = frames.at(1);
  // A menu box is 9 columns wider than its longest label and 2 rows higher than its item count:
  // WRAP APPLICATION... has 19 characters, giving 28 by 4. A submenu opens one row below its item,
  // here row 9 for the item on row 8.
  expectBox(manage, 26, 9, 28, 4, 0x17);
  EXPECT_EQ(textOf(manage, 28, 10, 16), "EDIT GSS FILE...");
  EXPECT_EQ(attrOf(manage, 28, 10), 0x7F);
  EXPECT_EQ(textOf(manage, 28, 11, 19), "WRAP APPLICATION...");
  EXPECT_EQ(textOf(manage, 1, 24, 48), "Edit metering specifications for an application.");
  for (size_t picker : {2u, 5u}) EXPECT_NE(textOf(frames.at(picker), 0, 4, 80).find("[DRIVES]"), std::string::npos);
  EXPECT_EQ(frames.at(3), manage) << "Esc in the picker of EDIT GSS FILE... puts back the menu";
  EXPECT_EQ(textOf(frames.at(4), 1, 24, 41), "Install the application metering wrapper.");
  EXPECT_EQ(frames.at(6), frames.at(4)) << "Esc in the picker of WRAP APPLICATION... puts back the menu";
  // The rest as without the two pickers.
  frames.erase(frames.begin() + 5);
  // Index 5 had to go first, since erasing index 2 shifts all later frames down. The former frames
  // 7, 9 and 10 are now at 5, 7 and 8.
  frames.erase(frames.begin() + 2);

  const Frame& back = frames.at(5);
  EXPECT_EQ(back, frames.at(0)) << "leaving the submenu puts back the screen";

  const Frame& statistics = frames.at(7);
  expectBox(statistics, 26, 10, 43, 8, 0x17);
  const char* labels[] = {"SELECT LOG FILE SERVER...", "SELECT LOG PERIOD...",
                          "OVERALL USAGE FOR ALL APPLICATIONS", "DAILY APPLICATION USAGE...",
                          "APPLICATIONS USED BY A USER...", "APPLICATION'S USER LIST..."};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(textOf(statistics, 28, 11 + i, std::string(labels[i]).size()), labels[i]);
  EXPECT_EQ(attrOf(statistics, 28, 11), 0x7F);
  // The text has 50 characters and 52 are read; the two blanks show that nothing of an earlier
  // description is left behind it.
  EXPECT_EQ(textOf(statistics, 1, 24, 52), "Select the server containing the desired log file.  ");
  EXPECT_EQ(textOf(frames.at(8), 1, 24, 27), "Software usage statistics. ");
}

TEST_F(ShellTest, DescriptionsFollowTheHighlight) {
  twoServers();
  // Down through the main menu, then the Statistics items one by one.
  ASSERT_EQ(runConsole({key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kRight, key::kDown,
                        key::kDown, key::kDown, key::kDown, key::kDown, key::kEsc, key::kUp, key::kUp, key::kEnter,
                        key::kEnter}),
            0);
  // The fourth Down wraps from EXIT back to the first item, the fifth reaches STATISTICS again and
  // Right opens its menu, so its six items are frames 6 to 11. Frame 5 repeats the text of frame 1
  // and is not listed.
  const auto& f = presenter.frames;
  struct Case {
    size_t frame;
    const char* text;
  } cases[] = {
      {0, "Manage application usage restrictions."},
      {1, "Software usage statistics."},
      {2, "Developer and copyright information."},
      {3, "Exit Meridox."},
      {4, "Manage application usage restrictions."},
      {6, "Select the server containing the desired log file."},
      {7, "Select the desired time period to obtain logging information from."},
      {8, "Overall usage of all applications in a log file for a specified time period."},
      {9, "Histogram of an application's usage for a specified day."},
      {10, "Overall application usage by a user."},
      {11, "List of users that have used an application."},
  };
  for (const Case& c : cases) {
    std::string want(c.text);
    want.resize(79, ' ');  // the rest of the line is blank
    EXPECT_EQ(textOf(f.at(c.frame), 1, 24, 79), want) << "frame " << c.frame;
  }
}

TEST_F(ShellTest, EscAndLeftInTheMainMenuChangeNothing) {
  twoServers();
  // No frame is compared after 'M'. That the letter moved nothing shows in the exit status: a
  // single Up reaches EXIT only from the first item.
  ASSERT_EQ(runConsole({key::kEsc, key::kLeft, 'M', key::kUp, key::kEnter, key::kEnter}), 0);
  const auto& f = presenter.frames;
  EXPECT_EQ(f.at(1), f.at(0));
  EXPECT_EQ(f.at(2), f.at(0));
}

TEST_F(ShellTest, NoAtTheExitQuestionLeavesTheMenuAsItWas) {
  twoServers();
  // Right moves from YES to NO and Enter answers. confirmExit() then returns without leaving the
  // menu, so the loop goes on with EXIT still highlighted, and the last two keys ask again and
  // accept YES.
  ASSERT_EQ(runConsole({key::kUp, key::kEnter, key::kRight, key::kEnter, key::kEnter, key::kEnter}), 0);
  const auto& f = presenter.frames;
  const Frame& question = f.at(2);
  // ConfirmBox: 38 columns from column 21, rows 10 to 14, the question on row 12.
  EXPECT_EQ(chOf(question, 21, 10), 0xDA);
  EXPECT_EQ(chOf(question, 57, 14), 0xD9);
  EXPECT_EQ(textOf(question, 24, 12, 14), "ARE YOU SURE? ");
  EXPECT_NE(textOf(question, 24, 12, 30).find("YES"), std::string::npos);
  // Frame 1 is the menu just before the question opened, with EXIT highlighted; frame 0 would
  // differ in the highlight.
  EXPECT_EQ(f.at(4), f.at(1)) << "the menu and its description line are back as they were";
  EXPECT_EQ(textOf(f.at(4), 1, 24, 13), "Exit Meridox.");
}

TEST_F(ShellTest, AboutBoxShowsAndPutsBackTheScreen) {
  twoServers();
  // F2 closes the box and must be used up by it. The following Down then moves from ABOUT... to
  // EXIT, which the last two keys confirm.
  ASSERT_EQ(runConsole({key::kDown, key::kDown, key::kEnter, key::kF2, key::kDown, key::kEnter, key::kEnter}), 0);
  const auto& f = presenter.frames;
  const Frame& about = f.at(3);
  // Face columns 23 to 56, rows 6 to 16; shadow one further right and down.
  expectBox(about, 23, 6, 34, 11, 0x17);
  EXPECT_EQ(attrOf(about, 57, 17), 0x07);
  EXPECT_EQ(attrOf(about, 40, 10), 0x1E);
  const std::string edge = std::string(4, ' ') + std::string(3, '\xB2') + std::string(7, '\xB1') +
                           std::string(14, '\xB0');
  EXPECT_EQ(textOf(about, 24, 8, 28), edge);
  EXPECT_EQ(textOf(about, 24, 14, 28), edge);
  EXPECT_EQ(attrOf(about, 24, 8), 0x1E);
  EXPECT_EQ(textOf(about, 24, 9, 28), "Meridox" + std::string(21, ' '));
  EXPECT_EQ(attrOf(about, 24, 9), 0x1F);
  EXPECT_EQ(textOf(about, 24, 10, 28), std::string(15, ' ') + std::string(7, '\xB0') + std::string(6, ' '));
  std::string line1 = console::kAboutBanner1, line2 = console::kAboutBanner2;
  // The padding below is 28 minus an unsigned size. A longer banner would wrap that to a huge
  // count, so the test has to stop here first.
  ASSERT_LE(line1.size(), 28u);
  ASSERT_LE(line2.size(), 28u);
  EXPECT_EQ(textOf(about, 24, 11, 28), line1 + std::string(28 - line1.size(), ' '));
  EXPECT_EQ(textOf(about, 24, 12, 28),
            std::string(9, ' ') + std::string(5, '\xB1') + std::string(2, '\xB0') + std::string(12, ' '));
  EXPECT_EQ(textOf(about, 24, 13, 28), line2 + std::string(28 - line2.size(), ' '));
  EXPECT_EQ(attrOf(about, 24, 13), 0x1F);
  EXPECT_EQ(chOf(about, 23, 12), 0xB3);
  EXPECT_EQ(f.at(4), f.at(2)) << "any key, an extended one too, closes the box without a trace";
}

TEST_F(ShellTest, StartMovesToTheFirstNetWareDriveAndExitReturns) {
  twoServers();
  // start() and run() are called apart here so that the state between them can be checked. The
  // keys are queued beforehand but none is read until run().
  presenter.pushKeys(kExitFromFirst);
  std::string err;
  ASSERT_EQ(shell.start(&err), console::StartUp::Ready) << err;
  // Drives count from 0 in the dos functions, so C: is 2 and F: is 5. driveStatus() counts from 1,
  // which is why moveToFirstNetWareDrive() subtracts one.
  EXPECT_EQ(StartDrive, 2);
  EXPECT_EQ(StartDirectory, "C:\\WORK");
  EXPECT_EQ(dos::currentDrive(), 5) << "F: comes before G:";
  EXPECT_EQ(dos::currentPath(), "F:\\APPS") << "with the directory DOS holds on it";
  EXPECT_EQ(CurrentVolumePath, "SERVER1\\SYS:");
  EXPECT_FALSE(video::cursor().visible);
  EXPECT_TRUE(stats::Stats.logSource.empty());
  EXPECT_FALSE(stats::Stats.logPeriod.valid());
  EXPECT_EQ(stats::Stats.logPeriod.startText.size(), 8u) << "today's date";

  ASSERT_EQ(shell.run(), 0);
  EXPECT_EQ(dos::currentDrive(), 2);
  EXPECT_EQ(dos::currentPath(), "C:\\WORK");
  // 0x0720 is a blank, 0x20, in attribute 0x07. No key is awaited after the clearing, so this is
  // read from the presenter and not from a recorded frame.
  EXPECT_EQ(presenter.shown(), Frame(80 * 25, 0x0720)) << "the screen is cleared";
  EXPECT_TRUE(presenter.shownCursor().visible);
  EXPECT_EQ(presenter.shownCursor().col, 0);
  EXPECT_EQ(presenter.shownCursor().row, 0);
}

TEST_F(ShellTest, ExitReturnsEvenAfterThePickerMovedDriveAndDirectory) {
  twoServers();
  // EDIT GSS FILE...; in the picker [DRIVES], G:, then Enter on G:\ and Esc;
  // back to the main menu and EXIT.
  ASSERT_EQ(runConsole({key::kEnter, key::kEnter, key::kEnter, key::kDown, key::kEnter, key::kDown, key::kEnter,
                        key::kEsc, key::kLeft, key::kUp, key::kEnter, key::kEnter}),
            0);
  const auto& paths = presenter.paths;
  // One path for each of the 12 scripted keys, so the fixed indexes below point at the steps
  // meant: 2 is the first key inside the picker, 8 the first after Esc left it.
  ASSERT_EQ(paths.size(), 12u);
  EXPECT_EQ(paths.at(2), "F:\\APPS") << "the picker opens where DOS stands";
  EXPECT_EQ(paths.at(8), "G:\\") << "the picker moved the console to G:";
  // EXIT brings back the drive and directory only; the volume path stays the one the picker last
  // moved to.
  EXPECT_EQ(CurrentVolumePath, "SERVER2\\APPS:");
  EXPECT_EQ(dos::currentDrive(), 2);
  EXPECT_EQ(dos::currentPath(), "C:\\WORK");
}

TEST_F(ShellTest, StartedOnANetWareDriveExitKeepsItsDirectory) {
  twoServers();
  startIn("apps");  // G:\ on SERVER2
  net.dir("apps/METER");
  startIn("apps/METER");
  ASSERT_EQ(runConsole(kExitFromFirst), 0);
  EXPECT_EQ(StartDirectory, "G:\\METER");
  // start() takes the first NetWare drive from A: on even when the console already stands on one.
  // It works on F: meanwhile, and only EXIT returns to G:.
  EXPECT_EQ(CurrentVolumePath, "SERVER1\\SYS:");
  EXPECT_EQ(dos::currentPath(), "G:\\METER");
}

TEST_F(ShellTest, WithoutANetWareDriveTheConsoleStaysWhereItStarted) {
  net.configure("MAP C: $ROOT/c\n");  // a client attached to no server
  startIn("c/WORK");
  ASSERT_EQ(runConsole(kExitFromFirst), 0);
  // The global may still hold a volume from an earlier test. It is empty because start() clears it
  // before the search, which finds no drive here.
  EXPECT_TRUE(CurrentVolumePath.empty());
  EXPECT_EQ(dos::currentPath(), "C:\\WORK");
}

TEST_F(ShellTest, WithoutANetworkStartUpFailsOnABlankScreen) {
  ::unsetenv("NET_CFG");
  workstation::reset();
  dos::resetState();
  std::string err;
  EXPECT_EQ(shell.start(&err), console::StartUp::NoNetwork);
  EXPECT_NE(err.find("NET_CFG"), std::string::npos) << err;
  EXPECT_STREQ(console::kNetworkError, "\nNETWORK ERROR: Meridox cannot access a network.\n");
  // This path waits for no key, so the blanked screen is sent to the presenter explicitly before
  // it is compared.
  video::flush();
  EXPECT_EQ(presenter.shown(), Frame(80 * 25, 0x0720));
  EXPECT_TRUE(presenter.shownCursor().visible);
}

TEST_F(ShellTest, AWorkingDirectoryOnNoDriveIsRefused) {
  // With a working network netInit() succeeds, so the refusal can only come from the drive check
  // that follows it in start().
  net.standard();
  startIn("");  // the scratch root itself is on no drive
  std::string err;
  EXPECT_EQ(shell.start(&err), console::StartUp::NoDosDirectory);
  EXPECT_FALSE(err.empty());
}

}  // namespace

}  // namespace console
