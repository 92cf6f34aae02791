// Host links and odd host files never lead the DOS layer out of a drive or
// volume, and never make it block.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/workstation/workstation.h"
#include "tests/support/scratch_network.h"

namespace {

namespace fs = std::filesystem;
using scratchnet::Network;

// F: is sys/; outside/ is no drive's. Links out of F: (absolute and
// relative, to a directory, a file and nowhere), and links that stay in.
// Every case holds whether the layer asks the host each time or keeps
// what it learnt (as the wrapper has it).
class Containment : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    dos::keepPathKnowledge(GetParam());
    net.standard();
    net.file("sys/APPS/WP.TXT", "inside\r\n");
    secret = net.file("outside/SECRET.TXT", "secret\r\n", 0444);
    fs::create_directories(net.path("sys/METER"));
    fs::create_symlink(net.path("outside"), net.path("sys/METER/OUT"));
    fs::create_symlink(secret, net.path("sys/LINK.TXT"));
    fs::create_symlink("../outside/SECRET.TXT", net.path("sys/REL.TXT"));
    fs::create_symlink(net.path("outside/NEW.TXT"), net.path("sys/DANGLE.TXT"));
    fs::create_symlink("../outside/SECRET.TXT", net.path("sys/LOGS"));
    fs::create_symlink("APPS/WP.TXT", net.path("sys/INSIDE.TXT"));
    fs::create_symlink("APPS", net.path("sys/INDIR"));
  }

  void TearDown() override { dos::keepPathKnowledge(false); }
  void nothingReachesOutside();

  // What is outside, as it was.
  void outsideUntouched(const std::string& what) {
    EXPECT_EQ(scratchnet::listDir(net.path("outside")), std::vector<std::string>{"SECRET.TXT"})
        << what;
    EXPECT_EQ(scratchnet::readFile(secret), "secret\r\n") << what;
    struct stat st;
    ASSERT_EQ(::stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u) << what;
    char buf[8];
    EXPECT_LT(::getxattr(secret.c_str(), "user.nw.attrib", buf, sizeof buf), 0) << what;
  }

  Network net;
  std::string secret;
};

TEST_P(Containment, NothingReachesOutside) {
  for (const bool checked : {false, true}) {
    SCOPED_TRACE(checked ? "without openat2" : "openat2");
    dos::detail::forceCheckedOpens(checked);
    nothingReachesOutside();
  }
  dos::detail::forceCheckedOpens(false);
}

