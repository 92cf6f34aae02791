// Puts every piece of the text toolkit on the real terminal, for a person to
// try and for the terminal tests to drive. The last result of each action is
// shown in the RESULT box; EXIT in the main menu ends the program.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "console/ui/dialogs.h"
#include "console/ui/fields.h"
#include "console/ui/keys.h"
#include "console/ui/menu.h"
#include "console/ui/picklist.h"
#include "console/ui/screen.h"
#include "platform/terminal/terminal_presenter.h"
#include "platform/video/video.h"

using namespace console::ui;

namespace {

// Right and bottom are exclusive: this box covers columns 50 to 78 and rows 3 to 7, so its frame
// lies on rows 3 and 7.
const ScreenRect kResultRect(50, 3, 79, 8);
const ScreenRect kShadeRect(50, 10, 79, 14);

// Clears both text rows inside the frame first, or a shorter result would leave the tail of the
// one before. The text is cut into two rows of 25, so a 30-character result puts 5 on the second
// row, and whatever follows the 50th character is dropped.
void showResult(const std::string& text) {
  fillRect(Screen, ScreenRect(kResultRect.left + 1, 5, kResultRect.right - 1, 7), ' ', 0x1F);
  putText(Screen, {kResultRect.left + 2, 5}, text.substr(0, 25), 0x1F);
  if (text.size() > 25) putText(Screen, {kResultRect.left + 2, 6}, text.substr(25, 25), 0x1F);
}

void paintBackground() {
  initScreen();
  fillRect(Screen, ScreenRect(0, 0, 80, 1), ' ', 0x1E);
  putText(Screen, {33, 0}, "TOOLKIT DEMO", 0x1F);
  fillRect(Screen, ScreenRect(0, 1, 80, 24), 0xB0, 0x17);
  fillRect(Screen, ScreenRect(0, 24, 80, 25), ' ', 0x17);

  fillRect(Screen, kResultRect, ' ', 0x1F);
  drawFrame(Screen, kResultRect, DoubleBorder, 0x1F);
  putText(Screen, {kResultRect.left + 2, 4}, "RESULT", 0x1E);
  showResult("NONE YET");

  fillRect(Screen, kShadeRect, ' ', 0x17);
  drawFrame(Screen, kShadeRect, ShadeBorder, 0x17);
  // The closing 0 ends the array as a C string; putText is given no length.
  const char shades[] = {'\xB0', '\xB1', '\xB2', '\xDB', 0};
  putText(Screen, {kShadeRect.left + 2, 12}, "SHADES", 0x17);
  putText(Screen, {kShadeRect.left + 9, 12}, shades, 0x1E);
}

int runMessageBox() {
  MessageBox("Invalid date input.", "Press a key to continue...");
  showResult("MESSAGE CLOSED");
  return 0;
}

int runConfirmBox() {
  int answer = ConfirmBox("ARE YOU SURE? ", 0);
  // Only 0 counts as YES; every other answer is shown as NO.
  showResult(answer == 0 ? "CONFIRM: YES" : "CONFIRM: NO");
  return 0;
}

int runBusyBox() {
  int ms = 2500;
  // Text that is no number becomes 0 through atoi; the loop below then never runs and the result
  // reads 0 TICKS.
  if (const char* env = std::getenv("UI_DEMO_BUSY_MS")) ms = std::atoi(env);
  ScreenSave save = openBusyBox("Processing logfile data.", "Please wait...");
  // With UI_DEMO_BUSY_STOP the box turns until that file appears (a test
  // that has seen enough), within a generous bound.
  const char* stop = std::getenv("UI_DEMO_BUSY_STOP");
  // Replaces the time from UI_DEMO_BUSY_MS too, so with both variables set only the stop file or
  // the two minutes end the loop.
  if (stop) ms = 120000;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  long ticks = 0;
  // Each pass sleeps at least 4 ms, so the default 2500 ms gives at most 625 ticks, and fewer on a
  // loaded machine.
  while (std::chrono::steady_clock::now() < end && !(stop && ::access(stop, F_OK) == 0)) {
    tickBusyBox();
    ++ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  closeBusyBox(save);
  showResult("BUSY DONE: " + std::to_string(ticks) + " TICKS");
  return 0;
}

int runPromptBox() {
  std::string name = PromptBox("ENTER FILENAME", 50);
  // The prefix takes 8 of the 50 characters the result box can show, so a name is cut after its
  // 42nd.
  showResult("PROMPT: " + (name.empty() ? std::string("EMPTY") : name));
  return 0;
}

// Tab and Enter go on, Shift+Tab back, both wrap; Esc leaves.
int runForm() {
  const ScreenRect area(10, 8, 70, 17);
  ScreenSave save;
  // Must come before the fill, since these are the cells put back when the form ends.
  save.save(Screen, area);
  fillRect(Screen, area, ' ', 0x70);
  drawFrame(Screen, area, SingleBorder, 0x70);
  putText(Screen, {12, 8}, " FORM ", 0x70);
  InputField date({30, 10}, "", "DATE", 8);
  InputField name({30, 12}, "", "NAME", 20);
  ToggleField active({30, 14}, "YES", "NO", "ACTIVE", 0);
  date.draw();
  name.draw();
  active.draw();
  std::string dateText, nameText;
  int field = 0;
  for (;;) {
    int key = field == 0 ? date.edit(&dateText) : field == 1 ? name.edit(&nameText) : active.edit();
    if (key == video::key::kEsc) break;
    // Adding 2 modulo 3 is one step back without going negative: from field 0 it gives 2, the
    // toggle. Any key not tested here moves forward.
    if (key == video::key::kShiftTab || key == video::key::kUp) field = (field + 2) % 3;
    else field = (field + 1) % 3;
  }
  save.restore(Screen, {area.left, area.top});
  // Esc is the only way out and discards nothing: the result is built from whatever the edits have
  // stored so far.
  showResult("FORM: " + dateText + " " + nameText + " " + (active.value() == 0 ? "YES" : "NO"));
  return 0;
}

int runPickList() {
  StringList names;
  for (const char* n : {"TAYLOR", "ADAMS", "SMITH", "BAKER", "QUINN", "CLARK", "ROBERTS",
                        "DAVIS", "PARKER", "EVANS", "OWENS", "FISHER", "NELSON", "GARCIA",
                        "MILLER", "HARRIS", "LEWIS", "IRWIN", "KING", "JONES"}) {
    names.add(n);
  }
  // The rectangle is 15 rows high, fewer than the twenty names, so they cannot all show at once.
  PickList pick(ScreenRect(20, 5, 60, 20), names);
  pick.draw(0);
  std::optional<std::string> chosen = pick.run();
  // The list overlaps the result text from column 52 on, so it is closed before the result is
  // written there.
  pick.close();
  showResult("PICKED: " + chosen.value_or("NONE"));
  return 0;
}

// Does nothing unless the variable is set. The temporary stream closes at the end of its
// statement, so the pid is in the file before the menu is drawn.
void writePidFile() {
  if (const char* path = std::getenv("UI_DEMO_PID_FILE")) {
    std::ofstream(path) << getpid() << '\n';
  }
}

}  // namespace

int main() {
  terminal::TerminalPresenter presenter;
  std::string err;
  // On failure the program ends before any drawing, with the reason on stderr.
  if (!presenter.open(&err)) {
    std::fprintf(stderr, "ui_demo: %s\n", err.c_str());
    return 1;
  }
  video::setPresenter(&presenter);
  video::setCursorVisible(false);
  paintBackground();

  const ScreenRect descriptionRect(1, 24, 80, 25);
  Menu mainMenu(descriptionRect);
  Menu subMenu(descriptionRect);
  for (const char* label : {"FIRST ITEM", "SECOND ITEM", "THIRD ITEM"}) {
    std::string chose = std::string("CHOSE ") + label;
    // Captures the text by value because the string dies with each turn of the loop, while the
    // action runs later from the menu.
    subMenu.add(label, [chose] { showResult(chose); return 0; },
                std::string("Chooses the ") + label + " of the submenu");
  }
  subMenu.setCurrent(subMenu.first());
  MenuItem* menus = mainMenu.add("MENUS", nullptr, "Opens a cascading submenu");
  // The main menu is given a pointer, so subMenu has to live as long as mainMenu runs.
  menus->setSubmenu(&subMenu);
  mainMenu.add("MESSAGE BOX", runMessageBox, "Shows a message and waits for a key");
  mainMenu.add("CONFIRM BOX", runConfirmBox, "Asks a YES or NO question");
  mainMenu.add("BUSY BOX", runBusyBox, "Turns the spinner of a busy box for a while");
  mainMenu.add("PROMPT BOX", runPromptBox, "Asks for a file name");
  mainMenu.add("FORM", runForm, "A form of two text fields and a toggle");
  mainMenu.add("PICK LIST", runPickList, "Chooses one of twenty names");
  // Captured by reference, since leave must reach the very menu whose run call is to end.
  mainMenu.add("EXIT", [&mainMenu] { mainMenu.leave(); return 0; }, "Ends the demo");
  mainMenu.setCurrent(mainMenu.first());
  mainMenu.moveTo({2, 2});
  writePidFile();

  mainMenu.draw();
  mainMenu.run();
  mainMenu.close();
  // Detached before closing, so the video layer no longer points at the presenter when it closes
  // and goes out of scope.
  video::setPresenter(nullptr);
  presenter.close();
  return 0;
}
