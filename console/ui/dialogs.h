// The four modal boxes, centred on column 40. Each puts back exactly the
// cells it covered.
#pragma once

#include <string>
#include <string_view>

#include "console/ui/screen.h"

namespace console::ui {

// Shows two lines and waits for one key.
void MessageBox(std::string_view line1, std::string_view line2);

// 0 for YES, 1 for NO; initialChoice is preselected. Only Enter answers.
int ConfirmBox(std::string_view question, int initialChoice);

// One busy box at a time: open it, tick once per unit of work, close it.
struct BusyBox {
  ScreenPoint boxPosition;
  ScreenPoint spinnerPosition;
  int spinnerIndex = 0;
  long tickCount = 0;
  bool open = false;
};
ScreenSave openBusyBox(std::string_view line1, std::string_view line2);
// Moves the spinner every 26 ticks and lets the screen reach the terminal
// at a bounded rate.
void tickBusyBox();
void closeBusyBox(ScreenSave& save);
// The state of the open (or last) busy box.
const BusyBox& busyBox();

// One line of at most maxLength characters; empty when nothing was entered.
// The key that ended the prompt is not reported.
std::string PromptBox(std::string_view prompt, int maxLength);

}  // namespace console::ui
