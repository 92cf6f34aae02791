// The reports' rows and texts, as the console shows, saves and prints them
// and the report command writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "usage/usage.h"

namespace usage {

// Opens every saved and printed report and histogram.
extern const char* const kProductBanner;

// hhhh:mm:ss; hours take as many digits as they need beyond four.
std::string formatHms(int64_t seconds);

// A count as it is where it fits width, else in a compact form that cannot
// be read as a smaller number: 12K for 12,345, 11M for 11,578,203, .1M for
// 123,456 in three cells.
std::string compactCount(int64_t value, size_t width);
// formatHms where it fits width, else the whole hours with "h": 12345h.
std::string compactHms(int64_t seconds, size_t width);

// Left-aligned: cut to width, blanks up to width.
std::string fixedField(const std::string& text, size_t width);

// The values of a row in column order: description (or user name), total
// and average usage time, requests, completions.
std::vector<std::string> appRowFields(const AppUsage& app);
std::vector<std::string> userRowFields(const UserUsage& user);
// The screen form: each value cut to its column's width and padded, one
// blank between columns.
std::string screenFormRow(const std::vector<std::string>& fields, const std::vector<size_t>& widths);
// The save form: the values whole, separated by tabs.
std::string saveFormRow(const std::vector<std::string>& fields);
extern const std::vector<size_t> kAppColumnWidths;
extern const std::vector<size_t> kUserColumnWidths;

std::string appScreenRow(const AppUsage& app);
std::string userScreenRow(const UserUsage& user);
std::string appSaveRow(const AppUsage& app);
std::string userSaveRow(const UserUsage& user);
extern const char* const kAppColumnTitles;
extern const char* const kUserColumnTitles;
extern const char* const kAppSaveTitles;
extern const char* const kUserSaveTitles;

// Distinct rows sorted by byte value, as the viewer and the outputs show them.
std::vector<std::string> sortedRows(std::vector<std::string> rows);

// "OVERALL APPLICATION USAGE FROM 3/10/26 TO 3/11/26." for that prefix.
std::string periodHeading(const std::string& prefix, const std::string& startText,
                          const std::string& endText);

// What tells one report from another in its outputs. Lines end in '\n';
// a text-mode file turns them into CR LF.
struct ReportHeading {
  std::string logSource;
  std::vector<std::string> lines;  // heading lines, their empty line included
};
std::string savedReportText(const ReportHeading& heading, const std::string& saveTitles,
                            const std::vector<std::string>& saveRows);
// Pages of 56 rows, each page opened by the header and closed by a form feed.
std::string printedReportText(const ReportHeading& heading, const std::string& columnTitles,
                              const std::vector<std::string>& screenRows);

}  // namespace usage
