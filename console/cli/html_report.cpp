#include "console/cli/html_report.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "console/cli/capacity_report.h"
#include "console/cli/context.h"
#include "console/cli/logs.h"
#include "console/cli/output.h"
#include "console/cli/reports.h"

namespace cli {

using usage::ReportLog;

namespace {

constexpr int kBadUse = 2;

void complain(const std::string& what) { std::fprintf(stderr, "meridox: %s\n", what.c_str()); }

// Standard output sent to a scratch file while a report kind writes its
// TSV, put back however the kind ends.
class StdoutCapture {
 public:
  StdoutCapture() {
    std::fflush(stdout);
    file_ = std::tmpfile();
    saved_ = dup(STDOUT_FILENO);
    if (file_ && saved_ >= 0) ok_ = dup2(fileno(file_), STDOUT_FILENO) >= 0;
  }
  ~StdoutCapture() { restore(); if (file_) std::fclose(file_); if (saved_ >= 0) close(saved_); }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  bool ok() const { return ok_; }
  std::string text() {
    restore();
    std::string all;
    if (!file_) return all;
    std::rewind(file_);
    char buf[1 << 14];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) all.append(buf, n);
    return all;
  }

 private:
  void restore() {
    if (!ok_) return;
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    ok_ = false;
  }
  std::FILE* file_ = nullptr;
  int saved_ = -1;
  bool ok_ = false;
};

// A TSV report: its titles and rows.
struct Tsv {
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> rows;
  size_t column(const std::string& title) const {
    auto at = std::find(titles.begin(), titles.end(), title);
    return at == titles.end() ? SIZE_MAX : static_cast<size_t>(at - titles.begin());
  }
  std::string value(const std::vector<std::string>& row, const std::string& title) const {
    const size_t c = column(title);
    return c < row.size() ? row[c] : std::string();
  }
};

Tsv parseTsv(const std::string& text) {
  Tsv t;
  size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> fields = splitTabs(text.substr(pos, end - pos));
    (first ? t.titles : t.rows.emplace_back()) = std::move(fields);
    first = false;
    pos = end + 1;
  }
  return t;
}

// A kind that writes its own report (capacity, unused), run on freshly
// opened logs with standard output caught.
bool runWriter(const ReportRequest& r, const std::function<int(const ReportRequest&, std::vector<ReportLog>)>& kind,
               Tsv* out) {
  std::vector<ReportLog> logs;
  std::string err;
  if (!openReportLogs(r.logs, &logs, &err)) {
    complain(err);
    return false;
  }
  StdoutCapture capture;
  if (!capture.ok()) {
    complain("cannot make a scratch file for the page's figures");
    return false;
  }
  const int status = kind(r, std::move(logs));
  std::string text = capture.text();
  if (status != 0) return false;
  *out = parseTsv(text);
  return true;
}

// A kind made of the context (overall, histogram), its notes told.
bool runTable(const ReportRequest& r, const std::function<Table(ReportContext&)>& kind, Table* out,
              bool tell) {
  std::vector<ReportLog> logs;
  std::string err;
  if (!openReportLogs(r.logs, &logs, &err)) {
    complain(err);
    return false;
  }
  ReportContext c(r, std::move(logs));
  *out = kind(c);
  c.progress.clear();
  if (!c.failure.empty()) {
    complain(c.failure);
    return false;
  }
  if (tell) {
    for (const std::string& note : c.notes) complain(note);
  }
  return true;
}

int64_t hmsSeconds(const std::string& hms) {
  int64_t total = 0, part = 0;
  for (char ch : hms) {
    if (ch >= '0' && ch <= '9') {
      part = part * 10 + (ch - '0');
    } else if (ch == ':') {
      total = total * 60 + part;
      part = 0;
    }
  }
  return total * 60 + part;
}

int64_t number(const std::string& s) {
  int64_t n = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return -1;
    n = n * 10 + (ch - '0');
  }
  return s.empty() ? -1 : n;
}

// The application's figures the page draws.
struct AppPage {
  std::string description;
  std::vector<std::string> overall;      // the overall row
  std::vector<std::string> licence;      // PEAK, P95, OWNED, USE%, REFUSED
  int64_t owned = -1;
  std::map<std::string, std::pair<int64_t, int64_t>> days;  // date: peak, refused
  std::map<std::string, std::vector<int64_t>> hours;         // date: 24 hourly peaks
};

