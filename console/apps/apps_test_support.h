// Application management's tests: two servers on a scratch network, a drive
// mapped below a volume's root, the console's directory with MERIDOX.CFG,
// and a headless screen that keeps what it showed at every key.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/state.h"
#include "console/stats/stats_test_support.h"
#include "console/ui/screen.h"
#include "platform/dos/dos.h"
#include "platform/video/video.h"
#include "tests/support/scratch_network.h"

namespace console::apps {

// Keeps what the screen showed at every key read; with dump, also writes
// it to standard error for the tests whose console ends.
class AppsPresenter : public stats::RecordingPresenter {
 public:
  int readKey() override {
    atKey.push_back(shown());
    if (dump) {
      // Printable characters only, so a test's pattern can use ".*".
      for (const uint16_t cell : shown()) {
        const int c = cell & 0xFF;
        std::fputc(c >= 0x20 && c < 0x7F ? c : ' ', stderr);
      }
      std::fflush(stderr);
    }
    return stats::RecordingPresenter::readKey();
  }
  // The cell (col, row) as shown when key number `key` was read.
  uint16_t cell(size_t key, int col, int row) const {
    return atKey.at(key)[static_cast<size_t>(row * video::kColumns + col)];
  }
  std::string text(size_t key, int col, int row, int n) const {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(cell(key, col + i, row) & 0xFF);
    return s;
  }
  bool dump = false;
  std::vector<std::vector<uint16_t>> atKey;
};

class AppsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"sys/METER", "sys/APPS/WP", "sys/LOGS", "apps/WP", "c"}) net.dir(d);
    net.configure("SERVER SERVER1 3.12 LOGIN ADMIN\n"
                  "SERVER SERVER2 3.11 LOGIN ADMIN\n"
                  "VOLUME SERVER1\\SYS: $ROOT/sys\n"
                  "VOLUME SERVER2\\APPS: $ROOT/apps\n"
                  "MAP F: SERVER1\\SYS:\n"
                  "MAP G: SERVER2\\APPS:\n"
                  "MAP ROOT H: SERVER1\\SYS:APPS\n"
                  "MAP C: $ROOT/c\n",
                  "NET.CFG");
    cfg("SERVER1\\SYS:LOGS\\\nSERVER2\\APPS:LOGS\\\nLOGFILE USAGE.LOG\n");
    StartDrive = 5;
    StartDirectory = "F:\\METER";
    CurrentVolumePath = "SERVER1\\SYS:";
    std::string err;
    dos::setCurrentDrive(5);
    dos::changeDirectory("F:\\METER", &err);
    video::setPresenter(&presenter);
    ui::initScreen();
    video::setCursorVisible(false);
  }
  void TearDown() override {
    video::setPresenter(nullptr);
    ui::Screen.release();
  }

  void cfg(const std::string& text) { net.file("sys/METER/MERIDOX.CFG", scratchnet::dosText(text)); }
  void keys(const std::vector<int>& script) { presenter.pushKeys(script); }
  static uint8_t attributes(const std::string& dosPath) {
    uint8_t attr = 0xFF;
    std::string err;
    EXPECT_TRUE(dos::getAttributes(dosPath, &attr, &err)) << err;
    return attr;
  }

  scratchnet::Network net{"apps_test"};
  AppsPresenter presenter;
};

}  // namespace console::apps
