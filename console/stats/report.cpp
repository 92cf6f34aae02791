/*
 * Turns usage read from the log into sorted text rows, shows them in a scrolling viewer and writes
 * them to a file or printer port. Each menu action checks the selection in Stats, lets the user
 * pick a name where one is needed, reads the usage for the period, fills a Report and hands it to
 * runViewer, which returns on Esc or once an output has been opened. The fixed-width screen rows
 * serve both viewer and printer, while the tab-separated save rows are built only on F2. The usage
 * list must outlive the viewer, because the save callback refers to it.
 */
#include "console/stats/report.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <optional>

#include "console/stats/loglines.h"
#include "console/stats/outputs.h"
#include "console/stats/selection.h"
#include "console/ui/dialogs.h"
#include "console/ui/keys.h"
#include "console/ui/picklist.h"

const char* const kProductBanner = "Meridox - Application Usage Metering for File Servers";
const char* const kAppColumnTitles = "DESCRIPTION            TUT(h:m:s) AUT(h:m:s) REQ  C";
const char* const kUserColumnTitles =
    "USER                             TUT(h:m:s) AUT(h:m:s) REQ  C";
const char* const kAppSaveTitles =
    "DESCRIPTION\tTOTAL USAGE TIME(h:m:s)\tAVERAGE USAGE TIME(h:m:s)\tREQUESTS\tCOMPLETIONS";
const char* const kUserSaveTitles =
    "USER\tTOTAL USAGE TIME(h:m:s)\tAVERAGE USAGE TIME(h:m:s)\tREQUESTS\tCOMPLETIONS";

