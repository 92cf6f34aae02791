#include "console/stats/report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <optional>

#include "common/ascii.h"
#include "usage/loglines.h"
#include "console/stats/outputs.h"
#include "console/stats/reading.h"
#include "console/stats/selection.h"
#include "console/ui/dialogs.h"
#include "console/ui/keys.h"
#include "console/ui/picklist.h"

using namespace usage;

namespace console::stats {

namespace {

constexpr const char* kContinue = "Press a key to continue...";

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

void drawRows(ui::ScreenSave& area, const std::vector<std::string>& rows, size_t top) {
  ui::fillRect(area, ui::ScreenRect(0, 0, 74, 18), ' ', 0x07);
  for (size_t i = top, row = 0; i < rows.size() && row < 18; ++i, ++row) {
    ui::putText(area, ui::ScreenPoint(0, static_cast<int>(row)), rows[i], 0x07);
  }
  area.restore(ui::Screen, ui::ScreenPoint(3, 3));
}

// The file name or port typed at the prompt, upper-cased; empty for none.
std::string askName(const char* prompt, int maxLength) {
  return ascii::upper(ui::PromptBox(prompt, maxLength));
}

void runViewer(const Report& r) {
  ui::ScreenSave frame = drawReportFrame(r.title);
  ui::putText(ui::Screen, ui::ScreenPoint(3, 2), r.columnTitles, 0x0F);
  ui::ScreenSave area;
  area.allocate(74, 18, ' ', 0x07);
  size_t top = 0;
  const size_t n = r.screenRows.size();
  drawRows(area, r.screenRows, top);
  for (;;) {
    int key = ui::readKey();
    size_t before = top;
    if (key == key::kUp || key == key::kPgUp) {
      for (int i = 0; i < (key == key::kUp ? 1 : 5) && top > 0; ++i) --top;
    } else if (key == key::kDown || key == key::kPgDn) {
      for (int i = 0; i < (key == key::kDown ? 1 : 5) && top + 1 < n; ++i) ++top;
    } else if (key == key::kF2) {
      std::string name = askName("ENTER FILENAME", 50);
      if (name.empty()) continue;
      dos::File out;
      if (isKeptFile(name, Stats.logSource) || !openOutput(name, &out)) {
        ui::MessageBox("Invalid filename.", kContinue);
        continue;
      }
      closeReportFrame(frame);
      if (!writeAll(out, savedReportText(r.heading, r.saveTitles, sortedRows(r.saveRows())))) {
        ui::MessageBox("Cannot write the report file.", kContinue);
      }
      return;
    } else if (key == key::kF3) {
      std::string port = askName("ENTER PRINTER PORT", 20);
      if (port.empty()) continue;
      dos::File out;
      if (isKeptFile(port, Stats.logSource) || !openOutput(port, &out)) {
        ui::MessageBox("Cannot access printer port.", kContinue);
        continue;
      }
      bool ok = writeAll(out, printedReportText(r.heading, r.columnTitles, r.screenRows));
      closeReportFrame(frame);
      if (!ok) ui::MessageBox("Cannot write to the printer port.", kContinue);
      return;
    } else if (key == key::kEsc) {
      closeReportFrame(frame);
      return;
    }
    if (top != before) drawRows(area, r.screenRows, top);
  }
}

std::string periodLine(const char* prefix) {
  return periodHeading(prefix, Stats.logPeriod.startText, Stats.logPeriod.endText);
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
bool readLogUserNames(ui::StringList* names) {
  dos::File log;
  std::string err;
  if (!log.open(Stats.logSource, dos::OpenRead | dos::OpenBinary, &err)) {
    ui::MessageBox("Cannot find the log file.", kContinue);
    return false;
  }
  ui::ScreenSave busy = ui::openBusyBox("Getting user names.", "Please wait...");
  LogLineReader lines(&log);
  char* line;
  size_t length;
  std::string_view words[5];
  while (lines.next(&line, &length)) {
    if (splitLogWords(line, length, words, 5) < 5) continue;
    names->add(words[3]);
    ui::tickBusyBox();
  }
  log.close();
  ui::closeBusyBox(busy);
  return true;
}

}  // namespace

ui::ScreenSave drawReportFrame(const std::string& title) {
  ui::ScreenSave save;
  save.save(ui::Screen, ui::ScreenRect(1, 1, 80, 24));
  ui::paintAttr(ui::Screen, ui::ScreenRect(2, 2, 80, 24), 0x07);
  ui::fillRect(ui::Screen, ui::ScreenRect(1, 1, 79, 23), ' ', 0x07);
  ui::drawFrame(ui::Screen, ui::ScreenRect(1, 1, 79, 22), ui::SingleBorder, 0x0B);
  ui::fillRect(ui::Screen, ui::ScreenRect(1, 22, 79, 23), ' ', 0x1B);
  ui::putText(ui::Screen, ui::ScreenPoint(2, 1), title, 0x0B);
  ui::putText(ui::Screen, ui::ScreenPoint(1, 22), " F2 Save  F3 Print", 0x1B);
  return save;
}

void closeReportFrame(ui::ScreenSave& save) {
  save.restore(ui::Screen, ui::ScreenPoint(1, 1));
  save.release();
}

const AppUsage* pickApplication(const AppUsageList& list) {
  ui::StringList names;
  for (const AppUsage& a : list.entries) names.add(a.description);
  names.sort();
  ui::PickList pick(ui::ScreenRect(20, 5, 60, 20), names);
  pick.draw(0);
  std::optional<std::string> chosen = pick.run();
  pick.close();
  return chosen ? findAppUsageByDescription(list, *chosen) : nullptr;
}

int reportOverallUsage() {
  if (!requireLogSourceAndPeriod()) return 0;
  AppUsageList list;
  if (!readAppUsage(Stats.logSource, Stats.logPeriod.startTime, periodEnd(), std::nullopt, &list)) return endOutOfMemory();
  if (list.empty()) {
    ui::MessageBox("No applications found in log file.", kContinue);
    return 0;
  }
  showAppReport(list, std::string(" ").append(Stats.logSource, 0, 70).append(" "),
                {periodLine("OVERALL APPLICATION USAGE"), ""});
  freeAppUsageList(&list);
  return 0;
}

int reportAppsOfUser() {
  if (!requireLogSourceAndPeriod()) return 0;
  std::string user;
  {
    ui::StringList names;
    if (!readLogUserNames(&names)) return 0;
    ui::PickList pick(ui::ScreenRect(25, 6, 55, 17), names);
    pick.draw(0);
    std::optional<std::string> chosen = pick.run();
    pick.close();
    if (!chosen) return 0;
    user = *chosen;
  }
  AppUsageList list;
  if (!readAppUsage(Stats.logSource, Stats.logPeriod.startTime, periodEnd(), user, &list)) return endOutOfMemory();
  if (list.empty()) {
    ui::MessageBox("No applications found in log file.", kContinue);
    return 0;
  }
  showAppReport(list,
                " USER: " + user.substr(0, 20) + "  " + Stats.logSource.substr(0, 43) + " ",
                {periodLine("APPLICATION USAGE"), "USER: " + user, ""});
  freeAppUsageList(&list);
  return 0;
}

int reportUsersOfApp() {
  if (!requireLogSourceAndPeriod()) return 0;
  std::string key, description;
  {
    AppUsageList apps;
    if (!readAppUsage(Stats.logSource, Stats.logPeriod.startTime, periodEnd(), std::nullopt, &apps)) return endOutOfMemory();
    if (apps.empty()) {
      ui::MessageBox("No applications found in log file.", kContinue);
      return 0;
    }
    const AppUsage* chosen = pickApplication(apps);
    if (!chosen) return 0;
    key = chosen->name;
    description = chosen->description;
  }
  UserUsageList users;
  if (!readUserUsage(Stats.logSource, Stats.logPeriod.startTime, periodEnd(), key, &users)) return endOutOfMemory();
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
  r.saveRows = [&rows] { return rows(false); };
  runViewer(r);
  freeUserUsageList(&users);
  return 0;
}

}  // namespace console::stats
