// A headless screen for the toolkit's tests: the Screen bound to video
// memory, keys from a script, cells read back by position.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/ui/screen.h"
#include "platform/video/video.h"

namespace console::ui {

class HeadlessScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    video::setPresenter(&presenter);
    initScreen();
    video::setCursorVisible(false);
  }
  void TearDown() override {
    video::setPresenter(nullptr);
    Screen.release();
  }

  void keys(const std::vector<int>& script) { presenter.pushKeys(script); }

  static uint8_t ch(int col, int row) { return cellAt(Screen, col, row) & 0xFF; }
  static uint8_t attr(int col, int row) { return cellAt(Screen, col, row) >> 8; }
  // The characters of n cells from (col, row).
  static std::string text(int col, int row, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(ch(col + i, row));
    return s;
  }
  static std::vector<uint16_t> snapshot() {
    return std::vector<uint16_t>(Screen.cells(), Screen.cells() + 80 * 25);
  }
  // A screen where every cell differs, so a misplaced restore shows.
  static void fillPattern() {
    for (int i = 0; i < 80 * 25; ++i)
      Screen.cells()[i] = makeCell(static_cast<uint8_t>('!' + i % 90), static_cast<uint8_t>(i % 6 + 1));
  }
  // Index of the first cell that differs, or -1.
  static int firstDifference(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (a[i] != b[i]) return static_cast<int>(i);
    return a.size() == b.size() ? -1 : static_cast<int>(std::min(a.size(), b.size()));
  }

  video::HeadlessPresenter presenter;
};

}  // namespace console::ui
