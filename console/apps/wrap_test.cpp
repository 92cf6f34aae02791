// The wrap installer on a scratch volume: the files, contents and NetWare
// attributes a wrap leaves, and every refusal and failed step leaving the
// directory exactly as it was.
#include "console/apps/wrap.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "console/state.h"
#include "console/ui/ui_test_support.h"
#include "netware/netware.h"
#include "platform/dos/dos.h"
#include "tests/support/other_user.h"
#include "tests/support/process.h"
#include "tests/support/scratch_network.h"

namespace console::apps {

namespace {

namespace fs = std::filesystem;

// The two texts differ so that comparing contents shows which wrapper was installed: KAVO.EXE for
// OS DOS and OS BAT, LUMA.EXE for OS WINDOWS.
const std::string kKavo = "#!/bin/sh\necho the DOS wrapper\n";
const std::string kLuma = "#!/bin/sh\necho the Windows wrapper\n";

// One file of a snapshot. The defaulted equality takes in both content and attributes, so
// comparing two Directory maps checks names, bytes and attributes at once, and an extra or missing
// file counts as a difference.
struct Entry {
  std::string content;
  int attributes;
  bool operator==(const Entry&) const = default;
};
using Directory = std::map<std::string, Entry>;

// GoogleTest finds this by argument-dependent lookup, so it must stay in Entry's namespace. Only
// the first 20 characters of the content are printed: two entries that differ further on look
// alike in a failure report.
void PrintTo(const Entry& e, std::ostream* os) {
  *os << "0x" << std::hex << e.attributes << std::dec << " \"" << e.content.substr(0, 20) << "\"";
}

// Both arguments are whole lines, not values, so a case can pass a bare "NAME" or a lower-case
// system name.
std::string spec(const std::string& os, const std::string& name) {
  return scratchnet::joinDosLines({"[MESSAGES]", "[GENERAL]", os, "DESCRIPTION App", name, ""});
}

// Keeps the message line of every box that waits for a key.
class MessageRecorder : public video::HeadlessPresenter {
 public:
  // The row is read before the base class supplies the key, while the box is still on the screen.
  int readKey() override {
    const std::vector<uint16_t>& cells = shown();
    std::string line;
    // Row 10 of an 80-column screen is cells 800 to 879. The low byte of a cell is its character;
    // the mask drops the colour in the high byte. A box with its message on another row would be
    // recorded with the wrong text.
    for (int col = 0; col < 80; ++col) line += static_cast<char>(cells[static_cast<size_t>(10 * 80 + col)] & 0xFF);
    messages.push_back(line);
    return HeadlessPresenter::readKey();
  }
  std::vector<std::string> messages;
};

class WrapTest : public ui::HeadlessScreen {
 protected:
  void SetUp() override {
    ui::HeadlessScreen::SetUp();
    video::setPresenter(&recorder);
    net.standard();
    net.dir("sys/APPS");
    net.file("sys/METER/KAVO.EXE", kKavo, 0755);
    net.file("sys/METER/LUMA.EXE", kLuma, 0755);
    ASSERT_EQ(netware::netInit(), 0) << netware::initError();
    StartDirectory = "F:\\METER";
    CurrentVolumePath = "SERVER1\\SYS:";
  }

  void app(const std::string& name, const std::string& content = "real program\n") {
    net.file("sys/APPS/" + name, content, 0755);
  }
  void specFile(const std::string& name, const std::string& text) { net.file("sys/APPS/" + name, text); }
  // A failed ASSERT leaves only this helper, not the test that called it. Such checks need a
  // function returning void.
  void attrib(const std::string& name, uint8_t attr) {
    std::string err;
    ASSERT_TRUE(dos::setAttributes("F:\\APPS\\" + name, attr, &err)) << err;
  }

  // EXPECT is used because this function returns a value. If the attributes cannot be read, the
  // test fails but the entry is still recorded, with attributes 0.
  Directory apps() const {
    Directory d;
    for (const std::string& name : net.list("sys/APPS")) {
      uint8_t attr = 0;
      std::string err;
      EXPECT_TRUE(dos::getAttributes("F:\\APPS\\" + name, &attr, &err)) << err;
      d[name] = {net.read("sys/APPS/" + name), attr};
    }
    return d;
  }

