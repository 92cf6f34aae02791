// Many writer processes on one usage log, some killed at random moments.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/scratch_network.h"

namespace {

namespace fs = std::filesystem;
using scratchnet::dosLines;
using scratchnet::readFile;

const std::string kLogDir = "SERVER1\\SYS:LOGS\\";
const std::string kLogPath = kLogDir + "USAGE.LOG";
constexpr int kWriters = 32;
constexpr int kRecords = 100;

// The id "W3-17" of a record the driver wrote, or "" for a torn line.
std::string recordId(const std::string& line) {
  static const std::regex form("C\t1([0-9]{6})\t1\t([A-Z0-9]+)\tF:\\\\APPS\\\\R([0-9]+)  ");
  std::smatch m;
  if (!std::regex_match(line, m, form) || std::stoi(m[1]) != std::stoi(m[3])) return "";
  return m[2].str() + "-" + std::to_string(std::stoi(m[3]));
}

class Concurrency : public ::testing::Test {
 protected:
  Concurrency() : net("kavo-net") { net.serverAndLocal(); }

  std::string logs(const std::string& name = "") { return net.sys("LOGS/" + name); }
  std::string out(const std::string& tag) { return net.root() + "/" + tag + ".out"; }

  pid_t writer(const std::string& tag, int count, const std::string& dieAt = "") {
    std::vector<std::string> args{"append_driver", "append", kLogDir, "USAGE.LOG", tag,
                                  std::to_string(count)};
    if (!dieAt.empty()) args.push_back(dieAt);
    return startDriver(args, out(tag));
  }
  pid_t reader() {
    return startDriver({"append_driver", "read", kLogPath, stopFile()}, out("reader"));
  }
  // `count` records of `tag` spilled while another station holds the log.
  void spill(const std::string& tag, int count) {
    const std::string stop = net.root() + "/stop-" + tag;
    const pid_t holder = startDriver({"append_driver", "hold", kLogPath, stop}, out("hold-" + tag));
    for (int i = 0; i < 6000 && readFile(out("hold-" + tag)).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(readFile(out("hold-" + tag)).empty()) << "the holder never took the log";
    EXPECT_EQ(termtest::wait(writer(tag, count)), 0);
    scratchnet::writeFile(stop, "");
    EXPECT_EQ(termtest::wait(holder), 0);
  }

  pid_t startDriver(const std::vector<std::string>& args, const std::string& outFile) {
    std::vector<std::string> env{net.netCfgEnv()};
    if (checkedOpens) env.push_back("DOS_CHECKED_OPENS=1");
    if (clockAhead != 0) env.push_back("APPEND_CLOCK_AHEAD=" + std::to_string(clockAhead));
    return termtest::start({.argv = args, .exe = APPEND_DRIVER, .env = env,
                            .cwd = net.root(), .withStderr = true},
                           outFile);
  }
  bool checkedOpens = false;  // the drivers open as without openat2
  int clockAhead = 0;         // seconds the drivers' clocks are ahead
  std::string stopFile() { return net.root() + "/stop"; }

  // kRecords a writer reported as having reached the log or a spill file.
  std::set<std::string> reported(const std::vector<std::string>& tags, int* failed) {
    std::set<std::string> ids;
    for (const auto& tag : tags) {
      const std::string text = readFile(out(tag));
      size_t b = 0;
      for (size_t e; (e = text.find('\n', b)) != std::string::npos; b = e + 1) {
        const std::string line = text.substr(b, e - b);
        if (line.starts_with("F ")) ++*failed;
        if (line.starts_with("L ") || line.starts_with("S ")) ids.insert(line.substr(2));
      }
    }
    return ids;
  }

  // How often each record is in the log and in the spill files; torn lines
  // are counted under "".
  std::map<std::string, int> tally(bool withSpills) {
    std::map<std::string, int> count;
    for (const auto& line : dosLines(readFile(logs("USAGE.LOG")))) ++count[recordId(line)];
    for (const auto& name : scratchnet::listDir(logs())) {
      const bool spill = name.find('.') == std::string::npos;
      const bool claimed = name.ends_with(".MRG");
      if ((spill || claimed) && !withSpills) ADD_FAILURE() << "left over: " << name;
      if (!spill && !claimed) continue;
      for (const auto& line : dosLines(readFile(logs(name)))) ++count[recordId(line)];
    }
    return count;
  }

  // Appends until no spill file or claimed file is left.
  void drain() {
    for (int i = 0; i < 400; ++i) {
      bool left = false;
      for (const auto& name : scratchnet::listDir(logs()))
        left = left || name.find('.') == std::string::npos || name.ends_with(".MRG");
      if (!left) return;
      termtest::wait(writer(std::string("D").append(std::to_string(i)), 1));
    }
  }

  std::vector<std::string> tags() {
    std::vector<std::string> t;
    for (int w = 0; w < kWriters; ++w) t.push_back(std::string("W").append(std::to_string(w)));
    return t;
  }

  scratchnet::Network net;
};

TEST_F(Concurrency, EveryRecordExactlyOnce) {
  const pid_t read = reader();
  std::vector<pid_t> pids;
  for (const auto& tag : tags()) pids.push_back(writer(tag, kRecords));
  for (pid_t p : pids) EXPECT_EQ(termtest::wait(p), 0);
  scratchnet::writeFile(stopFile(), "");
  EXPECT_EQ(termtest::wait(read), 0);

  int failed = 0;
  const auto ids = reported(tags(), &failed);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(ids.size(), static_cast<size_t>(kWriters * kRecords));
  auto count = tally(true);
  EXPECT_EQ(count.count(""), 0u) << "torn lines";
  for (const auto& id : ids) EXPECT_EQ(count[id], 1) << id;

  drain();
  count = tally(false);
  EXPECT_EQ(count.count(""), 0u) << "torn lines";
  for (const auto& id : ids) EXPECT_EQ(count[id], 1) << id;
}

// SIGKILL at random moments while `pids` run; how many it killed.
int killSome(const std::vector<pid_t>& pids, int kills, std::mt19937& rnd) {
  for (int k = 0; k < kills; ++k) {
    std::this_thread::sleep_for(std::chrono::microseconds(rnd() % 3000));
    kill(pids[rnd() % pids.size()], SIGKILL);
  }
  int killed = 0;
  for (pid_t p : pids) killed += termtest::wait(p) == 128 + SIGKILL;
  return killed;
}

TEST_F(Concurrency, KilledWritersLoseAndDoubleNothing) {
  std::mt19937 rnd(12345);
  // The crowd, with a console reading, shot at random: most records spill.
  const pid_t read = reader();
  std::vector<pid_t> crowd;
  for (const auto& tag : tags()) crowd.push_back(writer(tag, kRecords));
  int killed = killSome(crowd, 12, rnd);
  scratchnet::writeFile(stopFile(), "");
  EXPECT_EQ(termtest::wait(read), 0);

  // With spill files waiting every append merges. kWriters that kill
  // themselves at each point of a merge, one after another...
  std::vector<std::string> more;
  const std::pair<const char*, const char*> stages[] = {
      {"own", "KO"}, {"claimed", "KC"}, {"copied", "KP"}};
  for (int i = 0; i < 2; ++i) {
    for (const auto& [stage, tag] : stages) {
      more.push_back(std::string("H").append(std::to_string(more.size())));
      spill(more.back(), 40);
      more.push_back(tag + std::to_string(i));
      EXPECT_EQ(termtest::wait(writer(more.back(), kRecords, stage)), 128 + SIGKILL) << stage;
    }
  }
  // ...and merging writers shot at random.
  std::vector<pid_t> mergers;
  for (int i = 0; i < 8; ++i) {
    more.push_back(std::string("M").append(std::to_string(i)));
    mergers.push_back(writer(more.back(), kRecords));
  }
  killed += killSome(mergers, 8, rnd);
  EXPECT_GT(killed, 3);

  std::vector<std::string> all = tags();
  all.insert(all.end(), more.begin(), more.end());
  int failed = 0;
  const auto ids = reported(all, &failed);
  EXPECT_EQ(failed, 0);
  auto count = tally(true);
  for (const auto& [id, n] : count) EXPECT_LE(n, 1) << "doubled: " << id;
  for (const auto& id : ids) EXPECT_EQ(count[id], 1) << id;

  // Later appends take in everything the killed writers left.
  drain();
  count = tally(false);
  EXPECT_EQ(count.count(""), 0u) << "torn lines";
  for (const auto& [id, n] : count) EXPECT_LE(n, 1) << "doubled: " << id;
  for (const auto& id : ids) EXPECT_EQ(count[id], 1) << id;
}

// The log directory swapped, in one step and again and again, with a link
// to a directory outside the volume while the writers append: a writer that
// says its record was kept has it once, one that says it could not keep it
// has it nowhere, nothing is made outside, and nothing half done is left.
TEST_F(Concurrency, SwappedLogDirectoryLosesAndDoublesNothing) {
  constexpr int kSwapWriters = 16;
  constexpr int kSwapRecords = 100;
  const std::string outside = net.root() + "/outside";
  fs::create_directories(outside);
  fs::create_symlink(outside, net.sys("LOGSWAP"));
  scratchnet::writeFile(logs("USAGE.LOG"), "");
  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    const std::string a = logs().substr(0, logs().size() - 1), b = net.sys("LOGSWAP");
    while (!stop) {
      if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (swaps % 2 != 0) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  });
  std::vector<std::string> tags;
  std::vector<pid_t> pids;
  // Half of them open as where the kernel has no openat2.
  for (int w = 0; w < kSwapWriters; ++w) {
    tags.push_back("S");  // appended, which GCC 12 at -O3 takes for no overlapping copy
    tags.back() += std::to_string(w);
    checkedOpens = w % 2 != 0;
    pids.push_back(writer(tags.back(), kSwapRecords));
  }
  checkedOpens = false;
  for (pid_t p : pids) EXPECT_EQ(termtest::wait(p), 0);
  stop = true;
  swapper.join();
  ASSERT_FALSE(fs::is_symlink(logs().substr(0, logs().size() - 1)));
  EXPECT_GT(swaps, 10);
  EXPECT_EQ(scratchnet::listDir(outside), std::vector<std::string>{});

