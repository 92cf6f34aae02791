// What a kept run learns of paths: changes made through the layer are seen
// at once, others' only after starting afresh, and knowledge that went stale
// never leads outside a drive.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "tests/support/scratch_network.h"

namespace {

namespace fs = std::filesystem;

// Checks how path knowledge kept for a run copes with a host that changes underneath it. The tests
// share one pattern: a first question makes the layer learn a hit or a miss, then something
// changes, then the same names are asked about again. Changes go either through the dos:: calls,
// which must show at once, or straight to the host through fs:: and net, which the layer is not
// told of. SetUp switches keeping on after the host files are in place, and TearDown switches it
// off so it does not carry over into other tests.
class KeptPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    net.standard();
    net.file("sys/APPS/WP.TXT", "inside\r\n");
    dos::keepPathKnowledge(true);
  }
  void TearDown() override { dos::keepPathKnowledge(false); }

  // False covers both a path that does not resolve and one that resolves to nothing, so a false
  // result does not tell which; the error text is dropped.
  static bool exists(const std::string& path) {
    dos::Location loc;
    return dos::resolve(path, &loc, nullptr) && loc.exists;
  }
  static uint8_t attributes(const std::string& path) {
    uint8_t attr = 0xFF;
    std::string err;
    EXPECT_TRUE(dos::getAttributes(path, &attr, &err)) << err;
    return attr;
  }

  scratchnet::Network net;
};

TEST_F(KeptPaths, ChangesThroughTheLayerAreSeenAtOnce) {
  std::string err;
  // Asking before the file is made plants a miss under both name forms. Without these two lines
  // the later checks would pass even if creating a file renewed nothing.
  EXPECT_FALSE(exists("F:\\APPS\\NEW.TXT"));
  EXPECT_FALSE(exists("SERVER1\\SYS:APPS\\NEW.TXT"));
  {
    dos::File f;
    ASSERT_TRUE(f.open("F:\\APPS\\NEW.TXT", dos::OpenWrite | dos::OpenCreate, &err)) << err;
    EXPECT_EQ(f.write("abc\n", 4), 4);
  }
  EXPECT_TRUE(exists("F:\\APPS\\NEW.TXT"));
  EXPECT_TRUE(exists("SERVER1\\SYS:APPS\\NEW.TXT")) << "both forms of the name";
  EXPECT_EQ(attributes("F:\\APPS\\NEW.TXT"), dos::AttrNormal);
  ASSERT_TRUE(dos::setAttributes("F:\\APPS\\NEW.TXT", dos::AttrReadOnly, &err)) << err;
  // Set through the drive form and read through the server form, so a status kept separately for
  // each spelling would show up here.
  EXPECT_EQ(attributes("SERVER1\\SYS:APPS\\NEW.TXT"), dos::AttrReadOnly);
  dos::File f;
  EXPECT_FALSE(f.open("F:\\APPS\\NEW.TXT", dos::OpenWrite, &err)) << "Read Only holds at once";
  ASSERT_TRUE(dos::setAttributes("F:\\APPS\\NEW.TXT", dos::AttrNormal, &err)) << err;
  ASSERT_TRUE(dos::renameFile("F:\\APPS\\NEW.TXT", "F:\\APPS\\OLD.TXT", &err)) << err;
  EXPECT_FALSE(exists("F:\\APPS\\NEW.TXT"));
  EXPECT_TRUE(exists("F:\\APPS\\OLD.TXT"));
  ASSERT_TRUE(dos::removeFile("F:\\APPS\\OLD.TXT", &err)) << err;
  EXPECT_FALSE(exists("F:\\APPS\\OLD.TXT"));
  ASSERT_TRUE(dos::makeDirectory("F:\\APPS\\SUB", &err)) << err;
  EXPECT_TRUE(exists("F:\\APPS\\SUB"));
  std::string name;
  ASSERT_TRUE(dos::createUniqueFile("F:\\APPS\\SUB", "", 0, dos::OpenWrite, &f, &name, &err)) << err;
  f.close();
  EXPECT_TRUE(exists("F:\\APPS\\SUB\\" + name));
  ASSERT_TRUE(dos::removeFile("F:\\APPS\\SUB\\" + name, &err)) << err;
  ASSERT_TRUE(dos::removeDirectory("F:\\APPS\\SUB", &err)) << err;
  EXPECT_FALSE(exists("F:\\APPS\\SUB"));
}

