/*
 * Checks the number formats, the column layout and both row forms against exact strings, so a
 * change to a width, a title or a rounding rule shows up here.
 */
#include "usage/rows.h"

#include <gtest/gtest.h>

namespace usage {
namespace {

// Covers zero, the last value with four hour digits, and hours that need a fifth digit.
TEST(FormatHms, Table) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0000:00:00"},        {59, "0000:00:59"},        {3723, "0001:02:03"},
      {35999999, "9999:59:59"}, {36000000, "10000:00:00"}, {int64_t{32768} * 3600, "32768:00:00"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(formatHms(seconds), text) << seconds;
}

// A column starts one blank after the previous one ends: 22 + 1 = 23, 23 + 10 + 1 = 34, and so on.
// The last title is sought from the right because DESCRIPTION holds a C too.
TEST(ReportRows, ColumnsStartWhereTheirTitlesDo) {
  std::string t = kAppColumnTitles;
  EXPECT_EQ(t.find("TUT"), 23u);
  EXPECT_EQ(t.find("AUT"), 34u);
  EXPECT_EQ(t.find("REQ"), 45u);
  EXPECT_EQ(t.rfind('C'), 50u);
  std::string u = kUserColumnTitles;
  EXPECT_EQ(u.find("TUT"), 33u);
  EXPECT_EQ(u.find("AUT"), 44u);
  EXPECT_EQ(u.find("REQ"), 55u);
  EXPECT_EQ(u.rfind('C'), 60u);
}

// A number that does not fit its cells shows in a compact form that cannot
// be read as a smaller number; the saved form keeps the whole values.
TEST(ReportRows, ScreenFormCompactsWhatDoesNotFitAndSaveFormKeepsWhole) {
  AppUsage a;
  a.description = "A very long application name v10.25";
  a.requests = a.completions = 12345;
  a.totalSeconds = 36000000;
  a.averageSeconds = 2916;
  // The description is cut at 22 bytes, 10000:00:00 is one cell too long and turns into 10000h,
  // and 12345 turns into 12K. The trailing blank pads the last column to four.
  EXPECT_EQ(appScreenRow(a), "A very long applicatio 10000h     0000:48:36 12K  12K ");
  EXPECT_EQ(appSaveRow(a),
            "A very long application name v10.25\t10000:00:00\t0000:48:36\t12345\t12345");
  UserUsage u;
  u.userName = "ANN";
  u.requests = u.completions = 3;
  u.totalSeconds = 61;
  u.averageSeconds = 20;
  EXPECT_EQ(userScreenRow(u), "ANN" + std::string(29, ' ') + " 0000:01:01 0000:00:20 3    3   ");
  EXPECT_EQ(userSaveRow(u), "ANN\t0000:01:01\t0000:00:20\t3\t3");
}

TEST(CompactForms, Table) {
  // The pairs sit on both sides of a limit: 9999 fits four cells and 10000 does not. 999999 in
  // three cells gives .9M, as digits are dropped and not rounded up.
  const struct {
    int64_t value;
    size_t width;
    const char* text;
  } counts[] = {
      {0, 4, "0"},          {9999, 4, "9999"},     {10000, 4, "10K"},      {12345, 4, "12K"},
      {123456, 4, "123K"},  {1234567, 4, "1M"},    {11578203, 4, "11M"},   {999, 3, "999"},
      {1000, 3, "1K"},      {99999, 3, "99K"},     {123456, 3, ".1M"},     {999999, 3, ".9M"},
      {1000000, 3, "1M"},   {INT64_MAX, 4, "9E"},  {INT64_MAX, 3, "9E"},   {5, 1, "5"},
  };
  for (const auto& c : counts) EXPECT_EQ(compactCount(c.value, c.width), c.text) << c.value << " in " << c.width;
  EXPECT_EQ(compactHms(35999999, 10), "9999:59:59");
  EXPECT_EQ(compactHms(36000000, 10), "10000h");
  EXPECT_EQ(compactHms(int64_t{12345} * 3600, 10), "12345h");
  // The hours, 1281023894007607, get nine cells beside the "h"; K and M are still too long, and G
  // leaves 1281023G.
  EXPECT_EQ(compactHms(int64_t{1} << 62, 10), "1281023Gh");
}

// The byte 0xE9 must sort last, although it is negative where char is signed.
TEST(ReportRows, EqualRowsAppearOnceInByteOrder) {
  EXPECT_EQ(sortedRows({"b", "B", "a", "B", "\xE9"}),
            (std::vector<std::string>{"B", "a", "b", "\xE9"}));
}

}  // namespace
}  // namespace usage
