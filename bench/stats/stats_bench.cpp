// Generates usage logs in a scratch network (with the applications' spec
// files) and times, side by side in one run on each: totalAppUsage
// on one thread and on all threads, a memchr count of the log's line ends
// (the floor of one pass over its bytes), wc -l and an equivalent mawk
// program; and the reader's peak memory.
//
// Two shapes of log: "uniform", 200 applications F:\APPS\APPnnn and 2,000
// users USERnnnn drawn evenly; and "site", shaped like a real site's: 200
// applications with DOS paths of three to five levels (about half the keys
// longer than 16 bytes), 2,000 users, skewed popularity, drives F, G and H.
//
//   stats_bench [records...]   (default: 1000000 10000000)
//
// The machine may be shared: STATS_BENCH_RUNS=n (default 5) times each
// contender n times, in turns, and reports the medians. STATS_BENCH_QUICK=1
// leaves out mawk; STATS_BENCH_SHAPE=uniform or site runs one shape only;
// STATS_BENCH_PROFILE=totals (or records) runs only the one-thread reader
// (or only its records), five times, for a profiler (STATS_BENCH_THREADS=n:
// the totals on n threads instead); STATS_BENCH_KEEP=dir
// keeps each generated log there and links it in again on later runs.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/child.h"
#include "bench/support/line_count.h"
#include "usage/loglines.h"
#include "usage/logparts.h"
#include "usage/usage.h"
#include "platform/dos/dos.h"
#include "tests/support/scratch_network.h"

using namespace usage;