void Containment::nothingReachesOutside() {
  using Op = std::function<bool()>;
  std::string err;
  auto open = [&err](const char* path, unsigned flags) {
    return [path, flags, &err] {
      dos::File f;
      return f.open(path, flags, &err);
    };
  };
  const unsigned write = dos::OpenWrite | dos::OpenCreate;
  const std::pair<const char*, Op> ops[] = {
      {"save into a linked directory", open("F:\\METER\\OUT\\ESCAPE.TXT", write)},
      {"read through a linked directory", open("F:\\METER\\OUT\\SECRET.TXT", dos::OpenRead)},
      {"overwrite a linked file", open("F:\\LINK.TXT", write | dos::OpenTruncate)},
      {"append to a relative link", open("F:\\REL.TXT", dos::OpenWrite | dos::OpenAppend)},
      {"read a linked file", open("F:\\LINK.TXT", dos::OpenRead)},
      {"create through a dangling link", open("F:\\DANGLE.TXT", write)},
      {"the NetWare form", open("SERVER1\\SYS:METER\\OUT\\ESCAPE.TXT", write)},
      {"set attributes", [&] { return dos::setAttributes("F:\\LINK.TXT", 0, &err); }},
      {"get attributes", [&] {
         uint8_t a;
         return dos::getAttributes("F:\\METER\\OUT\\SECRET.TXT", &a, &err);
       }},
      {"remove", [&] { return dos::removeFile("F:\\METER\\OUT\\SECRET.TXT", &err); }},
      {"rename into it",
       [&] { return dos::renameFile("F:\\APPS\\WP.TXT", "F:\\METER\\OUT\\WP.TXT", &err); }},
      {"rename out of it",
       [&] { return dos::renameFile("F:\\METER\\OUT\\SECRET.TXT", "F:\\S.TXT", &err); }},
      {"make a directory", [&] { return dos::makeDirectory("F:\\METER\\OUT\\D", &err); }},
      {"change into it", [&] { return dos::changeDirectory("F:\\METER\\OUT", &err); }},
      {"unique file", [&] {
         dos::File f;
         std::string name;
         return dos::createUniqueFile("F:\\METER\\OUT", "", 0, dos::OpenWrite, &f, &name, &err);
       }},
      {"search it", [&] {
         dos::DirSearch s;
         dos::FindData d;
         return s.first("F:\\METER\\OUT\\*.*", dos::AttrNormal, &d);
       }},
      {"held open", [&] { return dos::isHeldOpen("F:\\LINK.TXT"); }},
  };
  for (const auto& [what, op] : ops) {
    err.clear();
    EXPECT_FALSE(op()) << what;
    outsideUntouched(what);
  }
  dos::Location loc;
  EXPECT_FALSE(dos::resolve("F:\\METER\\OUT\\X.TXT", &loc, &err));
  EXPECT_NE(err.find("outside"), std::string::npos) << err;

  // A search of F:\ shows no link that leads out.
  dos::DirSearch s;
  dos::FindData d;
  std::vector<std::string> names;
  for (bool ok = s.first("F:\\*.*", dos::AttrNormal | dos::AttrDirectory, &d); ok; ok = s.next(&d))
    names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"APPS", "INDIR", "INSIDE.TXT", "METER"}));
}

// Renames elsewhere on the file system make the kernel's walk of a link's
// ".." answer EAGAIN now and then; that never lets a path out.
TEST_P(Containment, RacingRenamesLetNothingOut) {
  const std::string a = net.file("outside/A", ""), b = net.path("outside/B");
  std::atomic<bool> stop{false};
  std::thread renamer([&] {
    while (!stop) {
      std::rename(a.c_str(), b.c_str());
      std::rename(b.c_str(), a.c_str());
    }
  });
  // A ".." that stays inside before the one that leaves: the kernel has to
  // make sure of the first.
  fs::create_symlink("../../outside/SECRET.TXT", net.path("sys/APPS/UP.TXT"));
  int leaked = 0;
  for (int i = 0; i < 20000; ++i) {
    dos::Location loc;
    std::string err;
    leaked += dos::resolve("F:\\APPS\\UP.TXT", &loc, &err);
  }
  stop = true;
  renamer.join();
  EXPECT_EQ(leaked, 0);
}

TEST_P(Containment, LinksInsideKeepWorking) {
  std::string err;
  dos::File f;
  ASSERT_TRUE(f.open("F:\\INSIDE.TXT", dos::OpenRead, &err)) << err;
  std::string line;
  EXPECT_TRUE(f.readLine(&line, 80));
  EXPECT_EQ(line, "inside\n");
  f.close();
  ASSERT_TRUE(f.open("F:\\INDIR\\NEW.TXT", dos::OpenWrite | dos::OpenCreate, &err)) << err;
  f.close();
  EXPECT_TRUE(fs::exists(net.path("sys/APPS/NEW.TXT")));
  EXPECT_TRUE(dos::setAttributes("F:\\INDIR\\NEW.TXT", dos::AttrHidden, &err)) << err;
  EXPECT_TRUE(dos::renameFile("F:\\INDIR\\NEW.TXT", "F:\\INDIR\\OLD.TXT", &err)) << err;
  EXPECT_TRUE(dos::removeFile("F:\\INDIR\\OLD.TXT", &err)) << err;
  EXPECT_TRUE(dos::changeDirectory("F:\\INDIR", &err)) << err;
  // A link itself is not taken when the caller asks for a plain file.
  EXPECT_FALSE(f.open("F:\\INSIDE.TXT", dos::OpenRead | dos::OpenNoLink, &err));
  EXPECT_TRUE(f.open("F:\\APPS\\WP.TXT", dos::OpenRead | dos::OpenNoLink, &err)) << err;
}

