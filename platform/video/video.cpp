#include "platform/video/video.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace video {
namespace {

using Clock = std::chrono::steady_clock;

// Presents from tick() are at least this far apart.
constexpr auto kPresentInterval = std::chrono::milliseconds(30);
// Reading the clock costs ten times a plain call, so tick() reads it only
// about this often: the number of calls between reads follows the measured
// tick rate. The cap bounds the delay when ticks suddenly slow down.
constexpr auto kCheckInterval = std::chrono::microseconds(500);
constexpr long kMaxStride = 1024;

std::array<uint16_t, kColumns * kRows> makeBlankCells() {
  std::array<uint16_t, kColumns * kRows> cells;
  cells.fill(0x0720);
  return cells;
}

std::array<uint16_t, kColumns * kRows> cells = makeBlankCells();
Cursor cursorState;
Presenter* current = nullptr;

Clock::time_point lastPresent;
Clock::time_point lastCheck;
long stride = 1;
long countdown = 1;

void adaptStride(Clock::time_point now) {
  auto spent = std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastCheck).count();
  constexpr long kTarget = std::chrono::nanoseconds(kCheckInterval).count();
  long next = spent <= 0 ? stride * 2 : static_cast<long>(static_cast<double>(stride) * kTarget / spent);
  stride = std::clamp(next, 1L, kMaxStride);
  countdown = stride;
  lastCheck = now;
}

}  // namespace

uint16_t* memory() { return cells.data(); }

void setCursor(int col, int row) {
  cursorState.col = col;
  cursorState.row = row;
}

void setCursorVisible(bool visible) { cursorState.visible = visible; }

Cursor cursor() { return cursorState; }

void setPresenter(Presenter* presenter) { current = presenter; }

Presenter* presenter() { return current; }

void flush() {
  lastPresent = Clock::now();
  if (current) current->present(cells.data(), cursorState);
}

void tick() {
  if (--countdown > 0) return;
  auto now = Clock::now();
  adaptStride(now);
  if (now - lastPresent >= kPresentInterval) flush();
}

int readKey() {
  flush();
  return current ? current->readKey() : 0x1B;
}

HeadlessPresenter::HeadlessPresenter(std::vector<int> keys)
    : keys_(keys.begin(), keys.end()), shown_(kColumns * kRows, 0x0720) {}

void HeadlessPresenter::present(const uint16_t* cellData, const Cursor& cursorNow) {
  shown_.assign(cellData, cellData + kColumns * kRows);
  cursor_ = cursorNow;
  ++presents_;
}

int HeadlessPresenter::readKey() {
  if (keys_.empty()) {
    exhausted_ = true;
    return 0x1B;
  }
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

void HeadlessPresenter::pushKeys(const std::vector<int>& keys) {
  keys_.insert(keys_.end(), keys.begin(), keys.end());
}

}  // namespace video
