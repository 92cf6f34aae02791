/*
 * Builds one self-contained HTML page from the overall, capacity and, where scans are given,
 * unused tables, opening the logs anew for each. htmlReport joins the rows by description into one
 * AppPage per application, and placeHours spreads the hours over a grid of local days that all
 * applications share. dailyChart and heatMap draw that grid as inlined pictures through pictureOf.
 * Everything is appended to one string, and the output file is opened only when the page is
 * complete, so an earlier failure leaves an existing file as it was.
 */
#include "console/cli/html_report.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/cli/capacity_report.h"
#include "console/cli/html_png.h"
#include "console/cli/context.h"
#include "console/cli/logs.h"
#include "console/cli/output.h"
#include "console/cli/reports.h"
#include "usage/capacity.h"
#include "usage/dates.h"

namespace cli {

using usage::ReportLog;

namespace {

constexpr int kBadUse = 2;
// Bounds the page when the dates typed lie far apart: each day costs 24 cells for each
// application. 100000 days are some 273 years.
constexpr size_t kMostDays = 100000;

void complain(const std::string& what) { std::fprintf(stderr, "meridox: %s\n", what.c_str()); }

// A kind made of the context (overall), its notes told.
bool runTable(const ReportRequest& r, const std::function<Table(ReportContext&)>& kind, Table* out) {
  std::vector<ReportLog> logs;
  std::string err;
  if (!openReportLogs(r.logs, &logs, &err)) {
    complain(err);
    return false;
  }
  ReportContext c(r, std::move(logs));
  *out = kind(c);
  // The progress line goes first, so that the messages below do not run into it.
  c.progress.clear();
  if (!c.failure.empty()) {
    complain(c.failure);
    return false;
  }
  // The context's found flag is not consulted: a period without runs does not stop the page here.
  for (const std::string& note : c.notes) complain(note);
  return true;
}

// Reads colon-separated figures from the left, each colon multiplying what came before by 60:
// "12:05:30" goes 12, 725, 43530. The hours may have any number of digits; other characters are
// passed over, and an empty text is 0.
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

// A count from a table's cell, or -1 where the text is empty or holds anything but digits. A minus
// sign counts as such, so a negative result can only mean "no number".
int64_t number(const std::string& s) {
  int64_t n = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return -1;
    n = n * 10 + (ch - '0');
  }
  return s.empty() ? -1 : n;
}

void appendNumber(std::string& h, int64_t n) {
  char buf[24];
  // The longest int64_t takes 20 characters, so the conversion always fits and its error code
  // needs no test.
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  h.append(buf, r.ptr);
}

// The local days of the page, in order.
struct PageDay {
  // The end is the next day's first second and not part of this one. A day on which the clock
  // changes is not 86400 seconds long.
  int64_t start = 0, end = 0;
  std::string date;
};

// The application's figures the page draws.
struct AppPage {
  std::string description;
  // Empty for an application that only the capacity table names.
  std::vector<std::string> overall;  // the overall row
  // The order matters: htmlReport reads the count owned from the third place. The last three are
  // there only when licences were given.
  std::vector<std::string> licence;  // PEAK, P95, OWNED, USE%, REFUSED
  // -1 where no count is known; 0 is a real count, for which any use is at or over.
  int64_t owned = -1;
  // Row after row of 24, so day d at hour x is at d * 24 + x.
  std::vector<int64_t> cells;        // by day and hour of day: the hour's peak in use
  std::vector<int64_t> dayPeak, dayRefused;
};

// Every local day from the one holding first to the one holding last.
std::vector<PageDay> daysBetween(int64_t first, int64_t last) {
  std::vector<PageDay> out;
  usage::LocalCalendar calendar;
  // Each step goes to the calendar's own end of the day; adding 86400 would drift off midnight
  // after a clock change. A first later than last gives no days.
  for (int64_t t = first; t <= last && out.size() < kMostDays;) {
    const usage::LocalCalendar::Day d = calendar.dayOf(t);
    out.push_back({d.start, d.end, usage::localTimeText(d.start, "%Y-%m-%d")});
    t = d.end;
  }
  return out;
}

// The hours of each application by day and hour of day: a day's peak is
// its largest hour's, its refusals its hours' summed; an hour the clock
// repeats shows the larger of its two.
void placeHours(const std::vector<PageDay>& days, const AppHours& from, AppPage* a) {
  // Starting afresh makes the sizes fit the days whatever the application held before. With no
  // hours to place, this alone gives it a grid of zeros.
  a->cells.assign(days.size() * 24, 0);
  a->dayPeak.assign(days.size(), 0);
  a->dayRefused.assign(days.size(), 0);
  size_t day = 0;  // the hours come in time order
  for (const HourPeak& h : from.hours) {
    // Successive hours mostly share a day, so the search is made only when an hour falls outside
    // the current one.
    if (day < days.size() && (h.start < days[day].start || h.start >= days[day].end)) {
      auto after = std::upper_bound(days.begin(), days.end(), h.start,
                                    [](int64_t t, const PageDay& d) { return t < d.start; });
      // upper_bound finds the first day starting after the hour, so the day before it is the
      // candidate. With none before, the hour precedes the page, and days.size() marks it as off
      // the page.
      day = after == days.begin() ? days.size() : static_cast<size_t>(after - days.begin()) - 1;
    }
    if (day >= days.size() || h.start >= days[day].end) {
      // The hour is left out, and the index goes back to a valid day for the next one.
      day = 0;
      continue;
    }
    const PageDay& d = days[day];
    int hour = static_cast<int>((h.start - d.start) / 3600);
    // On a day with a clock change the seconds since midnight mislead: where 02:00 jumps to 03:00,
    // 7200 seconds in is already hour 3. The wall clock decides there, and the skipped hour's cell
    // stays 0.
    if (d.end - d.start != 86400) {
      std::time_t tt = static_cast<std::time_t>(h.start);
      std::tm tm{};
      if (localtime_r(&tt, &tm)) hour = tm.tm_hour;
    }
    hour = std::clamp(hour, 0, 23);
    int64_t& cell = a->cells[day * 24 + static_cast<size_t>(hour)];
    cell = std::max(cell, h.peak);
    a->dayPeak[day] = std::max(a->dayPeak[day], h.peak);
    a->dayRefused[day] += h.refused;
  }
}

// Shades from idle to at or over the count owned: one hue, light to dark
// (told apart by lightness alone), and a second hue for at or over.
const uint32_t kPalette[] = {0xf7fbff, 0xc6dbef, 0x6baed6, 0x2171b5, 0x08306b, 0xe66101};
// The same colours in the same order as kPalette, for the key under the tables; a change to one
// needs the other.
const char* const kShadeCss[] = {"#f7fbff", "#c6dbef", "#6baed6", "#2171b5", "#08306b", "#e66101"};
// An index into both lists above; shades 0 to 4 are left for use below the count owned.
constexpr uint8_t kOverShade = 5;
constexpr const char* kOwnedLine = "#b2182b";

const char* const kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#111;background:#fff}"
    "table{border-collapse:collapse;margin:.5em 0}th,td{border:1px solid #999;padding:2px 6px}"
    "td.n{text-align:right}th{background:#eee}"
    "section.app{margin:1.5em 0;border-top:2px solid #333}"
    "figure{margin:.5em 0}figcaption{font-weight:bold}"
    "svg{display:block;background:#fff;border:1px solid #ccc}"
    "svg image{image-rendering:pixelated}"
    ".key span{display:inline-block;width:1em;height:1em;vertical-align:middle;margin:0 .3em;border:1px solid #999}"
    ".owned{stroke-width:2;stroke-dasharray:6 3}"
    "text{font-size:11px;fill:#333}"
    "@media print{section.app{break-inside:avoid;page-break-inside:avoid;break-before:page;page-break-before:always}"
    "body{margin:0}svg{max-width:100%}}";

// Idle is tested first, so that an unused hour stays light even with 0 owned. Below the count
// owned, 1 to top is split into four steps: with a top of 10, level 3 gives 1, level 4 gives 2 and
// level 10 gives 4.
uint8_t shadeOf(int64_t level, int64_t top, int64_t owned) {
  if (level <= 0) return 0;
  if (owned >= 0 && level >= owned) return kOverShade;
  const int64_t n = 1 + (level - 1) * 4 / std::max<int64_t>(1, top);
  return static_cast<uint8_t>(std::min<int64_t>(4, n));
}

void tableOf(std::string& h, const std::vector<std::string>& titles,
             const std::vector<std::vector<std::string>>& rows, const std::string& cls) {
  h += "<table class=\"" + cls + "\"><thead><tr>";
  for (const std::string& t : titles) h += "<th scope=\"col\">" + htmlEscaped(t) + "</th>";
  h += "</tr></thead><tbody>\n";
  // An empty table says so in one cell across all columns.
  if (rows.empty()) h += "<tr><td colspan=\"" + std::to_string(titles.size()) + "\">none</td></tr>\n";
  for (const auto& row : rows) {
    h += "<tr>";
    for (size_t i = 0; i < row.size(); ++i) {
      // The first column is the description; the others hold figures and are aligned right.
      h += i == 0 ? "<td>" : "<td class=\"n\">";
      h += htmlEscaped(row[i]);
      h += "</td>";
    }
    h += "</tr>\n";
  }
  h += "</tbody></table>\n";
}

constexpr int64_t kChartWidth = 730, kChartHeight = 160, kChartTop = 20;
const uint32_t kBarPalette[] = {0xffffff, 0x2166ac, 0xe66101};  // none, a day's bar, a day with refusals

// A picture of indexed pixels as an SVG image, drawn enlarged without
// smoothing; false where it cannot be made.
bool pictureOf(std::string& h, const std::vector<uint8_t>& pixels, size_t width, size_t height,
               const uint32_t* palette, size_t colours, int64_t x, int64_t y, int64_t w, int64_t ht,
               const char* cls) {
  std::string png;
  // Nothing has been appended yet when this fails, but the caller's figure is already open in h,
  // so the page has to be given up.
  if (!indexedPng(pixels, width, height, std::vector<uint32_t>(palette, palette + colours), &png)) return false;
  h += "<image class=\"";
  h += cls;
  h += "\" x=\"";
  appendNumber(h, x);
  h += "\" y=\"";
  appendNumber(h, y);
  h += "\" width=\"";
  appendNumber(h, w);
  h += "\" height=\"";
  appendNumber(h, ht);
  // Without "none" the picture would keep its own proportions instead of filling the box asked
  // for.
  h += "\" preserveAspectRatio=\"none\" href=\"data:image/png;base64,";
  h += base64(png);
  h += "\"/>";
  return true;
}

// The daily peaks as bars of a picture, a day with refusals in a colour of
// its own; the numbers, in date order, in the chart's title.
bool dailyChart(std::string& h, const AppPage& a, const std::vector<PageDay>& days, size_t index) {
  const size_t n = days.size();
  // At least 1, as it is divided by below, and no less than the count owned, so that its line
  // stays inside the chart.
  int64_t top = std::max<int64_t>(1, a.owned);
  for (int64_t p : a.dayPeak) top = std::max(top, p);
  const int64_t base = kChartTop + kChartHeight;
  // The index makes the id unique in the page: "d0" here and "h0" in heatMap for the same
  // application. The chart is labelled by its caption through it.
  std::string id = "d";
  appendNumber(id, static_cast<int64_t>(index));
  h += "<figure><figcaption id=\"" + id + "\">Daily peak in use: " + htmlEscaped(a.description) +
       "</figcaption>\n<svg class=\"chart daily\" role=\"img\" aria-labelledby=\"" + id + "\" width=\"";
  appendNumber(h, kChartWidth);
  h += "\" height=\"";
  // Two units below the base leave room for the line of the count owned when that count is 0.
  appendNumber(h, base + 2);
  h += "\" viewBox=\"0 0 ";
  appendNumber(h, kChartWidth);
  h += ' ';
  appendNumber(h, base + 2);
  h += "\"><title>Daily peak in use of " + htmlEscaped(a.description);
  if (a.owned >= 0) {
    h += ", ";
    appendNumber(h, a.owned);
    h += " owned";
  }
  h += "; one value per day from " + (days.empty() ? std::string() : days.front().date) +
       ", a day with refused runs followed by a slash and their number: ";
  for (size_t d = 0; d < n; ++d) {
    if (d > 0) h += ' ';
    appendNumber(h, a.dayPeak[d]);
    // A day with a peak of 7 and 2 refused runs reads "7/2".
    if (a.dayRefused[d] > 0) {
      h += '/';
      appendNumber(h, a.dayRefused[d]);
    }
  }
  h += "</title>\n";
  if (n > 0) {
    // A pixel row a level up to the chart's height; a blank column between
    // days where there is room.
    const int64_t rows = std::min<int64_t>(top, kChartHeight);
    // Up to 243 days get three columns each, two coloured and one blank; from 244 on, one column a
    // day, since 732 would exceed the chart's width.
    const size_t step = n * 3 <= static_cast<size_t>(kChartWidth) ? 3 : 1;
    const size_t width = n * step;
    std::vector<uint8_t> pixels(width * static_cast<size_t>(rows), 0);
    for (size_t d = 0; d < n; ++d) {
      // Rounded up, so that a small peak still shows: 1 of a top of 1000 over 160 rows gives one
      // row, not none. The top itself fills all rows, and 0 gives no bar.
      const int64_t bar = (a.dayPeak[d] * rows + top - 1) / top;
      const uint8_t colour = a.dayRefused[d] > 0 ? 2 : 1;
      // Row 0 is the picture's upper edge, so a bar fills the last rows.
      for (int64_t y = rows - bar; y < rows; ++y) {
        for (size_t x = d * step; x < d * step + (step == 3 ? 2 : 1); ++x) pixels[static_cast<size_t>(y) * width + x] = colour;
      }
    }
    if (!pictureOf(h, pixels, width, static_cast<size_t>(rows), kBarPalette, std::size(kBarPalette), 0, kChartTop,
                   kChartWidth, kChartHeight, "bars")) {
      return false;
    }
  }
  if (a.owned >= 0) {
    // With 5 owned and a top of 10 the line is at 180 - 80 = 100, halfway up. It follows the
    // picture in the SVG and so is painted over the bars.
    const int64_t y = base - a.owned * kChartHeight / top;
    h += "<path class=\"owned\" stroke=\"";
    h += kOwnedLine;
    h += "\" d=\"M0 ";
    appendNumber(h, y);
    h += 'H';
    appendNumber(h, kChartWidth);
    h += "\"/>";
  }
  h += "</svg></figure>\n";
  return true;
}

constexpr int64_t kCellWidth = 24;
// A heat map's rows: up to 14 pixels, the whole map about 600 high.
int64_t rowHeight(size_t days) {
  // 30 days get 14 a row and 100 days get 6. From 301 days on the least height of 2 holds and the
  // map grows past 600: a year of 365 days is 730 high.
  return std::max<int64_t>(2, std::min<int64_t>(14, 600 / std::max<int64_t>(1, static_cast<int64_t>(days))));
}

// The cells as a picture of a pixel each, drawn enlarged; their numbers,
// day by day, in the chart's title.
bool heatMap(std::string& h, const AppPage& a, const std::vector<PageDay>& days, size_t index) {
  int64_t top = 0;
  // The busiest hour sets this application's own scale, so the same shade in two maps need not
  // mean the same number.
  for (int64_t v : a.cells) top = std::max(top, v);
  const int64_t rowH = rowHeight(days.size()), left = 80, topPad = 16;
  const int64_t mapW = 24 * kCellWidth, mapH = rowH * static_cast<int64_t>(days.size());
  const int64_t width = left + mapW, height = topPad + mapH;
  std::string id = "h";
  appendNumber(id, static_cast<int64_t>(index));
  h += "<figure><figcaption id=\"" + id + "\">Peak in use by hour of day: " + htmlEscaped(a.description) +
       "</figcaption>\n<svg class=\"chart heat\" role=\"img\" aria-labelledby=\"" + id + "\" width=\"" +
       std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
       std::to_string(width) + " " + std::to_string(height) + "\"><title>Peak in use of " +
       htmlEscaped(a.description) + " by hour of day (columns 0 to 23) and day (rows); one row per day from " +
       (days.empty() ? std::string() : days.front().date) + ", each row the peaks of hours 0 to 23, rows parted by semicolons: ";
  for (size_t d = 0; d < days.size(); ++d) {
    if (d > 0) h += ';';
    for (size_t hour = 0; hour < 24; ++hour) {
      if (hour > 0) h += ' ';
      appendNumber(h, a.cells[d * 24 + hour]);
    }
  }
  h += "</title>\n";
  for (int hour = 0; hour < 24; hour += 3) {
    h += "<text x=\"" + std::to_string(left + hour * kCellWidth + 2) + "\" y=\"12\">" + std::to_string(hour) +
         "</text>";
  }
  // Rows labelled with their date where there is room, else the months.
  const bool byMonth = rowH * 2 < 14;
  // The least number of rows that gives a label 14 pixels: every row at a height of 14, every
  // second one at 7 to 13.
  const size_t labelEvery = std::max<size_t>(1, static_cast<size_t>((14 + rowH - 1) / rowH));
  for (size_t d = 0; d < days.size(); ++d) {
    // Characters 8 and 9 of the ISO date are the day of the month. The first row counts as a
    // month's start too, so that the map begins with a label.
    const bool monthStarts = days[d].date.compare(8, 2, "01") == 0 || d == 0;
    if (byMonth ? !monthStarts : d % labelEvery != 0) continue;
    h += "<text y=\"";
    appendNumber(h, topPad + static_cast<int64_t>(d) * rowH + std::min<int64_t>(rowH, 12) + (byMonth ? 8 : 0));
    h += "\">";
    h += byMonth ? days[d].date.substr(0, 7) : days[d].date;
    h += "</text>";
  }
  if (!days.empty()) {
    // The cells already lie in the order indexedPng reads, 24 to a row, so each index carries over
    // unchanged.
    std::vector<uint8_t> pixels(a.cells.size());
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = shadeOf(a.cells[i], top, a.owned);
    if (!pictureOf(h, pixels, 24, days.size(), kPalette, std::size(kPalette), left, topPad, mapW, mapH, "cells")) {
      return false;
    }
  }
  h += "</svg></figure>\n";
  return true;
}

}  // namespace

