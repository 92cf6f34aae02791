// The spec editor headless: the form's layout, loading, the tab order, the
// batch-name box and leaving without saving.
#include "console/apps/editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/apps/writer.h"
#include "console/state.h"
#include "console/ui/keys.h"
#include "console/ui/ui_test_support.h"
#include "netware/netware.h"
#include "tests/support/scratch_network.h"

namespace console::apps {

namespace {

using scratchnet::joinDosLines;

// Drives the form with queued keys against a scratch network. A test that calls edit() gets the
// form back still open, looks at its fields or the screen, then calls closeSpecEditor before
// releaseSpecEditor, because releasing gives up the saved screen that closing puts back.
class EditorTest : public ui::HeadlessScreen {
 protected:
  void SetUp() override {
    ui::HeadlessScreen::SetUp();
    net.standard();
    net.dir("sys/APPS");
    ASSERT_EQ(netware::netInit(), 0) << netware::initError();
    // Drive F: is the network's sys volume in these tests, so this is sys/METER, where the saving
    // test puts its configuration file, and a form opened on F:\APPS saves to sys/APPS.
    StartDirectory = "F:\\METER";
    CurrentVolumePath = "SERVER1\\SYS:";
    // This global outlives a test, and a name left by an earlier one could pass for a name the box
    // had just set.
    WrappedBatchName.clear();
  }

  // Opens, draws and runs the form on the keys; the screen while the last
  // key was waited for is in presenter.shown().
  void edit(const std::string& name, const std::vector<int>& script) {
    // The keys are queued before the form opens, since runSpecEditor returns only once a key
    // leaves the form. For a batch application the test queues the keys for the name box first,
    // ahead of these.
    keys(script);
    form = openSpecEditor("F:\\APPS", name);
    // A failed ASSERT returns from edit() only; the calling test still goes on.
    ASSERT_FALSE(form->editCancelled);
    drawSpecEditor(*form);
    std::string failure;
    EXPECT_TRUE(runSpecEditor(*form, &failure)) << failure;
  }

  // What was shown at the last key wait.
  uint8_t shownCh(int col, int row) const { return presenter.shown()[static_cast<size_t>(row * 80 + col)] & 0xFF; }
  std::string shownText(int col, int row, int n) const {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(shownCh(col + i, row));
    return s;
  }
  // Column 24 is where createFields places both toggles, and the 0xFE mark stands in the box of
  // the chosen value.
  static void expectToggle(int row, const std::string& boxes) {
    EXPECT_EQ(text(24, row, static_cast<int>(boxes.size())), boxes) << "row " << row;
  }

