// The text-mode video memory and keyboard: an 80x25 cell buffer that a
// presenter shows on a real terminal or keeps for tests. This is the single
// seam between the screen model and the terminal.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace video {

constexpr int kColumns = 80;
constexpr int kRows = 25;

// The 2000 cells: low byte the CP437 character, high byte the attribute.
uint16_t* memory();

struct Cursor {
  int col = 0;
  int row = 0;
  bool visible = true;
};
void setCursor(int col, int row);
void setCursorVisible(bool visible);
Cursor cursor();

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Show the cells and the cursor now.
  virtual void present(const uint16_t* cells, const Cursor& cursor) = 0;
  // Wait for a key: a character code 1..255, or scan code * 256.
  virtual int readKey() = 0;
};

// Not owned. With no presenter, output goes nowhere and readKey gives Esc.
void setPresenter(Presenter* presenter);
Presenter* presenter();

// Present now. readKey() does this before it waits.
void flush();
// Present at a bounded rate (a few dozen times a second at most), for
// callers that draw during long work.
void tick();
int readKey();

// For tests: keys from a script, the buffer and cursor readable.
class HeadlessPresenter : public Presenter {
 public:
  explicit HeadlessPresenter(std::vector<int> keys = {});
  void present(const uint16_t* cells, const Cursor& cursor) override;
  // The next scripted key; Esc once the script is used up (exhausted() tells).
  int readKey() override;

  void pushKeys(const std::vector<int>& keys);
  bool exhausted() const { return exhausted_; }
  int presentCount() const { return presents_; }
  // What the last present showed.
  const std::vector<uint16_t>& shown() const { return shown_; }
  const Cursor& shownCursor() const { return cursor_; }

 private:
  std::deque<int> keys_;
  std::vector<uint16_t> shown_;
  Cursor cursor_;
  int presents_ = 0;
  bool exhausted_ = false;
};

}  // namespace video
