// MERIDOX report html as a script runs it, on a scratch network in UTC: the
// page's figures against the overall, app, capacity (whole, by day, by
// hour) and unused kinds' output; a description with markup shown as text; the page as tidy and
// headless chromium take it (html_page_check.py); the demo history's page
// kept in the build folder to be looked at.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/report/report_text.h"
#include "tests/support/process.h"
#include "tests/support/scratch_network.h"
#include "usage/usage_test_support.h"

namespace {

using reporttest::lines;
using reporttest::fields;

using usage::UsageLogTest;

constexpr int64_t kDay = 1773100800;  // 2026-03-10 00:00 UTC
constexpr int64_t kH = 3600;
const char* const kNasty = "Draw <script>alert(\"x\")</script> & 'co'";

std::string unescaped(std::string s) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::string(from).size(), to);
  }
  return s;
}

// The rows of the page's table of that class, as text.
std::vector<std::vector<std::string>> tableRows(const std::string& page, const std::string& cls) {
  std::vector<std::vector<std::string>> rows;
  const size_t start = page.find("<table class=\"" + cls + "\">");
  if (start == std::string::npos) return rows;
  const size_t body = page.find("<tbody>", start), end = page.find("</tbody>", start);
  const std::string text = page.substr(body, end - body);
  const std::regex row("<tr>(.*?)</tr>"), cell("<td[^>]*>(.*?)</td>");
  for (auto r = std::sregex_iterator(text.begin(), text.end(), row); r != std::sregex_iterator(); ++r) {
    const std::string inner = (*r)[1];
    std::vector<std::string> cells;
    for (auto c = std::sregex_iterator(inner.begin(), inner.end(), cell); c != std::sregex_iterator(); ++c) {
      cells.push_back(unescaped((*c)[1]));
    }
    rows.push_back(cells);
  }
  return rows;
}

std::string specText(const std::string& description, bool logging) {
  std::string text = "[MESSAGES]\r\n[GENERAL]\r\nOS DOS\r\nDESCRIPTION " + description + "\r\n";
  if (logging) text += "LOGFILE USAGE.LOG\r\nLOGPATH SERVER1\\SYS:LOGS\\\r\n";
  return text + "NAME X.EXE\r\n\r\n";
}

struct Checked {
  std::map<std::string, int64_t> counts;
  std::string dom;
  bool skipped = false;
  std::string output;
};

// html_page_check.py on a page: its counts, or skipped where it cannot run.
Checked browserCheck(const std::string& page, const std::string& shot, const std::string& size = "1200 4000") {
  Checked c;
  std::vector<std::string> argv = {"python3", PAGE_CHECK, page, shot};
  if (!size.empty()) {
    argv.push_back(size.substr(0, size.find(' ')));
    argv.push_back(size.substr(size.find(' ') + 1));
  }
  const int status = termtest::runProgram(argv, &c.output, true);
  if (status == 77) {
    c.skipped = true;
    return c;
  }
  EXPECT_EQ(status, 0) << c.output;
  const std::regex pair("(\\w+)=(\\d+)");
  const std::string last = lines(c.output).empty() ? "" : lines(c.output).back();
  for (auto m = std::sregex_iterator(last.begin(), last.end(), pair); m != std::sregex_iterator(); ++m) {
    c.counts[(*m)[1]] = std::stoll((*m)[2]);
  }
  c.dom = scratchnet::readFile(shot + ".dom");
  return c;
}

class HtmlCommand : public UsageLogTest {
 protected:
  void SetUp() override {
    UsageLogTest::SetUp();
    net.file("sys/APPS/WP.GSS", specText("Word processor", true));
    net.file("sys/APPS/CALC.GSS", specText("Spreadsheet", true));
    net.file("sys/APPS/DRAW.GSS", specText(kNasty, true));
    net.file("sys/APPS/IDLE.GSS", specText("Idle one", true));
    // Three days: WP twice at once (one licence owned: refusals), CALC on
    // two days, DRAW once.
    net.file(kLogHost, rec(9 * kH, 600) + rec(9 * kH + 300, 600) + rec(10 * kH, 60, "F:\\APPS\\CALC") +
                           rec(86400 + 14 * kH, 7200, "F:\\APPS\\CALC") + rec(86400 + 15 * kH, 60, "F:\\APPS\\CALC") +
                           rec(2 * 86400 + 23 * kH, 0, "F:\\APPS\\DRAW") + rec(2 * 86400 + 8 * kH, 30 * 60) +
                           record(kDay + 86400 + 14 * kH + 1800, 60, "BOB", "F:\\APPS\\CALC"));
    net.file("sys/LICENCES.TSV", "Word processor\t1\nSpreadsheet\t3\n");
  }