  scratchnet::Network net{"editor"};
  std::unique_ptr<SpecEditorForm> form;
};

TEST_F(EditorTest, ANewApplicationOpensWithEmptyFieldsAndLoggingOff) {
  // A patterned background lets the last comparison tell a restored screen from one that was
  // merely blanked.
  fillPattern();
  const auto before = snapshot();
  edit("WP.EXE", {key::kEsc});
  // The box with its title, its directory line and the shadow.
  EXPECT_EQ(ch(6, 1), 0xDA);
  // The frame covers 0..66 by 0..22 in the canvas and the form's corner is at 6, 1, so the lower
  // right corner lands on 72, 23. The shadow is one cell further right and down.
  EXPECT_EQ(ch(72, 23), 0xD9);
  EXPECT_EQ(attr(73, 24), 0x07);
  EXPECT_EQ(attr(7, 24), 0x07);
  // The six letters of WP.EXE give canvas column 34 - 3 = 31, which is screen column 37 once the
  // form's left edge of 6 is added.
  EXPECT_EQ(text(37, 1, 8), " WP.EXE ");
  EXPECT_EQ(text(7, 23, 10), " F:\\APPS\\ ");
  EXPECT_EQ(attr(37, 1), 0x70);

  struct Label {
    const char* text;
    int row;
  };
  for (Label l : {Label{"DESCRIPTION\x07", 3}, {"VERSION\x07", 4}, {"OS TYPE\x07", 5}, {"LOGGING\x07", 11},
                  {"START MESSAGE\x07", 20}}) {
    // The length counts the closing \x07, so every label ends in column 22 whatever its length:
    // DESCRIPTION has 12 cells and runs from 11 to 22.
    const int n = static_cast<int>(std::string(l.text).size());
    EXPECT_EQ(text(23 - n, l.row, n), l.text);
  }
  EXPECT_EQ(text(25, 3, 44), std::string(44, ' '));
  expectToggle(5, "[\xFE] DOS  [ ] WINDOWS 3.X");
  expectToggle(11, "[ ] ON  [\xFE] OFF");
  closeSpecEditor(*form);
  EXPECT_EQ(snapshot(), before) << "the screen comes back as it was";
  releaseSpecEditor(std::move(form));
}

TEST_F(EditorTest, AnExistingSpecFileFillsTheFieldsAsWritten) {
  net.file("sys/APPS/WP.GSS", joinDosLines({"[MESSAGES]", "START Hello there", "[GENERAL]", "OS WINDOWS",
                                            "VERSION 10.25", "DESCRIPTION Word processor", "LOGFILE USAGE.LOG",
                                            "LOGPATH SERVER1\\SYS:LOGS\\", "NAME WP.EXE", ""}));
  edit("WP.EXE", {key::kEsc});
  EXPECT_EQ(form->description->text(), "Word processor");
  // The file says 10.25, but the field holds four characters, so the last digit is dropped on
  // loading.
  EXPECT_EQ(form->version->text(), "10.2");
  EXPECT_EQ(form->startMessage->text(), "Hello there");
  EXPECT_EQ(text(25, 3, 14), "Word processor");
  EXPECT_EQ(text(25, 20, 11), "Hello there");
  expectToggle(5, "[ ] DOS  [\xFE] WINDOWS 3.X");
  // A form without a spec file starts with OFF; the logging lines in this file are what turn it
  // ON.
  expectToggle(11, "[\xFE] ON  [ ] OFF");
  closeSpecEditor(*form);
  releaseSpecEditor(std::move(form));
}

TEST_F(EditorTest, TabsWrapAndArrowsStayOnAChoiceField) {
  struct Case {
    std::vector<int> keys;  // an Esc ends each
    int field;              // where the Esc was pressed
  };
  // Stepping past either end is put right at the top of the runSpecEditor loop: Shift-Tab on field
  // 0 gives -1, which becomes 4, and Tab on field 4 gives 5, which becomes 0. Four Enters only
  // reach the last field; it takes a fifth to raise the question.
  const Case cases[] = {
      {{key::kShiftTab}, FieldStartMessage},
      {{key::kShiftTab, key::kTab}, FieldDescription},
      {{key::kTab, key::kTab, key::kTab, key::kTab, key::kTab}, FieldDescription},
      {{key::kEnter, key::kEnter, key::kEnter, key::kEnter}, FieldStartMessage},
      {{key::kTab, key::kTab, key::kUp, key::kDown}, FieldOsType},
      {{key::kTab, key::kTab, key::kTab, key::kDown, key::kShiftTab}, FieldOsType},
  };
  for (const Case& c : cases) {
    std::vector<int> script = c.keys;
    script.push_back(key::kEsc);
    edit("WP.EXE", script);
    // Esc returns without touching currentField, so it still names the field that was being
    // edited.
    EXPECT_EQ(form->currentField, c.field);
    EXPECT_FALSE(presenter.exhausted()) << "no key was left over or missing";
    closeSpecEditor(*form);
    releaseSpecEditor(std::move(form));
  }
}

// The question starts on YES, so the Right arrow is needed to reach NO. Any answer but 0 makes
// runSpecEditor return true without calling writeMeteringSpec.
TEST_F(EditorTest, NoToSaveItLeavesWithoutAFile) {
  fillPattern();
  const auto before = snapshot();
  // Description typed, four Enters to the last field, Enter: the question.
  edit("WP.EXE", {'x', key::kEnter, key::kEnter, key::kEnter, key::kEnter, key::kEnter, key::kRight, key::kEnter});
  EXPECT_EQ(shownText(27, 12, 9), "SAVE IT? ") << "asked at the last key";
  closeSpecEditor(*form);
  releaseSpecEditor(std::move(form));
  EXPECT_FALSE(net.exists("sys/APPS/WP.GSS"));
  EXPECT_EQ(snapshot(), before);
}

TEST_F(EditorTest, YesSavesTheFormsValues) {
  // These two lines supply the LOGFILE and LOGPATH of the second save. The first save has LOGGING
  // OFF and leaves both out.
  net.file("sys/METER/MERIDOX.CFG", joinDosLines({"LOGFILE USAGE.LOG", "SERVER1\\SYS:LOGS\\"}));
  // Four Enters walk to the last field, the fifth raises the question and the sixth accepts YES.
  // The empty version and start message get no line in the file, while the empty description keeps
  // its keyword.
  edit("WP.EXE", {key::kEnter, key::kEnter, key::kEnter, key::kEnter, key::kEnter, key::kEnter});
  EXPECT_EQ(net.read("sys/APPS/WP.GSS"), joinDosLines({"[MESSAGES]", "[GENERAL]", "OS DOS", "DESCRIPTION ", "NAME WP.EXE", ""}));
  closeSpecEditor(*form);
  releaseSpecEditor(std::move(form));

  // A batch application: the asked name as NAME, OS BAT whatever was chosen.
  keys({'s', 'e', 't', 'u', 'p', '1', key::kEnter});
  // The first Right arrow picks WINDOWS 3.X, to show that the choice does not reach the file, and
  // the second turns LOGGING from OFF to ON.
  edit("SETUP.BAT", {'S', 'e', 't', 'u', 'p', key::kTab, key::kTab, key::kRight, key::kTab, key::kRight, key::kTab,
                     key::kEnter, key::kEnter});
  EXPECT_EQ(net.read("sys/APPS/SETUP.GSS"),
            joinDosLines({"[MESSAGES]", "[GENERAL]", "OS BAT", "DESCRIPTION Setup", "LOGFILE USAGE.LOG",
                          "LOGPATH SERVER1\\SYS:LOGS\\", "NAME SETUP1.BAT", ""}));
  EXPECT_FALSE(presenter.exhausted());
  closeSpecEditor(*form);
  releaseSpecEditor(std::move(form));
}

TEST_F(EditorTest, TheBatchNameBoxTakesEightCharactersWithoutADotOrBlank) {
  struct Case {
    std::vector<int> keys;
    bool opened;
    const char* batchName;  // WrappedBatchName afterwards
    bool invalid;           // "Invalid BAT name." shown
  };
  const Case cases[] = {
      {{'s', 'e', 't', 'u', 'p', '1', key::kEnter}, true, "SETUP1.BAT", false},
      {{'S', 'E', 'T', '.', '1', key::kEnter, key::kEsc}, false, "", true},
      {{'S', ' ', 'T', key::kEnter, key::kEsc}, false, "", true},
      {{'A', '*', 'B', key::kEnter, key::kEsc}, false, "", true},
      {{key::kEnter, key::kEsc}, false, "", true},
      // The application's own name is taken by the new one-line batch file.
      {{'s', 'e', 't', 'u', 'p', key::kEnter, key::kEsc}, false, "", true},
      {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', key::kTab, key::kEnter}, true, "ABCDEFGH.BAT", false},
      {{'A', key::kEsc}, false, "", false},
  };
  for (const Case& c : cases) {
    WrappedBatchName.clear();
    fillPattern();
    const auto before = snapshot();
    keys(c.keys);
    std::unique_ptr<SpecEditorForm> f = openSpecEditor("F:\\APPS\\", "SETUP.BAT");
    EXPECT_EQ(!f->editCancelled, c.opened);
    EXPECT_EQ(WrappedBatchName, c.batchName);
    EXPECT_FALSE(presenter.exhausted());
    // The name box and the message both cross row 10, so this reads whichever was up at the last
    // key wait.
    const std::string shown = shownText(20, 10, 40);
    EXPECT_EQ(shown.find("Invalid BAT name.") != std::string::npos, c.invalid) << shown;
    EXPECT_EQ(snapshot(), before) << "the box puts back what it covered";
    releaseSpecEditor(std::move(f));
  }
}

TEST_F(EditorTest, TheBatchNameBoxStandsWhereItBelongs) {
  keys({'a', key::kEsc});
  std::optional<std::string> name;
  name = askWrappedBatchName();
  EXPECT_FALSE(name);
  // At the wait for the Esc: the frame at 21..56, 8..12 with its shadow.
  EXPECT_EQ(shownCh(21, 8), 0xDA);
  EXPECT_EQ(shownCh(56, 12), 0xD9);
  // The field is at column 44, so its 19-cell label ends at 42 and the typed text begins at 45,
  // the same spacing as on the form.
  EXPECT_EQ(shownText(24, 10, 19), "WRAPPED BATCH NAME\x07");
  EXPECT_EQ(shownCh(45, 10), 'a');
}

TEST_F(EditorTest, ABatchApplicationTakesItsNameFromItsSpecFileOrAsks) {
  net.file("sys/APPS/SETUP.GSS", joinDosLines({"[GENERAL]", "OS BAT", "DESCRIPTION Setup", "NAME setup1.bat", ""}));
  std::unique_ptr<SpecEditorForm> f = openSpecEditor("F:\\APPS\\", "SETUP.BAT");
  EXPECT_FALSE(f->editCancelled);
  // No keys are queued, so the name can only have come from the file, put into capitals on the
  // way.
  EXPECT_EQ(WrappedBatchName, "SETUP1.BAT");
  EXPECT_EQ(f->description->text(), "Setup");
  releaseSpecEditor(std::move(f));

  // Without a NAME value the box asks, rather than keep the last name.
  net.file("sys/APPS/OTHER.GSS", joinDosLines({"[GENERAL]", "OS BAT", "DESCRIPTION Other", "NAME", ""}));
  keys({'O', 'T', 'H', 'E', 'R', '1', key::kEnter});
  f = openSpecEditor("F:\\APPS\\", "OTHER.BAT");
  EXPECT_FALSE(f->editCancelled);
  EXPECT_EQ(WrappedBatchName, "OTHER1.BAT");
  EXPECT_FALSE(presenter.exhausted());
  releaseSpecEditor(std::move(f));

  // A NAME that is the application itself, or no BAT file, could never be
  // wrapped: asked too.
  for (const char* name : {"NAME self.bat", "NAME SELF1"}) {
    // The first name equals SELF.BAT once in capitals, and the second lacks the .BAT ending;
    // usableBatchName turns down both.
    net.file("sys/APPS/SELF.GSS", joinDosLines({"[GENERAL]", "OS BAT", "DESCRIPTION Self", name, ""}));
    keys({'S', 'E', 'L', 'F', '2', key::kEnter});
    f = openSpecEditor("F:\\APPS\\", "SELF.BAT");
    EXPECT_FALSE(f->editCancelled) << name;
    EXPECT_EQ(WrappedBatchName, "SELF2.BAT") << name;
    // On the second pass WrappedBatchName already holds SELF2.BAT, so it is the use of the queued
    // keys that shows the box asked again.
    EXPECT_FALSE(presenter.exhausted()) << name;
    releaseSpecEditor(std::move(f));
  }
}

TEST_F(EditorTest, ALongDirectoryIsCutOnTheBottomBorder) {
  // This makes 3 + 7 * 9 = 66 characters, or 68 with the blank on each side, which is over the 63
  // that fit.
  const std::string dir = "F:\\" + std::string(8, 'A') + "\\" + std::string(8, 'B') + "\\" + std::string(8, 'C') +
                          "\\" + std::string(8, 'D') + "\\" + std::string(8, 'E') + "\\" + std::string(8, 'F') +
                          "\\" + std::string(8, 'G') + "\\";
  keys({key::kEsc});
  std::unique_ptr<SpecEditorForm> f = openSpecEditor(dir, "WP.EXE");
  drawSpecEditor(*f);
  // After the cut to 63 the last character is overwritten with a blank, which leaves 61 characters
  // of the directory in columns 8 to 68.
  EXPECT_EQ(text(7, 23, 63), " " + dir.substr(0, 61) + " ");
  EXPECT_EQ(ch(70, 23), 0xC4) << "the border goes on after the cut";
  releaseSpecEditor(std::move(f));
}

}  // namespace

}  // namespace console::apps