// A FIFO (or anything else that is not a file) is refused at once, for
// reading and for writing; so is one named as the workstation file.
TEST_P(Containment, OtherKindsOfFileAreRefusedAtOnce) {
  ASSERT_EQ(::mkfifo(net.path("sys/USAGE.LOG").c_str(), 0666), 0);
  const unsigned modes[] = {dos::OpenRead, dos::OpenWrite | dos::OpenAppend | dos::OpenCreate,
                            dos::OpenRead | dos::OpenWrite | dos::OpenExclusive,
                            dos::OpenWrite | dos::OpenTruncate | dos::OpenCreate};
  for (unsigned mode : modes) {
    dos::File f;
    std::string err;
    EXPECT_FALSE(f.open("F:\\USAGE.LOG", mode, &err)) << mode;
    EXPECT_NE(err.find("not a file"), std::string::npos) << err;
  }
  uint8_t attr = 0;
  std::string err;
  EXPECT_FALSE(dos::isHeldOpen("F:\\USAGE.LOG"));
  EXPECT_FALSE(dos::getAttributes("F:\\USAGE.LOG", &attr, &err));
  EXPECT_FALSE(dos::setAttributes("F:\\USAGE.LOG", 0, &err));

  ASSERT_EQ(::mkfifo(net.path("fifo.cfg").c_str(), 0666), 0);
  workstation::Config cfg;
  EXPECT_FALSE(workstation::loadConfig(net.path("fifo.cfg"), &cfg, &err));
  EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
}

// A hard link to a file outside is that very file: it may be read, but
// never written, truncated or given attributes through the link. Its name
// may go (removed, or replaced by another file), which leaves the file be.
TEST_P(Containment, HardLinksAreNeverWrittenThrough) {
  for (const bool checked : {false, true}) {
    SCOPED_TRACE(checked ? "without openat2" : "openat2");
    dos::detail::forceCheckedOpens(checked);
    fs::create_hard_link(secret, net.path("sys/HARD.TXT"));
    std::string err;
    const unsigned writes[] = {dos::OpenWrite, dos::OpenWrite | dos::OpenAppend,
                               dos::OpenWrite | dos::OpenCreate | dos::OpenTruncate,
                               dos::OpenRead | dos::OpenWrite | dos::OpenExclusive,
                               dos::OpenRead | dos::OpenNoLink};
    for (unsigned flags : writes) {
      dos::File f;
      EXPECT_FALSE(f.open("F:\\HARD.TXT", flags, &err)) << flags;
      EXPECT_NE(err.find("has other links"), std::string::npos) << err;
    }
    EXPECT_FALSE(dos::setAttributes("F:\\HARD.TXT", dos::AttrReadOnly, &err));
    EXPECT_FALSE(dos::setAttributes("F:\\HARD.TXT", 0, &err));
    EXPECT_EQ(dos::setAttributesUnlessHeld("F:\\HARD.TXT", 0, &err), dos::AttrChange::Failed);
    EXPECT_TRUE(dos::hasOtherLinks("F:\\HARD.TXT"));
    EXPECT_FALSE(dos::hasOtherLinks("F:\\APPS\\WP.TXT"));
    outsideUntouched("writes");
    dos::File f;
    ASSERT_TRUE(f.open("F:\\HARD.TXT", dos::OpenRead | dos::OpenExclusive, &err)) << err;
    EXPECT_EQ(f.links(), 2);
    f.close();

    // Replaced, even when read-only: only the name changes.
    ASSERT_EQ(::setxattr(secret.c_str(), "user.nw.attrib", "01", 2, 0), 0);
    net.file("sys/NEW.TXT", "new\r\n");
    EXPECT_TRUE(dos::replaceFile("F:\\NEW.TXT", "F:\\HARD.TXT", &err)) << err;
    EXPECT_EQ(net.read("sys/HARD.TXT"), "new\r\n");
    ASSERT_EQ(::removexattr(secret.c_str(), "user.nw.attrib"), 0);
    outsideUntouched("replaced");
    fs::remove(net.path("sys/HARD.TXT"));
    fs::create_hard_link(secret, net.path("sys/HARD.TXT"));
    EXPECT_TRUE(dos::removeFile("F:\\HARD.TXT", &err)) << err;
    outsideUntouched("removed");
  }
  dos::detail::forceCheckedOpens(false);
}

