// Choosing one name out of many: a sorted, scrolling, searchable list box.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "console/ui/screen.h"

namespace console::ui {

// Distinct texts (byte for byte; case matters), in the order added until
// sort().
class StringList {
 public:
  // Appends a copy unless an equal text is already there; true when added.
  bool add(std::string_view text);
  // Ascending by unsigned bytes: capitals before small letters.
  void sort();

  bool empty() const { return entries_.empty(); }
  int size() const { return static_cast<int>(entries_.size()); }
  const std::string& operator[](int i) const { return entries_[static_cast<size_t>(i)]; }
  std::vector<std::string>::const_iterator begin() const { return entries_.begin(); }
  std::vector<std::string>::const_iterator end() const { return entries_.end(); }

 private:
  std::vector<std::string> entries_;
  std::unordered_set<std::string> seen_;
};

class PickList {
 public:
  // rect includes the shadow column and row. Saves what rect covers and
  // sorts list, which must outlive the pick list. Nothing is shown yet.
  PickList(ScreenRect rect, StringList& list);
  PickList(const PickList&) = delete;
  PickList& operator=(const PickList&) = delete;

  // Shows the box with visible row `row` highlighted.
  void draw(int row);
  // The chosen text, or nothing when the user leaves (Esc, Left arrow) or
  // the list is empty.
  std::optional<std::string> run();
  // Puts back what the box covered.
  void close();

  int rows() const { return rows_; }
  int top() const { return top_; }
  ScreenRect rect() const { return rect_; }

 private:
  bool stepUp(int& sel, int& r);
  bool stepDown(int& sel, int& r);
  int findPrefix(const std::string& typed) const;

  StringList* list_;
  ScreenRect rect_;
  ScreenSave under_;
  ScreenSave canvas_;
  int top_ = 0;
  int rows_;
};

}  // namespace console::ui
