#include "console/apps/picker.h"

#include "console/apps/apps_test_support.h"
#include "console/ui/keys.h"

namespace console::apps {

namespace {

using Lines = std::vector<std::string>;

class PickerTest : public AppsTest {
 protected:
  void SetUp() override {
    AppsTest::SetUp();
    for (const char* f : {"WP.EXE", "WP.COM", "SETUP.BAT", "WP.OVL", "README.TXT", "WP.@@@"})
      net.file(std::string("sys/APPS/WP/") + f, "x");
    net.file("sys/APPS/WP/DATA/CALC.EXE", "x");
    net.file("sys/APPS/WP/DOCS/README.TXT", "x");
    net.file("sys/APPS/WP/DOCS/HIDDEN.EXE", "x");
    net.dir("sys/APPS/WP/SECRET");
    std::string err;
    for (const char* hidden : {"F:\\APPS\\WP\\WP.@@@", "F:\\APPS\\WP\\DOCS\\HIDDEN.EXE", "F:\\APPS\\WP\\SECRET"})
      EXPECT_TRUE(dos::setAttributes(hidden, dos::AttrHidden, &err)) << err;
    EXPECT_TRUE(dos::changeDirectory("F:\\APPS\\WP", &err)) << err;
  }

  static Lines tree(const FilePicker& picker) { return Lines(picker.tree.begin(), picker.tree.end()); }

  // Opens and shows a picker, runs it on the keys (Esc when they run out)
  // and keeps it open for a look at the screen it leaves.
  void TearDown() override {
    picker.reset();
    AppsTest::TearDown();
  }

  PickedFile run(const std::vector<int>& script) {
    picker = openFilePicker();
    EXPECT_NE(picker, nullptr);
    showFilePicker(*picker);
    presenter.atKey.clear();
    keys(script);
    return runFilePicker(*picker);
  }
  // The tree row the highlight bar stands on, -1 for none.
  static int barRow() {
    int bar = -1;
    for (int row = 0; row < 15; ++row)
      if (attr(20, 4 + row) == 0x1F && attr(59, 4 + row) == 0x1F) bar = row;
    return bar;
  }
  static uint8_t attr(int col, int row) { return ui::cellAt(ui::Screen, col, row) >> 8; }
  static std::string screenText(int col, int row, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(ui::cellAt(ui::Screen, col + i, row) & 0xFF);
    return s;
  }

  std::unique_ptr<FilePicker> picker;
};

TEST_F(PickerTest, ShowsThePathItsSubdirectoriesAndTheDrives) {
  for (int i = 0; i < 80 * 25; ++i) ui::Screen.cells()[i] = ui::makeCell(static_cast<uint8_t>('!' + i % 90), 0x05);
  const std::vector<uint16_t> before(ui::Screen.cells(), ui::Screen.cells() + 2000);
  EXPECT_EQ(run({}), PickedFile{});
  EXPECT_EQ(picker->path, "F:\\APPS\\WP\\");
  // Hidden subdirectories count; files do not.
  EXPECT_EQ(tree(*picker), (Lines{"[DRIVES]", "\x07" "F:\\", " \x07" "APPS\\", "  \x07" "WP\\",
                                  "   \x09" "DATA\\", "   \x09" "DOCS\\", "   \x09" "SECRET\\"}));
  // The window: frame, shadow, the first entry highlighted, the path line.
  EXPECT_EQ(ui::cellAt(ui::Screen, 17, 2), ui::makeCell(0xDA, 0x17));
  EXPECT_EQ(ui::cellAt(ui::Screen, 62, 21), ui::makeCell(0xD9, 0x17));
  EXPECT_EQ(attr(63, 3), 0x07);
  EXPECT_EQ(attr(18, 22), 0x07);
  EXPECT_EQ(screenText(21, 4, 8), "[DRIVES]");
  EXPECT_EQ(barRow(), 0);
  EXPECT_EQ(screenText(21, 7, 4), "  \x07W");
  EXPECT_EQ(attr(21, 7), 0x71);
  EXPECT_EQ(screenText(20, 20, 12), "F:\\APPS\\WP\\ ");
  hideFilePicker(*picker);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), ui::Screen.cells()));
  releaseFilePicker(std::move(picker));
}