  termtest::Result report(std::vector<std::string> args) {
    termtest::Command c;
    c.argv = {MERIDOX_PATH, "report"};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    c.argv.insert(c.argv.end(), {"--log", kLog, "--from", "2026-03-10", "--to", "2026-03-12"});
    c.env = {net.netCfgEnv(), "TZ=UTC0"};
    c.cwd = net.path("sys/ADMIN");
    c.withStderr = false;
    return termtest::run(c);
  }
  std::string page() {
    const std::string out = net.path("page.html");
    termtest::Result r = report({"html", "--out", out, "--licences", "F:\\LICENCES.TSV", "--scan", "F:\\APPS"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return out;
  }

  std::string rec(int64_t offset, int64_t duration, const std::string& app = "F:\\APPS\\WP") const {
    return record(kDay + offset, duration, "ANN", app);
  }
};

// A chart's numbers from its title: the daily chart's "peak" or
// "peak/refused" a day, the heat map's rows of 24 hours; by description.
std::map<std::string, std::vector<std::string>> chartValues(const std::string& page, bool heat) {
  std::map<std::string, std::vector<std::string>> out;
  const std::regex title(heat ? "<title>Peak in use of (.*?) by hour of day .*?semicolons: (.*?)</title>"
                              : "<title>Daily peak in use of (.*?)(?:, \\d+ owned)?; one value .*?number: (.*?)</title>");
  for (auto m = std::sregex_iterator(page.begin(), page.end(), title); m != std::sregex_iterator(); ++m) {
    std::vector<std::string>& values = out[unescaped((*m)[1])];
    const std::string all = (*m)[2];
    size_t start = 0;
    for (size_t end; start <= all.size(); start = end + 1) {
      end = std::min(all.find(heat ? ';' : ' ', start), all.size());
      values.push_back(all.substr(start, end - start));
    }
  }
  return out;
}

// Every number of the page is the one the other kinds give.
TEST_F(HtmlCommand, FiguresAreTheOtherKinds) {
  const std::string text = scratchnet::readFile(page());
  ASSERT_FALSE(text.empty());

  // The overall table with each application's distinct users: the rows
  // report app gives it.
  std::set<std::vector<std::string>> overall, onPage;
  const std::vector<std::string> all = lines(report({"overall"}).output);
  for (size_t i = 1; i < all.size(); ++i) {
    std::vector<std::string> row = fields(all[i]);
    row.push_back(std::to_string(lines(report({"app", row[0]}).output).size() - 1));
    overall.insert(row);
  }
  for (const auto& r : tableRows(text, "overall")) onPage.insert(r);
  EXPECT_EQ(onPage, overall);
  // Sorted by total time, the longest first; CALC run by two users.
  const auto overallRows = tableRows(text, "overall");
  ASSERT_EQ(overallRows.size(), 3u);
  EXPECT_EQ(overallRows[0][0], "Spreadsheet");
  EXPECT_EQ(overallRows[0].back(), "2");
  EXPECT_NE(text.find("Runs: <span id=\"runs\">8</span>; users: <span id=\"users\">2</span>; applications: "
                      "<span id=\"apps\">3</span>"),
            std::string::npos);

  std::map<std::string, std::vector<std::string>> capacity;
  const std::vector<std::string> cap = lines(report({"capacity", "--licences", "F:\\LICENCES.TSV"}).output);
  for (size_t i = 1; i < cap.size(); ++i) {
    const std::vector<std::string> f = fields(cap[i]);
    capacity[f[0]] = {f[0], f[1], f[4], f[6], f[7], f[9]};  // PEAK, P95, OWNED, USE%, REFUSED
  }
  std::map<std::string, std::vector<std::string>> licence;
  for (const auto& r : tableRows(text, "licence")) licence[r[0]] = r;
  EXPECT_EQ(licence, capacity);
  EXPECT_EQ(licence["Word processor"][5], "1");

  // A bar a day from the 10th: capacity --by day's PEAK, and its REFUSED
  // after a slash where there were any.
  const std::vector<std::string> dates = {"2026-03-10", "2026-03-11", "2026-03-12"};
  std::map<std::string, std::vector<std::string>> daily;
  for (const auto& [d, v] : chartValues(text, false)) daily[d] = std::vector<std::string>(dates.size(), "0");
  const std::vector<std::string> days =
      lines(report({"capacity", "--by", "day", "--licences", "F:\\LICENCES.TSV"}).output);
  for (size_t i = 1; i < days.size(); ++i) {
    const std::vector<std::string> f = fields(days[i]);
    const size_t d = static_cast<size_t>(std::find(dates.begin(), dates.end(), f[1]) - dates.begin());
    ASSERT_LT(d, dates.size()) << days[i];
    daily[f[0]][d] = f[2] + (f[10] != "" && f[10] != "0" ? "/" + f[10] : "");
  }
  EXPECT_EQ(chartValues(text, false), daily);
  EXPECT_EQ(daily["Word processor"][0], "2/1");

  // The heat maps' cells: capacity --by hour's PEAK, hour by hour.
  std::map<std::string, std::vector<std::vector<std::string>>> cells;
  for (const auto& [d, v] : chartValues(text, true)) {
    cells[d] = std::vector<std::vector<std::string>>(dates.size(), std::vector<std::string>(24, "0"));
  }
  const std::vector<std::string> hours = lines(report({"capacity", "--by", "hour"}).output);
  for (size_t i = 1; i < hours.size(); ++i) {
    const std::vector<std::string> f = fields(hours[i]);
    const size_t d = static_cast<size_t>(std::find(dates.begin(), dates.end(), f[1].substr(0, 10)) - dates.begin());
    ASSERT_LT(d, dates.size()) << hours[i];
    cells[f[0]][d][static_cast<size_t>(std::stoi(f[1].substr(11, 2)))] = f[2];
  }
  std::map<std::string, std::vector<std::string>> rows;
  for (const auto& [desc, byDay] : cells) {
    for (const auto& day : byDay) {
      std::string row;
      for (const std::string& v : day) row += (row.empty() ? "" : " ") + v;
      rows[desc].push_back(row);
    }
  }
  EXPECT_EQ(chartValues(text, true), rows);
  // Hours 14 to 17 of the 11th: two at once at 14:30 and at 15:00.
  EXPECT_EQ(rows["Spreadsheet"][1].substr(28, 7), "2 2 0 0") << rows["Spreadsheet"][1];

  // Metered, never run in the period.
  const auto unused = tableRows(text, "unused");
  ASSERT_EQ(unused.size(), 1u);
  EXPECT_EQ(unused[0][0], "Idle one");
}

TEST_F(HtmlCommand, MarkupFromSpecFilesIsText) {
  const std::string text = scratchnet::readFile(page());
  EXPECT_EQ(text.find("<script"), std::string::npos);
  EXPECT_NE(text.find("Draw &lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;co&#39;"), std::string::npos);
}

// The page as a browser draws it: every chart drawn in its frame, a bar per
// application and day, a cell per busy hour, each drawn in its chart's
// picture, a row per application.
TEST_F(HtmlCommand, DrawnInABrowser) {
  const std::string out = page();
  const Checked c = browserCheck(out, net.path("page.png"));
  if (c.skipped) GTEST_SKIP() << c.output;
  EXPECT_EQ(c.counts.at("bars"), 3 * 3);
  // WP: 09 on the 10th, 08 on the 12th; CALC: 10 on the 10th, 14-15 on
  // the 11th; DRAW: 23 on the 12th.
  EXPECT_EQ(c.counts.at("cells"), 2 + 3 + 1);
  EXPECT_EQ(c.counts.at("heatpixels"), 2 + 3 + 1);
  EXPECT_EQ(c.counts.at("barcolumns"), (2 + 2 + 1) * 2);  // two pixels a day, a blank between
  EXPECT_EQ(c.counts.at("badimages"), 0);
  EXPECT_EQ(c.counts.at("overall"), 3);
  EXPECT_EQ(c.counts.at("licence"), 3);
  EXPECT_EQ(c.counts.at("unused"), 1);
  EXPECT_EQ(c.counts.at("scripts"), 0);
  EXPECT_EQ(c.counts.at("boxes"), 2 * 3);
  EXPECT_EQ(c.counts.at("drawn"), 2 * 3);
  // The description's markup is text in the DOM.
  EXPECT_NE(c.dom.find("Draw &lt;script&gt;alert(\"x\")&lt;/script&gt; &amp; 'co'"), std::string::npos);
}

TEST_F(HtmlCommand, NeedsItsOutputAndTellsAFailedWrite) {
  termtest::Result none = report({"html"});
  EXPECT_EQ(none.exitCode, 2);
  termtest::Result bad = report({"html", "--out", net.path("no/such/dir/page.html")});
  EXPECT_EQ(bad.exitCode, 2);
  termtest::Result wrong = report({"overall", "--out", net.path("x.html")});
  EXPECT_EQ(wrong.exitCode, 2);
}

// The demo history's page, kept as BUILD_DIR/html-demo.png to be looked at.
TEST(DemoHtml, PageOfTheDemoHistory) {
  scratchnet::Network net("html-demo");
  const std::string demo = net.path("demo");
  std::string out;
  ASSERT_EQ(termtest::runProgram({"bash", GROW_DEMO, BUILD_DIR, demo, "7"}, &out, true), 0) << out;
  const std::string pagePath = std::string(BUILD_DIR) + "/html-demo.html";
  termtest::Command c;
  c.argv = {MERIDOX_PATH, "report", "html", "--out", pagePath, "--licences", "LICENCES.TSV", "--scan", "F:\\",
            "--scan", "G:\\"};
  c.env = {"NET_CFG=" + demo + "/NET.CFG"};
  c.cwd = demo + "/server1/sys/METER";
  c.withStderr = true;
  termtest::Result r = termtest::run(c);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const Checked k = browserCheck(pagePath, std::string(BUILD_DIR) + "/html-demo.png", "900 1300");
  if (k.skipped) GTEST_SKIP() << k.output;
  EXPECT_GT(k.counts.at("bars"), 100);
  EXPECT_GE(k.counts.at("boxes"), 1);  // the first daily chart, below the tables
  EXPECT_EQ(k.counts.at("drawn"), k.counts.at("boxes"));
  EXPECT_EQ(k.counts.at("unused"), 1);
}

}  // namespace
