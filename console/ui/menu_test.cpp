#include "console/ui/menu.h"

#include <gtest/gtest.h>

#include "console/ui/keys.h"
#include "console/ui/ui_test_support.h"

namespace console::ui {

namespace {

// The console's own tree: a main menu at (4, 7) with two submenus.
class MenuTest : public HeadlessScreen {
 protected:
  void SetUp() override {
    HeadlessScreen::SetUp();
    manageItem = main.add("MANAGE APPLICATION", noAction, "Manage application usage restrictions.");
    statsItem = main.add("STATISTICS", noAction, "Software usage statistics.");
    main.add("ABOUT...", count(&aboutCalls), "Developer and copyright information.");
    main.add("EXIT", [this] { main.leave(); return 0; }, "Exit Meridox.");
    manage.add("EDIT GSS FILE...", capture("EDIT GSS FILE..."), "Edit metering specifications for an application.");
    manage.add("WRAP APPLICATION...", capture("WRAP APPLICATION..."), "Install the application metering wrapper.");
    stats.add("SELECT LOG FILE SERVER...", capture("SELECT LOG FILE SERVER..."), "Select the server containing the desired log file.");
    stats.add("SELECT LOG PERIOD...", capture("SELECT LOG PERIOD..."), "Select the desired time period.");
    manageItem->setSubmenu(&manage);
    statsItem->setSubmenu(&stats);
    main.setCurrent(main.first());
    manage.setCurrent(manage.first());
    stats.setCurrent(stats.first());
    main.moveTo({4, 7});
  }

  MenuAction count(int* calls) {
    return [calls] { ++*calls; return 0; };
  }
  // An action that keeps the screen as it is while the action runs.
  MenuAction capture(std::string label) {
    return [this, label] {
      shots.push_back(snapshot());
      chosen.push_back(label);
      return 0;
    };
  }
  // Runs the main menu on the script; the script ends by choosing EXIT.
  void runMain(const std::vector<int>& script) {
    keys(script);
    main.draw();
    main.run();
    EXPECT_FALSE(presenter.exhausted());
  }

