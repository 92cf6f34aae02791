// Labelled one-line fields drawn straight onto the Screen. edit() runs until
// a key that leaves the field and returns it; the form decides what is next.
#pragma once

#include <string>
#include <string_view>

#include "console/ui/screen.h"

namespace console::ui {

class InputField {
 public:
  // position is the cell just left of the text. initialText is cut to
  // maxLength characters.
  InputField(ScreenPoint position, std::string_view initialText, std::string_view label,
             int maxLength);

  void draw() const;
  // Returns Tab, Enter, Esc or Shift+Tab; on each the text is copied into
  // *result (when given), also on Esc.
  int edit(std::string* result);

  const std::string& text() const { return text_; }
  const std::string& label() const { return label_; }  // ends in 0x07
  ScreenPoint position() const { return position_; }
  int maxLength() const { return maxLength_; }
  bool active() const { return active_; }

 private:
  void placeCursor() const;

  ScreenPoint position_;
  std::string text_;
  std::string label_;
  int maxLength_;
  bool active_ = false;
};

class ToggleField {
 public:
  // position is the first cell of the check boxes; value 0 selects first.
  ToggleField(ScreenPoint position, std::string_view first, std::string_view second,
              std::string_view label, int value);

  void draw() const;
  // Returns Tab, Enter, Esc, Shift+Tab, Up or Down arrow.
  int edit();

  int value() const { return value_; }
  void setValue(int value) { value_ = value; }
  const std::string& label() const { return label_; }
  bool active() const { return active_; }

 private:
  ScreenPoint position_;
  std::string label_;
  std::string first_;
  std::string second_;
  int value_;
  bool active_ = false;
};

}  // namespace console::ui
