// Date texts typed by the administrator (month/day/year) and the local
// midnights they stand for.
#pragma once

#include <cstdint>
#include <string>

namespace usage {

// Local midnight of a month/day/year text, 0 when the text is not a date.
// Years: 0..89 are 2000..2089, 90..99 are 1990..1999, three digits count
// from 1900 (100 is 2000) up to 189, four digits 1990..2089 as written.
int64_t parseDate(const std::string& text);
// The full year a date's year text stands for by those rules, or -1.
int dateYear(const std::string& piece);

// Today as MM/DD/YY, the text the date fields start with.
std::string todayDateText();
// The MM/DD/YY text of a calendar time (local time).
std::string dateText(int64_t time);

// A calendar time in local time, formatted as strftime does.
std::string localTimeText(int64_t time, const char* format);

}  // namespace usage
