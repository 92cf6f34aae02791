/*
 * Turns month/day/year texts into local midnights and calendar times back into text. parseDate
 * cuts the text into pieces, has dateYear widen the year and leaves carrying and conversion to
 * mktime; the other direction goes through localtime_r. Results therefore depend on the process's
 * time zone.
 */
#include "usage/dates.h"

#include <cstdio>
#include <ctime>
#include <vector>

namespace usage {

// The full year of a year text, or -1 when it is out of range.
int dateYear(const std::string& piece) {
  if (piece.size() > 4) return -1;  // before it could overflow
  int value = 0;
  for (char c : piece) value = value * 10 + (c - '0');
  switch (piece.size()) {
    case 1:
    case 2:
      return value < 90 ? 2000 + value : 1900 + value;
    case 3:
      return value >= 90 && value <= 189 ? 1900 + value : -1;
    case 4:
      return value >= 1990 && value <= 2089 ? value : -1;
    default:
      return -1;
  }
}

int64_t parseDate(const std::string& text) {
  if (text.empty()) return 0;
  for (char c : text) {
    if (c != '/' && (c < '0' || c > '9')) return 0;
  }
  std::vector<std::string> pieces;
  size_t pos = 0;
  while (pos < text.size() && pieces.size() < 3) {
    size_t slash = text.find('/', pos);
    if (slash == std::string::npos) slash = text.size();
    // Empty pieces are dropped and the loop stops at three, so "/1//5/94/7" yields 1, 5 and 94.
    if (slash > pos) pieces.push_back(text.substr(pos, slash - pos));
    pos = slash + 1;
  }
  if (pieces.size() < 3) return 0;
  // Month and day carry over as mktime does; nine digits still fit an int.
  if (pieces[0].size() > 9 || pieces[1].size() > 9) return 0;
  int year = dateYear(pieces[2]);
  if (year < 0) return 0;

  std::tm tm{};
  // tm_mon counts from 0. Month 0 thus becomes -1, which mktime carries to December of the year
  // before.
  tm.tm_mon = std::stoi(pieces[0]) - 1;
  tm.tm_mday = std::stoi(pieces[1]);
  tm.tm_year = year - 1900;
  // Leaves it to mktime whether summer time applies; a fixed 0 would put summer midnights an hour
  // off.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) || t <= 0) return 0;
  return static_cast<int64_t>(t);
}

std::string dateText(int64_t time) {
  std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  // tm_year counts from 1900: 126 for 2026 prints as 26.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", (tm.tm_mon + 1) % 100, tm.tm_mday % 100,
                tm.tm_year % 100);
  return buf;
}

std::string todayDateText() { return dateText(static_cast<int64_t>(std::time(nullptr))); }

std::string localTimeText(int64_t time, const char* format) {
  std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

}  // namespace usage
