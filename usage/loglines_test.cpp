#include "usage/loglines.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "usage/dates.h"
#include "usage/usage_test_support.h"
#include "usage/usage.h"

namespace usage {

namespace {

// The reader against the DOS layer's own text-mode reading of the same
// file (readLine as fgets with 700 bytes), which is what the rules are. A
// log opened as text stops at its first Ctrl-Z, as the DOS layer reads
// it; opened as binary, as the console's readers open it, only the Ctrl-Z
// bytes that close the file end it, and a line holding any other is no
// record (in the reference such a Ctrl-Z reads as a 0x01 byte).
class LogLinesTest : public UsageLogTest {
 protected:
  std::vector<std::string> referenceLines(unsigned flags = 0) {
    std::string path = kLog;
    if (flags & dos::OpenBinary) {
      std::string raw = net.read(kLogHost);
      while (!raw.empty() && raw.back() == '\x1a') raw.pop_back();
      for (char& c : raw) {
        if (c == '\x1a') c = '\x01';
      }
      net.file("sys/LOGS/REF.LOG", raw);
      path = "SERVER1\\SYS:LOGS\\REF.LOG";
    }
    dos::File f;
    std::string err;
    EXPECT_TRUE(f.open(path, dos::OpenRead, &err)) << err;
    std::vector<std::string> lines;
    std::string line;
    while (f.readLine(&line, static_cast<int>(LogLineReader::kMaxLine))) lines.push_back(spoiled(line, '\x01'));
    return lines;
  }
  // A line that holds the mark shows as one text, whatever it holds.
  static std::string spoiled(const std::string& line, char mark) {
    return line.find(mark) == std::string::npos ? line : "<spoiled by a Ctrl-Z>";
  }
  std::vector<std::string> readerLines(unsigned flags, size_t block) {
    dos::File f;
    std::string err;
    EXPECT_TRUE(f.open(kLog, dos::OpenRead | flags, &err)) << err;
    LogLineReader reader(&f, block);
    std::vector<std::string> lines;
    char* line;
    size_t length;
    while (reader.next(&line, &length)) lines.push_back(spoiled(std::string(line, length), '\x1a'));
    return lines;
  }
  // Each line as a record, worked out with the C library: "-" when it does not count.
  static std::string referenceRecord(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (words.size() < 5) {
      while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      if (i == line.size()) break;
      size_t start = i;
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      words.push_back(line.substr(start, i - start));
    }
    if (words.size() < 5 || (words[0] != "C" && words[0] != "c")) return "-";
    // Start and duration plain decimal numbers, the duration that of a real run.
    for (int w : {1, 2}) {
      if (words[w].find_first_not_of("0123456789") != std::string::npos) return "-";
    }
    if (std::strtoll(words[2].c_str(), nullptr, 10) > kLongestRun) return "-";
    for (int w : {3, 4}) {
      for (char& c : words[w]) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
    }
    return std::to_string(std::strtoll(words[1].c_str(), nullptr, 10)) + "|" +
           std::to_string(std::strtoll(words[2].c_str(), nullptr, 10)) + "|" + words[3] + "|" +
           words[4];
  }
  std::vector<std::string> readerRecords(unsigned flags, size_t block, size_t* lines) {
    dos::File f;
    std::string err;
    EXPECT_TRUE(f.open(kLog, dos::OpenRead | flags, &err)) << err;
    LogLineReader reader(&f, block);
    std::vector<std::string> out;
    LogRecord r;
    *lines = 0;
    for (LogLine kind; (kind = reader.next(&r)) != LogLine::End; ++*lines) {
      if (kind == LogLine::Record) {
        out.push_back(std::to_string(r.start()) + "|" + std::to_string(r.duration) + "|" +
                      std::string(r.user) + "|" + std::string(r.app));
      } else {
        out.push_back("-");
      }
    }
    return out;
  }
  // The same through forEach, also telling how many lines came before the
  // last afterSpan (all of them, when it is called at the end as it must be).
  std::vector<std::string> forEachRecords(unsigned flags, size_t block, size_t* flushed) {
    dos::File f;
    std::string err;
    EXPECT_TRUE(f.open(kLog, dos::OpenRead | flags, &err)) << err;
    LogLineReader reader(&f, block);
    std::vector<std::string> out;
    reader.forEach(
        [&](LogLine kind, const LogRecord& r) {
          out.push_back(kind == LogLine::Record ? std::to_string(r.start()) + "|" + std::to_string(r.duration) +
                                                      "|" + std::string(r.user) + "|" + std::string(r.app)
                                                : "-");
        },
        [&] { *flushed = out.size(); });
    return out;
  }
  // forEach in every way of classifying gives the reference records.
  void expectForEachAsTextMode(const std::string& what) {
    for (ClassifyWay way : {ClassifyWay::Avx512, ClassifyWay::Avx2, ClassifyWay::Sse2, ClassifyWay::Portable}) {
      chooseClassifyWay(way);
      for (unsigned flags : {0u, unsigned{dos::OpenBinary}}) {
        std::vector<std::string> wantRecords;
        for (const std::string& l : referenceLines(flags)) wantRecords.push_back(referenceRecord(l));
        for (size_t block : {size_t{1400}, size_t{4099}, size_t{1} << 20}) {
          SCOPED_TRACE(what + " way " + std::to_string(static_cast<int>(way)) + (flags ? " binary" : " text") +
                       " block " + std::to_string(block));
          size_t flushed = 0;
          EXPECT_EQ(forEachRecords(flags, block, &flushed), wantRecords);
          EXPECT_EQ(flushed, wantRecords.size());
          size_t lines = 0;
          EXPECT_EQ(readerRecords(flags, block, &lines), wantRecords);
        }
      }
    }
    chooseClassifyWay(ClassifyWay::Best);
  }
  // Every way of reading gives the reference lines and records.
  void expectSameAsTextMode(const std::string& what) {
    for (unsigned flags : {0u, unsigned{dos::OpenBinary}}) {
      std::vector<std::string> want = referenceLines(flags);
      std::vector<std::string> wantRecords;
      for (const std::string& l : want) wantRecords.push_back(referenceRecord(l));
      for (size_t block : {size_t{1400}, size_t{4099}, size_t{1} << 20}) {
        SCOPED_TRACE(what + (flags ? " binary" : " text") + " block " + std::to_string(block));
        EXPECT_EQ(readerLines(flags, block), want);
        size_t lines = 0;
        EXPECT_EQ(readerRecords(flags, block, &lines), wantRecords);
        EXPECT_EQ(lines, want.size()) << "one line for every line read, as the spinner turns";
      }
    }
  }
};

const std::string kRec = "C\t1773100800\t95\tUSER1\tF:\\APPS\\WP  \r\n";
// More than a long line's worth of records.
const std::string kRecs = [] {
  std::string r;
  for (int i = 0; i < 20; ++i) r += kRec;
  return r;
}();

TEST_F(LogLinesTest, EveryTextRuleAsTheDosLayerReads) {
  const std::string long698(698, 'x');
  struct Case {
    const char* what;
    std::string log;
  } cases[] = {
      {"plain records", kRec + kRec + "C\t1\t2\tA\tB\r\n"},
      {"LF only, no last line end", "C\t1\t2\tann\tf:\\apps\\wp\nc\t3\t4\tBob\tG:\\x"},
      {"CR inside a word", "C\t17731\r00800\t9\r5\tUS\rER1\tF:\\AP\rPS\\WP  \r\n" + kRec},
      {"CR between words and doubled", "C\r\t1\t2\tA\tB\r\r\n\r\r\r\n" + kRec},
      {"CR alone and last", kRec + "\r" + kRec + "C\t1\t2\tA\tB\r"},
      {"Ctrl-Z ends the data", kRec + "C\t1\t2\tA\t\x1a" "B\r\n" + kRec},
      {"Ctrl-Z after a CR", kRec + "\r\x1a\r\n" + kRec},
      {"lines about 699", long698 + "\r\n" + long698 + "y\r\n" + long698 + "yz\r\n" + long698 +
                              "\n" + long698 + "y\n" + long698 + "yz\n" + kRec},
      {"long line with CRs", long698.substr(0, 300) + "\r" + long698 + "\r\r\n" + kRec},
      {"records over one mask", "C\t5\t6\t" + std::string(60, 'u') + "\tF:\\" + std::string(80, 'p') +
                                    "  \r\n C \t 7 \t 8 \t u \t a b c\r\n" + kRec},
      {"other numbers", "C\t-5\t+7\tA\tB\r\nC\t12x\t0010\tA\tB\r\nC\t12345678901234567\t1\tA\tB\r\n"
                        "C\t99999999999999999999\t-99999999999999999999\tA\tB\r\nC\t\xB9\xB9\t9\xB9\tA\tB\r\n"},
      {"not records", "\r\n  \t \r\n\v\fC\t1\t2\t3\r\nCC\t1\t2\t3\t4\r\nX\t1\t2\t3\t4\r\nC1\t2\t3\t4\t5\r\n"},
      {"other white space and bytes", "C\v1\f2 \x80\xE1 \xFF\r\n"},
      // Lines at and just past the edges of the usual form, with enough
      // records around them that the reader takes them as the usual line.
      {"usual form at its edges",
       kRecs + "C\t1234567890123456\t9876543210987654\tU\tF:  \r\nc\t0\t0\tUSERUSER\tF:\\APPSAPPSAPPS  \n" +
           "C\t12345678901234567\t1\tU\tF:\\X  \r\nC\t1\t12345678901234567\tU\tF:\\X  \r\n" +
           "C\t1\t123456789\tU\tF:\\X  \r\nC\t1\t\tU\tF:\\X  \r\nC\t\t1\tU\tF:\\X  \r\n" +
           "C\t\t1\t2\tU\tF:\\X  \r\nC\t01\t+2\tU\tF:\\X  \r\nC\t1x\t2\tU\tF:\\X  \r\n" +
           "C\t1\t2\tuser\tF:\\APPS\\WP  \r\nC\t1\t2\tUSER\tf:\\apps\\wp  \r\nC\t1\t2\tUSER\tF:\\APPS\\Wp  \r\n" +
           "C\t1\t2\tU\x80R\tF:\\X  \r\nC\t1\t2\tU\vR\tF:\\X  \r\nC\t1\t2\tU\tF:\\\fX  \r\n" +
           "C\t1\t2\t\tF:\\X  \r\nC\t1\t2\tU\tF  \r\nC\t1\t2\tU\t  \r\nC\t1\t2\tU\tF:\\X \r\n" +
           "C\t1\t2\tU\tF:\\X   \r\nC\t1\t2\tU\tF:\\X  \r\r\nC\t1\t2\tU\tF:\\X  x\r\nC\t1\t2\tU\tF:\\X\t \r\n" +
           "C \t1\t2\tU\tF:\\X  \r\nCC\t1\t2\tU\tF:\\X  \r\nC\t1\t2\tU F:\\X  \r\nC\t1\t2\tU\tF:\\X  \r" + kRecs},
      {"usual lines of every length up to past the reader's limit",
       kRecs + "C\t1\t2\t" + std::string(600, 'U') + "\tF:\\X  \r\nC\t1\t2\t" + std::string(300, 'U') +
           "\tF:\\" + std::string(321, 'P') + "  \r\nC\t1\t2\tU\tF:\\" + std::string(640, 'P') +
           "  \r\nC\t1\t2\t" + std::string(347, 'U') + "\tF:\\" + std::string(341, 'P') + "  \r\n" + kRecs},
      {"usual durations of one to eight digits",
       kRecs + "C\t1\t0\tU\tF:\\X  \r\nC\t1\t9\tU\tF:\\X  \r\nC\t1\t10\tU\tF:\\X  \r\nC\t1\t9999\tU\tF:\\X  \r\n" +
           "C\t1\t10000\tU\tF:\\X  \r\nC\t1\t123456\tU\tF:\\X  \r\nC\t1\t12345678\tU\tF:\\X  \r\n" +
           "C\t1\t99999999\tU\tF:\\X  \r\nC\t1\t00001234\tU\tF:\\X  \r\n" + kRecs},
      {"usual starts of one to sixteen digits",
       kRecs + [] {
         std::string lines;
         for (size_t n = 1; n <= 16; ++n) {
           for (const std::string& start : {std::string(n, '9'), std::string("1234567890123456").substr(16 - n),
                                            std::string(n - 1, '0') + "7"}) {
             lines += "C\t" + start + "\t5\tU\tF:\\X  \r\n";
           }
         }
         return lines;
       }() + kRecs},
      {"Ctrl-Z or a CR within a usual line",
       kRecs + "C\t1\t2\tA\rB\tC  \r\n" + kRecs + "C\t1\t2\tA\tB\x1a  \r\n" + kRecs},
  };
  for (const Case& c : cases) {
    net.file(kLogHost, c.log);
    expectSameAsTextMode(c.what);
    expectForEachAsTextMode(c.what);
  }
}

TEST_F(LogLinesTest, MixedLogAcrossManyBlockEdges) {
  // Fragments of every kind in a fixed pseudo-random order, so lines and
  // CR LF pairs fall across block edges at many offsets.
  const std::string pieces[] = {kRec,
                                "C\t1773100801\t7\tann\tg:\\apps\\calc  \r\n",
                                "C\t1\t2\tA\r\rB\tC\r\n",
                                "\r\n",
                                std::string(650, ' ') + "C\t1\t2\tA\tB\r\n",
                                "C\t3\t4\t" + std::string(70, 'Q') + "\tF:\\Z\n",
                                "\r",
                                "C\t5\t6\tUSER2\tF:\\APPS\\WP"};
  std::string log;
  uint32_t x = 12345;
  for (int i = 0; i < 3000; ++i) {
    x = x * 1103515245 + 12345;
    log += pieces[(x >> 16) % 8];
  }
  net.file(kLogHost, log);
  expectSameAsTextMode("mixed");
  net.file(kLogHost, log + "\x1a" + log);
  expectSameAsTextMode("mixed, Ctrl-Z halfway");
}

TEST_F(LogLinesTest, RecordsFromSpanMasksInEveryWay) {
  // Records of every length up to past one mask, so lines start at every
  // offset of a 64-byte set and cross set and span edges; with the odd
  // line mixed in that the masks cannot settle.
  std::string log;
  for (size_t n = 0; n < 90; ++n) {
    // Start: ten digits, or sixteen and seventeen nines (lanes and the exact way).
    std::string start = n % 11 ? std::to_string(1773100800 + n) : std::string(n % 22 ? 17 : 16, '9');
    log.append("C\t").append(start).append("\t").append(std::to_string(n * 37));
    log.append("\tu").append(n % 23, 'S').append("\tF:\\").append(n % 37, n % 3 ? 'P' : 'p');
    log.append(n % 4, ' ').append(n % 5 ? "\r\n" : "\n");
    if (n % 13 == 0) log.append("C\t1\t2\tA\r\rB\tC\r\n");
    if (n % 17 == 0) log.append("C\t3x\t-4\tA\tB\r\n\r\n").append(n, ' ').append("c 5 6 a b c\r\n");
  }
  net.file(kLogHost, log + log + log);
  expectForEachAsTextMode("every length");
  net.file(kLogHost, log.append("C\t7\t8\tA\tB\r"));
  expectForEachAsTextMode("ends in a CR");
}

TEST_F(LogLinesTest, UsualLinesOfEveryLengthAtEveryOffset) {
  // Lines of the wrapper's own form from the shortest to past one mask,
  // each length at many offsets of a mask word and of a 64-byte set (the
  // quick masks are read with one load from the line's byte, two words for
  // a line past that load's reach), with a line of another form between
  // the rounds.
  std::string log;
  for (int round = 0; round < 24; ++round) {
    for (size_t n = 0; n < 50; ++n) {
      log += "C\t" + std::to_string(1773100800 + n) + "\t" + std::to_string(n * 7919 % 100000) + "\tUSER" +
             std::string(n % 9, 'S') + "\tF:\\" + std::string(n, 'P') + (round % 3 ? "  \r\n" : "  \n");
    }
    log += std::string(static_cast<size_t>(round % 7 + 1), 'x') + "\n";
  }
  net.file(kLogHost, log);
  expectForEachAsTextMode("every length");
}

TEST_F(LogLinesTest, UsualLastLineCutAnywhere) {
  // The data ends inside a usual line at every byte of it, after lines
  // that fill blocks read more than once: the line's ending lies past the
  // data, where an earlier read left bytes.
  const std::string line = "C\t1773100800\t95\tUSER1\tF:\\APPS\\" + std::string(30, 'W') + "  \r\n";
  std::string lines;
  for (int i = 0; i < 30; ++i) lines += line;
  for (size_t cut = 1; cut <= line.size(); ++cut) {
    net.file(kLogHost, lines + line.substr(0, cut));
    expectForEachAsTextMode("cut at " + std::to_string(cut));
  }
}

TEST_F(LogLinesTest, CtrlZAnywhereAmongUsualLines) {
  // The pass that makes the quick masks is what finds a Ctrl-Z among usual
  // lines: one at a line start, in a field, in a line's end, at the edges of
  // a span of masks and of a block, and in the last line.
  std::string log;
  for (int i = 0; i < 3000; ++i) {
    log += "C\t" + std::to_string(1773100800 + i) + "\t" + std::to_string(i % 977) + "\tUSER" +
           std::to_string(i % 13) + "\tF:\\APPS\\APP" + std::to_string(i % 7) + "  \r\n";
  }
  const size_t line = log.find('\n') + 1;
  for (size_t at : {size_t{0}, size_t{1}, line - 3, line - 1, line, size_t{4095}, size_t{4096}, size_t{4097},
                    size_t{3 * 4096 + 7}, size_t{65535}, size_t{65536}, log.size() - 20, log.size() - 1}) {
    std::string cut = log;
    cut[at] = '\x1a';
    net.file(kLogHost, cut);
    expectForEachAsTextMode("Ctrl-Z at " + std::to_string(at));
  }
}

TEST_F(LogLinesTest, ForEachOnMixedLogs) {
  const std::string pieces[] = {kRec, "C\t1773100801\t7\tann\tg:\\apps\\calc  \r\n", "\r", "\r\n",
                                std::string(650, ' ') + "C\t1\t2\tA\tB\r\n", "C\t5\t6\tUSER2\tF:\\APPS\\WP",
                                "C\t3\t4\t" + std::string(70, 'Q') + "\tF:\\Z\n"};
  std::string log;
  uint32_t x = 777;
  for (int i = 0; i < 2000; ++i) {
    x = x * 1103515245 + 12345;
    log += pieces[(x >> 16) % 7];
  }
  net.file(kLogHost, log + "\x1a" + log);
  expectForEachAsTextMode("mixed");
  net.file(kLogHost, "");
  expectForEachAsTextMode("empty");
}

// A line longer than the reader's limit comes in pieces, each taken as a
// record or not as ever; the line counts once among the bad lines however
// many of its pieces are no record.
TEST_F(LogLinesTest, LongLineCountsOnceAsABadLine) {
  const std::string start = "C\t1773100800\t5\tANN\tF:\\APPS\\WP  ";
  struct Case {
    const char* what;
    std::string log;
    int records;
    int64_t bad;
  } cases[] = {
      {"1 MB line", std::string(1 << 20, 'X') + "\r\n", 0, 1},
      {"1 MB of zeros without a line end", std::string(1 << 20, '\0'), 0, 1},
      {"a record's words, then 2000 more bytes", start + std::string(2000, 'Z') + "\r\n" + kRec, 2, 1},
      {"its line end the next piece", std::string(699, 'Y') + "\n" + kRec, 1, 1},
      {"two long lines", std::string(1000, 'A') + "\n" + std::string(1000, 'B') + "\n", 0, 2},
      {"among records", kRec + std::string(800, 'Q') + "\r\n" + kRec + "junk\r\n", 2, 2},
  };
  for (const Case& c : cases) {
    net.file(kLogHost, c.log);
    dos::File f;
    std::string err;
    ASSERT_TRUE(f.open(kLog, dos::OpenRead | dos::OpenBinary, &err)) << err;
    LogLineReader reader(&f);
    int records = 0;
    reader.forEach([&](LogLine kind, const LogRecord&) { records += kind == LogLine::Record; }, [] {});
    EXPECT_EQ(records, c.records) << c.what;
    EXPECT_EQ(reader.badLines(), c.bad) << c.what;
    expectForEachAsTextMode(c.what);
  }
}

class ReadersOnRawLogs : public UsageLogTest {
 protected:
  void SetUp() override {
    UsageLogTest::SetUp();
    writeSpec("sys/APPS/WP.GSS", "Word processor");
  }
  const int64_t day = parseDate("3/10/26");
};

TEST_F(ReadersOnRawLogs, TextRulesHoldForTheTotals) {
  std::string broken = record(day, 5, "ANN", "F:\\APPS\\WP");
  broken.insert(broken.find("NN"), "\r");  // dropped, as text mode drops it
  net.file(kLogHost, broken + record(day, 6, "ANN", "F:\\APPS\\WP") + "\x1a" +
                          record(day, 100, "ANN", "F:\\APPS\\WP"));
  AppUsageList apps = appTotals(kLog, 0, int64_t{1} << 40, std::nullopt);
  ASSERT_EQ(apps.entries.size(), 1u);
  EXPECT_EQ(apps.entries[0].totalSeconds, 11) << "nothing after Ctrl-Z counts";
  EXPECT_EQ(apps.entries[0].averageSeconds, 5);
  UserUsageList users = userTotals(kLog, 0, int64_t{1} << 40, "SERVER1\\SYS:\\APPS\\WP");
  ASSERT_EQ(users.entries.size(), 1u);
  EXPECT_EQ(users.entries[0].userName, "ANN");
  EXPECT_EQ(users.entries[0].requests, 2);
}

TEST_F(ReadersOnRawLogs, OneEntryHoweverItsLinesAreRead) {
  // Applications of every length, each in the usual form and in forms the
  // reader takes other ways, mixed across a log longer than a line.
  std::vector<std::string> names;
  for (std::string dir : {"", "APPS\\", "APPSDIRS\\SUBDIR\\"}) {
    for (size_t n = 1; n <= 8; ++n) {
      std::string file = std::string("ABCDEFGH").substr(0, n);
      names.push_back(dir + file);
      std::string host = dir;
      for (char& c : host) c = c == '\\' ? '/' : c;
      writeSpec("sys/" + host + file + ".GSS", "App " + names.back());
    }
  }
  std::string log;
  for (int round = 0; round < 3; ++round) {
    for (const std::string& name : names) {
      std::string line = record(day, 10, "ANN", (round == 1 ? "g:\\" : "F:\\") + name);
      if (round == 2) line.replace(line.find("ANN"), 3, "ann");
      log += line;
    }
  }
  net.file(kLogHost, log);
  AppUsageList apps = appTotals(kLog, 0, int64_t{1} << 40, std::nullopt);
  ASSERT_EQ(apps.entries.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(apps.entries[i].name, "SERVER1\\SYS:\\" + names[i]);
    EXPECT_EQ(apps.entries[i].requests, 3) << names[i];
    EXPECT_EQ(apps.entries[i].totalSeconds, 30) << names[i];
  }
}

TEST_F(ReadersOnRawLogs, NamesOfEveryLengthStayApart) {
  // Short names, and long ones that share their first and last eight bytes
  // (and their first sixteen).
  std::vector<std::string> names;
  for (size_t n = 1; n <= 20; ++n) names.push_back(std::string("ABCDEFGHIJKLMNOPQRST").substr(0, n));
  for (char mid : {'1', '2', '3'}) {
    names.push_back("LONGNAME" + std::string(4, mid) + "SAMETAIL");
    names.push_back("LONGNAMESAMEHEAD" + std::string(4, mid) + "SAMETAIL");  // past the words
  }
  names.push_back("AA");
  names.push_back("ABA");
  names.push_back("AAB");
  std::string log;
  for (int round = 1; round <= 2; ++round) {
    for (size_t i = 0; i < names.size(); ++i) log += record(day, static_cast<int64_t>(i + 1), names[i], "F:\\APPS\\WP");
  }
  net.file(kLogHost, log);
  UserUsageList users = userTotals(kLog, 0, int64_t{1} << 40, "SERVER1\\SYS:\\APPS\\WP");
  ASSERT_EQ(users.entries.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(users.entries[i].userName, names[i]);
    EXPECT_EQ(users.entries[i].requests, 2) << names[i];
    EXPECT_EQ(users.entries[i].totalSeconds, static_cast<int64_t>(2 * (i + 1))) << names[i];
  }
}

}  // namespace

}  // namespace usage
