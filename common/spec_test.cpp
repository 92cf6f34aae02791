/*
 * Checks the spec path builder and the five readers against tables of exact file bytes. For each
 * row the fixture's open() writes the bytes to APP.GSS and returns its one dos::File, newly
 * opened, so a reader starts at the top of its own data. The readers differ on letter case,
 * missing values and length limits, so the same line can rightly give different results in two
 * tests; a change to a shared helper in spec.cpp has to satisfy all the tables. Failures print the
 * row's name, or its bytes where it has none.
 */
#include "common/spec.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/dos.h"
#include "tests/support/scratch_network.h"

namespace {

// A scratch directory mapped as drive C:, spec files written byte for byte.
class SpecFile : public ::testing::Test {
 protected:
  // The mapping has to exist before open() uses the C: path, so it is made before each test body.
  void SetUp() override { net.configure("MAP C: $ROOT\n", "NET.CFG"); }
  void TearDown() override { file_.close(); }
  // Opens the given bytes as C:\APP.GSS in text mode.
  dos::File& open(const std::string& bytes) {
    // A test calls this once per row, so the previous row's file is closed before its bytes are
    // replaced.
    file_.close();
    net.file("APP.GSS", bytes);
    std::string err;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function must
    // return the file.
    EXPECT_TRUE(file_.open("C:\\APP.GSS", dos::OpenRead, &err)) << err;
    return file_;
  }

