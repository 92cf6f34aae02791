/*
 * Feeds whole argument lists to parseReportArgs and single texts to parseReportDate, then compares
 * the filled request, the error text or the time. parseDate serves as the yardstick for slash
 * dates, so the two parsers are held to the same midnight. The refusals are driven from tables,
 * where a new case is one more row. Date refusals are checked twice, once directly and once
 * through --from and --to, because the option must also be named in the message.
 */
#include "console/cli/args.h"

#include <gtest/gtest.h>

#include "usage/dates.h"

using namespace usage;

namespace cli {
namespace {

TEST(ReportArgs, KindsOperandsAndOptions) {
  ReportRequest r;
  std::string err;
  // Options may stand before or after the kind and take their value as the next word or after "=".
  // Repeated --log options add up in the order given.
  ASSERT_TRUE(parseReportArgs({"--log", "A", "overall", "--log=B", "--format", "csv"}, &r, &err)) << err;
  EXPECT_EQ(r.kind, ReportKind::Overall);
  EXPECT_EQ(r.logs, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(r.format, OutputFormat::Csv);
  EXPECT_FALSE(r.from || r.to);

  ASSERT_TRUE(parseReportArgs({"histogram", "2026-12-01", "Word Processor v5.1", "--format=text"}, &r, &err))
      << err;
  EXPECT_EQ(r.kind, ReportKind::Histogram);
  EXPECT_EQ(r.day.text, "2026-12-01");
  // A day keeps both the words as typed, which headings can repeat, and the time they mean.
  EXPECT_EQ(r.day.time, parseDate("12/01/26"));
  EXPECT_EQ(r.app, "Word Processor v5.1");

  ASSERT_TRUE(parseReportArgs({"peak", "--by-day", "--from=12/01/26", "--to", "2026-12-31"}, &r, &err)) << err;
  EXPECT_TRUE(r.byDay);
  EXPECT_EQ(r.from->time, parseDate("12/1/2026"));
  EXPECT_EQ(r.to->text, "2026-12-31");

  // After "--" a word starting with dashes is a description.
  ASSERT_TRUE(parseReportArgs({"app", "--", "--odd--"}, &r, &err)) << err;
  EXPECT_EQ(r.app, "--odd--");
  // Equal dates are a valid period of one day; an end is refused when it lies before the start.
  ASSERT_TRUE(parseReportArgs({"user", "ann", "--from", "1/1/26", "--to", "1/1/26"}, &r, &err)) << err;
  EXPECT_EQ(r.user, "ann");
  ASSERT_TRUE(parseReportArgs({"--help"}, &r, &err));
  EXPECT_TRUE(r.help);
}

TEST(ReportArgs, RefusalsSayWhatIsWrong) {
  // Each pair holds the words after "report" and a piece of the message they must give.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{}, "missing report kind"},
      {{"totals"}, "unknown report kind \"totals\""},
      {{"user"}, "missing arguments: the report is \"user NAME\""},
      {{"overall", "extra"}, "too many arguments"},
      {{"histogram", "12/01/26", "WP", "more"}, "too many arguments"},
      {{"overall", "--verbose"}, "unknown option --verbose"},
      {{"overall", "--log"}, "--log needs a value"},
      {{"overall", "--log="}, "--log: an empty name"},
      {{"overall", "--format", "xml"}, "--format: unknown form \"xml\""},
      {{"overall", "--from", "1/5/1989"}, "--from: not a date: \"1/5/1989\""},
      {{"overall", "--to", "2026-02-30"}, "--to: not a date"},
      {{"histogram", "31/31"}, "histogram DAY: not a date"},
      {{"overall", "--from", "12/31/26", "--to", "12/01/26"},
       "the end date 12/01/26 is before the start date 12/31/26"},
      {{"histogram", "12/01/26", "--from", "12/01/26"}, "--from and --to do not apply"},
      {{"overall", "--by-day"}, "--by-day applies to the peak report only"},
      {{"peak", "--by-day=yes"}, "--by-day takes no value"},
      {{"user", ""}, "an empty argument"},
  };
  for (const auto& [args, message] : cases) {
    ReportRequest r;
    std::string err;
    EXPECT_FALSE(parseReportArgs(args, &r, &err)) << message;
    // A search, not an equality, so the wording around the piece may change without breaking the
    // test.
    EXPECT_NE(err.find(message), std::string::npos) << "got: " << err;
  }
}

// The command takes only real calendar days, in either form and at either
// end; the console's own fields keep their carry-over.
TEST(ReportArgs, OnlyRealCalendarDaysAreDates) {
  // Two-digit years turn over between 89 and 99: 89 means 2089 and 99 means 1999.
  const std::pair<const char*, const char*> real[] = {
      {"1/5/26", "2026-01-05"},   {"01/05/2026", "2026-01-05"}, {"2/29/24", "2024-02-29"},
      {"12/31/89", "2089-12-31"}, {"12/31/99", "1999-12-31"},   {"11/30/26", "2026-11-30"},
  };
  for (const auto& [slash, iso] : real) {
    EXPECT_NE(parseReportDate(slash), 0) << slash;
    EXPECT_EQ(parseReportDate(slash), parseReportDate(iso)) << slash;
  }
  // Besides days missing from the calendar, these are malformed shapes: too few or too many parts,
  // an empty part, too many digits, a letter, and a year before the accepted range.
  const char* const impossible[] = {"13/01/26", "13/05/26", "02/30/26", "11/31/26", "00/10/26", "11/00/26",
                                    "2/29/25",  "2026-11-31", "2026-02-30", "1/5",     "1/5/26/7", "1//26",
                                    "/1/26",    "001/05/26", "1/5/12345", "1/5/1989", "a/5/26"};
  for (const char* bad : impossible) {
    EXPECT_EQ(parseReportDate(bad), 0) << bad;
    for (const char* option : {"--from", "--to"}) {
      ReportRequest r;
      std::string err;
      EXPECT_FALSE(parseReportArgs({"overall", option, bad}, &r, &err)) << option << " " << bad;
      EXPECT_NE(err.find(std::string(option) + ": not a date"), std::string::npos) << err;
    }
  }
  // parseDate must go on accepting month 13, so the strict check belongs in parseReportDate and
  // not in the shared function.
  EXPECT_NE(parseDate("13/01/26"), 0) << "the console carries the month over";
}

TEST(ReportArgs, IsoDatesMeanWhatTheConsoleDatesMean) {
  EXPECT_EQ(parseReportDate("2026-12-01"), parseDate("12/01/26"));
  EXPECT_EQ(parseReportDate("1994-01-05"), parseDate("1/5/94"));
  EXPECT_EQ(parseReportDate("2024-02-29"), parseDate("2/29/24"));
  EXPECT_EQ(parseReportDate("12/01/2026"), parseDate("12/01/26"));
  // The ISO form needs four, two and two digits and nothing after them.
  for (const char* bad : {"2025-02-29", "2026-13-01", "2026-00-10", "2026-1-5", "26-01-05", "1989-01-05", "2026/01/05x"}) {
    EXPECT_EQ(parseReportDate(bad), 0) << bad;
  }
}

}  // namespace
}  // namespace cli