// Enter makes the entry's directory current and rebuilds the tree; the
// highlight lands on the first entry containing the name entered.
TEST_F(PickerTest, EnterWalksTheTree) {
  // The component APPS\ (tree row 2); other keys are ignored.
  EXPECT_EQ(run({'Q', key::kLeft, key::kTab, key::kDown, key::kDown, key::kEnter}), PickedFile{});
  EXPECT_EQ(picker->path, "F:\\APPS\\");
  EXPECT_EQ(dos::currentPath(), "F:\\APPS");
  EXPECT_EQ(tree(*picker), (Lines{"[DRIVES]", "\x07" "F:\\", " \x07" "APPS\\", "  \x09" "WP\\"}));
  EXPECT_EQ(barRow(), 2);
  // Its subdirectory WP\: the highlight on the new last component.
  EXPECT_EQ(run({key::kDown, key::kDown, key::kDown, key::kEnter}), PickedFile{});
  EXPECT_EQ(dos::currentPath(), "F:\\APPS\\WP");
  EXPECT_EQ(barRow(), 3);
  // The drive root is made current as F:\.
  EXPECT_EQ(run({key::kDown, key::kEnter}), PickedFile{});
  EXPECT_EQ(picker->path, "F:\\");
  EXPECT_EQ(dos::currentPath(), "F:\\");
  EXPECT_EQ(barRow(), 1);

  // A subdirectory named like an earlier component: the earlier one is found first.
  net.dir("sys/XL/XL");
  std::string err;
  ASSERT_TRUE(dos::changeDirectory("F:\\XL", &err)) << err;
  EXPECT_EQ(run({key::kDown, key::kDown, key::kDown, key::kEnter}), PickedFile{});
  EXPECT_EQ(picker->path, "F:\\XL\\XL\\");
  EXPECT_EQ(dos::currentPath(), "F:\\XL\\XL");
  EXPECT_EQ(tree(*picker), (Lines{"[DRIVES]", "\x07" "F:\\", " \x07" "XL\\", "  \x07" "XL\\"}));
  EXPECT_EQ(barRow(), 2);

  // A directory that cannot be made current: the tree still moves there.
  ASSERT_TRUE(dos::changeDirectory("F:\\APPS\\WP", &err)) << err;
  picker = openFilePicker();
  std::filesystem::remove(net.path("sys/APPS/WP/DATA/CALC.EXE"));
  std::filesystem::remove(net.path("sys/APPS/WP/DATA"));
  showFilePicker(*picker);
  keys({key::kDown, key::kDown, key::kDown, key::kDown, key::kEnter});
  EXPECT_EQ(runFilePicker(*picker), PickedFile{});
  EXPECT_EQ(picker->path, "F:\\APPS\\WP\\DATA\\");
  EXPECT_EQ(dos::currentPath(), "F:\\APPS\\WP");
  EXPECT_EQ(tree(*picker).size(), 5u);
}