  // Declared before file_, so it is destroyed after it and the scratch directory outlives the open
  // file.
  scratchnet::Network net{"spec_test"};
  dos::File file_;
};

// With kSpecReadMax at 254, a line holding this text takes two reads.
const std::string kLong(300, 'x');  // longer than one read

TEST(SpecFilePath, ReplacesTheExtension) {
  EXPECT_EQ(specFilePath("F:\\APPS\\", "WP.EXE"), "F:\\APPS\\WP.GSS");
  EXPECT_EQ(specFilePath("F:\\APPS\\", "SETUP.BAT"), "F:\\APPS\\SETUP.GSS");
  EXPECT_EQ(specFilePath("F:\\APPS", "WP.EXE"), "F:\\APPS\\WP.GSS");
  EXPECT_EQ(specFilePath("F:\\", "README"), "F:\\README.GSS");
  // ".BA" is one character short of the three-character branch (4 - 1 = 3), so this covers the
  // branch that cuts at the dot.
  EXPECT_EQ(specFilePath("F:\\", "A.BA"), "F:\\A.GSS");
}

TEST_F(SpecFile, WrapperReader) {
  struct Case {
    const char* name;
    std::string bytes;
    WrapperSpec want;
  };
  // In the long START row the first read takes 254 characters: 6 for the key and its blank, then
  // 248 of the text. The other 52 come back as a line with an unknown key and are ignored. In the
  // last row the 254 letters fill one read exactly, so the next begins at "OS WINDOWS" and counts
  // as an OS line.
  const Case cases[] = {
      {"empty file", "", {}},
      {"as the console writes it",
       "[MESSAGES]\r\nSTART Starting WP\r\n[GENERAL]\r\nOS DOS\r\nVERSION 5.1\r\n"
       "DESCRIPTION Word processor\r\nLOGFILE USAGE.LOG\r\nLOGPATH SERVER1\\SYS:LOGS\r\n"
       "NAME WP.EXE\r\n\r\n",
       {"SERVER1\\SYS:LOGS\\", "USAGE.LOG", "DOS", "STARTING WP", "WP.EXE"}},
      {"keys in any case, values upper-cased", "start Hello\r\nlogpath srv\\vol:x\r\nos bat\r\n",
       {"SRV\\VOL:X\\", "", "BAT", "HELLO", ""}},
      {"slash kept", "LOGPATH SERVER1\\SYS:LOGS/\r\n", {"SERVER1\\SYS:LOGS/", "", "", "", ""}},
      {"first word only, tabs split", "LOGFILE\tA.LOG B.LOG\r\nNAME  S1.BAT  x\r\n",
       {"", "A.LOG", "", "", "S1.BAT"}},
      {"later line wins", "OS DOS\r\nOS BAT\r\n", {"", "", "BAT", "", ""}},
      {"key without value keeps value", "OS DOS\r\nOS\r\nOS \r\nLOGFILE\r\n", {"", "", "DOS", "", ""}},
      {"START without value empties", "START Hi\r\nSTART\r\n", {"", "", "", "", ""}},
      {"START taken by position", "START\tTwo  blanks \r\n", {"", "", "", "TWO  BLANKS ", ""}},
      {"START keeps leading blanks", "START   x\r\n", {"", "", "", "  X", ""}},
      {"last START without line end keeps its last character", "START Hello", {"", "", "", "HELLO", ""}},
      {"sections and unknown keys ignored", "[OS] BAT\r\nDESCRIPTION x\r\nOSX BAT\r\n", {}},
      {"Ctrl-Z ends the data", "OS DOS\r\n\x1aOS BAT\r\n", {"", "", "DOS", "", ""}},
      {"long line read as several", "START " + kLong + "\r\nOS DOS\r\n",
       {"", "", "DOS", std::string(248, 'X'), ""}},
      {"piece of long line parsed as a line", std::string(254, 'a') + "OS WINDOWS\r\n",
       {"", "", "WINDOWS", "", ""}},
  };
  for (const Case& c : cases) {
    // A new spec for each row, so a field that no line sets is expected empty.
    WrapperSpec got;
    readWrapperSpec(open(c.bytes), &got);
    EXPECT_EQ(got.logDirectory, c.want.logDirectory) << c.name;
    EXPECT_EQ(got.logFileName, c.want.logFileName) << c.name;
    EXPECT_EQ(got.appType, c.want.appType) << c.name;
    EXPECT_EQ(got.startMessage, c.want.startMessage) << c.name;
    EXPECT_EQ(got.batchName, c.want.batchName) << c.name;
  }
}

TEST_F(SpecFile, WrapperReaderKeepsEarlierValues) {
  // The fields are filled in declaration order, so "C" is appType and "D" is startMessage. An OS
  // line without a value must not clear the first, and the lack of a START line must not clear the
  // second.
  WrapperSpec got{"A\\", "B", "C", "D", "E"};
  readWrapperSpec(open("OS\r\n"), &got);
  EXPECT_EQ(got.appType, "C");
  EXPECT_EQ(got.startMessage, "D");
}

TEST_F(SpecFile, BatchNameReader) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t capacity;
    std::string want;
  };
  // Capacity counts characters: 19 keeps A to S of the alphabet and 24 keeps A to X.
  const Case cases[] = {
      {"no NAME line leaves the value", "OS BAT\r\n", 19, "KEEP"},
      {"NAME without value leaves the value", "NAME\r\nNAME \r\n", 19, "KEEP"},
      {"upper-cased, key in any case", "name setup1.bat\r\n", 19, "SETUP1.BAT"},
      {"last wins", "NAME A.BAT\r\nNAME B.BAT\r\n", 19, "B.BAT"},
      {"cut to capacity", "NAME ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n", 19, "ABCDEFGHIJKLMNOPQRS"},
      {"editor holds more", "NAME ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n", 24, "ABCDEFGHIJKLMNOPQRSTUVWX"},
      {"last line without line end", "NAME S1.BAT", 19, "S1.BAT"},
  };
  for (const Case& c : cases) {
    // A non-empty start value tells "left alone" apart from "set to empty".
    std::string got = "KEEP";
    readSpecBatchName(open(c.bytes), &got, c.capacity);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST_F(SpecFile, OsTypeReader) {
  struct Case {
    std::string bytes;
    SpecOsType want;
  };
  // Both words must match in exact capitals, but for the key and the value a mismatch means
  // different things: "os" is not an OS line, while "windows" is one that names something else.
  const Case cases[] = {
      {"", SpecOsType::NoOsLine},
      {"[GENERAL]\r\nOS WINDOWS\r\n", SpecOsType::Windows},
      {"OS WINDOWS", SpecOsType::Windows},
      {"OS DOS\r\n", SpecOsType::NotWindows},
      {"OS BAT\r\n", SpecOsType::NotWindows},
      {"OS\r\n", SpecOsType::NotWindows},
      {"OS windows\r\n", SpecOsType::NotWindows},
      {"os WINDOWS\r\n", SpecOsType::NoOsLine},
      {"OS DOS\r\nOS WINDOWS\r\n", SpecOsType::NotWindows},  // the first OS line decides
      {"\tOS  WINDOWS  x\r\n", SpecOsType::Windows},
  };
  for (const Case& c : cases) EXPECT_EQ(readSpecOsType(open(c.bytes)), c.want) << c.bytes;
}

TEST_F(SpecFile, EditorReader) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string description, version;
    OsType os;
    std::string start;
    bool logging;
  };
  // "10.25b" becomes "10.25B" and is then cut to 4 characters, "10.2". In the row with two long
  // texts, each line is read as 254 characters and a rest; the text is cut to 44 from the first
  // piece, and the rest is an unknown key.
  const Case cases[] = {
      {"empty file", "", "", "", OsType::Dos, "", false},
      {"as the console writes it",
       "[MESSAGES]\r\nSTART Starting WP\r\n[GENERAL]\r\nOS WINDOWS\r\nVERSION 5.1\r\n"
       "DESCRIPTION Word Processor\r\nLOGFILE USAGE.LOG\r\nLOGPATH SERVER1\\SYS:LOGS\r\n"
       "NAME WP.EXE\r\n\r\n",
       "Word Processor", "5.1", OsType::Windows, "Starting WP", true},
      {"start keeps its case", "start Hello\r\n", "", "", OsType::Dos, "Hello", false},
      {"os in small letters", "os WINDOWS\r\n", "", "", OsType::Windows, "", false},
      {"windows in any case", "OS windows\r\n", "", "", OsType::Windows, "", false},
      {"BAT reads as DOS", "OS WINDOWS\r\nOS BAT\r\n", "", "", OsType::Dos, "", false},
      {"version cut and upper-cased", "VERSION 10.25b\r\n", "", "10.2", OsType::Dos, "", false},
      {"version without value empties", "VERSION 1\r\nVERSION\r\n", "", "", OsType::Dos, "", false},
      {"only LOGPATH", "LOGPATH SERVER1\\SYS:LOGS\r\n", "", "", OsType::Dos, "", false},
      {"only LOGFILE", "LOGFILE USAGE.LOG\r\n", "", "", OsType::Dos, "", false},
      {"LOGFILE without value", "LOGPATH X\r\nLOGFILE\r\n", "", "", OsType::Dos, "", false},
      {"later LOGPATH without value keeps it", "LOGPATH X\r\nLOGFILE Y\r\nLOGPATH\r\n", "", "",
       OsType::Dos, "", true},
      {"texts cut to 44", "START " + kLong + "\r\nDESCRIPTION " + kLong + "\r\n",
       std::string(44, 'x'), "", OsType::Dos, std::string(44, 'x'), false},
      {"description by position", "DESCRIPTION\tMy  App \r\n", "My  App ", "", OsType::Dos, "",
       false},
      {"description with one blank", "DESCRIPTION \r\n", "", "", OsType::Dos, "", false},
      {"last START without line end keeps its last character", "START Hello", "", "", OsType::Dos,
       "Hello", false},
      {"last DESCRIPTION without line end keeps its last character", "DESCRIPTION Word", "Word",
       "", OsType::Dos, "", false},
  };
  for (const Case& c : cases) {
    // Starts with the opposite of the defaults, Windows and logging on, and with old texts, so a
    // field the reader forgot to reset would show. directory and fileName must come through
    // unchanged.
    MeteringSpec got{"F:\\APPS\\", "WP.EXE", "old", "9", OsType::Windows, true, "old"};
    readEditorSpec(open(c.bytes), &got);
    EXPECT_EQ(got.directory, "F:\\APPS\\") << c.name;
    EXPECT_EQ(got.fileName, "WP.EXE") << c.name;
    EXPECT_EQ(got.description, c.description) << c.name;
    EXPECT_EQ(got.version, c.version) << c.name;
    EXPECT_EQ(got.osType, c.os) << c.name;
    EXPECT_EQ(got.startMessage, c.start) << c.name;
    EXPECT_EQ(got.logging, c.logging) << c.name;
  }
}

