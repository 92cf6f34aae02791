// The statistics' tests: a scratch network with one server volume, two
// drive letters on it and a printer port that is a file, and a headless
// screen whose every frame is kept so a test can ask what the user was shown.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/state.h"
#include "console/stats/selection.h"
#include "console/ui/screen.h"
#include "platform/video/video.h"
#include "tests/support/scratch_network.h"
#include "usage/usage_test_support.h"

namespace console::stats {

class RecordingPresenter : public video::HeadlessPresenter {
 public:
  void present(const uint16_t* cells, const video::Cursor& cursor) override {
    HeadlessPresenter::present(cells, cursor);
    std::string frame;
    for (int i = 0; i < video::kColumns * video::kRows; ++i) {
      frame += static_cast<char>(cells[i] & 0xFF);
      if (i % video::kColumns == video::kColumns - 1) frame += '\n';
    }
    if (frames_.empty() || frames_.back() != frame) frames_.push_back(frame);
  }
  bool saw(const std::string& text) const {
    for (const std::string& f : frames_) {
      if (f.find(text) != std::string::npos) return true;
    }
    return false;
  }
  void forget() { frames_.clear(); }

 private:
  std::vector<std::string> frames_;
};

class StatsTest : public usage::UsageLogTest {
 protected:
  void SetUp() override {
    UsageLogTest::SetUp();
    StartDirectory = "F:\\ADMIN";
    video::setPresenter(&presenter);
    ui::initScreen();
    video::setCursorVisible(false);
    initStatsSelection();
  }
  void TearDown() override {
    video::setPresenter(nullptr);
    ui::Screen.release();
  }

  void keys(const std::vector<int>& script) { presenter.pushKeys(script); }
  static std::vector<int> typed(const std::string& text) {
    return std::vector<int>(text.begin(), text.end());
  }

  RecordingPresenter presenter;
};

}  // namespace console::stats
