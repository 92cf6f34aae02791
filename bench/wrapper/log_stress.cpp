// log_stress [writers [runs [kills [checked]]]]: the usage log while its
// directory is swapped again and again (renameat2 RENAME_EXCHANGE) with a
// link to a directory outside the volume and running writers are killed at
// random (16 writers, 300 runs each, 200 kills by default; "checked" opens
// without openat2). Each run is one process appending one record of its
// own, as a wrapped run does. Afterwards the settling is let happen: the
// half-written spill files are made a minute old and appends follow until
// none is left waiting. Prints the runs, the kills, the swaps, and what
// became of the records: found once, doubled, missing though the run said
// nothing, said lost though found, and what was left over.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_network.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kLogDir = "SERVER1\\SYS:LOGS\\";

// The tag of a record the driver wrote (its user field), "" for anything else.
std::string tagOf(const std::string& line) {
  if (!line.starts_with("C\t")) return "";
  size_t at = 0;
  for (int field = 0; field < 3; ++field) {
    at = line.find('\t', at);
    if (at == std::string::npos) return "";
    ++at;
  }
  const size_t end = line.find('\t', at);
  return end == std::string::npos ? "" : line.substr(at, end - at);
}

struct Tally {
  std::map<std::string, int> records;  // by tag
  int torn = 0;
  int leftOver = 0;  // .NEW and .MRG files
  int waiting = 0;   // spill files
};

