#include "console/cli/reports.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "usage/histogram.h"
#include "usage/loglines.h"
#include "usage/merge.h"
#include "usage/rows.h"

namespace cli {

using namespace usage;

namespace {

Table appsTable(const ReportContext& c, std::vector<std::string> heading) {
  Table t;
  t.heading = c.logLines();
  t.heading.insert(t.heading.end(), heading.begin(), heading.end());
  t.titles = splitTabs(kAppSaveTitles);
  t.columnLine = kAppColumnTitles;
  t.widths = kAppColumnWidths;
  return t;
}

// The totals of every log taken together, of one user's runs where user is set.
AppMerge mergedTotals(ReportContext& c, const std::optional<std::string>& user) {
  AppMerge merge;
  for (size_t i = 0; i < c.logs.size(); ++i) {
    AppUsageList list;
    c.total(i, c.from, c.to, user, &list);
    for (size_t e = 0; e < list.entries.size(); ++e) merge.add(i, e, list.entries[e]);
  }
  merge.finish();
  return merge;
}

// The application asked for in each log (by key in every log that has
// it, else by description), its name empty where a log lacks it; none
// found is said (nothingFound).
void findApp(ReportContext& c, int64_t from, int64_t to, std::vector<AppUsage>* chosen,
             std::string* description) {
  const std::string& app = c.request.app;
  std::vector<AppUsageList> lists(c.logs.size());
  for (size_t i = 0; i < c.logs.size(); ++i) c.total(i, from, to, std::nullopt, &lists[i]);
  chosen->assign(c.logs.size(), AppUsage());
  const std::string key = upperText(app);
  bool byKey = false;
  for (size_t i = 0; i < lists.size(); ++i) {
    for (const AppUsage& a : lists[i].entries) {
      if (upperText(a.name) == key) {
        (*chosen)[i] = a;
        byKey = true;
      }
    }
  }
  bool found = byKey;
  for (size_t i = 0; i < lists.size() && !byKey; ++i) {
    if (const AppUsage* a = findAppUsageByDescription(lists[i], app)) {
      (*chosen)[i] = *a;
      found = true;
    }
  }
  for (const AppUsage& a : *chosen) {
    if (!a.name.empty()) {
      *description = a.description;
      break;
    }
  }
  if (!found) c.nothingFound("no application \"" + app + "\" has runs in the period");
}

Table histogramTable(const ReportContext& c, const std::string& of) {
  Table t;
  t.heading = c.logLines();
  t.heading.push_back("USAGE HISTOGRAM OF: " + of);
  t.heading.push_back("DATE: " + c.request.day.text);
  t.heading.push_back("");
  return t;
}

Table histogramOfApp(ReportContext& c) {
  const int64_t day = c.request.day.time;
  std::vector<AppUsage> chosen;
  std::string description = c.request.app;
  findApp(c, day, day + kDay, &chosen, &description);
  Histogram sum;
  for (size_t i = 0; i < c.logs.size(); ++i) {
    if (chosen[i].name.empty()) continue;
    Histogram h;
    c.startReading(i);
    countHistogram(c.logs[i].file, day, chosen[i].name, &h);
    for (size_t m = 0; m < sum.minutes.size(); ++m) sum.minutes[m] += h.minutes[m];
  }
  finishHistogram(&sum);
  Table t = histogramTable(c, upperText(description));
  t.titles = {"HOUR", "USES"};
  t.sorted = false;
  for (int slot = 0; slot < 24; ++slot) t.rows.push_back(histogramSlotFields(sum, slot));
  t.textBody = histogramChartText(sum);
  return t;
}

// Every log's records taken into the totals from `from` to `to`:
// onRun(application, record) for each.
template <typename OnRun>
void eachRecord(ReportContext& c, AppMerge& merge, int64_t from, int64_t to, OnRun&& onRun) {
  for (size_t i = 0; i < c.logs.size(); ++i) {
    AppUsageList list;
    UsageScan scan;
    scan.onRecord = [&](size_t entry, const LogRecord& rec) {
      onRun(merge.idOf(i, entry, list.entries[entry]), rec);
    };
    c.total(i, from, to, std::nullopt, &list, &scan);
  }
}

Table histogramOfAll(ReportContext& c) {
  const int64_t day = c.request.day.time;
  AppMerge merge;
  std::vector<Histogram> counts;
  eachRecord(c, merge, day, day + kDay, [&](size_t id, const LogRecord& rec) {
    if (id >= counts.size()) counts.resize(id + 1);
    countUse(&counts[id], (rec.start() - day) / 60, rec.duration);
  });
  Table t = histogramTable(c, "ALL APPLICATIONS");
  t.titles = {"DESCRIPTION"};
  t.columns = {"DESCRIPTION"};
  t.widths = {22};
  for (int hour = 0; hour < 24; ++hour) {
    char title[8];
    std::snprintf(title, sizeof title, "%02d", hour);
    t.titles.push_back(title);
    t.columns.push_back(title);
    t.widths.push_back(4);
  }
  counts.resize(merge.apps().size());
  for (size_t id = 0; id < counts.size(); ++id) {
    finishHistogram(&counts[id]);
    std::vector<std::string> row = {merge.apps()[id].description};
    for (int32_t v : counts[id].hours) row.push_back(std::to_string(v));
    t.rows.push_back(row);
  }
  return t;
}

}  // namespace

Table overallReport(ReportContext& c) {
  AppMerge merge = mergedTotals(c, std::nullopt);
  Table t = appsTable(c, {c.periodLine("OVERALL APPLICATION USAGE"), ""});
  for (const AppUsage& a : merge.apps()) t.rows.push_back(appRowFields(a));
  return t;
}

Table userReport(ReportContext& c) {
  const std::string& user = c.request.user;
  AppMerge merge = mergedTotals(c, user);
  Table t = appsTable(c, {c.periodLine("APPLICATION USAGE"), "USER: " + user, ""});
  for (const AppUsage& a : merge.apps()) t.rows.push_back(appRowFields(a));
  return t;
}

Table appReport(ReportContext& c) {
  std::vector<AppUsage> chosen;
  std::string description = c.request.app;
  findApp(c, c.from, c.to, &chosen, &description);
  Table t = appsTable(c, {c.periodLine("APPLICATION USAGE"), "APPLICATION: " + description, ""});
  t.titles = splitTabs(kUserSaveTitles);
  t.columnLine = kUserColumnTitles;
  t.widths = kUserColumnWidths;
  std::vector<UserUsage> users;
  for (size_t i = 0; i < c.logs.size(); ++i) {
    if (chosen[i].name.empty()) continue;
    UserUsageList list;
    list.logPath = c.logs[i].path;
    list.matchText = applicationMatchText(chosen[i].name);
    list.from = c.from;
    list.to = c.to;
    c.startReading(i);
    totalUserUsage(c.logs[i].file, &list, c.progress.onLine());
    addUserTotals(list, &users);
  }
  for (const UserUsage& u : users) t.rows.push_back(userRowFields(u));
  return t;
}

Table histogramReport(ReportContext& c) {
  return c.request.app.empty() ? histogramOfAll(c) : histogramOfApp(c);
}

}  // namespace cli
