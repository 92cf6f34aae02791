// Generates a usage log over 200 applications and 2,000 users (with their
// spec files) in a scratch network, then times, in one run, readAppUsage
// headless, an equivalent mawk program and wc -l on the same file, and the
// reader's peak memory at two log sizes.
//
//   stats_bench [records...]   (default: 1000000 10000000)
//
// The machine may be shared: STATS_BENCH_RUNS=n (default 5) times the
// reader and wc -l n times each, in turns, and reports the medians.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console/stats/loglines.h"
#include "console/stats/usage.h"
#include "console/ui/screen.h"
#include "platform/dos/dos.h"
#include "platform/video/video.h"
#include "tests/support/scratch_network.h"

namespace {

constexpr int kApps = 200;
constexpr int kUsers = 2000;
constexpr int64_t kBase = 1767225600;  // 2026-01-01 00:00 UTC
const char* const kLog = "SERVER1\\SYS:LOGS\\USAGE.LOG";

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// This process uses it.
void makeNetwork(scratchnet::Network& net) {
  for (const char* d : {"sys", "sys/LOGS", "sys/APPS"}) net.dir(d);
  net.configure("SERVER SERVER1 3.12 LOGIN ADMIN\nVOLUME SERVER1\\SYS: $ROOT/sys\n"
                "MAP F: SERVER1\\SYS:\nMAP G: SERVER1\\SYS:\n",
                "NET.CFG");
  for (int a = 0; a < kApps; ++a) {
    char name[64];
    std::snprintf(name, sizeof name, "sys/APPS/APP%03d.GSS", a);
    net.file(name, "[MESSAGES]\r\n[GENERAL]\r\nOS DOS\r\nVERSION " + std::to_string(a % 7) +
                               ".0\r\nDESCRIPTION Application number " + std::to_string(a) +
                               "\r\nNAME APP.EXE\r\n\r\n");
  }
}

// The log as the wrapper writes it; a few lines of other kinds mixed in.
void makeLog(const std::string& path, int64_t records) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::vector<char> buf(1 << 20);
  std::setvbuf(f, buf.data(), _IOFBF, buf.size());
  uint64_t x = 88172645463325252ull;
  for (int64_t i = 0; i < records; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    int app = static_cast<int>(x % kApps);
    int user = static_cast<int>((x >> 20) % kUsers);
    int64_t start = kBase + i * 3 + static_cast<int64_t>((x >> 40) % 3);
    int64_t duration = static_cast<int64_t>((x >> 8) % 7200);
    std::fprintf(f, "C\t%" PRId64 "\t%" PRId64 "\tUSER%04d\t%c:\\APPS\\APP%03d  \r\n", start, duration,
                 user, (x >> 60) & 1 ? 'F' : 'G', app);
  }
  std::fclose(f);
}

// Sorts the times as well.
double median(std::vector<double>& times) {
  std::sort(times.begin(), times.end());
  size_t n = times.size();
  return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

double timeCommand(const std::string& command, std::string* output) {
  auto t0 = std::chrono::steady_clock::now();
  std::FILE* p = popen(command.c_str(), "r");
  char chunk[4096];
  output->clear();
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) output->append(chunk, n);
  pclose(p);
  return seconds(t0);
}

struct ReaderRun {
  double seconds = 0;
  long maxRssKb = 0;
  int64_t apps = 0, requests = 0, total = 0;
};

