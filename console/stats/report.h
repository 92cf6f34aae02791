// The usage reports: rows in screen and save form, the report frame, the
// scrolling viewer, and the saved and printed forms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/stats/usage.h"
#include "console/ui/screen.h"

// Opens every saved and printed report and histogram.
extern const char* const kProductBanner;

// hhhh:mm:ss; hours take as many digits as they need beyond four.
std::string formatHms(int64_t seconds);

// Left-aligned: cut to width, blanks up to width.
std::string fixedField(const std::string& text, size_t width);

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

// True when a name typed for saving or printing resolves to the same host
// file as logSource (writing there would empty it).
bool namesLogFile(const std::string& name, const std::string& logSource);
// Opens a file or printer port for writing, created or emptied.
bool openOutput(const std::string& name, dos::File* file);

ScreenSave drawReportFrame(const std::string& title);
void closeReportFrame(ScreenSave& save);

// The chosen entry of the list, or null.
const AppUsage* pickApplication(const AppUsageList& list);

// Menu actions.
void reportOverallUsage();
void reportAppsOfUser();
void reportUsersOfApp();