TEST_F(SpecFile, DescriptionReader) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string want;
    int lines;  // lines read over both passes
  };
  // Each read counts once per pass, so two short lines make 4. The long description is 312
  // characters, which takes two reads, 254 and 58, and so also makes 4. Blank and section lines
  // count too. "DESCRIPTION " with nothing after it is a single word, so it gives no text and no
  // version is appended.
  const Case cases[] = {
      {"empty file", "", "", 0},
      {"description and version", "VERSION 5.1\r\nDESCRIPTION Word Processor\r\n",
       "Word Processor v5.1", 4},
      {"version after the description", "DESCRIPTION WP\r\nversion 10.25\r\n", "WP v10.25", 4},
      {"no version", "description Word\r\n", "Word", 2},
      {"version as written, cut to 9", "VERSION 1.2.3.4.5.6b\r\nDESCRIPTION x\r\n",
       "x v1.2.3.4.5", 4},
      {"key with one blank does not count", "VERSION 2\r\nDESCRIPTION \r\n", "", 4},
      {"VERSION without value does not count", "VERSION 2\r\nVERSION\r\nDESCRIPTION x\r\n",
       "x v2", 6},
      {"last wins", "DESCRIPTION a\r\nDESCRIPTION b\r\nVERSION 1\r\nVERSION 2\r\n", "b v2", 8},
      {"cut to 49", "DESCRIPTION " + kLong + "\r\n", std::string(49, 'x'), 4},
      {"by position", "DESCRIPTION\t Two  words\r\n", " Two  words", 2},
      {"last line without line end", "DESCRIPTION Word", "Word", 2},
      {"blank and section lines are read", "[GENERAL]\r\n\r\nDESCRIPTION d\r\n", "d", 6},
  };
  for (const Case& c : cases) {
    // Counts from zero for each row; the callback adds to it while the reader runs, so it is
    // compared only after that call.
    int lines = 0;
    EXPECT_EQ(readSpecDescription(open(c.bytes), [&] { ++lines; }), c.want) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

}  // namespace
