/*
 * Checks the cell buffer, the key reading and the present timing of the video module, with a
 * HeadlessPresenter in place of a terminal. The buffer, the cursor and the presenter are shared by
 * the whole process, so a test that sets a presenter takes it away again.
 */
#include "platform/video/video.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// The presenter is not owned, so it must be unhooked before it dies: declare the guard after the
// presenter, and it is destroyed first.
struct PresenterGuard {
  explicit PresenterGuard(video::Presenter* p) { video::setPresenter(p); }
  ~PresenterGuard() { video::setPresenter(nullptr); }
};

TEST(Video, StartsAsBlanksInLightGrey) {
  const uint16_t* cells = video::memory();
  for (int i = 0; i < video::kColumns * video::kRows; ++i) ASSERT_EQ(cells[i], 0x0720) << i;
}

TEST(Video, WithoutPresenterKeysAreEscAndFlushIsHarmless) {
  video::setPresenter(nullptr);
  video::flush();
  video::tick();
  EXPECT_EQ(video::readKey(), 0x1B);
}

TEST(Video, HeadlessGivesScriptThenEsc) {
  video::HeadlessPresenter headless({'a', 0x4800});
  PresenterGuard guard(&headless);
  EXPECT_EQ(video::readKey(), 'a');
  EXPECT_FALSE(headless.exhausted());
  EXPECT_EQ(video::readKey(), 0x4800);
  EXPECT_FALSE(headless.exhausted());
  EXPECT_EQ(video::readKey(), 0x1B);
  EXPECT_TRUE(headless.exhausted());
  headless.pushKeys({'z'});
  EXPECT_EQ(video::readKey(), 'z');
  // Having run past the script once stays visible to the test.
  EXPECT_TRUE(headless.exhausted());
}

TEST(Video, ReadKeyPresentsCellsAndCursorFirst) {
  video::HeadlessPresenter headless({'x'});
  PresenterGuard guard(&headless);
  // Cell 81 is row 1, column 1 (1 * 80 + 1).
  video::memory()[81] = 0x1F41;
  video::setCursor(12, 7);
  video::setCursorVisible(false);
  EXPECT_EQ(headless.presentCount(), 0);
  video::readKey();
  EXPECT_EQ(headless.presentCount(), 1);
  EXPECT_EQ(headless.shown()[81], 0x1F41);
  EXPECT_EQ(headless.shownCursor().col, 12);
  EXPECT_EQ(headless.shownCursor().row, 7);
  EXPECT_FALSE(headless.shownCursor().visible);
  // Back to a blank, as StartsAsBlanksInLightGrey reads this same buffer.
  video::memory()[81] = 0x0720;
}

TEST(Video, TickPresentsAtABoundedRate) {
  video::HeadlessPresenter headless;
  PresenterGuard guard(&headless);
  // Starts a fresh interval and counts as the first present.
  video::flush();
  auto start = Clock::now();
  for (int i = 0; i < 1'000'000; ++i) video::tick();
  auto spent = Clock::now() - start;
  // One present per 30 ms at most, whatever the tick rate.
  auto allowed = 1 + spent / std::chrono::milliseconds(30);
  // The flush is taken off. The division rounds down: 65 ms allows 1 + 2 presents.
  EXPECT_LE(headless.presentCount() - 1, allowed);
}

TEST(Video, TickEventuallyPresentsDuringLongWork) {
  video::HeadlessPresenter headless;
  PresenterGuard guard(&headless);
  video::flush();
  auto start = Clock::now();
  // Ticks that come slowly still reach the screen once the interval is over.
  while (headless.presentCount() < 3 && Clock::now() - start < std::chrono::seconds(20))
    video::tick();
  // One from the flush and two from ticks.
  EXPECT_GE(headless.presentCount(), 3);
}

}  // namespace
