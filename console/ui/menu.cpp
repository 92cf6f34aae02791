/*
 * Builds menus as linked lists of items, draws them as shadowed boxes and runs their key loops.
 * Each open submenu runs its own nested run() inside the parent's, so control returns level by
 * level and kMenuEndAll is passed up through the results. A menu should be positioned and drawn
 * before it is run; close() then puts back the cells saved by the first draw().
 */
#include "console/ui/menu.h"

#include <algorithm>

#include "console/ui/keys.h"

namespace console::ui {

MenuItem::MenuItem(std::string itemLabel, MenuAction itemAction, std::string itemDescription)
    : label(std::move(itemLabel)),
      description(std::move(itemDescription)),
      action(std::move(itemAction)) {}

void MenuItem::setSubmenu(Menu* menu) {
  submenu = menu;
  // The back link is what lets Esc and Left leave the submenu; a menu without it ignores both.
  if (menu) menu->parentItem_ = this;
}

Menu::Menu(ScreenRect descriptionRect) : descriptionRect_(descriptionRect) {}

MenuItem* Menu::add(std::unique_ptr<MenuItem> item) {
  MenuItem* added = item.get();
  int width = static_cast<int>(added->label.size());
  if (!first_) {
    first_ = last_ = added;
    itemCount_ = 1;
    labelWidth_ = width;
  } else {
    last_->next = added;
    added->prev = last_;
    last_ = added;
    labelWidth_ = std::max(labelWidth_, width);
    ++itemCount_;
  }
  added->owner = this;
  items_.push_back(std::move(item));
  return added;
}

MenuItem* Menu::add(std::string label, MenuAction action, std::string description) {
  return add(std::make_unique<MenuItem>(std::move(label), std::move(action), std::move(description)));
}

void Menu::setCurrent(MenuItem* item) {
  // Clears every other item as well; null, or an item of another menu, leaves none current.
  for (MenuItem* p = first_; p; p = p->next) p->current = (p == item);
}

MenuItem* Menu::currentItem() const {
  for (MenuItem* p = first_; p; p = p->next)
    if (p->current) return p;
  return nullptr;
}

void Menu::moveTo(ScreenPoint point) { position_ = point; }

void Menu::showDescription(const MenuItem& item) {
  fillRect(Screen, descriptionRect_, ' ', 0x17);
  std::string_view text = item.description;
  if (descriptionRect_.width <= 0) return;
  text = text.substr(0, static_cast<size_t>(descriptionRect_.width));
  putText(Screen, {descriptionRect_.left, descriptionRect_.top}, text, 0x17);
}

void Menu::draw() {
  // The key loop relies on one current item; a menu built without one
  // starts on its first.
  if (first_ && !currentItem()) first_->current = true;
  const int w = boxWidth(), h = boxHeight();
  const ScreenRect region(position_.x, position_.y, position_.x + w + 1, position_.y + h + 1);
  // Saved only on the first draw, since on a redraw Screen already holds the box itself.
  if (!under_) {
    under_ = std::make_unique<ScreenSave>();
    under_->save(Screen, region);
  }
  if (!composed_) {
    composed_ = std::make_unique<ScreenSave>();
    composed_->save(Screen, region);
  }
  ScreenSave& canvas = *composed_;
  // Recolours everything but the top row and left column; the box then covers all of that except
  // the rightmost column and bottom row, which remain as shadow.
  paintAttr(canvas, ScreenRect(1, 1, w + 1, h + 1), 0x07);
  fillRect(canvas, ScreenRect(0, 0, w, h), ' ', 0x17);
  drawFrame(canvas, ScreenRect(0, 0, w, h), SingleBorder, 0x17);
  int row = 1;
  for (MenuItem* item = first_; item; item = item->next, ++row) {
    putText(canvas, {2, row}, item->label, 0x17);
    if (item->submenu) putCell(canvas, {w - 2, row}, 0x10, 0x17);
    if (item->current) {
      paintAttr(canvas, ScreenRect(1, row, w - 1, row + 1), 0x7F);
      showDescription(*item);
    }
  }
  canvas.restore(Screen, position_);
}

int Menu::openSubmenu(MenuItem* item, int index) {
  Menu& sub = *item->submenu;
  // With the parent at (4, 7) and label width 18, item 0 opens its submenu at (26, 9).
  sub.moveTo({position_.x + labelWidth_ + 4, position_.y + index + 2});
  sub.draw();
  const int result = sub.run();
  if (result == kMenuEndAll) return result;  // the screen stays as the action left it
  sub.close();
  // close() restores only the box area, so the parent is redrawn to bring its own description
  // back.
  draw();
  return result;
}

int Menu::run() {
  if (first_ && !currentItem()) first_->current = true;
  // Cleared on entry, so a leave() called before run() has no effect.
  leaving_ = false;
  int result = 0;
  while (!leaving_) {
    int key = readKey();
    MenuItem* cur = currentItem();
    // Without items there is nothing to choose, and only a submenu can be left.
    if (!cur) {
      if (parentItem_ && (key == key::kEsc || key == key::kLeft)) break;
      continue;
    }
    int index = 0;
    // The item's row within the box, needed to place a submenu beside it.
    for (MenuItem* p = first_; p != cur; p = p->next) ++index;
    switch (key) {
      case key::kEnter:
        if (cur->submenu) {
          result = openSubmenu(cur, index);
        } else if (cur->action) {
          result = cur->action() == kMenuEndAll ? kMenuEndAll : 0;
        }
        if (result == kMenuEndAll) leaving_ = true;
        break;
      case key::kRight:
        if (cur->submenu) result = openSubmenu(cur, index);
        if (result == kMenuEndAll) leaving_ = true;
        break;
      case key::kEsc:
      case key::kLeft:
        if (parentItem_) leaving_ = true;
        break;
      case key::kUp:
        // Cleared before the neighbour is set: in a one-item menu both are the same item, which
        // must end up current.
        cur->current = false;
        (cur->prev ? cur->prev : last_)->current = true;
        draw();
        break;
      case key::kDown:
        cur->current = false;
        (cur->next ? cur->next : first_)->current = true;
        draw();
        break;
      default:
        break;
    }
  }
  leaving_ = false;
  return result;
}

void Menu::close() {
  if (!under_) return;
  // Uses the saved origin, as moveTo() may have changed position_ since. Dropping the save lets
  // the next draw() take a new one.
  under_->restore(Screen, under_->savedFrom());
  under_.reset();
}

}  // namespace console::ui