// Both kinds of quote are replaced too, so the result fits in an attribute as well as in text.
// Other bytes pass unchanged. Text already escaped would be escaped again, so this is applied
// once, where text enters the page.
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
  int64_t users = 0;
  // The number of users is not part of the table and comes back through the captured variable.
  if (!runTable(overallReq, [&users](ReportContext& c) { return overallUsersReport(c, &users); }, &overall)) {
    return kBadUse;
  }

  // The whole period's licence figures and every application's hours, in
  // one sweep of the logs.
  ReportRequest cap = r;
  cap.kind = ReportKind::Capacity;
  cap.scans.clear();
  std::vector<ReportLog> logs;
  std::string err;
  if (!openReportLogs(r.logs, &logs, &err)) {
    complain(err);
    return kBadUse;
  }
  Table whole;
  std::vector<AppHours> hours;
  if (capacityTable(cap, std::move(logs), &whole, &hours) != 0) return kBadUse;

  Table unused;
  if (!r.scans.empty()) {
    ReportRequest u = r;
    u.kind = ReportKind::Unused;
    u.licences.clear();
    // The earlier logs were moved into capacityTable, so they are opened again.
    if (!openReportLogs(r.logs, &logs, &err)) {
      complain(err);
      return kBadUse;
    }
    if (unusedTable(u, std::move(logs), &unused) != 0) return kBadUse;
  }

  // Keyed by description, the first cell of a row in both tables. An application found in only one
  // of them still gets its section.
  std::map<std::string, AppPage> apps;
  for (const auto& row : overall.rows) {
    AppPage& a = apps[row[0]];
    a.description = row[0];
    a.overall = row;
  }
  const bool licences = !r.licences.empty();
  // Columns are found by title, not by place. An unknown title gives the number of titles, which
  // the size check below turns into an empty cell.
  auto column = [&whole](const char* title) {
    auto at = std::find(whole.titles.begin(), whole.titles.end(), title);
    return static_cast<size_t>(at - whole.titles.begin());
  };
  for (const auto& row : whole.rows) {
    AppPage& a = apps[row[0]];
    a.description = row[0];
    // This order has to match the titles of the licence table further down, and puts OWNED at
    // index 2.
    std::vector<std::string> wanted = {"PEAK", "P95"};
    if (licences) wanted.insert(wanted.end(), {"OWNED", "USE%", "REFUSED"});
    for (const std::string& title : wanted) {
      const size_t c = column(title.c_str());
      a.licence.push_back(c < row.size() ? row[c] : std::string());
    }
    if (licences) a.owned = number(a.licence[2]);
  }
  // The extremes stand for "no hours yet": if they remain, first is above last and the page has no
  // days.
  int64_t first = INT64_MAX, last = INT64_MIN;
  for (const AppHours& a : hours) {
    if (a.hours.empty()) continue;
    first = std::min(first, a.hours.front().start);
    last = std::max(last, a.hours.back().start);
  }
  // A date typed replaces what the logs show, so days without runs at either end are drawn too.
  if (r.from) first = r.from->time;
  if (r.to) last = r.to->time;
  const std::vector<PageDay> days = first <= last ? daysBetween(first, last) : std::vector<PageDay>();
  // Every application gets a grid of full size first. The charts index it by day without a check,
  // and one without hours would otherwise have none.
  for (auto& [d, a] : apps) placeHours(days, AppHours(), &a);
  for (const AppHours& a : hours) {
    // Hours whose description is in neither table are dropped.
    auto at = apps.find(a.description);
    if (at != apps.end()) placeHours(days, a, &at->second);
  }

  // The order of the overall table: total time, the longest first.
  std::vector<const AppPage*> order;
  // The map's entries are complete by now and do not move, so pointers to them stay valid.
  for (const auto& [d, a] : apps) order.push_back(&a);
  // Equal times keep the map's order, by description. An application without an overall row counts
  // as -1 and comes after one with a time of 0.
  std::stable_sort(order.begin(), order.end(), [](const AppPage* x, const AppPage* y) {
    const int64_t a = x->overall.size() > 1 ? hmsSeconds(x->overall[1]) : -1;
    const int64_t b = y->overall.size() > 1 ? hmsSeconds(y->overall[1]) : -1;
    return a > b;
  });

  int64_t runs = 0;
  // A cell that is no number reads as -1 and is raised to 0, so it does not lower the sum.
  for (const auto& row : overall.rows) runs += std::max<int64_t>(0, number(row.size() > 3 ? row[3] : ""));
  const std::string period = (r.from ? r.from->text : std::string("the first record")) + " to " +
                             (r.to ? r.to->text : std::string("the last record"));
  std::string h;
  h.reserve(size_t{1} << 22);
  h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Application usage, " +
       htmlEscaped(period) + "</title>\n<style>";
  h += kStyle;
  h += "</style>\n</head>\n<body>\n<header>\n<h1>Application usage</h1>\n<ul class=\"facts\">\n";
  for (const std::string& line : overall.heading) {
    // The same text as ReportContext::logLines() writes; if the two differ, those lines are no
    // longer recognised here.
    const std::string prefix = "LOG DATA FILE: ";
    if (line.compare(0, prefix.size(), prefix) == 0) {
      h += "<li>Log read: " + htmlEscaped(line.substr(prefix.size())) + "</li>\n";
    }
  }
  h += "<li>Period: " + htmlEscaped(period) + "</li>\n";
  h += "<li>Made: " + htmlEscaped(usage::localTimeText(std::time(nullptr), "%Y-%m-%d %H:%M:%S")) + "</li>\n";
  h += "<li>Runs: <span id=\"runs\">" + std::to_string(runs) + "</span>; users: <span id=\"users\">" +
       std::to_string(users) + "</span>; applications: <span id=\"apps\">" + std::to_string(overall.rows.size()) +
       "</span></li>\n</ul>\n</header>\n";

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
    // Applications known only from the overall table have no figures here and are left out.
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

  h += "<p class=\"key\">Heat map: <span style=\"background:";
  h += kShadeCss[0];
  h += "\">&#160;</span>idle, then <span style=\"background:";
  h += kShadeCss[1];
  h += "\">&#160;</span>to <span style=\"background:";
  h += kShadeCss[4];
  h += "\">&#160;</span>the busiest hour";
  if (licences) {
    h += ", <span style=\"background:";
    h += kShadeCss[kOverShade];
    h += "\">&#160;</span>at or over the licences owned";
  }
  h += ". Daily chart: <span style=\"background:#";
  // This colour and the next are entries 1 and 2 of kBarPalette written out, and have to change
  // with them.
  h += "2166ac\">&#160;</span>the day's peak, <span style=\"background:#";
  h += "e66101\">&#160;</span>a day with refused runs; the dashed line is the count owned.</p>\n";
  size_t index = 0;
  for (const AppPage* a : order) {
    h += "<section class=\"app\">\n<h2>" + htmlEscaped(a->description) + "</h2>\n";
    // A chart that fails gives up the whole page; the output file has not been opened yet.
    if (!dailyChart(h, *a, days, index) || !heatMap(h, *a, days, index)) {
      complain("cannot draw the charts of " + a->description);
      return kBadUse;
    }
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
  // Closing comes first in the test, so the file is closed even after a short write. It also
  // flushes what is still buffered, so a full disk may show only here.
  if (std::fclose(out) != 0 || !written) {
    complain(r.out + ": cannot write the page");
    return kBadUse;
  }
  return 0;
}

}  // namespace cli
