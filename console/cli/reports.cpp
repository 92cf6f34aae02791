/*
 * Turns the runs in one or more usage logs into a Table of heading lines, column titles and rows
 * of text fields. The reports over many applications total the logs through c.total, join the
 * entries in an AppMerge and write a row per merged application. Those about a single application
 * first settle which entry it has in each log, then go through those logs' files for its users or
 * its minutes. Logs stay apart until their counts are added, so index i means the same log in
 * c.logs, lists and chosen.
 */
#include "console/cli/reports.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "usage/appname.h"
#include "usage/histogram.h"
#include "usage/merge.h"
#include "usage/rows.h"

namespace cli {

using namespace usage;

namespace {

// The log lines come first, then the report's own heading lines. A caller that shows other columns
// replaces titles, columnLine and widths afterwards; they have to change together to keep fitting
// the row fields.
Table appsTable(const ReportContext& c, std::vector<std::string> heading) {
  Table t;
  t.heading = c.logLines();
  t.heading.insert(t.heading.end(), heading.begin(), heading.end());
  t.titles = splitTabs(kAppSaveTitles);
  t.columnLine = kAppColumnTitles;
  t.widths = kAppColumnWidths;
  return t;
}

// The totals of every log taken together, of one user's runs where user is
// set; with countUsers, each application's users too.
AppMerge mergedTotals(ReportContext& c, const std::optional<std::string>& user, bool countUsers = false) {
  AppMerge merge;
  for (size_t i = 0; i < c.logs.size(); ++i) {
    // Fresh for each log: e counts within this log's list, so an entry is named to the merge by
    // the pair of i and e.
    AppUsageList list;
    UsageScan scan;
    scan.countUsers = countUsers;
    c.total(i, c.from, c.to, user, &list, &scan);
    for (size_t e = 0; e < list.entries.size(); ++e) merge.add(i, e, list.entries[e]);
  }
  merge.finish();
  return merge;
}

// Each log's entry whose key is `key`; false when none has it.
bool chooseByKey(const std::vector<AppUsageList>& lists, const std::string& key, std::vector<AppUsage>* chosen) {
  bool found = false;
  for (size_t i = 0; i < lists.size(); ++i) {
    for (const AppUsage& a : lists[i].entries) {
      // The key has to come in upper case, since only the entry's name is converted here; one with
      // small letters would never match.
      if (ascii::upper(a.name) == key) {
        (*chosen)[i] = a;
        // The search goes on after a match, because the other logs have entries of their own to
        // fill in.
        found = true;
      }
    }
  }
  return found;
}

// The application asked for in each log, its name empty where a log lacks
// it: by its key, by its program's DOS path, by its description, or by its
// program's name where exactly one application has that name. None found
// is said (nothingFound); a name that several applications have fails.
void findApp(ReportContext& c, int64_t from, int64_t to, std::vector<AppUsage>* chosen,
             std::string* description) {
  const std::string& app = c.request.app;
  std::vector<AppUsageList> lists(c.logs.size());
  for (size_t i = 0; i < c.logs.size(); ++i) c.total(i, from, to, std::nullopt, &lists[i]);
  // One slot per log, empty at first; the callers pass over a log whose slot still has an empty
  // name.
  chosen->assign(c.logs.size(), AppUsage());
  bool found = chooseByKey(lists, ascii::upper(app), chosen);
  if (!found) {
    const std::string key = keyOfDosPath(app);
    // An empty key is not looked up: it could only match an entry without a name, and an empty
    // name in chosen means the log lacks the application.
    found = !key.empty() && chooseByKey(lists, ascii::upper(key), chosen);
  }
  for (size_t i = 0; i < lists.size() && !found; ++i) {
    if (const AppUsage* a = findAppUsageByDescription(lists[i], app)) {
      (*chosen)[i] = *a;
      found = true;
    }
  }
  // A colon or slash marks a path, which the tries by key have dealt with, so the program's name
  // is tried only for text without them.
  if (!found && app.find_first_of(":\\/") == std::string::npos) {
    std::vector<std::string> keys;
    for (const AppUsageList& list : lists) {
      for (const AppUsage& a : list.entries) {
        // Keys are gathered once each and in upper case, so an application found in two logs, or
        // spelled there in another case, is one candidate and not an ambiguity.
        if (ascii::upper(programName(a.name)) == ascii::upper(app) &&
            std::find(keys.begin(), keys.end(), ascii::upper(a.name)) == keys.end()) {
          keys.push_back(ascii::upper(a.name));
        }
      }
    }
    if (keys.size() > 1) {
      std::string all;
      for (const std::string& k : keys) all += (all.empty() ? "" : ", ") + k;
      c.fail("several applications are named " + app + ": " + all + "; name one by its key");
      return;
    }
    found = keys.size() == 1 && chooseByKey(lists, keys[0], chosen);
  }
  // The first log that has the application gives its description. When none has it, the caller's
  // text stays, which both callers set to the name asked for.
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
  t.heading.push_back("DATE: " + c.dateText(c.request.day));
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
  // The hours are read from the sum after this call, so the minutes of the logs have to be added
  // before it.
  finishHistogram(&sum);
  Table t = histogramTable(c, ascii::upper(description));
  t.titles = {"HOUR", "USES"};
  t.columns = t.titles;
  t.widths = {4, 4};
  t.sorted = false;
  if (!c.found) return t;  // no rows: nothing of it was run
  // The hour as the all-applications form has it, for scripts; the
  // console's labels are in the chart of the text form.
  for (int hour = 0; hour < 24; ++hour) {
    char title[8];
    std::snprintf(title, sizeof title, "%02d", hour);
    t.rows.push_back({title, std::to_string(sum.hours[static_cast<size_t>(hour)])});
  }
  t.textBody = histogramChartText(sum);
  return t;
}

Table histogramOfAll(ReportContext& c) {
  const int64_t day = c.request.day.time;
  AppMerge merge;
  std::vector<Histogram> counts;
  // Each log read in parts on every processor, each part's counts added to
  // its applications' at its merge, in file order.
  for (size_t i = 0; i < c.logs.size(); ++i) {
    AppUsageList list;
    UsageScan scan;
    // The callback refers to this turn's list and has to run within c.total below. It changes
    // merge and counts without a lock, which relies on the merges coming one at a time.
    countEveryHistogram(&scan, day, [&](size_t entry, const Histogram& part) {
      const size_t id = merge.idOf(i, entry, list.entries[entry]);
      // Ids run across the logs, and counts grows to reach a new one: id 4 with 3 histograms held
      // makes 5.
      if (id >= counts.size()) counts.resize(id + 1);
      for (size_t m = 0; m < part.minutes.size(); ++m) counts[id].minutes[m] += part.minutes[m];
    });
    c.total(i, day, day + kDay, std::nullopt, &list, &scan);
  }
  Table t = histogramTable(c, "ALL APPLICATIONS");
  t.titles = {"DESCRIPTION"};
  t.columns = {"DESCRIPTION"};
  t.widths = {22};
  // Titles, columns and widths grow in step to 25, the description and 24 hours, as the row fields
  // below do.
  for (int hour = 0; hour < 24; ++hour) {
    char title[8];
    std::snprintf(title, sizeof title, "%02d", hour);
    t.titles.push_back(title);
    t.columns.push_back(title);
    t.widths.push_back(4);
  }
  // Histograms and applications are paired by position from here on, so neither may be reordered
  // before the rows are written.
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

Table overallUsersReport(ReportContext& c, int64_t* users) {
  AppMerge merge = mergedTotals(c, std::nullopt, true);
  Table t = appsTable(c, {c.periodLine("OVERALL APPLICATION USAGE"), ""});
  t.titles.push_back("USERS");
  t.columns = t.titles;
  // The fixed column line has no USERS column, so it is dropped and the titles serve as columns.
  t.columnLine.clear();
  t.widths.push_back(5);
  std::vector<std::string> all, both;
  for (const AppUsage& a : merge.apps()) {
    t.rows.push_back(appRowFields(a));
    t.rows.back().push_back(std::to_string(a.users.size()));
    both.clear();
    // Both ranges must be sorted for the union, and all stays sorted through it. A user of two
    // applications counts once in the total: ANN and BOB, then BOB and CY, give 2 and 2 in the
    // rows but 3 in all.
    std::set_union(all.begin(), all.end(), a.users.begin(), a.users.end(), std::back_inserter(both));
    all.swap(both);
  }
  *users = static_cast<int64_t>(all.size());
  return t;
}

Table userReport(ReportContext& c) {
  const std::string& user = c.request.user;
  AppMerge merge = mergedTotals(c, user);
  if (merge.apps().empty()) c.nothingFound("user \"" + user + "\" has no runs in the period");
  Table t = appsTable(c, {c.periodLine("APPLICATION USAGE"), "USER: " + user, ""});
  for (const AppUsage& a : merge.apps()) t.rows.push_back(appRowFields(a));
  return t;
}

Table appReport(ReportContext& c) {
  std::vector<AppUsage> chosen;
  std::string description = c.request.app;
  findApp(c, c.from, c.to, &chosen, &description);
  Table t = appsTable(c, {c.periodLine("APPLICATION USAGE"), "APPLICATION: " + description, ""});
  // The heading from appsTable stays, but the rows are users here, so the application columns give
  // way to the users' ones.
  t.titles = splitTabs(kUserSaveTitles);
  t.columnLine = kUserColumnTitles;
  t.widths = kUserColumnWidths;
  std::vector<UserUsage> users;
  for (size_t i = 0; i < c.logs.size(); ++i) {
    if (chosen[i].name.empty()) continue;
    UserUsageList list;
    list.logPath = c.logs[i].path;
    // The text comes from this log's own entry, as the name may be spelled differently in another
    // log.
    list.matchText = applicationMatchText(chosen[i].name);
    list.from = c.from;
    list.to = c.to;
    c.startReading(i);
    totalUserUsage(c.logs[i].file, &list, c.progress.onLine());
    // Adds this log's users to those of the logs before it, so the rows are written after the last
    // log.
    addUserTotals(list, &users);
  }
  for (const UserUsage& u : users) t.rows.push_back(userRowFields(u));
  return t;
}

Table histogramReport(ReportContext& c) {
  return c.request.app.empty() ? histogramOfAll(c) : histogramOfApp(c);
}

}  // namespace cli