Tally tally(const std::string& logs) {
  Tally t;
  for (const auto& name : scratchnet::listDir(logs)) {
    const bool spill = name.find('.') == std::string::npos;
    const bool half = name.ends_with(".NEW") || name.ends_with(".MRG");
    if (!spill && !half && name != "USAGE.LOG") continue;
    t.leftOver += half;
    t.waiting += spill;
    for (const auto& line : scratchnet::dosLines(scratchnet::readFile(logs + "/" + name))) {
      const std::string tag = tagOf(line);
      if (tag.empty()) {
        ++t.torn;
      } else {
        ++t.records[tag];
      }
    }
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int writers = argc > 1 ? std::atoi(argv[1]) : 16;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 300;
  const int kills = argc > 3 ? std::atoi(argv[3]) : 200;
  const bool checked = argc > 4 && std::string(argv[4]) == "checked";

  scratchnet::Network net("log-stress");
  net.serverAndLocal();
  const std::string logs = net.sys("LOGS");
  const std::string outside = net.root() + "/outside";
  fs::create_directories(outside);
  fs::create_directories(net.root() + "/out");
  fs::create_symlink(outside, net.sys("LOGSWAP"));
  scratchnet::writeFile(logs + "/USAGE.LOG", "");
  std::vector<std::string> env{net.netCfgEnv()};
  if (checked) env.push_back("DOS_CHECKED_OPENS=1");

  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    const std::string b = net.sys("LOGSWAP");
    while (!stop) {
      if (renameat2(AT_FDCWD, logs.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (swaps % 2 != 0) renameat2(AT_FDCWD, logs.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  });

  auto startRun = [&](const std::string& tag) {
    return termtest::start({.argv = {"append_driver", "append", kLogDir, "USAGE.LOG", tag, "1"},
                            .exe = APPEND_DRIVER,
                            .env = env,
                            .cwd = net.root(),
                            .withStderr = true},
                           net.root() + "/out/" + tag);
  };
  struct Slot {
    pid_t pid = -1;
    int next = 0;
    std::string tag;
  };
  std::vector<Slot> slots(static_cast<size_t>(writers));
  std::map<std::string, char> said;  // 'L', 'S', 'F', or 'K' when killed
  std::map<std::string, int> why;    // of the runs that said lost
  std::mt19937 rnd(2024);
  const double killEvery = static_cast<double>(writers) * runs / std::max(1, kills);
  int started = 0, killsSent = 0;
  const auto t0 = Clock::now();
  for (;;) {
    bool busy = false;
    for (size_t w = 0; w < slots.size(); ++w) {
      Slot& s = slots[w];
      if (s.pid > 0) {
        int status = 0;
        if (::waitpid(s.pid, &status, WNOHANG) != s.pid) {
          busy = true;
          continue;
        }
        const std::string out = scratchnet::readFile(net.root() + "/out/" + s.tag);
        said[s.tag] = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 'K'
                      : out.empty()                                     ? '?'
                                                                        : out[0];
        if (!out.empty() && out[0] == 'F') {
          const size_t tab = out.find('\t');
          std::string reason = tab == std::string::npos ? "" : out.substr(tab + 1);
          if (!reason.empty() && reason.back() == '\n') reason.pop_back();
          ++why[reason];
        }
        s.pid = -1;
      }
      if (s.next < runs) {
        char tag[48];  // printed: GCC 12 at -O3 takes the string sums for an overlapping copy
        std::snprintf(tag, sizeof tag, "W%dR%d", static_cast<int>(w), static_cast<int>(s.next++));
        s.tag = tag;
        s.pid = startRun(s.tag);
        ++started;
        busy = true;
        // Kills spread over the runs, each at a random moment of a random run.
        if (killsSent < kills && started >= (killsSent + 1) * killEvery) {
          std::this_thread::sleep_for(std::chrono::microseconds(rnd() % 2000));
          Slot& victim = slots[rnd() % slots.size()];
          if (victim.pid > 0) ::kill(victim.pid, SIGKILL);
          ++killsSent;
        }
      }
    }
    if (!busy) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  stop = true;
  swapper.join();
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();

  const Tally before = tally(logs);
  // Settling: what killed writers left being written is a minute old later.
  for (const auto& name : scratchnet::listDir(logs)) {
    if (name.ends_with(".NEW"))
      fs::last_write_time(logs + "/" + name, fs::file_time_type::clock::now() - std::chrono::minutes(2));
  }
  int drains = 0;
  for (; drains < 200; ++drains) {
    const Tally t = tally(logs);
    if (t.leftOver == 0 && t.waiting == 0) break;
    std::string tag = "D";
    tag += std::to_string(drains);
    termtest::wait(startRun(tag));
  }
  const Tally after = tally(logs);

  int killed = 0, quiet = 0, reported = 0, other = 0;
  int quietOnce = 0, quietDoubled = 0, quietMissing = 0, reportedFound = 0;
  int killedOnce = 0, killedDoubled = 0, killedMissing = 0;
  for (const auto& [tag, how] : said) {
    auto it = after.records.find(tag);
    const int n = it == after.records.end() ? 0 : it->second;
    if (how == 'K') {
      ++killed;
      killedOnce += n == 1;
      killedDoubled += n > 1;
      killedMissing += n == 0;
    } else if (how == 'L' || how == 'S') {
      ++quiet;
      quietOnce += n == 1;
      quietDoubled += n > 1;
      quietMissing += n == 0;
    } else if (how == 'F') {
      ++reported;
      reportedFound += n > 0;
    } else {
      ++other;
    }
  }
  std::printf("log_stress: %d writers x %d runs, %s, %.1f s\n", writers, runs,
              checked ? "without openat2" : "openat2", wall);
  std::printf("  runs %zu, kills sent %d, runs killed %d, swaps %d\n", said.size(), killsSent, killed,
              swaps.load());
  std::printf("  runs that said nothing %d: found once %d, doubled %d, missing %d\n", quiet, quietOnce,
              quietDoubled, quietMissing);
  std::printf("  runs that said lost (reported) %d: found anyway %d\n", reported, reportedFound);
  for (const auto& [reason, n] : why) std::printf("    %d: %s\n", n, reason.c_str());
  std::printf("  runs killed %d: found once %d, doubled %d, not found %d\n", killed, killedOnce,
              killedDoubled, killedMissing);
  std::printf("  left before settling: %d .NEW/.MRG, %d spill files, %d torn lines; "
              "after %d settling appends: %d .NEW/.MRG, %d spill files, %d torn lines\n",
              before.leftOver, before.waiting, before.torn, drains, after.leftOver, after.waiting,
              after.torn);
  if (other) std::printf("  runs with no outcome printed: %d\n", other);
  std::printf("  outside the volume: %zu files\n", scratchnet::listDir(outside).size());
  const bool sound = quietDoubled == 0 && quietMissing == 0 && reportedFound == 0 && killedDoubled == 0 &&
                     after.leftOver == 0 && after.torn == 0 && scratchnet::listDir(outside).empty();
  std::printf("  %s\n", sound ? "sound" : "NOT SOUND");
  return sound ? 0 : 1;
}