  const ScreenRect descriptionLine{1, 24, 80, 25};
  Menu main{descriptionLine};
  Menu manage{descriptionLine};
  Menu stats{descriptionLine};
  MenuItem* manageItem = nullptr;
  MenuItem* statsItem = nullptr;
  MenuAction noAction = [] { return 0; };
  int aboutCalls = 0;
  std::vector<std::vector<uint16_t>> shots;
  std::vector<std::string> chosen;
};

TEST_F(MenuTest, MainMenuBoxSpansColumns4To30Rows7To12) {
  fillPattern();
  const auto before = snapshot();
  main.draw();
  EXPECT_EQ(main.labelWidth(), 18);
  EXPECT_EQ(main.itemCount(), 4);
  EXPECT_EQ(ch(4, 7), 0xDA);
  EXPECT_EQ(ch(30, 7), 0xBF);
  EXPECT_EQ(ch(30, 12), 0xD9);
  EXPECT_EQ(ch(4, 12), 0xC0);
  EXPECT_EQ(attr(4, 7), 0x17);
  EXPECT_EQ(text(6, 8, 18), "MANAGE APPLICATION");
  EXPECT_EQ(text(6, 9, 10), "STATISTICS");
  EXPECT_EQ(text(6, 11, 4), "EXIT");
  // Submenu marks on the two items that have one; labels start at column 6.
  EXPECT_EQ(cellAt(Screen, 29, 8), makeCell(0x10, 0x7F));
  EXPECT_EQ(cellAt(Screen, 29, 9), makeCell(0x10, 0x17));
  EXPECT_EQ(ch(29, 10), ' ');
  // The longest label ends five blank cells before the mark.
  EXPECT_EQ(text(23, 8, 7), "N     \x10");
  // The highlight bar runs from column 5 to 29 on the current row only.
  EXPECT_EQ(attr(4, 8), 0x17);
  for (int col = 5; col <= 29; ++col) EXPECT_EQ(attr(col, 8), 0x7F) << col;
  EXPECT_EQ(attr(5, 9), 0x17);
  // See-through shadow: screen characters in 0x07 on column 31 and row 13.
  for (int row = 8; row <= 13; ++row) {
    EXPECT_EQ(ch(31, row), before[row * 80 + 31] & 0xFF) << row;
    EXPECT_EQ(attr(31, row), 0x07) << row;
  }
  for (int col = 5; col <= 31; ++col) EXPECT_EQ(attr(col, 13), 0x07) << col;
  // The two corner cells of the region keep the screen's cells.
  EXPECT_EQ(cellAt(Screen, 31, 7), before[7 * 80 + 31]);
  EXPECT_EQ(cellAt(Screen, 4, 13), before[13 * 80 + 4]);
  EXPECT_EQ(cellAt(Screen, 32, 8), before[8 * 80 + 32]);
}

TEST_F(MenuTest, DescriptionLineShowsTheCurrentItem) {
  fillPattern();
  const uint16_t column0 = cellAt(Screen, 0, 24);
  main.draw();
  const std::string d = "Manage application usage restrictions.";
  EXPECT_EQ(text(1, 24, static_cast<int>(d.size())), d);
  for (int col = 1; col < 80; ++col) EXPECT_EQ(attr(col, 24), 0x17) << col;
  EXPECT_EQ(ch(79, 24), ' ');
  EXPECT_EQ(cellAt(Screen, 0, 24), column0);
}

TEST_F(MenuTest, LongDescriptionIsCutAtTheLineEnd) {
  Menu m(ScreenRect(1, 24, 11, 25));
  m.add("A", noAction, "0123456789ABCDEF");
  m.moveTo({0, 0});
  putCell(Screen, {11, 24}, 'z', 0x07);
  m.draw();
  EXPECT_EQ(text(1, 24, 11), "0123456789z");
}

TEST_F(MenuTest, UpAndDownWrapAround) {
  struct Case {
    std::vector<int> script;
    std::string chosen;
    std::string description;
  };
  const Case cases[] = {
      {{key::kUp}, "C", "third"},
      {{key::kUp, key::kDown}, "A", "first"},
      {{key::kDown, key::kDown, key::kDown}, "A", "first"},
      {{key::kDown, key::kDown}, "C", "third"},
      {{key::kUp, key::kUp}, "B", "second"},
      {{}, "A", "first"},
  };
  for (const Case& c : cases) {
    Menu m(descriptionLine);
    std::string picked, described;
    for (auto [label, description] : {std::pair{"A", "first"}, {"B", "second"}, {"C", "third"}})
      m.add(label, [&, l = std::string(label)] {
        picked = l;
        described = text(1, 24, 6);
        m.leave();
        return 0;
      }, description);
    m.setCurrent(m.first());
    m.moveTo({10, 3});
    keys(c.script);
    keys({key::kEnter});
    m.draw();
    m.run();
    EXPECT_EQ(picked, c.chosen);
    EXPECT_EQ(described.substr(0, c.description.size()), c.description);
    EXPECT_FALSE(presenter.exhausted());
  }
}

TEST_F(MenuTest, TopMenuIgnoresEscLeftAndRightWithoutSubmenu) {
  fillPattern();
  main.draw();
  const auto drawn = snapshot();
  // Down twice to ABOUT...; Esc, Left and Right do nothing there; Enter calls it.
  runMain({key::kDown, key::kDown, key::kEsc, key::kLeft, key::kRight, 'x', key::kF2, key::kEnter, key::kDown,
           key::kEnter});
  EXPECT_EQ(aboutCalls, 1);
  EXPECT_TRUE(shots.empty());
  main.setCurrent(main.first());
  main.draw();
  EXPECT_EQ(firstDifference(drawn, snapshot()), -1);
}

TEST_F(MenuTest, SubmenusOpenBesideTheChosenItem) {
  fillPattern();
  // Open MANAGE with Enter and choose its first item; leave with Esc; open
  // STATISTICS with Right arrow and choose its first item; leave with Left
  // arrow; then EXIT.
  runMain({key::kEnter, key::kEnter, key::kEsc, key::kDown, key::kRight, key::kEnter, key::kLeft, key::kUp, key::kUp,
           key::kEnter});
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(manage.position(), ScreenPoint(26, 9));
  EXPECT_EQ(stats.position(), ScreenPoint(26, 10));
  struct Box {
    const std::vector<uint16_t>* shot;
    int left, top, right, bottom;
    std::string label, description;
  };
  const Box boxes[] = {
      {&shots[0], 26, 9, 53, 12, "EDIT GSS FILE...", "Edit metering specifications for an application."},
      {&shots[1], 26, 10, 59, 13, "SELECT LOG FILE SERVER...", "Select the server containing the desired log file."},
  };
  for (const Box& b : boxes) {
    auto at = [&](int col, int row) { return (*b.shot)[static_cast<size_t>(row * 80 + col)]; };
    EXPECT_EQ(at(b.left, b.top), makeCell(0xDA, 0x17));
    EXPECT_EQ(at(b.right, b.top), makeCell(0xBF, 0x17));
    EXPECT_EQ(at(b.right, b.bottom), makeCell(0xD9, 0x17));
    EXPECT_EQ(at(b.left, b.bottom), makeCell(0xC0, 0x17));
    EXPECT_EQ(at(b.left + 2, b.top + 1), makeCell(static_cast<uint8_t>(b.label[0]), 0x7F));
    std::string shownLabel, shownDescription;
    for (size_t i = 0; i < b.label.size(); ++i)
      shownLabel += static_cast<char>(at(b.left + 2 + static_cast<int>(i), b.top + 1) & 0xFF);
    for (size_t i = 0; i < b.description.size(); ++i)
      shownDescription += static_cast<char>(at(1 + static_cast<int>(i), 24) & 0xFF);
    EXPECT_EQ(shownLabel, b.label);
    EXPECT_EQ(shownDescription, b.description);
    EXPECT_EQ(at(b.right + 1, b.top + 1) >> 8, 0x07);  // shadow
  }
}

TEST_F(MenuTest, LeavingASubmenuPutsBackExactlyWhatItCovered) {
  for (int leaveKey : {key::kEsc, key::kLeft}) {
    fillPattern();
    main.setCurrent(main.first());
    main.draw();
    const auto drawn = snapshot();
    // Move about in the submenu so it is redrawn, then leave it.
    runMain({key::kEnter, key::kDown, key::kDown, leaveKey, key::kUp, key::kEnter});
    main.setCurrent(main.first());
    main.draw();
    EXPECT_EQ(firstDifference(drawn, snapshot()), -1) << leaveKey;
    // The parent's description is back.
    EXPECT_EQ(text(1, 24, 38), "Manage application usage restrictions.");
    main.close();
  }
}

TEST_F(MenuTest, ParentDescriptionIsShownAgainAfterTheSubmenu) {
  // Open and leave MANAGE, then choose ABOUT... and look from inside it.
  main.moveTo({4, 7});
  Menu& m = main;
  std::string seen;
  m.first()->next->next->action = [&] { seen = text(1, 24, 38); return 0; };
  runMain({key::kEnter, key::kEsc, key::kDown, key::kDown, key::kEnter, key::kDown, key::kEnter});
  EXPECT_EQ(seen, "Developer and copyright information.  ");
}

TEST_F(MenuTest, SubmenuReopensOnItsLastItem) {
  runMain({key::kEnter, key::kDown, key::kEsc, key::kEnter, key::kEnter, key::kEsc, key::kUp, key::kEnter});
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(chosen, std::vector<std::string>{"WRAP APPLICATION..."});
}

// An action that cannot go on ends every menu's loop at once, leaving the
// screen as it left it; other results (1, say) change nothing.
TEST_F(MenuTest, AnActionEndingAllLeavesEveryMenuAsItIs) {
  int calls = 0;
  manage.first()->action = [&] { ++calls; return 1; };
  manage.first()->next->action = [&] {
    shots.push_back(snapshot());
    return kMenuEndAll;
  };
  keys({key::kEnter, key::kEnter, key::kDown, key::kEnter});
  main.draw();
  EXPECT_EQ(main.run(), kMenuEndAll);
  EXPECT_FALSE(presenter.exhausted());
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(firstDifference(shots[0], snapshot()), -1);  // the submenu still shown
}

TEST_F(MenuTest, CloseWithoutDrawIsHarmlessAndClosedMenuRedraws) {
  fillPattern();
  const auto before = snapshot();
  main.close();
  EXPECT_EQ(firstDifference(before, snapshot()), -1);
  main.draw();
  main.close();
  // Only the description line (not part of the box) stays written.
  auto after = snapshot();
  for (int i = 0; i < 24 * 80; ++i) ASSERT_EQ(after[static_cast<size_t>(i)], before[static_cast<size_t>(i)]) << i;
}

}  // namespace

}  // namespace console::ui
