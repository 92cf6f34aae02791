/*
 * Runs the daily usage action from typed keys to screen cells, saved file and printer output. Each
 * test writes a log with records placed relative to midnight of 3/10/26, queues the keys for the
 * day prompt, the application list and the chart, then calls the action. The keys have to be
 * queued before the call, and in the order the dialogs ask for them.
 */
#include "console/stats/histogram.h"

#include "console/stats/report.h"
#include "console/stats/stats_test_support.h"
#include "console/ui/keys.h"
#include "usage/dates.h"
#include "usage/histogram.h"

using namespace usage;

namespace console::stats {

namespace {

class HistogramTest : public StatsTest {
 protected:
  void SetUp() override {
    StatsTest::SetUp();
    writeSpec("sys/APPS/WP.GSS", "Word processor", "5.1");
    writeSpec("sys/APPS/WP2.GSS", "Writer two");
    day = parseDate("3/10/26");
    Stats.logSource = kLog;
  }
  // The offset counts seconds from midnight of the test day, so 3600 starts in hour slot 1 and
  // 86400 at the next midnight.
  std::string rec(int64_t offset, int64_t duration, const char* app = "F:\\APPS\\WP") {
    return record(day + offset, duration, "ANN", app);
  }
  int64_t day = 0;
};

TEST_F(HistogramTest, ChartOnScreen) {
  // The first two records overlap from second 30 to 60, so slot 0 peaks at 2; slot 1 reaches 1.
  // The last record starts at the next midnight and adds nothing.
  net.file(kLogHost, rec(0, 60) + rec(30, 60) + rec(3600, 600) + rec(86400, 60));
  keys({key::kCtrlLeft});
  keys(typed("3/10/26"));
  keys({key::kEnter, key::kEnter, 'q', key::kEsc});
  reportDailyUsage();
  EXPECT_TRUE(presenter.saw(" WORD PROCESSOR V5.1  DATE: 3/10/26 "));
  // What the chart showed while it waited for its last key.
  const std::vector<uint16_t>& shown = presenter.shown();
  auto cell = [&](int col, int row) { return shown[static_cast<size_t>(row * 80 + col)]; };
  EXPECT_EQ(cell(2, 21), ui::makeCell('A', 0x0B));
  EXPECT_EQ(cell(4, 20), ui::makeCell(0xB2, 0x0B));
  EXPECT_EQ(cell(5, 19), ui::makeCell(0xB2, 0x0B));
  EXPECT_EQ(cell(4, 18), ui::makeCell('2', 0x0C));
  EXPECT_EQ(cell(7, 20), ui::makeCell(0xB2, 0x0B));
  EXPECT_EQ(cell(7, 19), ui::makeCell('1', 0x0C));
  // Slot 2 starts at column 4 + 3 * 2 = 10; an empty hour gets neither bar nor count.
  EXPECT_EQ(cell(10, 20), ui::makeCell(' ', 0x0B));
  EXPECT_EQ(Stats.histogramDay.dayTime, day);
}

TEST_F(HistogramTest, RecordAtTheNextMidnightIsOfferedButNotCharted) {
  net.file(kLogHost, rec(86400, 60, "F:\\APPS\\WP2"));
  keys({key::kCtrlLeft});
  keys(typed("3/10/26"));
  keys({key::kEnter, key::kEnter, key::kF2});
  keys(typed("f:\\hist.txt"));
  keys({key::kEnter, key::kF3});
  keys(typed("LPT1"));
  keys({key::kEnter, key::kEsc});
  // A copy, since the action draws into these same cells; 2000 is 80 by 25.
  std::vector<uint16_t> before(ui::Screen.cells(), ui::Screen.cells() + 2000);
  reportDailyUsage();
  EXPECT_EQ(std::vector<uint16_t>(ui::Screen.cells(), ui::Screen.cells() + 2000), before);
  EXPECT_FALSE(presenter.exhausted());
  // Typed in small letters, found in capitals: the name is upper-cased before the file is opened.
  std::string saved = net.read("sys/HIST.TXT");
  std::string slots;
  for (const char* label : kHourSlotLabels) slots += std::string(label) + "\t0\r\n";
  EXPECT_EQ(saved, scratchnet::dosText(std::string(kProductBanner) +
                           "\n\nLOG DATA FILE: SERVER1\\SYS:LOGS\\USAGE.LOG\n"
                           "USAGE HISTOGRAM OF: WRITER TWO\nDATE: 3/10/26\n\n") +
                       slots);
  std::string printed = net.read("lpt1.prn");
  EXPECT_EQ(printed.find('#'), std::string::npos);
  EXPECT_EQ(printed.back(), '\f');
}

TEST_F(HistogramTest, RefusalsAndEmptyDays) {
  net.file(kLogHost, rec(0, 60));
  keys({key::kEnter, 'x'});  // today: nothing used
  // The prompt offers this text, so Enter alone takes it. The only record is a day earlier.
  Stats.histogramDay.dayText = "3/11/26";
  reportDailyUsage();
  EXPECT_TRUE(presenter.saw("No applications found in log file."));

  Stats.histogramDay.dayText = "3/10/26";
  keys({key::kEnter, key::kEnter, key::kF2});
  keys(typed("G:\\LOGS\\USAGE.LOG"));
  keys({key::kEnter, 'x', key::kF3});
  keys(typed("F:\\LOGS\\USAGE.LOG"));
  keys({key::kEnter, 'x', key::kEsc});
  reportDailyUsage();
  EXPECT_TRUE(presenter.saw("Cannot save histogram data."));
  EXPECT_TRUE(presenter.saw("Cannot access printer port."));
  // F: is the log's own volume, so the second refused name was the log itself; it must be
  // unchanged.
  EXPECT_EQ(net.read(kLogHost), rec(0, 60));
  EXPECT_FALSE(presenter.exhausted());

  Stats.logSource.clear();
  keys({'x'});
  reportDailyUsage();
  EXPECT_TRUE(presenter.saw("Please select the desired log file first."));
}

}  // namespace

}  // namespace console::stats