TEST_F(KeptPaths, OthersChangesAreSeenAfterStartingAfresh) {
  // One hit and one miss are learnt here, so that both kinds can go stale below.
  EXPECT_TRUE(exists("F:\\APPS\\WP.TXT"));
  EXPECT_FALSE(exists("F:\\APPS\\CALC.TXT"));
  fs::remove(net.path("sys/APPS/WP.TXT"));
  net.file("sys/APPS/CALC.TXT", "new\r\n");
  EXPECT_TRUE(exists("F:\\APPS\\WP.TXT")) << "kept";
  EXPECT_FALSE(exists("F:\\APPS\\CALC.TXT")) << "kept";
  // Acting on what is kept fails or succeeds as the host now has it.
  dos::File f;
  std::string err;
  EXPECT_FALSE(f.open("F:\\APPS\\WP.TXT", dos::OpenRead, &err));
  // The layer still holds CALC.TXT as missing, yet OpenCreate must not empty the file that is now
  // on the host; the line read next proves its content survived.
  ASSERT_TRUE(f.open("F:\\APPS\\CALC.TXT", dos::OpenRead | dos::OpenCreate, &err)) << err;
  std::string line;
  EXPECT_TRUE(f.readLine(&line, 80));
  EXPECT_EQ(line, "new\n") << "an existing file is opened, not made anew";
  f.close();
  // Switching keeping on again while it is already on is what starts afresh; no switching off is
  // needed in between.
  dos::keepPathKnowledge(true);
  EXPECT_FALSE(exists("F:\\APPS\\WP.TXT"));
  EXPECT_TRUE(exists("F:\\APPS\\CALC.TXT"));
}

TEST_F(KeptPaths, StaleKnowledgeNeverLeadsOutside) {
  const std::string secret = net.file("outside/SECRET.TXT", "secret\r\n", 0444);
  fs::create_directories(net.path("sys/METER"));
  // Both names are learnt as missing, so the links made below contradict what is kept.
  EXPECT_FALSE(exists("F:\\METER\\LOG.TXT"));
  EXPECT_FALSE(exists("F:\\METER\\OUT\\NEW.TXT"));
  // Links out put in behind the layer's back, where it knows of nothing.
  fs::create_symlink(secret, net.path("sys/METER/LOG.TXT"));
  fs::create_symlink(net.path("outside"), net.path("sys/METER/OUT"));
  std::string err;
  // Reading, creating and appending are tried in turn, since each asks for a different kind of
  // open on a name the layer believes to be free.
  for (unsigned flags : {unsigned{dos::OpenRead}, dos::OpenWrite | dos::OpenCreate,
                         dos::OpenWrite | dos::OpenAppend | dos::OpenCreate}) {
    dos::File f;
    EXPECT_FALSE(f.open("F:\\METER\\LOG.TXT", flags, &err)) << flags;
    EXPECT_FALSE(f.open("F:\\METER\\OUT\\NEW.TXT", flags, &err)) << flags;
  }
  // Writing through LOG.TXT would change this content, and creating through OUT would leave
  // NEW.TXT in the outside directory.
  EXPECT_EQ(scratchnet::readFile(secret), "secret\r\n");
  EXPECT_FALSE(fs::exists(net.path("outside/NEW.TXT")));
}

// What a resolution learnt of an entry that is then swapped behind the
// layer's back: a link out is never followed, a FIFO is answered at once.
TEST_F(KeptPaths, AnEntrySwappedAfterItsResolution) {
  const std::string secret = net.file("outside/SECRET.TXT", "secret\r\n");
  net.file("sys/APPS/LINK.TXT", "x\r\n");
  net.file("sys/APPS/FIFO.TXT", "x\r\n");
  // Both entries are learnt as plain files first; what replaces them has a different type from the
  // one kept.
  EXPECT_TRUE(exists("F:\\APPS\\LINK.TXT"));
  EXPECT_TRUE(exists("F:\\APPS\\FIFO.TXT"));
  fs::remove(net.path("sys/APPS/LINK.TXT"));
  fs::create_symlink(secret, net.path("sys/APPS/LINK.TXT"));
  fs::remove(net.path("sys/APPS/FIFO.TXT"));
  // A plain open of a FIFO for reading waits for a writer, and none ever comes here, so a wrong
  // open would hang the test and not merely fail it.
  ASSERT_EQ(mkfifo(net.path("sys/APPS/FIFO.TXT").c_str(), 0666), 0);
  std::string err;
  uint8_t attr = 0;
  for (const char* path : {"F:\\APPS\\LINK.TXT", "F:\\APPS\\FIFO.TXT"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(dos::getAttributes(path, &attr, &err));
    EXPECT_EQ(dos::setAttributesUnlessHeld(path, dos::AttrHidden, &err), dos::AttrChange::Failed);
    EXPECT_FALSE(dos::setAttributes(path, dos::AttrHidden, &err));
    dos::File f;
    EXPECT_FALSE(f.open(path, dos::OpenRead, &err));
  }
  char buf[8];
  // A negative result means the attribute could not be read from the outside file; setting
  // attributes through the link would have put it there.
  EXPECT_LT(getxattr(secret.c_str(), "user.nw.attrib", buf, sizeof buf), 0) << "untouched";
}

}  // namespace