// The Right arrow lists program files of the last component or of a
// subdirectory; on another component and on [DRIVES] it does nothing.
TEST_F(PickerTest, RightArrowListsProgramFilesAndPicksOne) {
  // WP\ is the last component: its list is SETUP.BAT, WP.COM, WP.EXE.
  EXPECT_EQ(run({key::kDown, key::kDown, key::kDown, key::kRight, key::kDown, key::kDown, key::kEnter}),
            (PickedFile{"WP.EXE", "F:\\APPS\\WP\\"}));
  // The list at tree row 3, beside the entry "  \x07WP\" (6 characters), and its triangle.
  EXPECT_EQ(presenter.cell(4, 29, 6), ui::makeCell(0xDA, 0x17));
  EXPECT_EQ(presenter.text(4, 31, 7, 9), "SETUP.BAT");
  EXPECT_EQ(presenter.text(4, 31, 8, 6), "WP.COM");
  EXPECT_EQ(presenter.text(4, 31, 9, 6), "WP.EXE");
  EXPECT_EQ(presenter.text(4, 31, 10, 6), "      ");
  EXPECT_EQ(presenter.cell(4, 28, 7), ui::makeCell(0x10, 0x1F));
  // After the choice the list and the triangle are gone.
  EXPECT_EQ(ui::cellAt(ui::Screen, 28, 7), ui::makeCell(' ', 0x1F));
  EXPECT_EQ(screenText(29, 6, 3), std::string(3, ' '));

  // A subdirectory entry lists that subdirectory.
  EXPECT_EQ(run({key::kDown, key::kDown, key::kDown, key::kDown, key::kRight, key::kEnter}),
            (PickedFile{"CALC.EXE", "F:\\APPS\\WP\\DATA\\"}));
  // Another component and [DRIVES]: nothing; a list left with Esc: the picker goes on.
  presenter.forget();
  EXPECT_EQ(run({key::kRight, key::kDown, key::kDown, key::kRight, key::kDown, key::kRight, key::kEsc, key::kEsc}),
            PickedFile{});
  EXPECT_EQ(presenter.atKey.size(), 8u);
  // Only the Right arrow on WP\ showed a list.
  for (size_t key = 0; key < 8; ++key)
    EXPECT_EQ(presenter.text(key, 31, 7, 9) == "SETUP.BAT", key == 6) << key;

  // DOCS\ holds no program file but a hidden one.
  presenter.forget();
  EXPECT_EQ(run({key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kRight, key::kEnter}),
            PickedFile{});
  EXPECT_TRUE(presenter.saw("No EXE, COM, or BAT files."));
  EXPECT_TRUE(presenter.saw("Press a key to continue..."));
}

TEST_F(PickerTest, OnlyVisibleNamesWithProgramExtensionsAreOffered) {
  net.file("sys/APPS/WP/CONFIG.EXEC", "x");  // not a DOS name: not there
  net.file("sys/APPS/WP/wp2.exe", "x");
  net.file("sys/APPS/WP/NOTE.BAK", "x");
  net.dir("sys/APPS/WP/TOOLS.EXE");  // a directory is not offered
  std::optional<ui::StringList> files = listProgramFiles("F:\\APPS\\WP");
  ASSERT_TRUE(files);
  EXPECT_EQ(Lines(files->begin(), files->end()), (Lines{"SETUP.BAT", "WP.COM", "WP.EXE", "WP2.EXE"}));
  EXPECT_FALSE(presenter.saw("No EXE"));
  for (const char* empty : {"F:\\APPS\\WP\\DOCS\\", "F:\\APPS\\WP\\SECRET", "F:\\NONE\\"}) {
    presenter.forget();
    EXPECT_FALSE(listProgramFiles(empty)) << empty;
    EXPECT_TRUE(presenter.saw("No EXE, COM, or BAT files.")) << empty;
  }
}

