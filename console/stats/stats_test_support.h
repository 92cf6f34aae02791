// The statistics' tests: a scratch network with one server volume, two
// drive letters on it and a printer port that is a file, and a headless
// screen whose every frame is kept so a test can ask what the user was shown.
#pragma once

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "console/state.h"
#include "console/stats/selection.h"
#include "console/ui/screen.h"
#include "platform/video/video.h"
#include "tests/support/scratch_network.h"

class RecordingPresenter : public video::HeadlessPresenter {
 public:
  void present(const uint16_t* cells, const video::Cursor& cursor) override {
    HeadlessPresenter::present(cells, cursor);
    std::string frame;
    for (int i = 0; i < video::Columns * video::Rows; ++i) {
      frame += static_cast<char>(cells[i] & 0xFF);
      if (i % video::Columns == video::Columns - 1) frame += '\n';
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

class StatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"sys", "sys/LOGS", "sys/APPS", "sys/ADMIN"}) net.dir(d);
    net.configure("SERVER SERVER1 3.12 LOGIN ADMIN\n"
                  "VOLUME SERVER1\\SYS: $ROOT/sys\n"
                  "MAP F: SERVER1\\SYS:\n"
                  "MAP G: SERVER1\\SYS:\n"
                  "PRINTER LPT1 $ROOT/lpt1.prn\n",
                  "NET.CFG");
    StartDirectory = "F:\\ADMIN";
    video::setPresenter(&presenter);
    initScreen();
    video::setCursorVisible(false);
    initStatsSelection();
  }
  void TearDown() override {
    video::setPresenter(nullptr);
    Screen.release();
  }

  void keys(const std::vector<int>& script) { presenter.pushKeys(script); }
  static std::vector<int> typed(const std::string& text) {
    return std::vector<int>(text.begin(), text.end());
  }

  // A spec file as the console writes it.
  void writeSpec(const std::string& rel, const std::string& description,
                 const std::string& version = "") {
    std::string text = "[MESSAGES]\r\n[GENERAL]\r\nOS DOS\r\n";
    if (!version.empty()) text += "VERSION " + version + "\r\n";
    text += "DESCRIPTION " + description + "\r\nNAME X.EXE\r\n\r\n";
    net.file(rel, text);
  }
  // One completion record as the wrapper writes it.
  static std::string record(int64_t start, int64_t duration, const std::string& user,
                            const std::string& app) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "C\t%" PRId64 "\t%" PRId64 "\t%s\t%s  \r\n", start, duration,
                  user.c_str(), app.c_str());
    return buf;
  }

  static constexpr const char* kLog = "SERVER1\\SYS:LOGS\\USAGE.LOG";
  static constexpr const char* kLogHost = "sys/LOGS/USAGE.LOG";

  scratchnet::Network net{"stats_test"};
  RecordingPresenter presenter;
};