namespace {

constexpr const char* kContinue = "Press a key to continue...";

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Every column is cut to its width, digits included: 12345 requests show as 1234 and 10000:00:00
// as 10000:00:0. A first column of 22 gives a row of 22+1+10+1+10+1+4+1+4 = 54 characters, one of
// 32 gives 64; both fit the viewer's 74 columns.
std::string screenRow(const std::string& first, size_t firstWidth, int64_t total, int64_t average,
                      int64_t requests, int64_t completions) {
  return fixedField(first, firstWidth) + " " + fixedField(formatHms(total), 10) + " " +
         fixedField(formatHms(average), 10) + " " + fixedField(std::to_string(requests), 4) +
         " " + fixedField(std::to_string(completions), 4);
}

std::string saveRow(const std::string& first, int64_t total, int64_t average, int64_t requests,
                    int64_t completions) {
  return first + "\t" + formatHms(total) + "\t" + formatHms(average) + "\t" +
         std::to_string(requests) + "\t" + std::to_string(completions);
}

std::string pageHeader(const ReportHeading& heading) {
  std::string out = std::string("\n") + kProductBanner + "\n\nLOG DATA FILE: " +
                    heading.logSource + "\n";
  for (const std::string& line : heading.lines) out += line + "\n";
  return out;
}

bool writeAll(dos::File& file, const std::string& text) {
  bool ok = text.empty() || file.write(text.data(), static_cast<int>(text.size())) >= 0;
  // close() stands left of && so that the file is closed even after a failed write; a failed close
  // counts as a failure too.
  return file.close() && ok;
}

struct Report {
  std::string title;
  std::string columnTitles;
  std::string saveTitles;
  ReportHeading heading;
  std::vector<std::string> screenRows;
  // Screen rows cannot serve for saving: they are cut, and entries whose cut rows coincide have
  // already merged into one.
  std::function<std::vector<std::string>()> saveRows;  // built afresh, whole
};

void drawRows(ScreenSave& area, const std::vector<std::string>& rows, size_t top) {
  // Blanking the area first keeps old rows from showing below the end of a list with fewer than 18
  // rows left.
  fillRect(area, ScreenRect(0, 0, 74, 18), ' ', 0x07);
  for (size_t i = top, row = 0; i < rows.size() && row < 18; ++i, ++row) {
    putText(area, ScreenPoint(0, static_cast<int>(row)), rows[i], 0x07);
  }
  area.restore(Screen, ScreenPoint(3, 3));
}

// The file name or port typed at the prompt, upper-cased; empty for none.
std::string askName(const char* prompt, int maxLength) {
  return upper(PromptBox(prompt, maxLength));
}

void runViewer(const Report& r) {
  ScreenSave frame = drawReportFrame(r.title);
  putText(Screen, ScreenPoint(3, 2), r.columnTitles, 0x0F);
  ScreenSave area;
  area.allocate(74, 18, ' ', 0x07);
  size_t top = 0;
  const size_t n = r.screenRows.size();
  drawRows(area, r.screenRows, top);
  for (;;) {
    int key = readKey();
    size_t before = top;
    if (key == KeyUp || key == KeyPgUp) {
      for (int i = 0; i < (key == KeyUp ? 1 : 5) && top > 0; ++i) --top;
    } else if (key == KeyDown || key == KeyPgDn) {
      // The test is top + 1 < n rather than top < n - 1 because n is unsigned and n - 1 would wrap
      // for an empty list. With 20 rows top stops at 19, so the last row can be scrolled to the
      // top line.
      for (int i = 0; i < (key == KeyDown ? 1 : 5) && top + 1 < n; ++i) ++top;
    } else if (key == KeyF2) {
      std::string name = askName("ENTER FILENAME", 50);
      if (name.empty()) continue;
      dos::File out;
      // The kept-file test must come before openOutput, which empties an existing file as it opens
      // it; || stops at the first refusal.
      if (isKeptFile(name, Stats.logSource) || !openOutput(name, &out)) {
        MessageBox("Invalid filename.", kContinue);
        continue;
      }
      // The frame closes before any failure message, so that the box appears over the restored
      // screen.
      closeReportFrame(frame);
      if (!writeAll(out, savedReportText(r.heading, r.saveTitles, sortedRows(r.saveRows())))) {
        MessageBox("Cannot write the report file.", kContinue);
      }
      return;
    } else if (key == KeyF3) {
      std::string port = askName("ENTER PRINTER PORT", 20);
      if (port.empty()) continue;
      dos::File out;
      if (isKeptFile(port, Stats.logSource) || !openOutput(port, &out)) {
        MessageBox("Cannot access printer port.", kContinue);
        continue;
      }
      // The printer gets the rows as the viewer shows them, cut columns and merged duplicates
      // included.
      bool ok = writeAll(out, printedReportText(r.heading, r.columnTitles, r.screenRows));
      closeReportFrame(frame);
      if (!ok) MessageBox("Cannot write to the printer port.", kContinue);
      return;
    } else if (key == KeyEsc) {
      closeReportFrame(frame);
      return;
    }
    if (top != before) drawRows(area, r.screenRows, top);
  }
}

std::string periodLine(const char* prefix) {
  return std::string(prefix) + " FROM " + Stats.logPeriod.startText + " TO " +
         Stats.logPeriod.endText + ".";
}

// endTime is the midnight that begins the last day, so a day of 86400 seconds is added to take
// that day in. A period from 3/10 to 3/11 thus ends 2 * 86400 seconds after its start.
int64_t periodEnd() { return Stats.logPeriod.endTime + 86400; }

std::vector<std::string> appRows(const AppUsageList& list, bool screen) {
  std::vector<std::string> rows;
  for (const AppUsage& a : list.entries) rows.push_back(screen ? appScreenRow(a) : appSaveRow(a));
  return sortedRows(std::move(rows));
}

void showAppReport(const AppUsageList& list, std::string title, std::vector<std::string> lines) {
  Report r;
  r.title = std::move(title);
  r.columnTitles = kAppColumnTitles;
  r.saveTitles = kAppSaveTitles;
  r.heading = {Stats.logSource, std::move(lines)};
  r.screenRows = appRows(list, true);
  // Capturing the list by reference works because runViewer returns before this function does, and
  // the caller frees the list only afterwards.
  r.saveRows = [&list] { return appRows(list, false); };
  runViewer(r);
}

// Every user name the log holds, whatever the period.
bool readLogUserNames(StringList* names) {
  dos::File log;
  std::string err;
  if (!log.open(Stats.logSource, dos::OpenRead, &err)) {
    MessageBox("Cannot find the log file.", kContinue);
    return false;
  }
  ScreenSave busy = openBusyBox("Getting user names.", "Please wait...");
  LogLineReader lines(&log);
  char* line;
  size_t length;
  std::string_view words[5];
  while (lines.next(&line, &length)) {
    // Lines with fewer than five words are skipped; in the others the fourth word is the user
    // name.
    if (splitLogWords(line, length, words, 5) < 5) continue;
    names->add(words[3]);
    tickBusyBox();
  }
  log.close();
  closeBusyBox(busy);
  return true;
}

}  // namespace