  std::set<std::string> kept, lost;
  for (const auto& tag : tags) {
    const std::string text = readFile(out(tag));
    size_t b = 0;
    for (size_t e; (e = text.find('\n', b)) != std::string::npos; b = e + 1) {
      const std::string line = text.substr(b, e - b);
      (line.starts_with("F ") ? lost : kept).insert(line.substr(2, line.find('\t') - 2));
    }
  }
  EXPECT_EQ(kept.size() + lost.size(), static_cast<size_t>(kSwapWriters * kSwapRecords));
  // Every file of the log directory that may hold a record.
  auto count = [&] {
    std::map<std::string, int> n;
    for (const auto& name : scratchnet::listDir(logs())) {
      const bool spill = name.find('.') == std::string::npos;
      if (!spill && !name.ends_with(".MRG") && !name.ends_with(".NEW") && name != "USAGE.LOG")
        continue;
      for (const auto& line : dosLines(readFile(logs(name)))) ++n[recordId(line)];
    }
    return n;
  };
  for (const bool drained : {false, true}) {
    SCOPED_TRACE(drained ? "drained" : "as the writers left it");
    if (drained) drain();
    auto n = count();
    EXPECT_EQ(n.count(""), 0u) << "torn lines";
    for (const auto& id : kept) EXPECT_EQ(n[id], 1) << id;
    for (const auto& id : lost) EXPECT_EQ(n[id], 0) << "said lost, but kept: " << id;
    for (const auto& name : scratchnet::listDir(logs()))
      EXPECT_FALSE(name.ends_with(".NEW") || name.ends_with(".MRG")) << "left over: " << name;
  }
}

// The note a free append leaves on a log directory where nothing waits, and
// what comes of a spill file made after it.
class MergedNote : public Concurrency {
 protected:
  MergedNote() { scratchnet::writeFile(logs("USAGE.LOG"), ""); }

