/*
 * Runs readAppUsage against logs that are empty, missing, a FIFO or long, and checks the list, the
 * messages and the busy box's spinner.
 */
#include "console/stats/reading.h"

#include <sys/stat.h>

#include "console/stats/stats_test_support.h"
#include "console/ui/dialogs.h"
#include "usage/dates.h"
#include "usage/loglines.h"

using namespace usage;

namespace console::stats {

namespace {

class ReadingTest : public StatsTest {
 protected:
  // The result is true for a missing log as well, since false stands only for memory running out;
  // tests of a failed open therefore look at the list and the screen.
  AppUsageList readAll(int64_t from = 0, int64_t to = kFar) {
    AppUsageList list;
    EXPECT_TRUE(readAppUsage(kLog, from, to, std::nullopt, &list));
    return list;
  }
  static constexpr int64_t kFar = int64_t{1} << 40;
  const int64_t day = parseDate("3/10/26");
};

TEST_F(ReadingTest, EmptyLogGivesEmptyListWithoutMessage) {
  net.file(kLogHost, "");
  AppUsageList list = readAll();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.logPath, kLog);
  EXPECT_FALSE(presenter.exhausted()) << "no key was asked for";
}

TEST_F(ReadingTest, MissingLogSaysSoAndGivesEmptyList) {
  AppUsageList list = readAll();
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(presenter.saw("Cannot find a log file."));
  EXPECT_TRUE(presenter.saw("Press a key to continue..."));
}

// A FIFO as the log is answered at once, as a log that cannot be opened.
TEST_F(ReadingTest, FifoAsLogIsRefusedAtOnce) {
  // Opening a FIFO to read normally blocks until a writer comes, and none does here.
  ASSERT_EQ(::mkfifo(net.path(kLogHost).c_str(), 0666), 0);
  AppUsageList list = readAll();
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(presenter.saw("Press a key to continue..."));
}

TEST_F(ReadingTest, SpinnerTurnsOncePerRunOfLines) {
  std::string log;
  // A whole number of runs, so the closing call adds exactly one tick. Moves are 26 ticks apart,
  // and a fourth would need tick 105.
  for (int i = 0; i < 100 * LogLineReader::kRunLines; ++i) log += record(day, 1, "A", "F:\\APPS\\NOSPEC");
  net.file(kLogHost, log);
  readAll();
  // 100 runs and the end, 101 ticks: the spinner moved at ticks 27, 53 and 79.
  EXPECT_EQ(ui::busyBox().spinnerIndex, 3);
}

}  // namespace

}  // namespace console::stats
