#include "console/stats/selection.h"

#include "usage/dates.h"
#include "console/stats/stats_test_support.h"
#include "console/ui/keys.h"

using namespace usage;

namespace console::stats {

namespace {

class SelectionTest : public StatsTest {
 protected:
  // Empties the field, types text and leaves with key.
  static std::vector<int> entry(const std::string& text, int key) {
    std::vector<int> k{key::kCtrlLeft};
    for (char c : text) k.push_back(c);
    k.push_back(key);
    return k;
  }
  void period(const std::string& start, const std::string& end, int lastKey = key::kEnter) {
    keys(entry(start, key::kEnter));
    keys(entry(end, lastKey));
  }
  std::vector<uint16_t> snapshot() const {
    return std::vector<uint16_t>(ui::Screen.cells(), ui::Screen.cells() + 2000);
  }
};

TEST_F(SelectionTest, StartsWithTodayAndNothingChosen) {
  EXPECT_TRUE(Stats.logSource.empty());
  EXPECT_FALSE(Stats.logPeriod.valid());
  EXPECT_EQ(Stats.histogramDay.dayTime, 0);
  EXPECT_EQ(Stats.logPeriod.startText, todayDateText());
  EXPECT_NE(parseDate(Stats.logPeriod.startText), 0) << "today's date must be a valid date";
}

TEST_F(SelectionTest, AcceptedPeriodStoresTimesAndTexts) {
  auto before = snapshot();
  period("1/5/94", "12/21/26");
  EXPECT_EQ(selectLogPeriod(), 0);
  EXPECT_EQ(Stats.logPeriod.startTime, parseDate("1/5/94"));
  EXPECT_EQ(Stats.logPeriod.endTime, parseDate("12/21/26"));
  EXPECT_EQ(Stats.logPeriod.startText, "1/5/94");
  EXPECT_EQ(Stats.logPeriod.endText, "12/21/26");
  EXPECT_TRUE(presenter.saw("START DATE"));
  EXPECT_EQ(snapshot(), before) << "the box puts back what it covered";
}

TEST_F(SelectionTest, OneDayPeriodIsAccepted) {
  period("3/10/26", "3/10/26");
  EXPECT_EQ(selectLogPeriod(), 0);
  EXPECT_EQ(Stats.logPeriod.startTime, Stats.logPeriod.endTime);
}

TEST_F(SelectionTest, RefusedPeriodsStoreNothing) {
  // The year 94 is read as 1994, so this end lies before the 2026 start. The second period fails
  // differently: 1989 written in full is refused as a date.
  period("1/5/2026", "1/5/94");
  EXPECT_EQ(selectLogPeriod(), 1);
  EXPECT_TRUE(presenter.saw("An ending date cannot happen before a starting date."));
  period("1/5/1989", "1/5/95");
  EXPECT_EQ(selectLogPeriod(), 1);
  EXPECT_TRUE(presenter.saw("Invalid date input."));
  EXPECT_FALSE(Stats.logPeriod.valid());
  EXPECT_EQ(Stats.logPeriod.startText, todayDateText());
}

TEST_F(SelectionTest, TabMovesBetweenFieldsAndEnterInEndAccepts) {
  keys(entry("1/1/26", key::kTab));
  keys(entry("1/9/26", key::kShiftTab));
  keys(entry("1/2/26", key::kTab));  // back in START DATE
  keys({key::kEnter});                // END DATE keeps 1/9/26
  EXPECT_EQ(selectLogPeriod(), 0);
  EXPECT_EQ(Stats.logPeriod.startText, "1/2/26");
  EXPECT_EQ(Stats.logPeriod.endText, "1/9/26");
}

TEST_F(SelectionTest, EscDerivesTimesFromTheFieldsButKeepsTheTexts) {
  keys({key::kEsc});
  EXPECT_EQ(selectLogPeriod(), 1);
  EXPECT_TRUE(Stats.logPeriod.valid()) << "today through today";
  EXPECT_EQ(Stats.logPeriod.startTime, parseDate(todayDateText()));

  keys(entry("2/2/26", key::kEnter));
  keys(entry("2/3/26", key::kEsc));
  EXPECT_EQ(selectLogPeriod(), 1);
  EXPECT_EQ(Stats.logPeriod.startTime, parseDate("2/2/26"));
  EXPECT_EQ(Stats.logPeriod.endTime, parseDate("2/3/26"));
  EXPECT_EQ(Stats.logPeriod.startText, todayDateText());
}

TEST_F(SelectionTest, HistogramDay) {
  keys({key::kEsc});
  EXPECT_EQ(askHistogramDay(), 1);
  EXPECT_EQ(Stats.histogramDay.dayTime, 0);
  keys(entry("1/5/89", key::kTab));
  EXPECT_EQ(askHistogramDay(), 0);
  EXPECT_EQ(Stats.histogramDay.dayTime, parseDate("1/5/2089"));
  EXPECT_EQ(Stats.histogramDay.dayText, "1/5/89");
  keys(entry("1/5/1989", key::kEnter));
  EXPECT_EQ(askHistogramDay(), 1);
  EXPECT_TRUE(presenter.saw("Invalid date input."));
  EXPECT_EQ(Stats.histogramDay.dayText, "1/5/89");
}

TEST_F(SelectionTest, FourDigitYearsFitTheDateFieldsAndTheirBoxes) {
  // Two blanks between the longest text and the right side of the frame,
  // as on the left.
  const std::string periodRow = "\xB3  START DATE\x07  09/01/2026   \xB3";
  const std::string dayRow = "\xB3  DATE\x07  09/01/2026   \xB3";
  period("09/01/2026", "09/30/20261");  // an eleventh character is refused
  EXPECT_EQ(selectLogPeriod(), 0);
  EXPECT_EQ(Stats.logPeriod.startText, "09/01/2026");
  EXPECT_EQ(Stats.logPeriod.endText, "09/30/2026");
  EXPECT_EQ(Stats.logPeriod.startTime, parseDate("9/1/2026"));
  EXPECT_EQ(Stats.logPeriod.endTime, parseDate("9/30/2026"));
  EXPECT_TRUE(presenter.saw(periodRow));

  keys(entry("09/01/2026", key::kEnter));
  EXPECT_EQ(askHistogramDay(), 0);
  EXPECT_EQ(Stats.histogramDay.dayText, "09/01/2026");
  EXPECT_EQ(Stats.histogramDay.dayTime, parseDate("9/1/2026"));
  EXPECT_TRUE(presenter.saw(dayRow));
}

TEST_F(SelectionTest, ReportChecksInTheirOrder) {
  struct Case {
    bool log, periodSet;
    const char* message;
  };
  const Case cases[] = {
      {false, true, "Please select the desired log file first."},
      {false, false, "Please select a log file and valid log period first."},
      {true, false, "Please select a valid log period first."},
      {true, true, nullptr},
  };
  for (const Case& c : cases) {
    Stats.logSource = c.log ? kLog : "";
    Stats.logPeriod.startTime = Stats.logPeriod.endTime = c.periodSet ? parseDate("1/1/26") : 0;
    // Without this, the first case's frame would still be kept after the loop and would satisfy
    // the check for the same message there, even if requireLogSource showed nothing.
    presenter.forget();
    EXPECT_EQ(requireLogSourceAndPeriod(), c.message == nullptr);
    if (c.message) {
      EXPECT_TRUE(presenter.saw(c.message)) << c.message;
    }
  }
  Stats.logSource.clear();
  // The last case left a valid period set, so only the empty source can make this fail.
  EXPECT_FALSE(requireLogSource());
  EXPECT_TRUE(presenter.saw("Please select the desired log file first."));
  Stats.logSource = kLog;
  EXPECT_TRUE(requireLogSource());
}

TEST_F(SelectionTest, LogFileServerListOffersSortedPaths) {
  keys({key::kEsc});
  EXPECT_EQ(selectLogFileServer(), 1);
  EXPECT_TRUE(presenter.saw("Cannot find MERIDOX.CFG"));
  EXPECT_FALSE(presenter.saw("Cannot find MERIDOX.CFG."));

  net.file("sys/ADMIN/MERIDOX.CFG", scratchnet::dosText("LOGFILE usage.log\nSERVER2\\APPS:USAGE\nSERVER1\\SYS:LOGS\\\n"));
  keys({key::kEnter});
  EXPECT_EQ(selectLogFileServer(), 0);
  EXPECT_EQ(Stats.logSource, "SERVER1\\SYS:LOGS\\USAGE.LOG");
  keys({key::kDown, key::kEsc});  // leaving without a choice keeps the former one
  EXPECT_EQ(selectLogFileServer(), 0);
  EXPECT_EQ(Stats.logSource, "SERVER1\\SYS:LOGS\\USAGE.LOG");
  keys({key::kDown, key::kEnter});
  EXPECT_EQ(selectLogFileServer(), 0);
  EXPECT_EQ(Stats.logSource, "SERVER2\\APPS:USAGE\\USAGE.LOG");

  net.file("sys/ADMIN/MERIDOX.CFG", scratchnet::dosText("SERVER1\\SYS:LOGS\\\n"));
  keys({key::kEsc});
  EXPECT_EQ(selectLogFileServer(), 1);
  EXPECT_TRUE(presenter.saw("Invalid MERIDOX.CFG.  See manual for help."));
  EXPECT_EQ(Stats.logSource, "SERVER2\\APPS:USAGE\\USAGE.LOG");
}

TEST_F(SelectionTest, FailedLookupGivesTheMessageThatEndsTheConsole) {
  net.file("sys/ADMIN/MERIDOX.CFG", scratchnet::dosText("LOGFILE A.LOG\n"));
  std::string dir, file;
  std::string failure;
  EXPECT_FALSE(lookupLogLocation("SERVER2\\APPS:", &dir, &file, &failure));
  EXPECT_EQ(failure, "There is no log path for this volume in MERIDOX.CFG.");
  net.file("sys/ADMIN/MERIDOX.CFG", scratchnet::dosText("LOGFILE A.LOG\nSERVER2\\APPS:USAGE\n"));
  EXPECT_TRUE(lookupLogLocation("SERVER2\\APPS:", &dir, &file, &failure));
  EXPECT_EQ(dir, "SERVER2\\APPS:USAGE");
  EXPECT_EQ(file, "A.LOG");
}

}  // namespace

}  // namespace console::stats