// Shades from idle to at or over the count owned: one hue, light to dark
// (told apart by lightness alone), and a second hue for at or over.
const char* const kShades[] = {"#deebf7", "#9ecae1", "#4292c6", "#08519c", "#08306b"};
constexpr const char* kOver = "#e66101";
constexpr const char* kOwnedLine = "#b2182b";

const char* const kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#111;background:#fff}"
    "table{border-collapse:collapse;margin:.5em 0}th,td{border:1px solid #999;padding:2px 6px}"
    "td.n{text-align:right}th{background:#eee}"
    "section.app{margin:1.5em 0;border-top:2px solid #333}"
    "figure{margin:.5em 0}figcaption{font-weight:bold}"
    "svg{display:block;background:#fff;border:1px solid #ccc}"
    ".key span{display:inline-block;width:1em;height:1em;vertical-align:middle;margin:0 .3em}"
    "@media print{section.app{break-inside:avoid;page-break-inside:avoid;break-before:page;page-break-before:always}"
    "body{margin:0}svg{max-width:100%}}";

std::string shadeOf(int64_t level, int64_t top, int64_t owned) {
  if (owned >= 0 && level >= owned && level > 0) return "o";
  if (top <= 0) return "0";
  const int64_t n = 1 + (level - 1) * 4 / std::max<int64_t>(1, top);
  return std::to_string(std::min<int64_t>(4, n));
}

void tableOf(std::string& h, const std::vector<std::string>& titles,
             const std::vector<std::vector<std::string>>& rows, const std::string& cls) {
  h += "<table class=\"" + cls + "\"><thead><tr>";
  for (const std::string& t : titles) h += "<th scope=\"col\">" + htmlEscaped(t) + "</th>";
  h += "</tr></thead><tbody>\n";
  if (rows.empty()) h += "<tr><td colspan=\"" + std::to_string(titles.size()) + "\">none</td></tr>\n";
  for (const auto& row : rows) {
    h += "<tr>";
    for (size_t i = 0; i < row.size(); ++i) {
      h += i == 0 ? "<td>" : "<td class=\"n\">";
      h += htmlEscaped(row[i]) + "</td>";
    }
    h += "</tr>\n";
  }
  h += "</tbody></table>\n";
}

std::string dailyChart(const AppPage& a, const std::vector<std::string>& dates, size_t index) {
  const int64_t n = static_cast<int64_t>(dates.size());
  int64_t top = std::max<int64_t>(1, a.owned);
  for (const auto& [d, v] : a.days) top = std::max(top, v.first);
  const int64_t width = 720, height = 160, pad = 20;
  const double bar = static_cast<double>(width) / static_cast<double>(std::max<int64_t>(1, n));
  std::string id = "d" + std::to_string(index);
  std::string h = "<figure><figcaption id=\"" + id + "\">Daily peak in use: " + htmlEscaped(a.description) +
                  "</figcaption>\n<svg class=\"chart daily\" role=\"img\" aria-labelledby=\"" + id +
                  "\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height + pad) +
                  "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height + pad) + "\">";
  h += "<title>Daily peak in use of " + htmlEscaped(a.description) + ", " + std::to_string(n) + " days, highest " +
       std::to_string(top) + (a.owned >= 0 ? ", " + std::to_string(a.owned) + " owned" : std::string()) +
       "</title>\n";
  char buf[256];
  for (int64_t i = 0; i < n; ++i) {
    auto at = a.days.find(dates[static_cast<size_t>(i)]);
    const int64_t peak = at == a.days.end() ? 0 : at->second.first;
    const int64_t refused = at == a.days.end() ? 0 : at->second.second;
    const double bh = static_cast<double>(peak) * (height - 4) / static_cast<double>(top);
    std::snprintf(buf, sizeof buf, "<rect class=\"bar%s\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\">",
                  refused > 0 ? " refused" : "", static_cast<double>(i) * bar, pad + height - bh,
                  std::max(bar - 1, 0.5), bh);
    h += buf;
    h += "<title>" + dates[static_cast<size_t>(i)] + ": peak " + std::to_string(peak) +
         (refused > 0 ? ", " + std::to_string(refused) + " refused" : std::string()) + "</title></rect>";
    if (refused > 0) {
      std::snprintf(buf, sizeof buf, "<path class=\"mark\" d=\"M%.2f %lldh8l-4 8z\"/>",
                    static_cast<double>(i) * bar + bar / 2 - 4, static_cast<long long>(4));
      h += buf;
    }
  }
  if (a.owned >= 0) {
    const double y = pad + height - static_cast<double>(a.owned) * (height - 4) / static_cast<double>(top);
    std::snprintf(buf, sizeof buf, "<line class=\"owned\" x1=\"0\" x2=\"%lld\" y1=\"%.2f\" y2=\"%.2f\"/>",
                  static_cast<long long>(width), y, y);
    h += buf;
  }
  h += "</svg></figure>\n";
  return h;
}