namespace {

constexpr int kApps = 200;
constexpr int kUsers = 2000;
constexpr int64_t kBase = 1767225600;  // 2026-01-01 00:00 UTC
const char* const kLog = "SERVER1\\SYS:LOGS\\USAGE.LOG";

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Rng {
  uint64_t x = 88172645463325252ull;
  uint64_t next() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

// Picks 0..n-1 with weight 1/(i+1): a few applications and users do most.
class Skewed {
 public:
  explicit Skewed(int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) cumulative_.push_back(sum += 1.0 / (i + 1));
    for (double& c : cumulative_) c /= sum;
  }
  int pick(double u) const {
    return static_cast<int>(std::lower_bound(cumulative_.begin(), cumulative_.end(), u) - cumulative_.begin());
  }

 private:
  std::vector<double> cumulative_;
};

struct Shape {
  const char* name;
  std::vector<std::string> apps;   // "\APPS\WP51\WP": the path after the drive
  std::vector<std::string> users;
  bool skewed = false;
  const char* drives = "FG";
};

Shape uniformShape() {
  Shape s{"uniform", {}, {}, false, "FG"};
  char buf[32];
  for (int a = 0; a < kApps; ++a) {
    std::snprintf(buf, sizeof buf, "\\APPS\\APP%03d", a);
    s.apps.push_back(buf);
  }
  for (int u = 0; u < kUsers; ++u) {
    std::snprintf(buf, sizeof buf, "USER%04d", u);
    s.users.push_back(buf);
  }
  return s;
}

// Directories and names as a site's server holds them.
Shape siteShape() {
  static const char* const dirs[] = {"APPS", "WP",   "DOS", "UTIL", "LAN", "ACCT", "CAD", "PUB",
                                     "SYS",  "NET",  "DBASE", "LEDGER", "PAYABLE", "AR",  "PROJECTS", "ENG",
                                     "DEPT", "SALES", "OFFICE", "WINAPPS"};
  static const char* const syllables[] = {"WP", "CALC", "ED", "DB", "PLAN", "LOG", "ACC", "NET", "X",
                                          "VIEW", "MAIL", "CAD", "PRO", "FAX", "ZIP", "PAY"};
  static const char* const surnames[] = {"SMITH",  "JONES", "BROWN", "MILLER", "DAVIS", "GARCIA", "WILSON",
                                         "MOORE",  "TAYLOR", "LEE",  "WHITE",  "HALL",  "YOUNG",  "KING",
                                         "WRIGHT", "LOPEZ", "HILL",  "SCOTT",  "GREEN", "ADAMS",  "BAKER",
                                         "NELSON", "CARTER", "PEREZ", "ROBERTS"};
  Shape s{"site", {}, {}, true, "FGH"};
  Rng r;
  while (s.apps.size() < kApps) {
    int levels = 3 + static_cast<int>(r.next() % 3);
    std::string path;
    for (int l = 0; l < levels - 2; ++l) path += std::string("\\") + dirs[r.next() % 20];  // F:\ is the first level
    std::string name = std::string(syllables[r.next() % 16]) + syllables[r.next() % 16];
    path += '\\';
    path.append(name, 0, 8);
    if (std::find(s.apps.begin(), s.apps.end(), path) == s.apps.end()) s.apps.push_back(path);
  }
  while (s.users.size() < kUsers) {
    std::string name = std::string(1, static_cast<char>('A' + r.next() % 26)) + surnames[r.next() % 25];
    name = name.substr(0, 8);
    if (std::find(s.users.begin(), s.users.end(), name) == s.users.end()) {
      s.users.push_back(name);
    } else if (name.size() < 8) {
      name += static_cast<char>('0' + r.next() % 10);
      if (std::find(s.users.begin(), s.users.end(), name) == s.users.end()) s.users.push_back(name);
    }
  }
  return s;
}

std::string hostPath(const std::string& dosTail) {
  std::string p = dosTail.substr(1);
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

// This process uses it.
void makeNetwork(scratchnet::Network& net, const std::vector<Shape>& shapes) {
  for (const char* d : {"sys", "sys/LOGS"}) net.dir(d);
  net.configure("SERVER SERVER1 3.12 LOGIN ADMIN\nVOLUME SERVER1\\SYS: $ROOT/sys\n"
                "MAP F: SERVER1\\SYS:\nMAP G: SERVER1\\SYS:\nMAP H: SERVER1\\SYS:\n",
                "NET.CFG");
  for (const Shape& shape : shapes) {
    for (size_t a = 0; a < shape.apps.size(); ++a) {
      net.file("sys/" + hostPath(shape.apps[a]) + ".GSS",
               "[MESSAGES]\r\n[GENERAL]\r\nOS DOS\r\nVERSION " + std::to_string(a % 7) +
                   ".0\r\nDESCRIPTION Application number " + std::to_string(a) + "\r\nNAME APP.EXE\r\n\r\n");
    }
  }
}

// The log as the wrapper writes it.
bool makeLog(const std::string& path, const Shape& shape, int64_t records) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "stats_bench: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  std::vector<char> buf(1 << 20);
  std::setvbuf(f, buf.data(), _IOFBF, buf.size());
  Rng r;
  Skewed apps(kApps), users(kUsers);
  size_t drives = std::strlen(shape.drives);
  for (int64_t i = 0; i < records; ++i) {
    uint64_t x = r.next();
    int app, user;
    int64_t duration;
    if (shape.skewed) {
      app = apps.pick(r.unit());
      user = users.pick(r.unit());
      duration = static_cast<int64_t>(std::exp(r.unit() * std::log(14400.0)));  // 1 s to 4 h
    } else {
      app = static_cast<int>(x % kApps);
      user = static_cast<int>((x >> 20) % kUsers);
      duration = static_cast<int64_t>((x >> 8) % 7200);
    }
    int64_t start = kBase + i * 3 + static_cast<int64_t>((x >> 40) % 3);
    std::fprintf(f, "C\t%" PRId64 "\t%" PRId64 "\t%s\t%c:%s  \r\n", start, duration,
                 shape.users[static_cast<size_t>(user)].c_str(), shape.drives[(x >> 60) % drives],
                 shape.apps[static_cast<size_t>(app)].c_str());
  }
  if (std::fclose(f) != 0) {
    std::fprintf(stderr, "stats_bench: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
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

// The floor: one pass over the bytes as a plain program makes it, 128 KB
// reads and memchr from one line end to the next.
double timeMemchrCount(const std::string& host, int64_t* lines) {
  auto t0 = std::chrono::steady_clock::now();
  *lines = benchsupport::memchrLineCount(host);
  return seconds(t0);
}

struct ReaderRun {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system, all threads
  long preempted = 0;     // involuntary context switches: others took the processor
  long maxRssKb = 0;
  int64_t apps = 0, requests = 0, total = 0;
};

ReaderRun runReader(unsigned threads) {
  return benchsupport::inChild<ReaderRun>([threads](ReaderRun* r) {
    setLogReadThreads(threads);
    auto t0 = std::chrono::steady_clock::now();
    AppUsageList list = benchsupport::totalLog(kLog);
    r->seconds = seconds(t0);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    r->maxRssKb = usage.ru_maxrss;
    auto tv = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    r->cpuSeconds = tv(usage.ru_utime) + tv(usage.ru_stime);
    r->preempted = usage.ru_nivcsw;
    r->apps = static_cast<int64_t>(list.entries.size());
    for (const AppUsage& a : list.entries) {
      r->requests += a.requests;
      r->total += a.totalSeconds;
    }
    return true;
  });
}

// Where one thread's time goes: lines alone, records, and the totals of a
// month's period (start compared as text) without the busy box.
void timePhases() {
  std::string err;
  double t[3];
  setLogReadThreads(1);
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
        if (kind == LogLine::Record) sum += rec.duration + static_cast<int64_t>(rec.startDigits.size());
      }
    } else {
      AppUsageList list;
      list.logPath = kLog;
      totalAppUsage(f, kBase + 86400 * 30, kBase + 86400 * 61, std::nullopt, &list, [] {});
    }
    if (sum == 42) std::printf(" ");
    t[phase] = seconds(t0);
  }
  setLogReadThreads(0);
  std::printf("  1 thread: lines %.3f s, records %.3f s, totals of one month %.3f s\n", t[0], t[1], t[2]);
}

// The log at host, generated or linked from STATS_BENCH_KEEP (a fresh one
// when the kept one cannot be made or linked).
bool provideLog(const std::string& host, const Shape& shape, int64_t records) {
  const char* keep = getenv("STATS_BENCH_KEEP");
  if (!keep) return makeLog(host, shape, records);
  const std::string kept = std::string(keep) + "/" + shape.name + "-" + std::to_string(records) + ".log";
  std::error_code ec;
  if (!std::filesystem::exists(kept, ec) && makeLog(kept + ".new", shape, records)) {
    std::filesystem::rename(kept + ".new", kept, ec);
  }
  std::filesystem::remove(host, ec);
  std::filesystem::create_hard_link(kept, host, ec);
  return !ec || makeLog(host, shape, records);
}

void benchLog(const std::string& root, const Shape& shape, int64_t records) {
  const std::string host = root + "/sys/LOGS/USAGE.LOG";
  if (!provideLog(host, shape, records)) std::exit(1);
  std::string out;
  timeCommand("cat '" + host + "' > /dev/null", &out);  // into the page cache
  const std::string awk =
      "mawk '{ if (NF >= 5 && toupper($1) == \"C\" && $2 >= 0 && $2 <= 1099511627776) "
      "{ k = toupper(substr($5, 3)); n[k]++; t[k] += $3 } } "
      "END { for (k in n) { apps++; req += n[k]; tot += t[k] } printf \"%d %d %.0f\\n\", apps, req, tot }' '" +
      host + "'";
  if (getenv("STATS_BENCH_PROFILE")) {  // the reader alone, for a profiler
    const char* threadsText = getenv("STATS_BENCH_THREADS");
    const unsigned threads = threadsText ? static_cast<unsigned>(std::max(1, std::atoi(threadsText))) : 1;
    setLogReadThreads(threads);
    double best = 1e9, bestCount = 1e9, bestCpu = 1e9;
    for (int i = 0; i < 5; ++i) {
      int64_t n;
      bestCount = std::min(bestCount, timeMemchrCount(host, &n));
      const double cpu0 = processCpuSeconds();
      auto t0 = std::chrono::steady_clock::now();
      AppUsageList list;
      list.logPath = kLog;
      dos::File f;
      std::string err;
      if (!f.open(kLog, dos::OpenRead | dos::OpenBinary, &err)) return;
      if (std::strcmp(getenv("STATS_BENCH_PROFILE"), "records") == 0) {
        LogLineReader lines(&f);
        LogRecord rec;
        int64_t sum = 0;
        for (LogLine kind; (kind = lines.next(&rec)) != LogLine::End;) sum += rec.duration;
        if (sum == 42) std::printf(" ");
      } else {
        totalAppUsage(f, 0, int64_t{1} << 40, std::nullopt, &list, [] {});
      }
      best = std::min(best, seconds(t0));
      bestCpu = std::min(bestCpu, processCpuSeconds() - cpu0);
    }
    std::printf("%s: fastest of 5, %u thread%s %.3f s (%.3f s of processor time), memchr count %.3f s\n", shape.name,
                threads, threads > 1 ? "s" : "", best, bestCpu, bestCount);
    return;
  }
  double mawk = getenv("STATS_BENCH_QUICK") ? 0 : timeCommand(awk, &out);
  const char* runsText = getenv("STATS_BENCH_RUNS");
  int runs = runsText ? std::max(1, std::atoi(runsText)) : 5;
  const unsigned all = logReadThreads();
  std::vector<double> wcTimes, memchrTimes, oneTimes, allTimes, oneCpu, allCpu, oneOff, allOff;
  ReaderRun one, many;
  int64_t lines = 0;
  for (int i = 0; i < runs; ++i) {
    std::string wc;
    wcTimes.push_back(timeCommand("wc -l < '" + host + "'", &wc));
    memchrTimes.push_back(timeMemchrCount(host, &lines));
    one = runReader(1);
    oneTimes.push_back(one.seconds);
    oneCpu.push_back(one.cpuSeconds);
    oneOff.push_back(static_cast<double>(one.preempted));
    many = runReader(0);
    allTimes.push_back(many.seconds);
    allCpu.push_back(many.cpuSeconds);
    allOff.push_back(static_cast<double>(many.preempted));
  }
  double wc = median(wcTimes), mc = median(memchrTimes);
  double t1 = median(oneTimes), tn = median(allTimes);
  size_t longKeys = 0;
  for (const std::string& app : shape.apps) longKeys += app.size() > 16;
  std::printf("%s log, %" PRId64 " records (%.0f MB, %zu of %zu keys over 16 bytes), %u processors to run on; "
              "medians of %d\n",
              shape.name, records, static_cast<double>(std::filesystem::file_size(host)) / 1e6, longKeys,
              shape.apps.size(), all, runs);
  std::printf("  totalAppUsage, 1 thread   %7.3f s (%.3f to %.3f)  peak RSS %ld KB  (%" PRId64 " apps, %" PRId64
              " requests, %" PRId64 " s)\n",
              t1, oneTimes.front(), oneTimes.back(), one.maxRssKb, one.apps, one.requests, one.total);
  std::printf("  totalAppUsage, %2u threads %7.3f s (%.3f to %.3f)  peak RSS %ld KB  (%" PRId64 " apps, %" PRId64
              " requests, %" PRId64 " s)\n",
              all, tn, allTimes.front(), allTimes.back(), many.maxRssKb, many.apps, many.requests, many.total);
  std::printf("  memchr line count        %7.3f s (%.3f to %.3f)  %" PRId64 " lines\n", mc, memchrTimes.front(),
              memchrTimes.back(), lines);
  std::printf("  wc -l                    %7.3f s (%.3f to %.3f)\n", wc, wcTimes.front(), wcTimes.back());
  if (out.empty()) out = "skipped\n";
  std::printf("  mawk                     %7.3f s  -> %s", mawk, out.c_str());
  std::printf("  processor time (user and system, medians): 1 thread %.3f s, %u threads %.3f s; "
              "times preempted %.0f and %.0f\n",
              median(oneCpu), all, median(allCpu), median(oneOff), median(allOff));
  std::printf("  1 thread: %.2fx the memchr count, %.2fx wc -l", t1 / mc, t1 / wc);
  if (mawk > 0) std::printf(", %.1fx faster than mawk", mawk / t1);
  std::printf("\n  %u threads: %.2fx the memchr count, %.2fx wc -l, %.2fx faster than 1 thread\n", all, tn / mc,
              tn / wc, t1 / tn);
  timePhases();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int64_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoll(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {1000000, 10000000};
  std::vector<Shape> shapes;
  const char* only = getenv("STATS_BENCH_SHAPE");
  if (!only || std::strcmp(only, "uniform") == 0) shapes.push_back(uniformShape());
  if (!only || std::strcmp(only, "site") == 0) shapes.push_back(siteShape());
  scratchnet::Network net("stats_bench");
  makeNetwork(net, shapes);
  for (int64_t n : sizes) {
    for (const Shape& shape : shapes) benchLog(net.root(), shape, n);
  }
  return 0;
}
