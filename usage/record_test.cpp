#include "usage/record.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "usage/loglines.h"

namespace usage {
namespace {

std::string record(int i) {
  return "C\t" + std::to_string(700000000 + i) + "\t5\tUSER2\tF:\\APPS\\X" + std::to_string(i) + "  \n";
}

TEST(RecordShape, Table) {
  const struct {
    std::string text;
    RecordShape shape;
  } cases[] = {
      {record(1), RecordShape::Whole},
      {"C\t-5\t0\tU\tF:\\A  \n", RecordShape::Whole},
      {"", RecordShape::Torn},
      {"C\t1797848912\t0\tTESTER\tF:\\A", RecordShape::Torn},
      {record(1).substr(0, record(1).size() - 1), RecordShape::Torn},
      {record(1) + record(2), RecordShape::Other},
      {"C\t1\t1\tU\tF:\\A\n", RecordShape::Other},
      {"C\t1\t1\t\tF:\\A  \n", RecordShape::Other},
      {"C\tx\t1\tU\tF:\\A  \n", RecordShape::Other},
      {"C\t1\t1\tU S\tF:\\A  \n", RecordShape::Other},
      {std::string(10, '\0'), RecordShape::Other},
      {"hello\n", RecordShape::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(recordShape(c.text), c.shape) << c.text;
}

// Every record the wrapper can write is a whole record to the spill check
// and is read back by the console's reader as it was written.
TEST(RecordFormat, EveryWrittenRecordIsReadBackAsWritten) {
  const std::vector<UsageRecord> records = {
      {0, 0, "U", "F:\\A"},
      {1797848912, 1, "TESTER", "F:\\APPS\\WP"},
      {int64_t{1} << 40, 86400 * 3, "A.LONG-USER_NAME", "G:\\A\\B\\C\\D\\E\\PROGRAM"},
      {1767225600, 59, std::string(40, 'U'), "H:\\" + std::string(200, 'P')},
      {1767225600, 7, "USER", "F:\\CAF\x82"},  // code page 437 bytes stay as they are
  };
  for (const UsageRecord& r : records) {
    const std::string line = r.format();
    EXPECT_EQ(recordShape(line), RecordShape::Whole) << line;
    UsageRecord back;
    ASSERT_TRUE(readUsageRecord(line, &back)) << line;
    EXPECT_EQ(back.start, r.start) << line;
    EXPECT_EQ(back.duration, r.duration) << line;
    EXPECT_EQ(back.user, r.user) << line;
    EXPECT_EQ(back.application, r.application) << line;
  }
}

// A start or duration that is not a plain non-negative decimal number, or a
// duration beyond any real run, makes a line no usage record.
TEST(RecordFormat, NumbersThatNoRunHasAreNoRecords) {
  const char* const lines[] = {
      "C\t-5\t0\tU\tF:\\A  \n",
      "C\t1767225600\t-3\tU\tF:\\A  \n",
      "C\tabc\t10\tU\tF:\\A  \n",
      "C\t1767225600\tabc\tU\tF:\\A  \n",
      "C\t+5\t10\tU\tF:\\A  \n",
      "C\t1767225600\t9223372036854775807\tU\tF:\\A  \n",
      "C\t1767225600\t18446744073709551615\tU\tF:\\A  \n",
      "C\t1767225600\t4294967296\tU\tF:\\A  \n",
      "C\t1767225600\t315576001\tU\tF:\\A  \n",
  };
  for (const char* line : lines) {
    UsageRecord r;
    EXPECT_FALSE(readUsageRecord(line, &r)) << line;
  }
  UsageRecord tenYears;
  ASSERT_TRUE(readUsageRecord("C\t1767225600\t315576000\tU\tF:\\A  \n", &tenYears));
  EXPECT_EQ(tenYears.duration, kLongestRun);
}

// Built by appending: GCC 12 at -O3 takes "U" + a temporary for an overlapping copy.
std::string user(int i) {
  std::string u = "U";
  u += std::to_string(i % 13);
  return u;
}
std::string app(int i) {
  std::string a = "F:\\APPS\\X";
  a += std::to_string(i % 5);
  return a;
}

// The reader takes the records as the log holds them, line after line, CR
// LF ends and all, in file order.
TEST(RecordFormat, ALogOfWrittenRecordsIsReadWhole) {
  std::string log;
  for (int i = 0; i < 1000; ++i) {
    std::string line = UsageRecord{1767225600 + i, i % 7, user(i), app(i)}.format();
    line.pop_back();
    line += "\r\n";  // as written in text mode
    log += line;
  }
  char* path = nullptr;
  std::string dir = ::testing::TempDir() + "/record_test_XXXXXX";
  path = dir.data();
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, log.data(), log.size()), static_cast<ssize_t>(log.size()));
  LogLineReader reader(fd, 0, static_cast<int64_t>(log.size()));
  LogRecord rec;
  int i = 0;
  for (LogLine kind; (kind = reader.next(&rec)) != LogLine::End; ++i) {
    ASSERT_EQ(kind, LogLine::Record) << i;
    EXPECT_EQ(rec.start(), 1767225600 + i);
    EXPECT_EQ(rec.duration, i % 7);
    EXPECT_EQ(rec.user, user(i));
    EXPECT_EQ(rec.app, app(i));
  }
  EXPECT_EQ(i, 1000);
  ::close(fd);
  ::unlink(path);
}

}  // namespace
}  // namespace usage