  // The wrap with the last message it showed.
  WrapOutcome wrap(const std::string& name, std::string* message = nullptr) {
    // Without this, a wrap that shows nothing would hand back the message of the one before.
    recorder.messages.clear();
    WrapOutcome outcome = wrapFile("F:\\APPS\\", name);
    if (message) *message = recorder.messages.empty() ? "" : recorder.messages.back();
    return outcome;
  }

  // One wrap over a directory holding only files: its outcome, its
  // message, and the directory exactly as before. attributes (when not
  // 0) are set on the picked file first.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string picked;
    WrapOutcome outcome;
    uint8_t attributes = 0;
  };
  // Empties the directory first, so that cases sharing one test do not depend on their order.
  void expectUntouched(const Case& c) {
    for (const std::string& name : net.list("sys/APPS")) {
      attrib(name, 0);
      fs::remove(net.path("sys/APPS/" + name));
    }
    for (const auto& [name, content] : c.files) app(name, content);
    if (c.attributes) attrib(c.picked, c.attributes);
    // Taken after the attributes are set, so a wrap that clears them and does not put them back is
    // caught as well.
    const Directory before = apps();
    std::string message;
    EXPECT_EQ(wrap(c.picked, &message), c.outcome) << c.what;
    // A substring search, because the recorded line is the whole 80-column row and not just the
    // message.
    EXPECT_NE(message.find(wrapOutcomeMessage(c.outcome)), std::string::npos) << c.what << ": " << message;
    EXPECT_EQ(apps(), before) << c.what;
  }

