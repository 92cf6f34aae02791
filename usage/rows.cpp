/*
 * Turns usage totals into text rows and joins finished rows into whole reports. A row has two
 * forms: the screen form, whose values are shortened and padded to fixed columns, and the save
 * form, whose values stay whole between tabs. The report builders take rows already formatted, so
 * the caller must pass titles that belong to the same form. Nothing here writes a file or keeps
 * state beyond the constants.
 */
#include "usage/rows.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace usage {

const char* const kProductBanner = "Meridox - Application Usage Metering for File Servers";
// Titles must start where their columns do: widths 22, 10, 10, 4 and 4 with one blank between them
// put the columns at 0, 23, 34, 45 and 50. Change them together with kAppColumnWidths.
const char* const kAppColumnTitles = "DESCRIPTION            TUT(h:m:s) AUT(h:m:s) REQ  C";
const char* const kUserColumnTitles =
    "USER                             TUT(h:m:s) AUT(h:m:s) REQ  C";
const char* const kAppSaveTitles =
    "DESCRIPTION\tTOTAL USAGE TIME(h:m:s)\tAVERAGE USAGE TIME(h:m:s)\tREQUESTS\tCOMPLETIONS";
const char* const kUserSaveTitles =
    "USER\tTOTAL USAGE TIME(h:m:s)\tAVERAGE USAGE TIME(h:m:s)\tREQUESTS\tCOMPLETIONS";

namespace {

// Begins with an empty line, which the heading of savedReportText does not have.
std::string pageHeader(const ReportHeading& heading) {
  std::string out = std::string("\n") + kProductBanner + "\n\nLOG DATA FILE: " +
                    heading.logSource + "\n";
  for (const std::string& line : heading.lines) out += line + "\n";
  return out;
}

}  // namespace

// Hours come out first and have no upper limit: 3723 leaves 1 hour, (3723 - 3600) / 60 = 2 minutes
// and 3 seconds. %04 sets a minimum width, so 36000000 gives 10000:00:00.
std::string formatHms(int64_t seconds) {
  int64_t hours = seconds / 3600;
  int64_t minutes = (seconds - hours * 3600) / 60;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04" PRId64 ":%02" PRId64 ":%02" PRId64, hours, minutes,
                seconds % 60);
  return buf;
}

std::string fixedField(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// In the order of rowFields. screenRow reads elements 1 to 4 unchecked, so both lists need five
// widths.
const std::vector<size_t> kAppColumnWidths = {22, 10, 10, 4, 4};
const std::vector<size_t> kUserColumnWidths = {32, 10, 10, 4, 4};

namespace {

// One template serves both kinds of totals because they name these four members alike.
template <typename T>
std::vector<std::string> rowFields(const std::string& first, const T& totals) {
  return {first, formatHms(totals.totalSeconds), formatHms(totals.averageSeconds),
          std::to_string(totals.requests), std::to_string(totals.completions)};
}

}  // namespace

std::vector<std::string> appRowFields(const AppUsage& a) { return rowFields(a.description, a); }
std::vector<std::string> userRowFields(const UserUsage& u) { return rowFields(u.userName, u); }

std::string screenFormRow(const std::vector<std::string>& fields, const std::vector<size_t>& widths) {
  std::string row;
  for (size_t i = 0; i < fields.size() && i < widths.size(); ++i) {
    if (i > 0) row += ' ';
    row += fixedField(fields[i], widths[i]);
  }
  return row;
}

std::string saveFormRow(const std::vector<std::string>& fields) {
  std::string row;
  // Counts one byte per field for the tabs, so the row is built in a single allocation.
  size_t size = fields.size();
  for (const std::string& f : fields) size += f.size();
  row.reserve(size);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) row += '\t';
    row += fields[i];
  }
  return row;
}

// Tries ever larger units until the text fits, dropping digits instead of rounding. 12345 in four
// cells becomes 12K. Negative values, and values that no unit makes fit, come back whole and may
// exceed width.
std::string compactCount(int64_t value, size_t width) {
  std::string whole = std::to_string(value);
  if (whole.size() <= width || value < 0) return whole;
  int64_t unit = 1;
  for (char suffix : {'K', 'M', 'G', 'T', 'P', 'E'}) {
    const int64_t below = unit;
    unit *= 1000;
    const int64_t units = value / unit;
    // Built by appending: GCC 12 at -O3 takes "." + a temporary for an overlapping copy.
    std::string text = units > 0 ? std::string() : std::string(".");
    // Below one unit the first decimal is shown: 123456 in three cells is too wide as 123K, so M
    // is tried and 123456 / (1000 * 100) = 1 gives .1M.
    text += std::to_string(units > 0 ? units : value / (below * 100));
    text += suffix;
    if (text.size() <= width) return text;
    // Keeps the next multiplication by 1000 within int64_t.
    if (unit > INT64_MAX / 1000) break;
  }
  return whole;
}

std::string compactHms(int64_t seconds, size_t width) {
  std::string whole = formatHms(seconds);
  if (whole.size() <= width || width < 2) return whole;
  // One cell is kept back for the "h". For 36000000 seconds in ten cells, 10000:00:00 is one too
  // long, so 10000 hours become 10000h.
  return compactCount(seconds / 3600, width - 1) + "h";
}

namespace {

// The screen form's values: what does not fit its cells in the compact form.
template <typename T>
std::string screenRow(const std::string& first, const T& totals, const std::vector<size_t>& widths) {
  // Numbers must be compacted before screenFormRow cuts them: 12345 cut to four cells would read
  // as 1234.
  return screenFormRow({first, compactHms(totals.totalSeconds, widths[1]), compactHms(totals.averageSeconds, widths[2]),
                        compactCount(totals.requests, widths[3]), compactCount(totals.completions, widths[4])},
                       widths);
}

}  // namespace

std::string appScreenRow(const AppUsage& a) { return screenRow(a.description, a, kAppColumnWidths); }
std::string userScreenRow(const UserUsage& u) { return screenRow(u.userName, u, kUserColumnWidths); }
std::string appSaveRow(const AppUsage& a) { return saveFormRow(appRowFields(a)); }
std::string userSaveRow(const UserUsage& u) { return saveFormRow(userRowFields(u)); }

std::string periodHeading(const std::string& prefix, const std::string& startText,
                          const std::string& endText) {
  return prefix + " FROM " + startText + " TO " + endText + ".";
}

std::vector<std::string> sortedRows(std::vector<std::string> rows) {
  // std::string compares as unsigned bytes (char_traits<char>::compare uses memcmp).
  std::sort(rows.begin(), rows.end());
  // unique removes only neighbouring duplicates, so the sort has to come first.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

std::string savedReportText(const ReportHeading& heading, const std::string& saveTitles,
                            const std::vector<std::string>& saveRows) {
  std::string out = std::string(kProductBanner) + "\n\nLOG DATA FILE: " + heading.logSource + "\n";
  for (const std::string& line : heading.lines) out += line + "\n";
  out += saveTitles + "\n";
  for (const std::string& row : saveRows) out += row + "\n";
  return out;
}

std::string printedReportText(const ReportHeading& heading, const std::string& columnTitles,
                              const std::vector<std::string>& screenRows) {
  const std::string header = pageHeader(heading) + columnTitles + "\n";
  std::string out = header;
  for (size_t i = 0; i < screenRows.size(); ++i) {
    out += screenRows[i] + "\n";
    // The break follows the 56th row of a page: with 57 rows the last one stands under a second
    // header.
    if ((i + 1) % 56 == 0) out += "\f" + header;
  }
  out += "\f";
  return out;
}

}  // namespace usage
