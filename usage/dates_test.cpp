/*
 * Compares parsed dates with midnights that mktime builds from a known year, month and day, so the
 * expectations hold in whatever time zone the tests run. The table covers accepted and refused
 * texts; the other tests go through today's date and the text form.
 */
#include "usage/dates.h"

#include <gtest/gtest.h>

#include <ctime>

namespace usage {

namespace {

// Takes the date after carrying: the row for 2/30/94 asks for March 2.
int64_t midnight(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

struct Case {
  const char* text;
  int year, month, day;  // year 0: invalid
};

TEST(ParseDate, Table) {
  const Case cases[] = {
      {"12/31/93", 1993, 12, 31},
      {"1/5/94", 1994, 1, 5},
      {"01/05/94", 1994, 1, 5},
      {"/1//5/94/", 1994, 1, 5},   // empty pieces are skipped
      {"1/5/94/7", 1994, 1, 5},    // a fourth piece is ignored
      {"2/30/94", 1994, 3, 2},     // carried over as mktime does
      {"0/5/94", 1993, 12, 5},
      {"13/1/94", 1995, 1, 1},
      {"1/5/100", 2000, 1, 5},
      {"1/5/138", 2038, 1, 5},
      {"1/5/139", 2039, 1, 5},     // past 2038: times are 64-bit
      {"1/5/189", 2089, 1, 5},
      {"12/21/26", 2026, 12, 21},  // two-digit years below 90 are 2000..2089
      {"1/5/89", 2089, 1, 5},
      {"1/5/00", 2000, 1, 5},
      {"1/5/2026", 2026, 1, 5},    // four digits from 1990 to 2089
      {"1/5/1990", 1990, 1, 5},
      {"1/5/2089", 2089, 1, 5},
      {"1/5/99", 1999, 1, 5},
      {"", 0, 0, 0},
      {"1-5-94", 0, 0, 0},
      {"1/5", 0, 0, 0},
      {"1/5/ 94", 0, 0, 0},
      {"1/5/1994x", 0, 0, 0},
      {"1/5/1989", 0, 0, 0},
      {"1/5/2090", 0, 0, 0},
      {"1/5/190", 0, 0, 0},
      {"1/5/050", 0, 0, 0},        // three digits below 90 meant nothing
      {"1/5/19940", 0, 0, 0},
      {"1/2/15815994099", 0, 0, 0},  // once a signed overflow
  };
  for (const Case& c : cases) {
    // Refused texts expect a plain 0; midnight is not asked about year 0.
    int64_t expected = c.year ? midnight(c.year, c.month, c.day) : 0;
    EXPECT_EQ(parseDate(c.text), expected) << c.text;
  }
}

// A round trip: the two-digit year todayDateText prints has to come back as the full current year.
TEST(ParseDate, TodayTextIsValidAndToday) {
  std::string today = todayDateText();
  // Eight characters means month and day kept their leading zeros.
  ASSERT_EQ(today.size(), 8u);
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  EXPECT_EQ(parseDate(today), midnight(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
}

TEST(ParseDate, DateTextHasLeadingZeros) {
  // Month 1 and day 5 need padding, and each year loses its century.
  EXPECT_EQ(dateText(midnight(2026, 1, 5)), "01/05/26");
  EXPECT_EQ(dateText(midnight(1999, 12, 31)), "12/31/99");
}

}  // namespace

}  // namespace usage