  std::string dir() { return logs().substr(0, logs().size() - 1); }
  struct timespec dirTime() {
    struct stat st;
    EXPECT_EQ(::stat(dir().c_str(), &st), 0);
    return st.st_mtim;
  }
  void setDirTime(struct timespec t) {
    const struct timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir().c_str(), times, 0), 0);
  }
  // As a directory left alone for an hour: the next free append may note it
  // (the log changed after its entries did).
  void leftAlone() { setDirTime({time(nullptr) - 3600, 0}); }
  std::string note() {
    char buf[256];
    const ssize_t n = ::getxattr(dir().c_str(), "user.usagelog.merged", buf, sizeof buf);
    return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
  }
  // One record of `tag` by a writer whose clock is `ahead` seconds ahead; it
  // reached the log.
  void append(const std::string& tag, int ahead = 0) {
    clockAhead = ahead;
    EXPECT_EQ(termtest::wait(writer(tag, 1)), 0);
    clockAhead = 0;
    EXPECT_EQ(readFile(out(tag)).substr(0, 2), "L ") << tag;
  }
  int inLog(const std::string& id) {
    int n = 0;
    for (const auto& line : dosLines(readFile(logs("USAGE.LOG")))) n += recordId(line) == id;
    return n;
  }
  // A whole record of `tag`, as a spill file holds it.
  static std::string record(const std::string& tag) {
    return "C\t1000000\t1\t" + tag + "\tF:\\APPS\\R0  \r\n";
  }
};