  scratchnet::Network net{"wrap"};
  MessageRecorder recorder;
};

TEST_F(WrapTest, WrapsEachKindOfApplicationAsItsTableSays) {
  const std::string gss = spec("OS DOS", "NAME WP.EXE");
  app("WP.EXE", "word processor");
  specFile("WP.GSS", gss);
  app("TOOL.COM", "tool");
  specFile("TOOL.GSS", spec("OS DOS", "NAME TOOL.COM"));
  app("WIN.EXE", "windows program");
  specFile("WIN.GSS", spec("OS WINDOWS", "NAME WIN.EXE"));
  app("LOWER.EXE", "lower");
  specFile("LOWER.GSS", spec("OS windows", "NAME LOWER.EXE"));  // not Windows to the installer
  app("SETUP.BAT", "@echo setting up\r\n");
  specFile("SETUP.GSS", spec("OS BAT", "NAME SETUP1.BAT"));
  for (const char* name : {"WP.GSS", "TOOL.GSS", "WIN.GSS", "LOWER.GSS", "SETUP.GSS"}) attrib(name, 0x83);

  for (const char* name : {"WP.EXE", "TOOL.COM", "WIN.EXE", "LOWER.EXE", "SETUP.BAT"})
    EXPECT_EQ(wrap(name), WrapOutcome::Wrapped) << name;

  // WP.EXE becomes WP.@@@ and the wrapper takes its name. TOOL.COM becomes TOOL.@@@, but its
  // wrapper is TOOL.EXE, so no TOOL.COM remains. SETUP.BAT becomes SETUP1.BAT, the name its spec
  // file gives; the wrapper is SETUP.EXE, and a new one-line SETUP.BAT starts it with nine
  // parameters. Being the full listing, this also shows that no temporary file stays behind.
  const Directory want = {
      {"WP.EXE", {kKavo, 0x81}},          {"WP.@@@", {"word processor", 0x83}},
      {"WP.GSS", {gss, 0x83}},            {"TOOL.EXE", {kKavo, 0x81}},
      {"TOOL.@@@", {"tool", 0x83}},       {"TOOL.GSS", {spec("OS DOS", "NAME TOOL.COM"), 0x83}},
      {"WIN.EXE", {kLuma, 0x81}},         {"WIN.@@@", {"windows program", 0x83}},
      {"WIN.GSS", {spec("OS WINDOWS", "NAME WIN.EXE"), 0x83}},
      {"LOWER.EXE", {kKavo, 0x81}},       {"LOWER.@@@", {"lower", 0x83}},
      {"LOWER.GSS", {spec("OS windows", "NAME LOWER.EXE"), 0x83}},
      {"SETUP.EXE", {kKavo, 0x83}},       {"SETUP1.BAT", {"@echo setting up\r\n", 0x83}},
      {"SETUP.BAT", {"@SETUP.EXE %1 %2 %3 %4 %5 %6 %7 %8 %9\r\n", 0x81}},
      {"SETUP.GSS", {spec("OS BAT", "NAME SETUP1.BAT"), 0x83}},
  };
  EXPECT_EQ(apps(), want);
  EXPECT_TRUE(fs::exists(net.path("sys/METER/KAVO.EXE"))) << "the console keeps its wrapper";
  EXPECT_TRUE(recorder.messages.empty()) << "no message on success";
}

TEST_F(WrapTest, RefusalsLeaveTheDirectoryAsItWas) {
  const std::string wpSpec = spec("OS DOS", "NAME WP.EXE");
  // In the case without an OS line, "os DOS" does not count, since the keyword must be in
  // capitals. That differs from "OS windows" in the test above, which is accepted as an OS line
  // but gets the DOS wrapper.
  const Case cases[] = {
      {"a second wrap", {{"WP.EXE", kKavo}, {"WP.@@@", "real"}, {"WP.GSS", wpSpec}}, "WP.EXE",
       WrapOutcome::AlreadyWrapped},
      {"a wrapped batch application", {{"SETUP.BAT", "@SETUP.EXE\r\n"}, {"SETUP1.BAT", "real"},
                                        {"SETUP.GSS", spec("OS BAT", "NAME SETUP1.BAT")}},
       "SETUP.BAT", WrapOutcome::AlreadyWrapped},
      {"no spec file", {{"WP.EXE", "real"}}, "WP.EXE", WrapOutcome::NoSpecFile},
      // A DOS application is first tested for an earlier wrap ...
      {"wrapped, spec file gone", {{"WP.EXE", kKavo}, {"WP.@@@", "real"}}, "WP.EXE", WrapOutcome::AlreadyWrapped},
      // ... a batch application first for its spec file.
      {"batch, no spec file", {{"SETUP.BAT", "x"}, {"SETUP1.BAT", "real"}}, "SETUP.BAT", WrapOutcome::NoSpecFile},
      {"no OS line", {{"WP.EXE", "real"}, {"WP.GSS", "[GENERAL]\r\nDESCRIPTION x\r\nos DOS\r\n"}}, "WP.EXE",
       WrapOutcome::NoOsLine},
      {"batch spec file without NAME", {{"SETUP.BAT", "real"}, {"SETUP.GSS", spec("OS BAT", "NAME")}}, "SETUP.BAT",
       WrapOutcome::NoBatchName},
      // Its own name would read as a wrap already done, or be overwritten.
      {"batch spec file naming the application itself", {{"SETUP.BAT", "real"},
                                                           {"SETUP.GSS", spec("OS BAT", "NAME SETUP.BAT")}},
       "SETUP.BAT", WrapOutcome::NoBatchName},
      // The wrapper would look for a batch file of that very name.
      {"batch spec file naming no BAT file", {{"SETUP.BAT", "real"}, {"SETUP.GSS", spec("OS BAT", "NAME SETUP1")}},
       "SETUP.BAT", WrapOutcome::NoBatchName},
  };
  for (const Case& c : cases) expectUntouched(c);
}

TEST_F(WrapTest, AnApplicationInTheConsolesDirectoryIsRefused) {
  net.file("sys/METER/WP.EXE", "real", 0755);
  // With a valid spec file beside it, the application has nothing but its directory to be refused
  // for.
  net.file("sys/METER/WP.GSS", spec("OS DOS", "NAME WP.EXE"));
  const std::vector<std::string> before = net.list("sys/METER");
  // Through another form of the same directory too.
  for (const char* dir : {"F:\\METER\\", "SERVER1\\SYS:METER\\"}) {
    recorder.messages.clear();
    EXPECT_EQ(wrapFile(dir, "WP.EXE"), WrapOutcome::InConsoleDirectory) << dir;
    // Stops here if no message came, as the next line reads the first one.
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_NE(recorder.messages[0].find("own directory"), std::string::npos) << recorder.messages[0];
  }
  EXPECT_EQ(net.list("sys/METER"), before);
  // The listing compares names only, so the wrapper's bytes are checked separately.
  EXPECT_EQ(net.read("sys/METER/KAVO.EXE"), kKavo);
}

TEST_F(WrapTest, AWrapperThatCannotBeCopiedStopsBeforeTheApplicationIsTouched) {
  app("WP.EXE", "real");
  specFile("WP.GSS", spec("OS DOS", "NAME WP.EXE"));
  app("WIN.EXE", "real");
  specFile("WIN.GSS", spec("OS WINDOWS", "NAME WIN.EXE"));
  fs::remove(net.path("sys/METER/KAVO.EXE"));
  fs::remove(net.path("sys/METER/LUMA.EXE"));
  const Directory before = apps();
  std::string message;
  EXPECT_EQ(wrap("WP.EXE", &message), WrapOutcome::CannotCopyWrapper);
  // The wording is spelled out here, so a change to the message table shows up as a failure.
  EXPECT_NE(message.find("Cannot copy the wrapper program."), std::string::npos) << message;
  EXPECT_EQ(wrap("WIN.EXE"), WrapOutcome::CannotCopyWrapper);
  EXPECT_EQ(apps(), before);
}

// A write that falls short (the file size limit stands in for a full
// volume): the partial copy goes, the application stays.
TEST_F(WrapTest, AShortWriteOfTheWrapperRemovesThePartialCopy) {
  // Five times the 20000-byte limit set below, so the copy must break off partway.
  net.file("sys/METER/KAVO.EXE", std::string(100000, 'k'), 0755);
  app("WP.EXE", "real");
  specFile("WP.GSS", spec("OS DOS", "NAME WP.EXE"));
  const Directory before = apps();

  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process. Once it is ignored, a write past the limit fails with an
  // error that the copy can report.
  struct sigaction ignore {}, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be restored without
  // privileges.
  small.rlim_cur = 20000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const CopyResult copied = copyFile("F:\\APPS\\COPY.EXE", "F:\\METER\\KAVO.EXE");
  const WrapOutcome outcome = wrap("WP.EXE");
  // The limit holds for the whole process, so it is lifted before any result is checked or
  // reported.
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_EQ(copied, CopyFailed);
  EXPECT_EQ(outcome, WrapOutcome::CannotCopyWrapper);
  // Covers COPY.EXE from the direct call as well as whatever the wrap wrote.
  EXPECT_EQ(apps(), before);
}

// Read-only and archive on the application: put back as they were.
TEST_F(WrapTest, FailedRenamesAreTakenBack) {
  // The snapshot also holds the EXE that is in the way, so overwriting its "other" content would
  // fail the case.
  const Case cases[] = {
      // TOOL.COM's wrapper would be TOOL.EXE, which is there already.
      {"COM beside an EXE of its name", {{"TOOL.COM", "tool"}, {"TOOL.EXE", "other"},
                                         {"TOOL.GSS", spec("OS DOS", "NAME TOOL.COM")}},
       "TOOL.COM", WrapOutcome::CannotRenameWrapper, 0x21},
      {"batch beside an EXE of its name", {{"SETUP.BAT", "@echo\r\n"}, {"SETUP.EXE", "other"},
                                           {"SETUP.GSS", spec("OS BAT", "NAME SETUP1.BAT")}},
       "SETUP.BAT", WrapOutcome::CannotRenameWrapper, 0x21},
  };
  for (const Case& c : cases) expectUntouched(c);
}

// Held open and read-only, the application keeps both its attributes and
// its name; the wrapper copy goes again.
TEST_F(WrapTest, AnApplicationThatCannotBeRenamedKeepsItsPlace) {
  app("WP.EXE", "real");
  specFile("WP.GSS", spec("OS DOS", "NAME WP.EXE"));
  attrib("WP.EXE", 0x01);
  const Directory before = apps();
  dos::File held;
  std::string err;
  // The handle has to stay open across the wrap; it is what makes the rename fail.
  ASSERT_TRUE(held.open("F:\\APPS\\WP.EXE", dos::OpenRead, &err)) << err;
  EXPECT_EQ(wrap("WP.EXE"), WrapOutcome::CannotRenameApplication);
  held.close();
  EXPECT_EQ(apps(), before);
}

// A KAVO.EXE that the host could not start lies in the directory: the
// wrapper that takes its place can be started all the same.
TEST_F(WrapTest, AStrayWrapperCopyWithoutExecuteBitsIsOverwrittenWithAProgram) {
  app("WP.EXE", "word processor");
  specFile("WP.GSS", spec("OS DOS", "NAME WP.EXE"));
  const std::string stray = net.file("sys/APPS/KAVO.EXE", "old kavo\n", 0644);
  chmod(stray.c_str(), 0644);
  ASSERT_EQ(wrap("WP.EXE"), WrapOutcome::Wrapped);
  EXPECT_EQ(net.read("sys/APPS/WP.EXE"), kKavo);
  EXPECT_FALSE(net.exists("sys/APPS/KAVO.EXE"));
  std::string out;
  EXPECT_EQ(termtest::runProgram({net.path("sys/APPS/WP.EXE")}, &out, true), 0) << out;
  EXPECT_EQ(out, "the DOS wrapper\n");
}

// When the stray copy cannot be made a program (another user's file,
// writable but not ours to change), the wrap is refused untouched.
TEST_F(WrapTest, AStrayWrapperCopyThatCannotBeMadeAProgramRefusesTheWrap) {
  app("WP.EXE", "word processor");
  specFile("WP.GSS", spec("OS DOS", "NAME WP.EXE"));
  const std::string stray = net.file("sys/APPS/KAVO.EXE", "old kavo\n", 0666);
  chmod(stray.c_str(), 0666);
  chmod(net.root().c_str(), 0755);
  const Directory before = apps();
  WrapOutcome outcome;
  std::string message;
  {
    scratchnet::AsOtherUser nobody;
    if (!nobody.active()) GTEST_SKIP() << "needs root to own a file another user writes";
    outcome = wrap("WP.EXE", &message);
  }
  EXPECT_EQ(outcome, WrapOutcome::CannotCopyWrapper);
  EXPECT_NE(message.find("Cannot copy the wrapper program."), std::string::npos) << message;
  EXPECT_EQ(apps(), before);
}

TEST_F(WrapTest, CopyFileCopiesBytesAndReportsWhatCannotStart) {
  // 0x1A is the DOS end-of-file character in text mode, and CR LF is what text translation would
  // alter, so only a binary copy passes. The 20006 bytes are no multiple of 512, so a copy in such
  // blocks ends on a partial one.
  net.file("sys/METER/BIG.EXE", std::string(20001, '\x1A') + "\r\nend", 0755);
  EXPECT_EQ(copyFile("F:\\APPS\\BIG.EXE", "F:\\METER\\BIG.EXE"), Copied);
  EXPECT_EQ(net.read("sys/APPS/BIG.EXE"), net.read("sys/METER/BIG.EXE"));
  // The destination comes first. A missing source must not leave an empty destination behind,
  // which the next line checks.
  EXPECT_EQ(copyFile("F:\\APPS\\X.EXE", "F:\\METER\\NONE.EXE"), CopyCannotStart);
  EXPECT_FALSE(net.exists("sys/APPS/X.EXE"));
  // Here the source can be read and the destination's directory is missing, with the same result.
  EXPECT_EQ(copyFile("F:\\NODIR\\X.EXE", "F:\\METER\\BIG.EXE"), CopyCannotStart);
}

}  // namespace

}  // namespace console::apps
