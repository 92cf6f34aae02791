#include "wrapper/usagelog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "netware/netware.h"
#include "platform/dos/dos_internal.h"
#include "tests/support/scratch_network.h"

namespace {

using scratchnet::dosLines;
using scratchnet::listDir;
using scratchnet::readFile;
using scratchnet::writeFile;

const std::string kLogDir = "SERVER1\\SYS:LOGS\\";
const std::string kLogFile = "USAGE.LOG";

// A record as text mode stores it.
std::string onDisk(const std::string& text) { return scratchnet::dosText(text); }

// A global because usagelog::Clock is a plain function pointer and cannot carry captured state. It
// keeps its value between tests, so set it before a call that depends on the time.
int64_t fakeNow = 0;
int64_t fakeClock() { return fakeNow; }

class UsageLogTest : public ::testing::Test {
 protected:
  // The order matters: the scratch network must be in use before netInit, and the connection
  // lookup needs an initialised client. A failed ASSERT ends setup early, leaving the handle and
  // clock unset.
  void SetUp() override {
    net.serverAndLocal();
    net.use();
    ASSERT_EQ(netware::netInit(), 0) << netware::initError();
    uint16_t handle = 0;
    ASSERT_EQ(netware::serverConnection("SERVER1", &handle), 0);
    usagelog::setProgramConnection(handle);
    // A start noted by an earlier test would otherwise survive, and
    // NothingWithoutStartOrLogDirectory would get a record.
    usagelog::clearNotedStartTime();
    usagelog::setClock(fakeClock);
  }
  void TearDown() override { usagelog::setClock(nullptr); }

  std::string logs(const std::string& name = "") const { return net.sys("LOGS/" + name); }
  std::string log() const { return readFile(logs("USAGE.LOG")); }

  // Extensionless files in LOGS: the spill files.
  std::vector<std::string> spills() const {
    // Goes by name only, so USAGE.LOG and the .NEW and .MRG files drop out, while an extensionless
    // file that is no record would still be counted.
    std::vector<std::string> out;
    for (const auto& n : listDir(logs()))
      if (n.find('.') == std::string::npos) out.push_back(n);
    return out;
  }

  void run(const std::string& program, int64_t start, int64_t end) {
    fakeNow = start;
    usagelog::logUsageEvent(program, kLogDir, kLogFile, usagelog::UsageEvent::Start);
    fakeNow = end;
    usagelog::logUsageEvent(program, kLogDir, kLogFile, usagelog::UsageEvent::Completion);
  }

  // The number goes into both the start time and the program name, so two records never compare
  // equal and a lost, doubled or reordered line shows. The text ends in a bare newline, as
  // format() gives it; wrap it in onDisk() when comparing with file bytes.
  std::string record(int i) const {
    return "C\t" + std::to_string(700000000 + i) + "\t5\tUSER2\tF:\\APPS\\X" + std::to_string(i) +
           "  \n";
  }

