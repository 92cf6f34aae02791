#include "console/ui/dialogs.h"

#include <algorithm>
#include <array>

#include "console/ui/fields.h"
#include "console/ui/keys.h"
#include "platform/video/video.h"

namespace console::ui {

namespace {

// The frame, fill and shadow shared by all four boxes.
struct BoxShape {
  int width;
  int top;
  int frameBottom;  // last row of the frame
  int savedBottom;  // last row saved
  uint8_t fill;
  uint8_t frame;
  uint8_t shadow;
};

int leftOf(int width) { return 40 - width / 2; }

int len(std::string_view s) { return static_cast<int>(s.size()); }

// Saves the region, draws shadow, fill and frame straight onto the Screen.
ScreenSave openBox(const BoxShape& box, bool hideCursor) {
  const int left = leftOf(box.width);
  ScreenSave save;
  save.save(Screen, ScreenRect(left, box.top, left + box.width, box.savedBottom + 1));
  if (hideCursor) video::setCursorVisible(false);
  paintAttr(Screen, ScreenRect(left + 1, box.top + 1, left + box.width, box.frameBottom + 2),
            box.shadow);
  const ScreenRect frame(left, box.top, left + box.width - 1, box.frameBottom + 1);
  fillRect(Screen, frame, ' ', box.fill);
  drawFrame(Screen, frame, SingleBorder, box.frame);
  return save;
}

// Restores at the corner the cells came from, so a box wider than the
// screen still puts back exactly what it covered.
void closeBox(ScreenSave& save) {
  save.restore(Screen, save.savedFrom());
  save.release();
}

BoxShape twoLineBox(std::string_view line1, std::string_view line2, uint8_t attr) {
  return {std::max(len(line1), len(line2)) + 7, 8, 14, 16, attr, attr, 0x07};
}

// The message and busy boxes: both lines written in the box's colours; *left
// is the box's left column.
ScreenSave openTwoLineBox(std::string_view line1, std::string_view line2, uint8_t attr,
                          int* left) {
  const BoxShape box = twoLineBox(line1, line2, attr);
  ScreenSave save = openBox(box, true);
  *left = leftOf(box.width);
  putText(Screen, {*left + 3, 10}, line1, attr);
  putText(Screen, {*left + 3, 12}, line2, attr);
  return save;
}

constexpr std::array<uint8_t, 4> kSpinner = {0x1E, 0x10, 0x1F, 0x11};
constexpr uint8_t kSpinnerAttr = 0x2F;

BusyBox busy;

}  // namespace

void MessageBox(std::string_view line1, std::string_view line2) {
  int left = 0;
  ScreenSave save = openTwoLineBox(line1, line2, 0x3F, &left);
  readKey();
  closeBox(save);
}

int ConfirmBox(std::string_view question, int initialChoice) {
  const BoxShape box{len(question) + 24, 10, 14, 16, 0x7F, 0x7C, 0x07};
  ScreenSave save = openBox(box, true);
  const int left = leftOf(box.width);
  ToggleField field({left + len(question) + 5, 12}, "YES", "NO", question, initialChoice);
  // Only Enter answers; the other leaving keys go round again.
  while (field.edit() != key::kEnter) {
  }
  int answer = field.value();
  closeBox(save);
  return answer;
}

ScreenSave openBusyBox(std::string_view line1, std::string_view line2) {
  int left = 0;
  ScreenSave save = openTwoLineBox(line1, line2, 0x2E, &left);
  busy.boxPosition = {left, 8};
  busy.spinnerPosition = {left + len(line2) + 4, 12};
  busy.spinnerIndex = 0;
  busy.tickCount = 0;
  busy.open = true;
  putCell(Screen, busy.spinnerPosition, kSpinner[0], kSpinnerAttr);
  video::flush();
  return save;
}

void tickBusyBox() {
  if (busy.open) {
    if (busy.tickCount > 25) {
      busy.spinnerIndex = (busy.spinnerIndex + 1) % 4;
      busy.tickCount = 0;
      putCell(Screen, busy.spinnerPosition, kSpinner[static_cast<size_t>(busy.spinnerIndex)],
              kSpinnerAttr);
    }
    ++busy.tickCount;
  }
  video::tick();
}

void closeBusyBox(ScreenSave& save) {
  closeBox(save);
  busy.open = false;
}

const BusyBox& busyBox() { return busy; }

std::string PromptBox(std::string_view prompt, int maxLength) {
  const BoxShape box{len(prompt) + maxLength + 10, 8, 12, 14, 0x7F, 0x7F, 0x17};
  ScreenSave save = openBox(box, false);
  const int left = leftOf(box.width);
  InputField field({left + len(prompt) + 4, 10}, "", prompt, maxLength);
  std::string result;
  field.edit(&result);
  closeBox(save);
  return result;
}

}  // namespace console::ui
