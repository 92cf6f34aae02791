#include "console/cli/args.h"

#include <gtest/gtest.h>

#include "usage/dates.h"

using namespace usage;

namespace cli {
namespace {

TEST(ReportArgs, KindsOperandsAndOptions) {
  ReportRequest r;
  std::string err;
  ASSERT_TRUE(parseReportArgs({"--log", "A", "overall", "--log=B", "--format", "csv"}, &r, &err)) << err;
  EXPECT_EQ(r.kind, ReportKind::Overall);
  EXPECT_EQ(r.logs, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(r.format, OutputFormat::Csv);
  EXPECT_FALSE(r.from || r.to);

  ASSERT_TRUE(parseReportArgs({"histogram", "2026-12-01", "Word Processor v5.1", "--format=text"}, &r, &err))
      << err;
  EXPECT_EQ(r.kind, ReportKind::Histogram);
  EXPECT_EQ(r.day.text, "2026-12-01");
  EXPECT_EQ(r.day.time, parseDate("12/01/26"));
  EXPECT_EQ(r.app, "Word Processor v5.1");

  ASSERT_TRUE(parseReportArgs({"peak", "--by-day", "--from=12/01/26", "--to", "2026-12-31"}, &r, &err)) << err;
  EXPECT_TRUE(r.byDay);
  EXPECT_EQ(r.from->time, parseDate("12/1/2026"));
  EXPECT_EQ(r.to->text, "2026-12-31");

  // After "--" a word starting with dashes is a description.
  ASSERT_TRUE(parseReportArgs({"app", "--", "--odd--"}, &r, &err)) << err;
  EXPECT_EQ(r.app, "--odd--");
  ASSERT_TRUE(parseReportArgs({"user", "ann", "--from", "1/1/26", "--to", "1/1/26"}, &r, &err)) << err;
  EXPECT_EQ(r.user, "ann");
  ASSERT_TRUE(parseReportArgs({"--help"}, &r, &err));
  EXPECT_TRUE(r.help);
}

TEST(ReportArgs, RefusalsSayWhatIsWrong) {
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
    EXPECT_NE(err.find(message), std::string::npos) << "got: " << err;
  }
}

TEST(ReportArgs, IsoDatesMeanWhatTheConsoleDatesMean) {
  EXPECT_EQ(parseReportDate("2026-12-01"), parseDate("12/01/26"));
  EXPECT_EQ(parseReportDate("1994-01-05"), parseDate("1/5/94"));
  EXPECT_EQ(parseReportDate("2024-02-29"), parseDate("2/29/24"));
  EXPECT_EQ(parseReportDate("12/01/2026"), parseDate("12/01/26"));
  for (const char* bad : {"2025-02-29", "2026-13-01", "2026-00-10", "2026-1-5", "26-01-05", "1989-01-05", "2026/01/05x"}) {
    EXPECT_EQ(parseReportDate(bad), 0) << bad;
  }
}

}  // namespace
}  // namespace cli