  scratchnet::Network net;
};

TEST_F(UsageLogTest, RecordLineByteForByte) {
  struct Case {
    std::string program;
    // The third case straddles the signed 32-bit limit of 2147483647: its start is 47 below and
    // its end 53 above, and the duration must still come out as 100.
    int64_t start, end;
    std::string line;
  } cases[] = {
      {"F:\\APPS\\WP.EXE", 750000000, 750000095, "C\t750000000\t95\tUSER1\tF:\\APPS\\WP  \r\n"},
      {"f:\\apps\\wp.exe", 750000000, 750000095, "C\t750000000\t95\tUSER1\tF:\\APPS\\WP  \r\n"},
      // Past 19 January 2038 the start keeps its plain decimal form.
      {"F:\\APPS\\WP.EXE", 2147483600, 2147483700, "C\t2147483600\t100\tUSER1\tF:\\APPS\\WP  \r\n"},
      {"F:\\APPS\\WP.EXE", 4102444800, 4102444801, "C\t4102444800\t1\tUSER1\tF:\\APPS\\WP  \r\n"},
  };
  // The log is not emptied between cases, so the expected text grows with it and also shows that
  // earlier lines stay as they were.
  std::string expected;
  for (const Case& c : cases) {
    run(c.program, c.start, c.end);
    expected += c.line;
    EXPECT_EQ(log(), expected) << c.program << " " << c.start;
  }
}

TEST_F(UsageLogTest, NothingWithoutStartOrLogDirectory) {
  fakeNow = 800000000;
  // Never noted: no record with a made-up start.
  usagelog::logUsageEvent("F:\\APPS\\WP.EXE", kLogDir, kLogFile, usagelog::UsageEvent::Completion);
  EXPECT_FALSE(std::filesystem::exists(logs("USAGE.LOG")));
  // Logging off.
  usagelog::logUsageEvent("F:\\APPS\\WP.EXE", "", kLogFile, usagelog::UsageEvent::Start);
  EXPECT_FALSE(usagelog::notedStartTime().has_value());
  EXPECT_TRUE(spills().empty());
}

TEST_F(UsageLogTest, BusyLogGetsOneSpillFileAndIsNotTouched) {
  writeFile(logs("USAGE.LOG"), "C\t1\t1\tA\tF:\\A  \r\n");
  {
    dos::File holder;  // another station reading the log
    std::string err;
    ASSERT_TRUE(holder.open(kLogDir + kLogFile, dos::OpenRead, &err)) << err;
    auto out = usagelog::appendToUsageLog(kLogDir, kLogFile, record(1), 30);
    EXPECT_TRUE(out.spilled);
    EXPECT_FALSE(out.logged);
  }
  EXPECT_EQ(log(), "C\t1\t1\tA\tF:\\A  \r\n");
  ASSERT_EQ(spills().size(), 1u);
  EXPECT_EQ(readFile(logs(spills()[0])), onDisk(record(1)));
  EXPECT_EQ(listDir(logs()).size(), 2u);  // no half-written file left beside it

  // The next free append: own record first, then the spilled one.
  auto out = usagelog::appendToUsageLog(kLogDir, kLogFile, record(2), 30);
  EXPECT_TRUE(out.logged);
  EXPECT_EQ(out.merged, 1);
  EXPECT_EQ(log(), "C\t1\t1\tA\tF:\\A  \r\n" + onDisk(record(2)) +
                       onDisk(record(1)));
  EXPECT_TRUE(spills().empty());
}

TEST_F(UsageLogTest, MergesThirtyOfFortyFiveInDirectoryOrder) {
  for (int i = 0; i < 45; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "SP%02d", i);
    writeFile(logs(name), onDisk(record(i)));
  }
  auto out = usagelog::appendToUsageLog(kLogDir, kLogFile, record(99), 30);
  EXPECT_TRUE(out.logged);
  EXPECT_EQ(out.merged, 30);
  const auto lines = dosLines(log());
  ASSERT_EQ(lines.size(), 31u);
  EXPECT_EQ(lines[0] + "\r\n", onDisk(record(99)));
  for (int i = 0; i < 30; ++i) EXPECT_EQ(lines[i + 1] + "\r\n", onDisk(record(i)));
  const auto left = spills();
  ASSERT_EQ(left.size(), 15u);
  EXPECT_EQ(left.front(), "SP30");
  EXPECT_EQ(left.back(), "SP44");
}

// What a writer killed in the middle of a merge leaves, and what the next
// holder of the log makes of it.
TEST_F(UsageLogTest, SettlesWhatAKilledMergerLeft) {
  const std::string a = onDisk(record(1));
  const std::string b = onDisk(record(2));
  const std::string own = onDisk(record(3));
  struct Case {
    const char* what;
    std::string logBefore, claimed, logAfter;
  } cases[] = {
      {"claimed, not copied", a, b, a + b + own},
      {"copied, not deleted", a + b, b, a + b + own},
      // A torn line is cut away, never completed into a record of "F:\A".
      {"copy torn", a + b.substr(0, 10), b, a + b + own},
      {"own record torn", a + own.substr(0, 7), "", a + own},
      {"torn at its CR", a + own.substr(0, own.size() - 1), "", a + own},
      {"nothing but a torn line", own.substr(0, 20), "", own},
      // Longer than any record: not a writer's, so it is kept and ended.
      {"long line without its end", a + std::string(5000, 'x'), "",
       a + std::string(5000, 'x') + "\r\n" + own},
      {"only line of the log copied", b, b, b + own},
      // Left by a writer that went on merging after it.
      {"copied, more merged after it", b + a, b, b + a + own},
  };
  for (const Case& c : cases) {
    writeFile(logs("USAGE.LOG"), c.logBefore);
    if (!c.claimed.empty()) writeFile(logs("AB12CD34.MRG"), c.claimed);
    auto out = usagelog::appendToUsageLog(kLogDir, kLogFile, record(3), 30);
    EXPECT_TRUE(out.logged) << c.what;
    EXPECT_EQ(log(), c.logAfter) << c.what;
    EXPECT_EQ(listDir(logs()), std::vector<std::string>{"USAGE.LOG"}) << c.what;
  }
}