// Fifteen rows show at once; the 15th Down arrow moves the view by one.
TEST_F(PickerTest, TheTreeScrolls) {
  for (int i = 1; i <= 17; ++i) net.file("sys/APPS/WP/DATA/S" + std::to_string(100 + i) + "/X.EXE", "x");
  std::string err;
  ASSERT_TRUE(dos::changeDirectory("F:\\APPS\\WP\\DATA", &err)) << err;
  std::vector<int> script(15, key::kDown);
  script.push_back(key::kPgDn);
  script.push_back(key::kPgUp);
  script.push_back(key::kUp);
  run(script);
  ASSERT_EQ(tree(*picker).size(), 22u);  // [DRIVES], 4 components, 17 subdirectories
  auto rowText = [&](size_t key, int row) { return presenter.text(key, 21, 4 + row, 10); };
  auto bar = [&](size_t key) {
    int found = -1;
    for (int row = 0; row < 15; ++row)
      if (presenter.cell(key, 20, 4 + row) >> 8 == 0x1F) found = row;
    return found;
  };
  EXPECT_EQ(bar(14), 14);
  EXPECT_EQ(rowText(14, 0), "[DRIVES]  ");
  EXPECT_EQ(bar(15), 14);  // after the 15th Down
  EXPECT_EQ(rowText(15, 0), "\x07" "F:\\      ");
  EXPECT_EQ(rowText(15, 14), "    \x09S111\\");
  EXPECT_EQ(bar(16), 14);  // PgDn: to the last entry, 21
  EXPECT_EQ(rowText(16, 14), "    \x09S117\\");
  EXPECT_EQ(bar(17), 0);  // PgUp: 14 up, to entry 7 on the first row
  EXPECT_EQ(rowText(17, 0), "    \x09S103\\");
  EXPECT_EQ(bar(18), 0);  // Up: the view moves back by one
  EXPECT_EQ(rowText(18, 0), "    \x09S102\\");
}

// The file list stands level with its entry down to tree row 10, and moves
// up from row 11 on.
TEST_F(PickerTest, TheFileListMovesUpNearTheBottom) {
  for (int i = 1; i <= 12; ++i) net.file("sys/APPS/WP/DATA/S" + std::to_string(100 + i) + "/X.EXE", "x");
  std::string err;
  ASSERT_TRUE(dos::changeDirectory("F:\\APPS\\WP\\DATA", &err)) << err;
  std::vector<int> script(10, key::kDown);
  script.push_back(key::kRight);  // tree row 10: "    \x09S106\" (10 characters)
  script.push_back(key::kEsc);
  script.push_back(key::kDown);
  script.push_back(key::kRight);  // tree row 11
  script.push_back(key::kEnter);
  EXPECT_EQ(run(script), (PickedFile{"X.EXE", "F:\\APPS\\WP\\DATA\\S107\\"}));
  EXPECT_EQ(presenter.cell(11, 33, 13), ui::makeCell(0xDA, 0x17));
  EXPECT_EQ(presenter.text(11, 35, 14, 5), "X.EXE");
  EXPECT_EQ(presenter.cell(11, 32, 14), ui::makeCell(0x10, 0x1F));
  EXPECT_EQ(presenter.cell(14, 33, 10), ui::makeCell(0xDA, 0x17));
  EXPECT_EQ(presenter.text(14, 35, 11, 5), "X.EXE");
  EXPECT_EQ(presenter.cell(14, 32, 15), ui::makeCell(0x10, 0x1F));
}

// [DRIVES] lists the NetWare drives; the one chosen becomes the current
// drive and CurrentVolumePath, and stays so after the picker is gone.
TEST_F(PickerTest, ChoosingADriveMovesTheConsole) {
  EXPECT_EQ(run({key::kEnter, key::kDown, key::kEnter}), PickedFile{});
  // The list box at 15, 5: lines from column 17, row 6, sorted.
  EXPECT_EQ(presenter.text(1, 17, 6, 26), "F: = SERVER1\\SYS: \\APPS\\WP");
  EXPECT_EQ(presenter.text(1, 17, 7, 20), "G: = SERVER2\\APPS: \\");
  EXPECT_EQ(presenter.text(1, 17, 8, 23), "H: = SERVER1\\SYS: \\APPS");
  EXPECT_EQ(presenter.text(1, 17, 9, 4), "    ");  // no local C:
  EXPECT_EQ(picker->path, "G:\\");
  EXPECT_EQ(tree(*picker), (Lines{"[DRIVES]", "\x07" "G:\\", " \x09" "WP\\"}));
  releaseFilePicker(std::move(picker));
  EXPECT_EQ(dos::currentDrive(), 6);
  EXPECT_EQ(CurrentVolumePath, "SERVER2\\APPS:");
  // The next picker opens there; leaving the drive list changes nothing.
  EXPECT_EQ(run({key::kEnter, key::kEsc}), PickedFile{});
  EXPECT_EQ(picker->path, "G:\\");
  EXPECT_EQ(CurrentVolumePath, "SERVER2\\APPS:");
  // A drive mapped below its volume's root keeps the volume as its root path.
  EXPECT_EQ(run({key::kEnter, key::kDown, key::kDown, key::kEnter}), PickedFile{});
  EXPECT_EQ(picker->path, "H:\\");
  EXPECT_EQ(CurrentVolumePath, "SERVER1\\SYS:");
}