// In a child process, so each size's peak memory is its own.
ReaderRun runReader() {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    video::HeadlessPresenter presenter;
    video::setPresenter(&presenter);
    initScreen();
    auto t0 = std::chrono::steady_clock::now();
    AppUsageList list = readAppUsage(kLog, 0, int64_t{1} << 40, std::nullopt);
    ReaderRun r;
    r.seconds = seconds(t0);
    if (getenv("TWICE")) {
      t0 = std::chrono::steady_clock::now();
      list = readAppUsage(kLog, 0, int64_t{1} << 40, std::nullopt);
      std::fprintf(stderr, "second run %.3f s\n", seconds(t0));
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    r.maxRssKb = usage.ru_maxrss;
    r.apps = static_cast<int64_t>(list.entries.size());
    for (const AppUsage& a : list.entries) {
      r.requests += a.requests;
      r.total += a.totalSeconds;
    }
    if (write(fds[1], &r, sizeof r) != sizeof r) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  ReaderRun r;
  if (read(fds[0], &r, sizeof r) != sizeof r) std::fprintf(stderr, "reader child failed\n");
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return r;
}

// The text-mode read of the DOS layer alone, and its binary read for comparison.
double timeDosRead(unsigned flags) {
  dos::File f;
  std::string err;
  if (!f.open(kLog, dos::OpenRead | flags, &err)) return -1;
  std::vector<char> buf(1 << 20);
  auto t0 = std::chrono::steady_clock::now();
  while (f.read(buf.data(), static_cast<int>(buf.size())) > 0) {
  }
  return seconds(t0);
}

// Where the reader's time goes: splitting lines, taking records, totalling.
// The log is opened as the readers open it.
void timePhases() {
  std::string err;
  double t[3];
  for (int phase = 0; phase < 3; ++phase) {
    dos::File f;
    if (!f.open(kLog, dos::OpenRead | dos::OpenBinary, &err)) return;
    auto t0 = std::chrono::steady_clock::now();
    int64_t sum = 0;
    LogLineReader lines(&f);
    if (phase == 0) {
      char* line;
      size_t length;
      while (lines.next(&line, &length)) sum += static_cast<int64_t>(length);
    } else if (phase == 1) {
      LogRecord rec;
      for (LogLine kind; (kind = lines.next(&rec)) != LogLine::End;) {
        if (kind == LogLine::Record) sum += rec.duration;
      }
    } else {
      AppUsageList list;
      list.logPath = kLog;
      totalAppUsage(f, 0, int64_t{1} << 40, std::nullopt, &list, [] {});
    }
    if (sum == 42) std::printf(" ");
    t[phase] = seconds(t0);
  }
  std::printf("  phases: lines %.3f s, records %.3f s, totalAppUsage without busy box %.3f s\n", t[0],
              t[1], t[2]);
}

void benchSize(const std::string& root, int64_t records) {
  const std::string host = root + "/sys/LOGS/USAGE.LOG";
  makeLog(host, records);
  std::string out;
  timeCommand("cat '" + host + "' > /dev/null", &out);  // into the page cache
  const std::string awk =
      "mawk '{ if (NF >= 5 && toupper($1) == \"C\" && $2 >= 0 && $2 <= 1099511627776) "
      "{ k = toupper(substr($5, 3)); n[k]++; t[k] += $3 } } "
      "END { for (k in n) { apps++; req += n[k]; tot += t[k] } printf \"%d %d %.0f\\n\", apps, req, tot }' '" +
      host + "'";
  // STATS_BENCH_QUICK=1 leaves out mawk, for quick turns on the reader alone.
  double mawk = getenv("STATS_BENCH_QUICK") ? 0 : timeCommand(awk, &out);
  const char* runsText = getenv("STATS_BENCH_RUNS");
  int runs = runsText ? std::max(1, std::atoi(runsText)) : 5;
  std::vector<double> wcTimes, readerTimes;
  ReaderRun r;
  for (int i = 0; i < runs; ++i) {
    std::string lines;
    wcTimes.push_back(timeCommand("wc -l < '" + host + "'", &lines));
    r = runReader();
    readerTimes.push_back(r.seconds);
  }
  double wc = median(wcTimes);
  r.seconds = median(readerTimes);
  double textRead = timeDosRead(0);
  double binRead = timeDosRead(dos::OpenBinary);
  std::printf("records %" PRId64 " (%.0f MB)\n", records,
              static_cast<double>(std::filesystem::file_size(host)) / 1e6);
  std::printf("  readAppUsage   %7.3f s  median of %d (%.3f to %.3f)  peak RSS %ld KB  (%" PRId64
              " apps, %" PRId64 " requests, %" PRId64 " s)\n",
              r.seconds, runs, readerTimes.front(), readerTimes.back(), r.maxRssKb, r.apps, r.requests,
              r.total);
  if (out.empty()) out = "skipped\n";
  std::printf("  mawk           %7.3f s  -> %s", mawk, out.c_str());
  std::printf("  wc -l          %7.3f s  median of %d (%.3f to %.3f)\n", wc, runs, wcTimes.front(),
              wcTimes.back());
  std::printf("  dos::File read %7.3f s text mode, %.3f s binary\n", textRead, binRead);
  timePhases();
  std::printf("  readAppUsage is %.1fx faster than mawk, %.2fx the time of wc -l\n", mawk / r.seconds,
              r.seconds / wc);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int64_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoll(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {1000000, 10000000};
  scratchnet::Network net("stats_bench");
  makeNetwork(net);
  for (int64_t n : sizes) benchSize(net.root(), n);
  return 0;
}
