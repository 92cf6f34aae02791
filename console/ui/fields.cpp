/*
 * Draws a text field and a two-way choice straight onto Screen and runs their key loops. An edit()
 * sets active_, draws, then blocks on readKey(), updating the stored text or value along with the
 * cells. A leaving key hides the cursor and redraws the field with a plain label before edit()
 * returns it.
 */
#include "console/ui/fields.h"

#include <algorithm>

#include "console/ui/keys.h"
#include "platform/video/video.h"

namespace console::ui {

namespace {

constexpr char kBullet = 0x07;

std::string withBullet(std::string_view label) {
  std::string s(label);
  s += kBullet;
  return s;
}

// The label ends two cells left of x; column x - 1 stays as it is.
void drawLabel(ScreenPoint at, const std::string& label, bool active) {
  // The size counts the bullet: "DATE" at x = 30 has five cells, so it starts at column 24 and
  // ends at 28.
  putText(Screen, {at.x - static_cast<int>(label.size()) - 1, at.y}, label, active ? 0x7F : 0x70);
}

// Up and Down are not here, so a text field ignores them, while ToggleField::edit() returns on
// them.
bool leavesInputField(int key) {
  return key == key::kTab || key == key::kEnter || key == key::kEsc || key == key::kShiftTab;
}

}  // namespace

// text_ is initialised before maxLength_, so both clamp the parameter; a negative length becomes 0
// instead of a huge size_t.
InputField::InputField(ScreenPoint position, std::string_view initialText, std::string_view label,
                       int maxLength)
    : position_(position),
      text_(initialText.substr(0, static_cast<size_t>(std::max(maxLength, 0)))),
      label_(withBullet(label)),
      maxLength_(std::max(maxLength, 0)) {}

void InputField::draw() const {
  const int x = position_.x, y = position_.y;
  drawLabel(position_, label_, active_);
  // The two extra cells are a blank before the text and room for the cursor after a full one: with
  // 8 characters at x = 30, columns 30 to 39.
  fillRect(Screen, ScreenRect(x, y, x + maxLength_ + 2, y + 1), ' ', 0x17);
  putText(Screen, {x + 1, y}, text_, 0x17);
}

void InputField::placeCursor() const {
  video::setCursor(position_.x + static_cast<int>(text_.size()) + 1, position_.y);
}

int InputField::edit(std::string* result) {
  active_ = true;
  draw();
  video::setCursorVisible(true);
  placeCursor();
  for (;;) {
    int key = readKey();
    const int x = position_.x, y = position_.y;
    if (isPrintableKey(key)) {
      if (static_cast<int>(text_.size()) < maxLength_) {
        // Drawn before the append, while size() is still the new character's index.
        putCell(Screen, {x + static_cast<int>(text_.size()) + 1, y}, static_cast<uint8_t>(key), 0x17);
        text_ += static_cast<char>(key);
        placeCursor();
      }
    } else if (key == key::kBackspace || key == key::kCtrlLeft) {
      // Ctrl+Left is Backspace until the field is empty.
      do {
        if (text_.empty()) break;
        text_.pop_back();
        putCell(Screen, {x + static_cast<int>(text_.size()) + 1, y}, ' ', 0x17);
      } while (key == key::kCtrlLeft);
      placeCursor();
    } else if (leavesInputField(key)) {
      if (result) *result = text_;
      video::setCursorVisible(false);
      active_ = false;
      draw();
      return key;
    }
  }
}

ToggleField::ToggleField(ScreenPoint position, std::string_view first, std::string_view second,
                         std::string_view label, int value)
    : position_(position), label_(withBullet(label)), first_(first), second_(second), value_(value) {}

void ToggleField::draw() const {
  drawLabel(position_, label_, active_);
  const std::string firstBox = value_ == 0 ? "[\xFE]" : "[ ]";
  const std::string secondBox = value_ == 0 ? "[ ]" : "[\xFE]";
  const std::string text = firstBox + " " + first_ + "  " + secondBox + " " + second_;
  putText(Screen, position_, text, 0x71);
  // The 7 counts "[ ] " (4), the two spaces and the second "[": with "YES" at 40 the mark is at
  // column 50.
  int markCol = value_ == 0 ? position_.x + 1 : position_.x + static_cast<int>(first_.size()) + 7;
  video::setCursor(markCol, position_.y);
}

int ToggleField::edit() {
  active_ = true;
  draw();
  video::setCursorVisible(true);
  for (;;) {
    int key = readKey();
    if (key == key::kLeft || key == key::kRight) {
      // Both arrows flip the choice; any nonzero value counts as second and goes to 0.
      value_ = value_ == 0 ? 1 : 0;
      draw();
    } else if (key == key::kTab || key == key::kEnter || key == key::kEsc || key == key::kShiftTab ||
               key == key::kUp || key == key::kDown) {
      video::setCursorVisible(false);
      active_ = false;
      draw();
      return key;
    }
  }
}

}  // namespace console::ui