TEST_F(MergedNote, ASpillMadeAfterTheNoteIsMergedByTheNextAppend) {
  leftAlone();
  append("A");
  ASSERT_FALSE(note().empty()) << "nothing waited, so the directory is noted";
  // Spilled by a writer while another station holds the log.
  spill("S", 1);
  append("B");
  EXPECT_EQ(inLog("S-0"), 1);

  // Written and named by hand, as an older writer that knows of no note does.
  leftAlone();
  append("C");
  const std::string noted = note();
  ASSERT_FALSE(noted.empty());
  scratchnet::writeFile(logs("OLD00001.NEW"), record("OLD"));
  fs::rename(logs("OLD00001.NEW"), logs("OLD00001"));
  append("D");
  EXPECT_EQ(inLog("OLD-0"), 1);
  EXPECT_FALSE(fs::exists(logs("OLD00001")));
  for (const auto& id : {"A-0", "B-0", "C-0", "D-0"}) EXPECT_EQ(inLog(id), 1) << id;
}

// What waits in a way that its becoming ready changes nothing of the
// directory keeps the directory read: a ".NEW" file left by a writer killed
// before naming it (merged once it is stale), and a spill file or a claim
// with a link elsewhere (a backup's; merged once that link is gone).
TEST_F(MergedNote, WhatWaitsUnreadyKeepsTheDirectoryRead) {
  const std::string backup = net.root() + "/backup";
  fs::create_directories(backup);
  struct Case {
    const char* what;
    std::function<std::string()> leave;  // the file left, the record's tag K-0
    std::function<void(const std::string&)> ready;
  };
  const Case cases[] = {
      {"a file being written",
       [&] {
         const std::string stop = net.root() + "/stop-K";
         const pid_t holder = startDriver({"append_driver", "hold", kLogPath, stop}, out("hold-K"));
         for (int i = 0; i < 6000 && readFile(out("hold-K")).empty(); ++i)
           std::this_thread::sleep_for(std::chrono::milliseconds(10));
         EXPECT_EQ(termtest::wait(writer("K", 1, "written")), 128 + SIGKILL);
         scratchnet::writeFile(stop, "");
         EXPECT_EQ(termtest::wait(holder), 0);
         for (const auto& name : scratchnet::listDir(logs()))
           if (name.ends_with(".NEW")) return name;
         return std::string();
       },
       [&](const std::string& name) {
         const struct timespec old[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
         EXPECT_EQ(::utimensat(AT_FDCWD, logs(name).c_str(), old, 0), 0);
       }},
      {"a linked spill file",
       [&] {
         scratchnet::writeFile(backup + "/K", record("K"));
         fs::create_hard_link(backup + "/K", logs("LINKED01"));
         return std::string("LINKED01");
       },
       [&](const std::string&) { fs::remove(backup + "/K"); }},
      {"a linked claim",
       [&] {
         scratchnet::writeFile(backup + "/K", record("K"));
         fs::create_hard_link(backup + "/K", logs("LINKED02.MRG"));
         return std::string("LINKED02.MRG");
       },
       [&](const std::string&) { fs::remove(backup + "/K"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string left = c.leave();
    ASSERT_TRUE(!left.empty() && fs::exists(logs(left)));
    leftAlone();
    const std::string tag = std::string("A").append(std::to_string(&c - cases));
    append(tag);
    EXPECT_EQ(note(), "") << left << " waits";
    EXPECT_TRUE(fs::exists(logs(left)));
    c.ready(left);
    append(tag + "B");
    EXPECT_EQ(inLog("K-0"), 1);
    EXPECT_FALSE(fs::exists(logs(left)));
    // The next case starts without a note.
    ::removexattr(dir().c_str(), "user.usagelog.merged");
    fs::remove(logs("USAGE.LOG"));
    scratchnet::writeFile(logs("USAGE.LOG"), "");
  }
}

// A spill file whose making left the directory's time as noted (a restore
// that set it back) waits, but no longer than the note is trusted: an append
// ten minutes later, or by a station whose clock is behind the note's, reads
// the directory.
TEST_F(MergedNote, AHiddenSpillIsMergedOnceTheNoteIsNotTrusted) {
  for (const int ahead : {3600, -3600}) {
    const std::string tag = ahead > 0 ? "LATER" : "BEHIND";
    SCOPED_TRACE(tag);
    leftAlone();
    append(tag + "A");
    ASSERT_FALSE(note().empty());
    const struct timespec noted = dirTime();
    scratchnet::writeFile(logs("HIDDEN01"), record(tag));
    setDirTime(noted);
    append(tag + "B");
    EXPECT_TRUE(fs::exists(logs("HIDDEN01"))) << "the noted directory is not read";
    append(tag + "C", ahead);
    EXPECT_EQ(inLog(tag + "-0"), 1);
    EXPECT_FALSE(fs::exists(logs("HIDDEN01")));
  }
}

}  // namespace
