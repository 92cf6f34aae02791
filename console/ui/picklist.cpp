/*
 * Lets the user choose one text from a sorted list in a framed box, by arrows, by paging or by
 * typing its first letters. The constructor saves the screen and sorts the list; the caller then
 * uses draw(0), run() and close() in that order, since run waits for a key before it draws and
 * leaves the box standing. Within run, sel is the list index and r the visible row, and sel ==
 * top_ + r holds after each move.
 */
#include "console/ui/picklist.h"

#include <algorithm>

#include "common/ascii.h"
#include "console/ui/keys.h"

namespace console::ui {

namespace {

constexpr size_t kMaxTyped = 79;

bool startsWithFolded(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (ascii::upper(text[i]) != ascii::upper(prefix[i])) return false;
  return true;
}

bool byteLess(const std::string& a, const std::string& b) {
  // Plain char may be signed; the casts put 0x82 after 'z' (0x7A).
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

}  // namespace

bool StringList::add(std::string_view text) {
  std::string copy(text);
  if (!seen_.insert(copy).second) return false;
  entries_.push_back(std::move(copy));
  return true;
}

void StringList::sort() { std::sort(entries_.begin(), entries_.end(), byteLess); }

PickList::PickList(ScreenRect rect, StringList& list)
    : list_(&list), rect_(rect), rows_(std::max(rect.height - 3, 1)) {
  // Both copies must precede drawing: under_ stays as it is for close, canvas_ gets drawn on.
  under_.save(Screen, rect_);
  canvas_.save(Screen, rect_);
  list_->sort();
}

void PickList::draw(int row) {
  const int w = rect_.width, h = rect_.height;
  // Changes attributes only, so the characters behind show through the shadow; the fill then
  // covers all but the last column and row.
  paintAttr(canvas_, ScreenRect(1, 1, w, h), 0x07);
  fillRect(canvas_, ScreenRect(0, 0, w - 1, h - 1), ' ', 0x17);
  drawFrame(canvas_, ScreenRect(0, 0, w - 1, h - 1), SingleBorder, 0x17);
  const size_t textWidth = static_cast<size_t>(std::max(w - 5, 0));
  const int count = list_->size();
  for (int i = 0; i < rows_ && top_ + i < count; ++i) {
    std::string_view text = (*list_)[top_ + i];
    putText(canvas_, {2, i + 1}, text.substr(0, textWidth), 0x17);
    if (i == row) paintAttr(canvas_, ScreenRect(1, i + 1, w - 2, i + 2), 0x7F);
  }
  if (top_ > 0) putCell(canvas_, {0, 1}, 0x1E, 0x1F);
  if (top_ + rows_ < count) putCell(canvas_, {0, rows_}, 0x1F, 0x1F);
  canvas_.restore(Screen, {rect_.left, rect_.top});
}

bool PickList::stepUp(int& sel, int& r) {
  if (sel <= 0) return false;
  --sel;
  // At the top row the list scrolls and the bar stays put.
  if (--r < 0) {
    --top_;
    r = 0;
  }
  return true;
}

bool PickList::stepDown(int& sel, int& r) {
  if (sel + 1 >= list_->size()) return false;
  ++sel;
  if (++r > rows_ - 1) {
    ++top_;
    r = rows_ - 1;
  }
  return true;
}

int PickList::findPrefix(const std::string& typed) const {
  // Scans from the start, as matches need not be adjacent: capitals sort before small letters, yet
  // both match a typed p.
  for (int k = 0; k < list_->size(); ++k)
    if (startsWithFolded((*list_)[k], typed)) return k;
  return -1;
}

std::optional<std::string> PickList::run() {
  int sel = top_, r = 0;
  std::string typed;
  for (;;) {
    int key = readKey();
    if (key == key::kEsc || key == key::kLeft) return std::nullopt;
    if (list_->empty()) {
      // Nothing to highlight or choose: Enter leaves as Esc does.
      if (key == key::kEnter) return std::nullopt;
      continue;
    }
    switch (key) {
      case key::kEnter:
        return (*list_)[sel];
      case key::kUp:
        typed.clear();
        stepUp(sel, r);
        draw(r);
        break;
      case key::kDown:
        typed.clear();
        stepDown(sel, r);
        draw(r);
        break;
      case key::kPgUp:
        typed.clear();
        for (int i = 0; i < rows_ - 1; ++i)
          if (stepUp(sel, r)) draw(r);
        break;
      case key::kPgDn:
        typed.clear();
        // With 8 rows the bar goes from index 0 to 7, then to 14 with top_ at 7.
        for (int i = 0; i < rows_ - 1; ++i)
          if (stepDown(sel, r)) draw(r);
        break;
      default:
        if (!isPrintableKey(key)) break;
        // A letter that matches nothing stays in typed, so further letters fail too until an arrow
        // or page key clears it.
        if (typed.size() < kMaxTyped) typed += static_cast<char>(key);
        if (int k = findPrefix(typed); k >= 0) {
          // Pages start at multiples of rows_: index 19 with 8 rows gives top_ 16, row 3.
          top_ = (k / rows_) * rows_;
          r = k % rows_;
          sel = k;
          draw(r);
        }
        break;
    }
  }
}

void PickList::close() { under_.restore(Screen, under_.savedFrom()); }

}  // namespace console::ui