// A claim whose record is in the log but that cannot be deleted: nothing
// is written after its record until it can be, and then it is neither
// lost nor doubled. (Read Only stands for whatever keeps it.)
TEST_F(UsageLogTest, ClaimThatCannotBeDeletedHoldsTheLogBack) {
  static std::string claims;
  claims = logs();
  writeFile(logs("SP01"), onDisk(record(1)));
  writeFile(logs("SP02"), onDisk(record(2)));
  // The merge claims SP01 and cannot delete its claim: it ends there.
  usagelog::setMergeHook([](usagelog::MergeStage stage) {
    if (stage != usagelog::MergeStage::SpillClaimed) return;
    for (const auto& name : listDir(claims))
      if (name.ends_with(".MRG")) ::setxattr((claims + name).c_str(), "user.nw.attrib", "01", 2, 0);
  });
  auto out = usagelog::appendToUsageLog(kLogDir, kLogFile, record(3), 30);
  usagelog::setMergeHook(nullptr);
  EXPECT_TRUE(out.logged);
  EXPECT_EQ(log(), onDisk(record(3)) + onDisk(record(1)));
  EXPECT_EQ(listDir(logs()), (std::vector<std::string>{"SP01.MRG", "SP02", "USAGE.LOG"}));

  // While it stays, records spill, with a word why.
  out = usagelog::appendToUsageLog(kLogDir, kLogFile, record(4), 30);
  EXPECT_TRUE(out.spilled);
  EXPECT_NE(out.note.find("SP01.MRG cannot be deleted"), std::string::npos) << out.note;
  EXPECT_EQ(log(), onDisk(record(3)) + onDisk(record(1)));

  ::removexattr(logs("SP01.MRG").c_str(), "user.nw.attrib");
  out = usagelog::appendToUsageLog(kLogDir, kLogFile, record(5), 30);
  EXPECT_TRUE(out.logged);
  EXPECT_EQ(out.merged, 2);
  std::map<std::string, int> count;
  for (const auto& line : dosLines(log())) ++count[line];
  EXPECT_EQ(count.size(), 5u);
  for (const auto& [line, n] : count) EXPECT_EQ(n, 1) << line;
  EXPECT_EQ(listDir(logs()), std::vector<std::string>{"USAGE.LOG"});
}

// A log or spill file with other host links is never written, truncated,
// merged or given attributes, with openat2 and without. A log that is
// plainly a usage log every reader of the log could read is taken over by
// a copy of its records; any other stays as it is, the record spilled.
TEST_F(UsageLogTest, LinkedLogIsTakenOverOrLeftAlone) {
  const std::string outside = net.root() + "/outside/";
  std::filesystem::create_directories(outside);
  const std::string old = onDisk(record(1) + record(2));
  struct Case {
    const char* what;
    std::string text;
    mode_t mode;
    bool takenOver;
    const char* note;
  } cases[] = {
      {"a backup's link to the log", old, 0644, true, ""},
      {"a link to a read-only log", old, 0444, true, ""},
      {"a link to a file only its owner reads", old, 0400, false, "not everyone who may read"},
      {"a link to a file that is no usage log", old + "secret\r\n", 0644, false,
       "no usage records"},
      {"torn at its end", old + onDisk(record(3)).substr(0, 9), 0644, true, ""},
  };
  for (const bool checked : {false, true}) {
    dos::detail::forceCheckedOpens(checked);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (checked ? ", without openat2" : ""));
      for (const auto& name : listDir(logs())) std::filesystem::remove(logs(name));
      writeFile(outside + "OUT.LOG", c.text, c.mode);
      std::filesystem::create_hard_link(outside + "OUT.LOG", logs("USAGE.LOG"));
      // A spill file linked from outside is left as it is too.
      writeFile(outside + "SPILL", onDisk(record(8)));
      std::filesystem::create_hard_link(outside + "SPILL", logs("AB12CD34"));

      const auto out = usagelog::appendToUsageLog(kLogDir, kLogFile, record(9), 30);
      EXPECT_EQ(readFile(outside + "OUT.LOG"), c.text);
      struct stat st;
      ASSERT_EQ(::stat((outside + "OUT.LOG").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.mode);
      char attr[8];
      EXPECT_LT(::getxattr((outside + "OUT.LOG").c_str(), "user.nw.attrib", attr, sizeof attr), 0);
      EXPECT_EQ(readFile(outside + "SPILL"), onDisk(record(8)));
      EXPECT_EQ(readFile(logs("AB12CD34")), onDisk(record(8)));
      EXPECT_EQ(out.merged, 0);
      ASSERT_EQ(::stat(logs("USAGE.LOG").c_str(), &st), 0);
      if (c.takenOver) {
        EXPECT_TRUE(out.logged);
        EXPECT_EQ(log(), old + onDisk(record(9)));
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(listDir(logs()), (std::vector<std::string>{"AB12CD34", "USAGE.LOG"}));
      } else {
        EXPECT_TRUE(out.spilled);
        EXPECT_NE(out.note.find(c.note), std::string::npos) << out.note;
        EXPECT_EQ(st.st_nlink, 2u);
        ASSERT_EQ(spills().size(), 2u);
        EXPECT_EQ(readFile(logs(out.spillName)), onDisk(record(9)));
      }
    }
  }
  dos::detail::forceCheckedOpens(false);
}