constexpr int64_t kCellWidth = 24;
// A heat map's rows: up to 14 pixels, the whole map about 600 high.
int64_t rowHeight(size_t days) { return std::max<int64_t>(2, std::min<int64_t>(14, 600 / std::max<int64_t>(1, static_cast<int64_t>(days)))); }

std::string heatMap(const AppPage& a, const std::vector<std::string>& dates, size_t index) {
  int64_t top = 0;
  for (const auto& [d, v] : a.hours) {
    for (int64_t x : v) top = std::max(top, x);
  }
  const int64_t cellW = kCellWidth, rowH = rowHeight(dates.size());
  const int64_t left = 80, width = left + 24 * cellW, topPad = 16;
  const int64_t height = topPad + rowH * static_cast<int64_t>(dates.size());
  std::string id = "h" + std::to_string(index);
  std::string h = "<figure><figcaption id=\"" + id + "\">Peak in use by hour of day: " + htmlEscaped(a.description) +
                  "</figcaption>\n<svg class=\"chart heat\" role=\"img\" aria-labelledby=\"" + id + "\" width=\"" +
                  std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
                  std::to_string(width) + " " + std::to_string(height) + "\">";
  h += "<title>Peak in use by hour (columns 0 to 23) and day (rows) of " + htmlEscaped(a.description) +
       "; the numbers of each day in its row's title</title>\n";
  for (int hour = 0; hour < 24; hour += 3) {
    h += "<text x=\"" + std::to_string(left + hour * cellW + 2) + "\" y=\"12\">" + std::to_string(hour) + "</text>";
  }
  h += "<rect class=\"grid\" x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(topPad) + "\" width=\"" +
       std::to_string(24 * cellW) + "\" height=\"" + std::to_string(height - topPad) + "\"/>";
  const size_t labelEvery = std::max<size_t>(1, (14 + static_cast<size_t>(rowH) - 1) / static_cast<size_t>(rowH));
  for (size_t d = 0; d < dates.size(); ++d) {
    const int64_t y = topPad + static_cast<int64_t>(d) * rowH;
    auto at = a.hours.find(dates[d]);
    std::string values;
    h += "<g class=\"day\"><title>" + dates[d] + ":";
    for (int hour = 0; hour < 24; ++hour) {
      const int64_t v = at == a.hours.end() || static_cast<size_t>(hour) >= at->second.size() ? 0 : at->second[hour];
      h += ' ';
      h += std::to_string(v);
    }
    h += "</title>";
    if (d % labelEvery == 0) {
      h += "<text x=\"0\" y=\"" + std::to_string(y + std::min<int64_t>(rowH, 12)) + "\">" + dates[d] + "</text>";
    }
    // Idle hours are the grid's background; a cell for each busy hour.
    for (int hour = 0; hour < 24; ++hour) {
      const int64_t v = at == a.hours.end() || static_cast<size_t>(hour) >= at->second.size() ? 0 : at->second[hour];
      if (v == 0) continue;
      h += "<rect class=\"cell s" + shadeOf(v, top, a.owned) + "\" x=\"" + std::to_string(left + hour * cellW) +
           "\" y=\"" + std::to_string(y) + "\"/>";
    }
    h += "</g>\n";
  }
  h += "</svg></figure>\n";
  return h;
}

// Every local date from first to last, both included.
std::vector<std::string> datesBetween(const std::string& first, const std::string& last) {
  std::vector<std::string> out;
  int64_t t = parseReportDate(first);
  const int64_t end = parseReportDate(last);
  if (t == 0 || end == 0) return out;
  while (t <= end && out.size() < 100000) {
    out.push_back(usage::localTimeText(t, "%Y-%m-%d"));
    t = parseReportDate(usage::localTimeText(t + 36 * 3600, "%Y-%m-%d"));
  }
  return out;
}

}  // namespace