std::string formatHms(int64_t seconds) {
  // For 3723 seconds, hours are 1, minutes (3723 - 3600) / 60 = 2 and seconds 3723 % 60 = 3,
  // giving 0001:02:03. The buffer has room for the 16 hour digits of the largest int64_t.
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

std::string appScreenRow(const AppUsage& a) {
  return screenRow(a.description, 22, a.totalSeconds, a.averageSeconds, a.requests,
                   a.completions);
}
std::string userScreenRow(const UserUsage& u) {
  return screenRow(u.userName, 32, u.totalSeconds, u.averageSeconds, u.requests, u.completions);
}
std::string appSaveRow(const AppUsage& a) {
  return saveRow(a.description, a.totalSeconds, a.averageSeconds, a.requests, a.completions);
}
std::string userSaveRow(const UserUsage& u) {
  return saveRow(u.userName, u.totalSeconds, u.averageSeconds, u.requests, u.completions);
}

std::vector<std::string> sortedRows(std::vector<std::string> rows) {
  // std::string compares as unsigned bytes (char_traits<char>::compare uses memcmp).
  std::sort(rows.begin(), rows.end());
  // unique drops only neighbouring duplicates, so the sort has to come first.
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
    // The next page is opened as soon as 56 rows are out, even if no row follows: 56 rows end with
    // a second page holding just the header, 57 put one row on it. An empty list still prints one
    // header and a form feed.
    if ((i + 1) % 56 == 0) out += "\f" + header;
  }
  out += "\f";
  return out;
}