// A directory swapped again and again with a link to one outside: a run
// of operations in it that holds it is never split between the two, and
// nothing is made outside whether it holds it or not.
TEST_P(Containment, HeldDirectoryKeepsARunTogether) {
  net.file("sys/SPOOL/KEEP.TXT", "keep\r\n");
  fs::create_symlink(net.path("outside"), net.path("sys/SPOOLX"));
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string a = net.path("sys/SPOOL"), b = net.path("sys/SPOOLX");
    int swaps = 0;
    while (!stop) {
      swaps += renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    if (swaps % 2 != 0) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  });
  int held = 0;
  for (const bool checked : {false, true}) {
    dos::detail::forceCheckedOpens(checked);
    for (int i = 0; i < 300; ++i) {
      std::string err, name;
      dos::File f;
      // Unheld: each step goes by name and may fail, but never leads out.
      if (dos::createUniqueFile("F:\\SPOOL", "TMP", 0, dos::OpenWrite, &f, &name, &err)) {
        f.close();
        dos::removeFile("F:\\SPOOL\\" + name, &err);
      }
      const dos::HeldDirectory hold("F:\\SPOOL");
      if (!hold.held()) continue;
      ++held;
      SCOPED_TRACE(checked ? "without openat2" : "openat2");
      ASSERT_TRUE(dos::createUniqueFile("F:\\SPOOL\\", "NEW", 0, dos::OpenWrite, &f, &name, &err)) << err;
      EXPECT_EQ(f.write("x\n", 2), 2);
      EXPECT_TRUE(f.close());
      const std::string plain = name.substr(0, name.find('.'));
      EXPECT_TRUE(dos::renameFile("F:\\SPOOL\\" + name, "SERVER1\\SYS:SPOOL\\" + plain, &err)) << err;
      dos::DirSearch search;
      dos::FindData found;
      std::vector<std::string> names;
      for (bool ok = search.first("F:\\SPOOL\\*.*", dos::AttrNormal, &found); ok; ok = search.next(&found))
        if (!found.name.ends_with(".TMP")) names.push_back(found.name);
      EXPECT_EQ(names, (std::vector<std::string>{plain, "KEEP.TXT"}));
      dos::Location loc;
      EXPECT_TRUE(dos::resolveOnServer("SERVER1", "SYS:SPOOL\\" + plain, &loc, &err) && loc.exists) << err;
      EXPECT_EQ(dos::setAttributesUnlessHeld(loc.dosPath, 0, &err), dos::AttrChange::Done) << err;
      ASSERT_TRUE(f.open("F:\\SPOOL\\" + plain, dos::OpenRead | dos::OpenExclusive, &err)) << err;
      EXPECT_TRUE(f.isNamed("F:\\SPOOL\\" + plain));
      f.close();
      EXPECT_TRUE(dos::removeFile("F:\\SPOOL\\" + plain, &err)) << err;
    }
  }
  dos::detail::forceCheckedOpens(false);
  stop = true;
  swapper.join();
  EXPECT_GT(held, 0);
  // What the unheld runs left is theirs; the held ones left nothing.
  for (const std::string& name : net.list("sys/SPOOL"))
    EXPECT_TRUE(name == "KEEP.TXT" || name.ends_with(".TMP")) << name;
  outsideUntouched("swapped");
}

INSTANTIATE_TEST_SUITE_P(AskedOrKept, Containment, ::testing::Bool());

}  // namespace
