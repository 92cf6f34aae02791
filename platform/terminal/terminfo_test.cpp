/*
 * Runs canAddressCursor over a table of terminal types and checks that a reason comes back exactly
 * when the answer is no.
 */
#include "platform/terminal/terminfo.h"

#include <gtest/gtest.h>

namespace terminal {
namespace {

TEST(Terminfo, OnlyTypesThatPlaceTheCursorShowTheScreen) {
  struct Case {
    const char* term;
    bool shown;
  };
  const Case cases[] = {
      {"xterm-256color", true}, {"tmux-256color", true}, {"linux", true},
      {"no-such-terminal-type", false},
      {"dumb", false}, {nullptr, false}, {"", false},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(canAddressCursor(c.term, &why), c.shown) << (c.term ? c.term : "(unset)");
    // An accepted type must leave why untouched, and a refused one must fill it.
    EXPECT_EQ(why.empty(), c.shown) << why;
  }
  std::string why;
  canAddressCursor("dumb", &why);
  EXPECT_EQ(why, "the terminal type dumb is unknown or cannot place the cursor");
}

}  // namespace
}  // namespace terminal