bool namesLogFile(const std::string& name, const std::string& logSource) {
  dos::Location target, log;
  std::string err;
  if (!dos::resolve(name, &target, &err) || !dos::resolve(logSource, &log, &err)) return false;
  // Comparing the host paths first finds a match even when the log does not exist on disk.
  if (target.host == log.host) return true;
  struct stat a {}, b {};
  // Different paths can still lead to one file, through a link for example, so device and inode
  // decide. A target that does not exist yet fails stat and gives false.
  return ::stat(target.host.c_str(), &a) == 0 && ::stat(log.host.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool openOutput(const std::string& name, dos::File* file) {
  std::string err;
  return file->open(name, dos::OpenWrite | dos::OpenCreate | dos::OpenTruncate, &err);
}

ScreenSave drawReportFrame(const std::string& title) {
  ScreenSave save;
  // The save has to precede all drawing, since closeReportFrame puts this copy back. The attribute
  // change one column and row further on is drawn next; the face then covers all of it but a strip
  // at the right and bottom, which remains as the shadow.
  save.save(Screen, ScreenRect(1, 1, 80, 24));
  paintAttr(Screen, ScreenRect(2, 2, 80, 24), 0x07);
  fillRect(Screen, ScreenRect(1, 1, 79, 23), ' ', 0x07);
  drawFrame(Screen, ScreenRect(1, 1, 79, 22), SingleBorder, 0x0B);
  fillRect(Screen, ScreenRect(1, 22, 79, 23), ' ', 0x1B);
  putText(Screen, ScreenPoint(2, 1), title, 0x0B);
  putText(Screen, ScreenPoint(1, 22), " F2 Save  F3 Print", 0x1B);
  return save;
}

void closeReportFrame(ScreenSave& save) {
  save.restore(Screen, ScreenPoint(1, 1));
  save.release();
}

const AppUsage* pickApplication(const AppUsageList& list) {
  StringList names;
  for (const AppUsage& a : list.entries) names.add(a.description);
  names.sort();
  PickList pick(ScreenRect(20, 5, 60, 20), names);
  pick.draw(0);
  std::optional<std::string> chosen = pick.run();
  pick.close();
  // The result points into the caller's list and is valid only as long as that list. The lookup
  // goes by description because the picker returns text, not a position; cancelling gives null.
  return chosen ? findAppUsageByDescription(list, *chosen) : nullptr;
}

void reportOverallUsage() {
  if (!requireLogSourceAndPeriod()) return;
  AppUsageList list =
      readAppUsage(Stats.logSource, Stats.logPeriod.startTime, periodEnd(), std::nullopt);
  if (list.empty()) {
    MessageBox("No applications found in log file.", kContinue);
    return;
  }
  showAppReport(list, std::string(" ").append(Stats.logSource, 0, 70).append(" "),
                {periodLine("OVERALL APPLICATION USAGE"), ""});
  freeAppUsageList(&list);
}

void reportAppsOfUser() {
  if (!requireLogSourceAndPeriod()) return;
  std::string user;
  {
    StringList names;
    if (!readLogUserNames(&names)) return;
    PickList pick(ScreenRect(25, 6, 55, 17), names);
    pick.draw(0);
    std::optional<std::string> chosen = pick.run();
    pick.close();
    if (!chosen) return;
    user = *chosen;
  }
  AppUsageList list = readAppUsage(Stats.logSource, Stats.logPeriod.startTime, periodEnd(), user);
  // The names come from the whole log, so a chosen user may have no usage within the period.
  if (list.empty()) {
    MessageBox("No applications found in log file.", kContinue);
    return;
  }
  showAppReport(list,
                " USER: " + user.substr(0, 20) + "  " + Stats.logSource.substr(0, 43) + " ",
                {periodLine("APPLICATION USAGE"), "USER: " + user, ""});
  freeAppUsageList(&list);
}

void reportUsersOfApp() {
  if (!requireLogSourceAndPeriod()) return;
  std::string key, description;
  {
    AppUsageList apps =
        readAppUsage(Stats.logSource, Stats.logPeriod.startTime, periodEnd(), std::nullopt);
    if (apps.empty()) {
      MessageBox("No applications found in log file.", kContinue);
      return;
    }
    const AppUsage* chosen = pickApplication(apps);
    if (!chosen) return;
    // chosen points into apps, which goes away at the end of this block, so both strings are
    // copied out. The name selects the log records, while the description is only displayed.
    key = chosen->name;
    description = chosen->description;
  }
  UserUsageList users =
      readUserUsage(Stats.logSource, Stats.logPeriod.startTime, periodEnd(), key);
  auto rows = [&users](bool screen) {
    std::vector<std::string> out;
    for (const UserUsage& u : users.entries) out.push_back(screen ? userScreenRow(u) : userSaveRow(u));
    return sortedRows(std::move(out));
  };
  Report r;
  r.title = " " + description + "  " + Stats.logSource.substr(0, 43) + " ";
  r.columnTitles = kUserColumnTitles;
  r.saveTitles = kUserSaveTitles;
  r.heading = {Stats.logSource,
               {periodLine("APPLICATION USAGE"), "APPLICATION: " + description, ""}};
  r.screenRows = rows(true);
  // Both rows and the users it refers to are locals of this function, so they are still alive when
  // F2 calls this from inside runViewer.
  r.saveRows = [&rows] { return rows(false); };
  runViewer(r);
  freeUserUsageList(&users);
}
