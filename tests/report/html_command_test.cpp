// MERIDOX report html as a script runs it, on a scratch network in UTC: the
// page's figures against the overall, capacity, histogram and unused kinds'
// output; a description with markup shown as text; the page as tidy and
// headless chromium take it (html_page_check.py); the demo history's page
// kept in the build folder to be looked at.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_network.h"
#include "usage/usage_test_support.h"

namespace {

using usage::UsageLogTest;

constexpr int64_t kDay = 1773100800;  // 2026-03-10 00:00 UTC
constexpr int64_t kH = 3600;
const char* const kNasty = "Draw <script>alert(\"x\")</script> & 'co'";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(text.substr(start, nl - start));
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    out.push_back(line.substr(start, tab - start));
  }
  out.push_back(line.substr(start));
  return out;
}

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
                           rec(2 * 86400 + 23 * kH, 0, "F:\\APPS\\DRAW") + rec(2 * 86400 + 8 * kH, 30 * 60));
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

// Every number of the page is the one the other kinds give.
TEST_F(HtmlCommand, FiguresAreTheOtherKinds) {
  const std::string text = scratchnet::readFile(page());
  ASSERT_FALSE(text.empty());

  std::set<std::vector<std::string>> overall, onPage;
  const std::vector<std::string> all = lines(report({"overall"}).output);
  for (size_t i = 1; i < all.size(); ++i) overall.insert(fields(all[i]));
  for (const auto& r : tableRows(text, "overall")) onPage.insert(r);
  EXPECT_EQ(onPage, overall);
  // Sorted by total time, the longest first.
  const auto overallRows = tableRows(text, "overall");
  ASSERT_EQ(overallRows.size(), 3u);
  EXPECT_EQ(overallRows[0][0], "Spreadsheet");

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

  // A bar a day, its peak and refusals as capacity --by day has them.
  std::map<std::string, std::string> byDay;
  const std::vector<std::string> days = lines(report({"capacity", "--by", "day", "--licences", "F:\\LICENCES.TSV"}).output);
  for (size_t i = 1; i < days.size(); ++i) {
    const std::vector<std::string> f = fields(days[i]);
    byDay[f[1]] = byDay[f[1]];
    if (f[0] == "Word processor") byDay[f[1]] = "peak " + f[2] + (f[10] != "0" ? ", " + f[10] + " refused" : "");
  }
  for (const char* d : {"2026-03-10", "2026-03-11", "2026-03-12"}) {
    const std::string want = byDay.count(d) && !byDay[d].empty() ? byDay[d] : "peak 0";
    EXPECT_NE(text.find(std::string("<title>") + d + ": " + want + "</title>"), std::string::npos) << d << " " << want;
  }
  EXPECT_NE(text.find("2026-03-10: peak 2, 1 refused"), std::string::npos);

  // The heat map's rows: the histogram of the day, hour by hour.
  for (const char* d : {"2026-03-10", "2026-03-11"}) {
    const std::vector<std::string> h = lines(report({"histogram", d}).output);
    for (size_t i = 1; i < h.size(); ++i) {
      const std::vector<std::string> f = fields(h[i]);
      if (f[0] != "Spreadsheet") continue;
      std::string row = std::string("<g class=\"day\"><title>") + d + ":";
      for (size_t k = 1; k < f.size(); ++k) row += " " + f[k];
      EXPECT_NE(text.find(row + "</title>"), std::string::npos) << row;
    }
  }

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
// application and day, a cell per busy hour, a row per application.
TEST_F(HtmlCommand, DrawnInABrowser) {
  const std::string out = page();
  const Checked c = browserCheck(out, net.path("page.png"));
  if (c.skipped) GTEST_SKIP() << c.output;
  EXPECT_EQ(c.counts.at("bars"), 3 * 3);
  // WP: 09 on the 10th, 08 on the 12th; CALC: 10 on the 10th, 14-15 on
  // the 11th; DRAW: 23 on the 12th.
  EXPECT_EQ(c.counts.at("cells"), 2 + 3 + 1);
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