// A long path runs on across the frame to the screen's edge.
TEST_F(PickerTest, LongPathsRunAcrossTheFrame) {
  const std::string deep = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG";
  net.dir("sys/" + deep + "/HHHHHHHH");
  std::string err;
  ASSERT_TRUE(dos::changeDirectory("F:\\" + deep, &err)) << err;
  for (int i = 0; i < 80; ++i) ui::putCell(ui::Screen, {i, 20}, '#', 0x05);
  const std::vector<uint16_t> before(ui::Screen.cells(), ui::Screen.cells() + 2000);
  run({key::kDown});
  const std::string path = "F:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\";
  ASSERT_EQ(picker->path, path);
  EXPECT_EQ(screenText(20, 20, 60), path.substr(0, 60));
  EXPECT_EQ(attr(79, 20), 0x17);
  EXPECT_EQ(screenText(0, 20, 17), std::string(17, '#'));
  EXPECT_EQ(screenText(21, 4 + 9, 18), "        \x09HHHHHHHH\\");
  // The picker leaves no trace of the path beyond its window when it closes.
  hideFilePicker(*picker);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), ui::Screen.cells()));
  picker.reset();

  // Back at a short path the tail of the long one is gone: the frame, the
  // shadow and what lies beyond the window show again.
  run({key::kDown, key::kEnter});
  ASSERT_EQ(picker->path, "F:\\");
  EXPECT_EQ(screenText(20, 20, 4), "F:\\ ");
  EXPECT_EQ(ui::cellAt(ui::Screen, 62, 20), ui::makeCell(0xB3, 0x17));
  EXPECT_EQ(ui::cellAt(ui::Screen, 63, 20), ui::makeCell('#', 0x07));
  for (int col = 64; col < 80; ++col) EXPECT_EQ(ui::cellAt(ui::Screen, col, 20), ui::makeCell('#', 0x05)) << col;
}

TEST_F(PickerTest, NoNetWareDriveIsSaidSo) {
  net.configure("MAP C: $ROOT/c\n", "LOCAL.CFG");
  chooseDrive();
  EXPECT_TRUE(presenter.saw("There are no NetWare drives."));
  EXPECT_EQ(CurrentVolumePath, "SERVER1\\SYS:");
}

// The whole use as the actions make it: the screen comes back as it was.
TEST_F(PickerTest, PickProgramFilePutsTheScreenBack) {
  for (int i = 0; i < 80 * 25; ++i) ui::Screen.cells()[i] = ui::makeCell(static_cast<uint8_t>('!' + i % 90), 0x05);
  const std::vector<uint16_t> before(ui::Screen.cells(), ui::Screen.cells() + 2000);
  keys({key::kDown, key::kDown, key::kDown, key::kRight, key::kEnter});
  EXPECT_EQ(pickProgramFile(), (PickedFile{"SETUP.BAT", "F:\\APPS\\WP\\"}));
  EXPECT_TRUE(std::equal(before.begin(), before.end(), ui::Screen.cells()));
  keys({key::kEsc});
  EXPECT_EQ(pickProgramFile(), PickedFile{});
  EXPECT_TRUE(std::equal(before.begin(), before.end(), ui::Screen.cells()));
}

}  // namespace

}  // namespace console::apps
