/*
 * Runs the client calls against scratch networks, through the emulated server and down to real
 * files. Each test writes a workstation file, in which $ROOT stands for the scratch directory, and
 * then checks result codes, handles, the chosen request and the attributes found on disk. The
 * steps within a test build on each other: later ones rely on the mappings, attributes and current
 * directories that earlier ones left. One test forks a second process, since a file held by
 * another station needs a real second holder.
 */
#include "netware/netware.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/workstation/workstation.h"
#include "tests/support/scratch_network.h"

namespace {

using scratchnet::Network;

TEST(NetWare, InitAndConnections) {
  Network net;
  ::unsetenv("NET_CFG");
  // With NET_CFG unset there is no workstation file to read, and the reason has to name the
  // variable.
  workstation::reset();
  EXPECT_NE(netware::netInit(), 0);
  EXPECT_NE(netware::initError().find("NET_CFG"), std::string::npos);
  uint16_t handle = 99;
  EXPECT_EQ(netware::pathConnection("F:\\X", &handle), netware::kNoServerConnection);

  net.configure("SERVER S1 3.12\nFROB\n");
  EXPECT_NE(netware::netInit(), 0);
  EXPECT_NE(netware::initError().find("net.cfg:2: unknown keyword"), std::string::npos);

  net.dir("c");
  net.configure("MAP C: $ROOT/c\n");  // attached to no server
  // netInit asks only for a readable configuration, so having no server is no failure there.
  // pathConnection does refuse, even for the local drive C:.
  EXPECT_EQ(netware::netInit(), 0);
  EXPECT_EQ(netware::pathConnection("C:\\X", &handle), netware::kNoServerConnection);

  net.dir("sys");
  net.dir("vol1");
  // S1 and S2 get handles 1 and 2 from the order of their SERVER lines.
  net.configure("SERVER S1 3.12 LOGIN ALICE\nSERVER S2 2.15 LOGIN bob\nSTATION 12\n"
                "VOLUME S1\\SYS: $ROOT/sys\nVOLUME S2\\VOL1: $ROOT/vol1\n"
                "MAP F: S1\\SYS:\nMAP G: S2\\VOL1:\nMAP C: $ROOT/c\n");
  ASSERT_EQ(netware::netInit(), 0);
  EXPECT_EQ(netware::pathConnection("F:\\APPS\\WP.EXE", &handle), 0);
  EXPECT_EQ(handle, 1);
  EXPECT_EQ(netware::pathConnection("g:\\wp.exe", &handle), 0);
  EXPECT_EQ(handle, 2);
  // The handle still holds 2 from the call before, so the 0 shows that a local drive sets it.
  EXPECT_EQ(netware::pathConnection("C:\\WP.EXE", &handle), 0);
  EXPECT_EQ(handle, 0);
  EXPECT_NE(netware::pathConnection("Q:\\WP.EXE", &handle), 0);
  // Server names match in any case.
  EXPECT_EQ(netware::serverConnection("s2", &handle), 0);
  EXPECT_EQ(handle, 2);
  EXPECT_EQ(netware::serverConnection("S3", &handle), netware::kNoServerConnection);
  EXPECT_EQ(netware::connectionNumber(1), 12);
  // Two servers are configured, so handle 3 is past the end.
  EXPECT_EQ(netware::connectionNumber(3), 0);
  std::string login;
  EXPECT_EQ(netware::connectionLoginName(2, 12, &login), 0);
  // The file says "bob". The server hands out the name as the configuration holds it, so the upper
  // case was made before that.
  EXPECT_EQ(login, "BOB");
  // Station 13 is not this workstation, and handle 0 on the next line is no connection.
  EXPECT_NE(netware::connectionLoginName(2, 13, &login), 0);
  EXPECT_NE(netware::connectionLoginName(0, 12, &login), 0);
}

// The versions lie on both sides of the limits 2000 and 3110. The login name request changes at
// both limits, the attribute request only at 3110.
TEST(NetWare, RequestChosenByServerVersion) {
  Network net;
  struct Case {
    const char* version;
    netware::Request login, attributes;
  } cases[] = {
      {"1.5", netware::Request::LoginNameSub28, netware::Request::SetAttributes70},
      {"2.15", netware::Request::LoginNameSub22, netware::Request::SetAttributes70},
      {"3.0", netware::Request::LoginNameSub22, netware::Request::SetAttributes70},
      {"3.11", netware::Request::LoginNameSub28, netware::Request::SetAttributes87},
      {"3.12", netware::Request::LoginNameSub28, netware::Request::SetAttributes87},
      {"4.10", netware::Request::LoginNameSub28, netware::Request::SetAttributes87},
  };
  net.file("sys/LOG.TXT", "x");
  for (const Case& c : cases) {
    net.configure(std::string("SERVER S1 ") + c.version + " LOGIN U\nVOLUME S1\\SYS: $ROOT/sys\n");
    std::string login;
    // Without a STATION line the connection number is 1.
    EXPECT_EQ(netware::connectionLoginName(1, 1, &login), 0) << c.version;
    // Read straight after the call, because setFileAttributes overwrites the recorded request.
    EXPECT_EQ(netware::lastRequest(), c.login) << c.version;
    EXPECT_EQ(netware::setFileAttributes(1, 0, "SYS:LOG.TXT", 0, 0), 0) << c.version;
    EXPECT_EQ(netware::lastRequest(), c.attributes) << c.version;
  }
}

TEST(NetWare, SetFileAttributes) {
  Network net;
  net.standard();
  net.file("sys/logs/usage.log", "x");
  net.file("sys/logs/secret.dat", "x");
  // Hidden, so that the searchAttr checks below have a file to miss and to find.
  ASSERT_TRUE(dos::setAttributes("F:\\LOGS\\SECRET.DAT", dos::AttrHidden, nullptr));
  EXPECT_EQ(netware::setFileAttributes(1, 0, "SYS:LOGS\\USAGE.LOG", 0, dos::AttrShareable), 0);
  uint8_t attr = 0;
  ASSERT_TRUE(dos::getAttributes("F:\\LOGS\\USAGE.LOG", &attr, nullptr));
  EXPECT_EQ(attr, dos::AttrShareable);
  // The same file by a lower case path with forward slashes; the new value 0 takes the shareable
  // bit off again.
  EXPECT_EQ(netware::setFileAttributes(1, 0, "sys:logs/usage.log", 0, 0), 0);
  ASSERT_TRUE(dos::getAttributes("F:\\LOGS\\USAGE.LOG", &attr, nullptr));
  EXPECT_EQ(attr, 0);

  // Refused in turn: a missing file, an unknown volume, a handle without a server, and a hidden
  // file that searchAttr does not ask for.
  EXPECT_NE(netware::setFileAttributes(1, 0, "SYS:LOGS\\MISSING.LOG", 0, 0), 0);
  EXPECT_NE(netware::setFileAttributes(1, 0, "VOL9:LOGS\\USAGE.LOG", 0, 0), 0);
  EXPECT_NE(netware::setFileAttributes(2, 0, "SYS:LOGS\\USAGE.LOG", 0, 0), 0);
  EXPECT_NE(netware::setFileAttributes(1, 0, "SYS:LOGS\\SECRET.DAT", 0, 0), 0);
  // 0x02 asks for hidden files, so the same path is now found.
  EXPECT_EQ(netware::setFileAttributes(1, 0, "SYS:LOGS\\SECRET.DAT", 0x02, 0), 0);

  // Held open by another process: refused, and nothing changes.
  int ready[2], done[2];
  // The child writes to `ready` once it has tried to open the file, and then waits on `done`. This
  // keeps the file open for as long as the parent needs it.
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  if (child == 0) {
    dos::File f;
    // The child sends its result as a letter, since a failed expectation in a forked process would
    // not reach the parent's test results.
    char c = f.open("F:\\LOGS\\USAGE.LOG", dos::OpenRead, nullptr) ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    // _exit skips the exit handlers and does not write out stdio buffers copied by fork.
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has reported; without it the attribute call could come before the open.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(netware::setFileAttributes(1, 0, "SYS:LOGS\\USAGE.LOG", 0, dos::AttrReadOnly),
            netware::kFileInUse);
  (void)!write(done[1], "x", 1);
  int status;
  // The child must be gone before the request is repeated, or its hold could still refuse it.
  waitpid(child, &status, 0);
  // Still 0, so the refused request changed nothing.
  ASSERT_TRUE(dos::getAttributes("F:\\LOGS\\USAGE.LOG", &attr, nullptr));
  EXPECT_EQ(attr, 0);
  EXPECT_EQ(netware::setFileAttributes(1, 0, "SYS:LOGS\\USAGE.LOG", 0, dos::AttrReadOnly), 0);
  ASSERT_TRUE(dos::getAttributes("F:\\LOGS\\USAGE.LOG", &attr, nullptr));
  EXPECT_EQ(attr, dos::AttrReadOnly);
}

TEST(NetWare, DriveStatus) {
  Network net;
  net.dir("sys/apps/wp");
  // G: starts in APPS\WP but keeps the volume's root, while MAP ROOT makes APPS the root of H:.
  // Both must be reported from the volume's root.
  net.standard("MAP G: SERVER1\\SYS:APPS\\WP\nMAP ROOT H: SERVER1\\SYS:APPS\n");
  struct Case {
    int drive;
    uint16_t result, status;
    const char* root;
    const char* dir;
  } cases[] = {
      {6, 0, netware::kNetWareDrive, "SERVER1\\SYS:", ""},
      {7, 0, netware::kNetWareDrive, "SERVER1\\SYS:", "APPS\\WP"},
      // Below the volume's root: the directory from the volume's root.
      {8, 0, netware::kNetWareDrive, "SERVER1\\SYS:", "APPS"},
      {3, 0, netware::kLocalDrive, "C:\\", ""},
      {1, 0, 0, "", ""},
      {26, 0, 0, "", ""},
      {27, netware::kNoSuchDrive, 0, "", ""},
      {0, netware::kNoSuchDrive, 0, "", ""},
  };
  for (const Case& c : cases) {
    // Starts at 1 so that an expected 0 proves that driveStatus wrote it.
    uint16_t status = 1;
    std::string root, dir;
    EXPECT_EQ(netware::driveStatus(c.drive, netware::kPathFormatServerVolume, &status, &root, &dir),
              c.result) << c.drive;
    EXPECT_EQ(status, c.status) << c.drive;
    EXPECT_EQ(root, c.root) << c.drive;
    EXPECT_EQ(dir, c.dir) << c.drive;
  }
  ASSERT_TRUE(dos::changeDirectory("F:\\APPS", nullptr));
  uint16_t status;
  std::string root, dir;
  netware::driveStatus(6, 1, &status, &root, &dir);
  EXPECT_EQ(dir, "APPS");
  // The current directory of H: is now WP below its mapped root APPS, so driveStatus has to join
  // them into APPS\WP.
  ASSERT_TRUE(dos::changeDirectory("H:\\WP", nullptr));
  netware::driveStatus(8, 1, &status, &root, &dir);
  EXPECT_EQ(dir, "APPS\\WP");
}

}  // namespace
