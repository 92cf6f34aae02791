/*
 * Checks the pure text steps of the batch interpreter, from splitting lines through substitution
 * to splitting arguments, without starting a process.
 */
#include "platform/command/batch.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(BatchLines, DosText) {
  using V = std::vector<std::string>;
  EXPECT_EQ(command::batchLines(""), V{});
  EXPECT_EQ(command::batchLines("a\r\nb\r\n"), (V{"a", "b"}));
  EXPECT_EQ(command::batchLines("a\nb"), (V{"a", "b"}));
  EXPECT_EQ(command::batchLines("a\r\n\r\nb\r\n"), (V{"a", "", "b"}));
  // The literal is split because a hex escape takes in all hex digits that follow, and c is one.
  // The text after Ctrl-Z must vanish, while the unfinished b before it counts as a line.
  EXPECT_EQ(command::batchLines("a\r\nb\x1a" "c\r\n"), (V{"a", "b"}));
}

TEST(Substitute, PercentForms) {
  // Set for the %BATCH_TEST_VAR% row; the row with BATCH_TEST_UNSET relies on that name being
  // absent from the environment.
  setenv("BATCH_TEST_VAR", "value", 1);
  const std::vector<std::string> args = {"RUN.BAT", "one", "two words"};
  struct Case {
    const char* line;
    const char* want;
  } const cases[] = {
      {"prog %1 %2", "prog one two words"},
      {"%0", "RUN.BAT"},
      {"x%3y %9", "xy "},
      {"100%%", "100%"},
      {"%%1", "%1"},
      {"%1%2", "onetwo words"},
      {"50% off", "50% off"},
      {"end %", "end %"},
      {"%BATCH_TEST_VAR%/x", "value/x"},
      {"%BATCH_TEST_UNSET%x", "x"},
      {"printf '%s %d'", "printf '%s %d'"},
  };
  for (const Case& c : cases) EXPECT_EQ(command::substitute(c.line, args), c.want) << c.line;
}

TEST(SplitArgs, BlanksAndQuotes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(command::splitArgs(""), V{});
  EXPECT_EQ(command::splitArgs("  a \tb  "), (V{"a", "b"}));
  EXPECT_EQ(command::splitArgs("\"a b\" c\"d e\""), (V{"a b", "cd e"}));
  // A pair of quotes is one empty word, unlike the empty text above, which has no words.
  EXPECT_EQ(command::splitArgs("\"\""), (V{""}));
}

}  // namespace
