// Cascading pull-down menus with a description line.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/ui/screen.h"

namespace console::ui {

// Called when an item without a submenu is chosen. Its result is ignored,
// but for kMenuEndAll, which ends this menu's loop and every one above it.
using MenuAction = std::function<int()>;
constexpr int kMenuEndAll = -1;

class Menu;

struct MenuItem {
  MenuItem(std::string itemLabel, MenuAction itemAction, std::string itemDescription);
  // The submenu is not owned: it is a separate object.
  void setSubmenu(Menu* menu);

  bool current = false;
  std::string label;
  std::string description;
  MenuItem* prev = nullptr;
  MenuItem* next = nullptr;
  Menu* submenu = nullptr;
  Menu* owner = nullptr;
  MenuAction action;
};

class Menu {
 public:
  explicit Menu(ScreenRect descriptionRect);
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  // Appends the item; the menu owns it. Returns it for setSubmenu and the like.
  MenuItem* add(std::unique_ptr<MenuItem> item);
  MenuItem* add(std::string label, MenuAction action, std::string description);
  // Makes item the one current item.
  void setCurrent(MenuItem* item);
  void moveTo(ScreenPoint point);
  // Composes the box, shows it and the current item's description.
  void draw();
  // Key loop; returns 0 when a submenu is left with Esc or Left arrow, or
  // after an action called leave(); kMenuEndAll when an action (here or in
  // a submenu) returned it, the screen left as that action left it.
  int run();
  // Puts back what the box covered.
  void close();
  // Ends the running loop once the current action returns (a top menu has
  // no key that leaves it).
  void leave() { leaving_ = true; }

  MenuItem* first() const { return first_; }
  MenuItem* last() const { return last_; }
  MenuItem* currentItem() const;
  MenuItem* parentItem() const { return parentItem_; }
  ScreenPoint position() const { return position_; }
  int itemCount() const { return itemCount_; }
  int labelWidth() const { return labelWidth_; }
  ScreenRect descriptionRect() const { return descriptionRect_; }
  // Box size without the shadow.
  int boxWidth() const { return labelWidth_ + 9; }
  int boxHeight() const { return itemCount_ + 2; }

 private:
  friend struct MenuItem;
  int openSubmenu(MenuItem* item, int index);
  void showDescription(const MenuItem& item);

  std::vector<std::unique_ptr<MenuItem>> items_;
  MenuItem* first_ = nullptr;
  MenuItem* last_ = nullptr;
  ScreenPoint position_;
  MenuItem* parentItem_ = nullptr;
  int itemCount_ = 0;
  int labelWidth_ = 0;
  std::unique_ptr<ScreenSave> composed_;
  std::unique_ptr<ScreenSave> under_;
  ScreenRect descriptionRect_;
  bool leaving_ = false;
};

}  // namespace console::ui