// Files without an extension that are not one whole record stay as they
// are; so do links, even to a record.
TEST_F(UsageLogTest, OnlyOneWholeRecordIsASpillFile) {
  const std::map<std::string, std::string> others = {
      {"FILLER", std::string(60000, '\0')},
      {"README", "not a record\r\n"},
      {"TWO", onDisk(record(1) + record(2))},
      {"TORN", onDisk(record(3)).substr(0, 12)},
      {"EMPTY", ""},
      {"BIG", onDisk(record(4)) + std::string(2000, ' ')},
  };
  for (const auto& [name, text] : others) writeFile(logs(name), text);
  writeFile(logs("REAL.TXT"), onDisk(record(5)));
  std::filesystem::create_symlink("REAL.TXT", logs("LINK"));
  writeFile(logs("GOOD"), onDisk(record(6)));

  auto out = usagelog::appendToUsageLog(kLogDir, kLogFile, record(7), 30);
  EXPECT_TRUE(out.logged);
  EXPECT_EQ(out.merged, 1);
  EXPECT_EQ(log(), onDisk(record(7)) + onDisk(record(6)));
  for (const auto& [name, text] : others) EXPECT_EQ(readFile(logs(name)), text) << name;
  EXPECT_TRUE(std::filesystem::is_symlink(logs("LINK")));
  EXPECT_EQ(readFile(logs("REAL.TXT")), onDisk(record(5)));
  EXPECT_FALSE(std::filesystem::exists(logs("GOOD")));
}

// What a writer killed between writing its spill file and naming it left.
TEST_F(UsageLogTest, SettlesSpillFilesLeftBeingWritten) {
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2);
  auto leave = [&](const std::string& name, const std::string& text, bool stale) {
    writeFile(logs(name), text);
    if (stale) std::filesystem::last_write_time(logs(name), old);
  };
  leave("A1.NEW", onDisk(record(1)), true);           // whole: merged
  leave("A2.NEW", onDisk(record(2)).substr(0, 9), true);  // torn: removed
  leave("A3.NEW", onDisk(record(3)), false);          // may still be written
  leave("A4.NEW", "something else\r\n", true);        // not ours
  auto out = usagelog::appendToUsageLog(kLogDir, kLogFile, record(9), 30);
  EXPECT_TRUE(out.logged);
  EXPECT_EQ(log(), onDisk(record(9)) + onDisk(record(1)));  // its own record first
  EXPECT_EQ(listDir(logs()), (std::vector<std::string>{"A3.NEW", "A4.NEW", "USAGE.LOG"}));
}

TEST_F(UsageLogTest, RecordIsKeptWhenTheLogCannotBeWritten) {
  // A directory where the log should be, and a spec without a log name.
  std::filesystem::create_directory(logs("USAGE.LOG"));
  auto out = usagelog::appendToUsageLog(kLogDir, kLogFile, record(1), 30);
  EXPECT_FALSE(out.logged);
  EXPECT_TRUE(out.spilled);
  out = usagelog::appendToUsageLog(kLogDir, "", record(2), 30);
  EXPECT_TRUE(out.spilled);
  EXPECT_EQ(spills().size(), 2u);
  // A missing log directory: nowhere to keep it, and it says so.
  out = usagelog::appendToUsageLog("SERVER1\\SYS:NOWHERE\\", kLogFile, record(3), 30);
  EXPECT_FALSE(out.logged || out.spilled);
  EXPECT_FALSE(out.error.empty());
}

TEST_F(UsageLogTest, CopiesLargeFilesInPieces) {
  std::string dosText;
  for (int i = 0; dosText.size() < 3 * usagelog::kCopyPieceSize; ++i)
    dosText += onDisk(record(i));
  writeFile(logs("SRC.TXT"), dosText);
  dos::File src, dst;
  std::string err;
  ASSERT_TRUE(src.open(kLogDir + "SRC.TXT", dos::OpenRead, &err)) << err;
  ASSERT_TRUE(dst.open(kLogDir + "DST.TXT", dos::OpenWrite | dos::OpenCreate, &err)) << err;
  EXPECT_TRUE(usagelog::copyFileContents(dst, src));
  dst.close();
  EXPECT_EQ(readFile(logs("DST.TXT")), dosText);
}

}  // namespace