std::string htmlEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += ch;
    }
  }
  return out;
}

int htmlReport(const ReportRequest& r) {
  ReportRequest overallReq = r;
  overallReq.kind = ReportKind::Overall;
  overallReq.licences.clear();
  overallReq.scans.clear();
  Table overall;
  if (!runTable(overallReq, overallReport, &overall, true)) return kBadUse;

  ReportRequest cap = r;
  cap.kind = ReportKind::Capacity;
  cap.format = OutputFormat::Tsv;
  cap.scans.clear();
  Tsv whole, byDay;
  if (!runWriter(cap, capacityReport, &whole)) return kBadUse;
  cap.by = "day";
  if (!runWriter(cap, capacityReport, &byDay)) return kBadUse;

  Tsv unused;
  if (!r.scans.empty()) {
    ReportRequest u = r;
    u.kind = ReportKind::Unused;
    u.format = OutputFormat::Tsv;
    u.licences.clear();
    if (!runWriter(u, unusedReport, &unused)) return kBadUse;
  }

  std::map<std::string, AppPage> apps;
  for (const auto& row : overall.rows) {
    AppPage& a = apps[row[0]];
    a.description = row[0];
    a.overall = row;
  }
  const bool licences = !r.licences.empty();
  for (const auto& row : whole.rows) {
    AppPage& a = apps[row[0]];
    a.description = row[0];
    a.licence = {whole.value(row, "PEAK"), whole.value(row, "P95")};
    if (licences) {
      for (const char* c : {"OWNED", "USE%", "REFUSED"}) a.licence.push_back(whole.value(row, c));
      a.owned = number(whole.value(row, "OWNED"));
    }
  }
  std::set<std::string> busyDates;
  for (const auto& row : byDay.rows) {
    AppPage& a = apps[row[0]];
    const std::string date = byDay.value(row, "DATE");
    const int64_t refused = licences ? std::max<int64_t>(0, number(byDay.value(row, "REFUSED"))) : 0;
    a.days[date] = {std::max<int64_t>(0, number(byDay.value(row, "PEAK"))), refused};
    busyDates.insert(date);
  }
  std::vector<std::string> dates;
  if (r.from && r.to) {
    dates = datesBetween(usage::localTimeText(r.from->time, "%Y-%m-%d"), usage::localTimeText(r.to->time, "%Y-%m-%d"));
  } else if (!busyDates.empty()) {
    dates = datesBetween(r.from ? usage::localTimeText(r.from->time, "%Y-%m-%d") : *busyDates.begin(),
                         r.to ? usage::localTimeText(r.to->time, "%Y-%m-%d") : *busyDates.rbegin());
  }
  // The hourly peaks: the histogram of every application, for each day
  // with a run in progress.
  for (const std::string& date : busyDates) {
    ReportRequest hr = r;
    hr.kind = ReportKind::Histogram;
    hr.from.reset();
    hr.to.reset();
    hr.licences.clear();
    hr.scans.clear();
    hr.day = DateArg{date, parseReportDate(date)};
    Table t;
    if (!runTable(hr, histogramReport, &t, false)) return kBadUse;
    for (const auto& row : t.rows) {
      auto at = apps.find(row[0]);
      if (at == apps.end()) continue;
      std::vector<int64_t> hours;
      for (size_t i = 1; i < row.size(); ++i) hours.push_back(std::max<int64_t>(0, number(row[i])));
      at->second.hours[date] = std::move(hours);
    }
  }

  // The order of the overall table: total time, the longest first.
  std::vector<const AppPage*> order;
  for (const auto& [d, a] : apps) order.push_back(&a);
  std::stable_sort(order.begin(), order.end(), [](const AppPage* x, const AppPage* y) {
    const int64_t a = x->overall.size() > 1 ? hmsSeconds(x->overall[1]) : -1;
    const int64_t b = y->overall.size() > 1 ? hmsSeconds(y->overall[1]) : -1;
    return a > b;
  });

  int64_t runs = 0;
  for (const auto& row : overall.rows) runs += std::max<int64_t>(0, number(row.size() > 3 ? row[3] : ""));
  const std::string period = (r.from ? r.from->text : std::string("the first record")) + " to " +
                             (r.to ? r.to->text : std::string("the last record"));
  std::string h;
  h.reserve(1 << 20);
  h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Application usage, " +
       htmlEscaped(period) + "</title>\n<style>";
  h += kStyle;
  h += ".bar{fill:#2166ac}.bar.refused{fill:#e66101}.mark{fill:#000}"
       ".owned{stroke:";
  h += kOwnedLine;
  h += ";stroke-width:2;stroke-dasharray:6 3}text{font-size:11px;fill:#333}";
  for (int i = 0; i < 5; ++i) h += ".s" + std::to_string(i) + "{fill:" + kShades[i] + "}";
  h += ".so{fill:";
  h += kOver;
  h += "}.grid{fill:";
  h += kShades[0];
  h += "}.cell{width:" + std::to_string(kCellWidth) + "px;height:" + std::to_string(rowHeight(dates.size())) + "px}";
  h += "</style>\n</head>\n<body>\n<header>\n<h1>Application usage</h1>\n<ul class=\"facts\">\n";
  for (const std::string& line : overall.heading) {
    const std::string prefix = "LOG DATA FILE: ";
    if (line.compare(0, prefix.size(), prefix) == 0) h += "<li>Log read: " + htmlEscaped(line.substr(prefix.size())) + "</li>\n";
  }
  h += "<li>Period: " + htmlEscaped(period) + "</li>\n";
  h += "<li>Made: " + htmlEscaped(usage::localTimeText(std::time(nullptr), "%Y-%m-%d %H:%M:%S")) + "</li>\n";
  h += "<li>Runs: <span id=\"runs\">" + std::to_string(runs) + "</span>; applications: <span id=\"apps\">" +
       std::to_string(overall.rows.size()) + "</span></li>\n</ul>\n</header>\n";

  h += "<section id=\"overall\">\n<h2>Overall usage</h2>\n";
  std::vector<std::vector<std::string>> rows;
  for (const AppPage* a : order) {
    if (!a->overall.empty()) rows.push_back(a->overall);
  }
  tableOf(h, overall.titles, rows, "overall");
  h += "</section>\n";

  h += "<section id=\"licences\">\n<h2>Licence figures</h2>\n";
  std::vector<std::string> titles = {"DESCRIPTION", "PEAK", "P95"};
  if (licences) titles.insert(titles.end(), {"OWNED", "USE%", "REFUSED"});
  rows.clear();
  for (const AppPage* a : order) {
    if (a->licence.empty()) continue;
    std::vector<std::string> row = {a->description};
    row.insert(row.end(), a->licence.begin(), a->licence.end());
    rows.push_back(row);
  }
  tableOf(h, titles, rows, "licence");
  if (!r.scans.empty()) {
    h += "<h3>Metered applications with no run in the period</h3>\n";
    tableOf(h, unused.titles, unused.rows, "unused");
  }
  h += "</section>\n";

  h += "<p class=\"key\">Heat map: <span class=\"s0\" style=\"background:" + std::string(kShades[0]) +
       "\">&#160;</span>idle to <span style=\"background:" + kShades[4] + "\">&#160;</span>the busiest hour";
  if (licences) h += ", <span style=\"background:" + std::string(kOver) + "\">&#160;</span>at or over the licences owned";
  h += ". Daily chart: bars in orange with a black mark had refused runs; the dashed line is the count owned.</p>\n";
  size_t index = 0;
  for (const AppPage* a : order) {
    h += "<section class=\"app\">\n<h2>" + htmlEscaped(a->description) + "</h2>\n";
    h += dailyChart(*a, dates, index);
    h += heatMap(*a, dates, index);
    h += "</section>\n";
    ++index;
  }
  h += "</body>\n</html>\n";

  std::FILE* out = std::fopen(r.out.c_str(), "wb");
  if (!out) {
    complain(r.out + ": cannot write the page");
    return kBadUse;
  }
  const bool written = std::fwrite(h.data(), 1, h.size(), out) == h.size();
  if (std::fclose(out) != 0 || !written) {
    complain(r.out + ": cannot write the page");
    return kBadUse;
  }
  return 0;
}

}  // namespace cli
