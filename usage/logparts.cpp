#include "usage/logparts.h"

#include <errno.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

namespace usage {

namespace {

unsigned configuredThreads = 0;
// Below this a part costs more to start than it saves.
int64_t partBytes = int64_t{4} << 20;
// Parts per thread, so that a thread slowed by others' work (or by the
// merge, which reads the spec files on the calling thread) is made up for,
// and the last part, which one thread reads while the others have nothing
// left, is short.
constexpr size_t kPartsPerThread = 16;
constexpr size_t kNoCut = SIZE_MAX;
// The first of bounded parts (see planParts).
constexpr int64_t kFirstBoundedPart = int64_t{64} << 10;
// A helper's ticks handed on together.
constexpr uint64_t kTicksAtOnce = 16;
std::vector<int64_t> fixedCuts;

unsigned processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

// The processors this process may run on, the calling thread's own last:
// helper t is started on the t-th (modulo their number). Empty when they
// cannot be told.
struct Placement {
  cpu_set_t allowed;
  std::vector<int> order;
};

Placement helperPlacement() {
  Placement p;
  CPU_ZERO(&p.allowed);
  if (sched_getaffinity(0, sizeof p.allowed, &p.allowed) != 0) return p;
  const int here = sched_getcpu();
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &p.allowed) && c != here) p.order.push_back(c);
  }
  if (here >= 0 && CPU_ISSET(here, &p.allowed)) p.order.push_back(here);
  return p;
}

// Moves the calling thread onto processor cpu, then lets it run anywhere it
// may again: it stays there unless the scheduler has a reason to move it.
// Left alone, a new thread is often started beside its parent and kept
// there for tens of milliseconds, which costs a short reading half its speed.
void startOn(const Placement& p, size_t t) {
  if (p.order.empty()) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(p.order[t % p.order.size()], &one);
  if (sched_setaffinity(0, sizeof one, &one) == 0) sched_setaffinity(0, sizeof p.allowed, &p.allowed);
}

// A cut looks this far for its line end: a line longer than this (or a
// log without line ends) is left whole to the part before, not looked
// through again for every cut after it.
constexpr int64_t kCutReach = int64_t{256} << 10;

// The offset just after the first LF at or after at - 1 and before limit;
// -1 when none.
int64_t lineEdgeBefore(int fd, int64_t at, int64_t limit) {
  if (at <= 0) return 0;
  char buf[1 << 14];
  for (int64_t pos = at - 1; pos < limit;) {
    size_t want = static_cast<size_t>(std::min<int64_t>(sizeof buf, limit - pos));
    ssize_t n = pread(fd, buf, want, pos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    if (const void* lf = std::memchr(buf, '\n', static_cast<size_t>(n))) {
      return pos + (static_cast<const char*>(lf) - buf) + 1;
    }
    pos += n;
  }
  return -1;
}

// The offset just after the first LF at or after at - 1; size when none.
int64_t lineEdgeFrom(int fd, int64_t at, int64_t size) {
  if (at <= 0) return 0;
  char buf[1 << 14];
  for (int64_t pos = at - 1; pos < size;) {
    size_t want = static_cast<size_t>(std::min<int64_t>(sizeof buf, size - pos));
    ssize_t n = pread(fd, buf, want, pos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return size;
    if (const void* lf = std::memchr(buf, '\n', static_cast<size_t>(n))) {
      return pos + (static_cast<const char*>(lf) - buf) + 1;
    }
    pos += n;
  }
  return size;
}

// What the threads of one reading share.
struct Reading {
  std::vector<LogPart> parts;
  const std::function<void(size_t, LogLineReader&, const std::function<void()>&)>* scan = nullptr;
  int fd = -1;
  std::atomic<size_t> next{0};
  std::atomic<size_t> cut{kNoCut};  // parts from this one on are not read: a reading failed
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> done;  // under mutex
  size_t finished = 0;     // under mutex
  size_t merged = 0;       // under mutex
  size_t ahead = 0;        // parts read beyond the merged ones at most; 0: any
  bool over = false;       // under mutex: nothing more is merged
  const std::function<bool()>* between = nullptr;  // LogPartsBound::between, if any
  std::exception_ptr error;
  // Ticks of other threads not yet passed on, last and on a cache line of
  // its own: the calling thread looks at it once per run of lines.
  alignas(64) std::atomic<uint64_t> runs{0};

  // Reads the next part not taken yet; false when none is left.
  bool readOne(const std::function<void()>& tick) {
    size_t i = next.fetch_add(1);
    if (i >= parts.size()) return false;
    if (ahead) {
      std::unique_lock<std::mutex> lock(mutex);
      auto mayRead = [&] { return i < merged + ahead || i > cut.load() || error; };
      while (!mayRead()) {
        // Other work meanwhile: every merge is followed by a call of changed.
        if (between) {
          lock.unlock();
          const bool did = (*between)();
          lock.lock();
          if (did || mayRead()) continue;
        }
        changed.wait(lock);
      }
    }
    if (i <= cut.load()) {
      try {
        LogLineReader lines(fd, parts[i].begin, parts[i].end);
        (*scan)(i, lines, tick);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!error) error = std::current_exception();
        cut.store(0);
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    done[i] = 1;
    ++finished;
    changed.notify_all();
    return true;
  }
};

void runOnePart(LogLineReader& lines,
                const std::function<void(size_t, LogLineReader&, const std::function<void()>&)>& scan,
                const std::function<void(size_t)>& merge, const std::function<void()>& onRun) {
  scan(0, lines, onRun);
  merge(0);
}

// The parts to read: even ones, a few for each thread (or those of the
// fixed cuts); with a bound, none longer than it allows.
std::vector<LogPart> planParts(int fd, int64_t size, unsigned threads, const LogPartsBound& bound) {
  size_t want = 1;
  if (!fixedCuts.empty()) {
    want = fixedCuts.size() + 1;
  } else if (threads > 1) {
    want = std::min<size_t>(threads * kPartsPerThread, static_cast<size_t>(std::max<int64_t>(1, size / partBytes)));
  }
  if (fixedCuts.empty() && bound.partBytes > 0) {
    want = std::max<size_t>(want, static_cast<size_t>((size + bound.partBytes - 1) / bound.partBytes));
  }
  std::vector<LogPart> parts = splitLogAtLines(fd, size, want);
  if (fixedCuts.empty() && bound.partBytes > 0 && parts.size() > 1) {
    // Bounded parts are merged as they are read, the first one holding up
    // the rest: it is short, so that its merge (the spec files of most
    // applications met) starts at once.
    const int64_t edge = lineEdgeFrom(fd, parts[0].begin + kFirstBoundedPart, size);
    if (edge > parts[0].begin && edge < parts[0].end) {
      parts.insert(parts.begin() + 1, LogPart{edge, parts[0].end});
      parts[0].end = edge;
    }
  }
  return parts;
}

// The calling thread's side of a reading: the helpers' ticks passed on,
// and the parts that are done merged in order.
struct Merger {
  Reading& r;
  const std::function<void(size_t)>& merge;
  const std::function<void()>& onRun;
  size_t merged = 0;

  void passTicks() {
    if (r.runs.load(std::memory_order_relaxed) == 0) return;
    for (uint64_t n = r.runs.exchange(0); n > 0; --n) onRun();
  }

  // The next part to merge is done (and nothing failed); under r.mutex.
  bool nextReady() const {
    return merged < r.parts.size() && r.done[merged] && merged <= r.cut.load() && !r.error;
  }

  // Merges the parts that are done, in order; the lock is held only to look.
  void mergeReady() {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!nextReady()) return;
      }
      merge(merged);
      // The log's position says how far it has been taken in, as a
      // sequential read's would (a progress line looks at it).
      ::lseek(r.fd, static_cast<off_t>(r.parts[merged].end), SEEK_SET);
      ++merged;
      if (r.ahead) {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.merged = merged;
        r.changed.notify_all();
      }
    }
  }
};

// A helper thread: reads parts while there are any, then does the other
// work of the parts merged from now on, till the last.
void helpRead(Reading& r, const Placement& placement, size_t t) {
  startOn(placement, t);
  // A helper's ticks are handed on a few at a time and after each
  // part: one shared counter written once per run of lines kept its
  // cache line going back and forth between the threads.
  uint64_t pending = 0;
  const std::function<void()> tick = [&] {
    if (++pending == kTicksAtOnce) {
      r.runs.fetch_add(pending, std::memory_order_relaxed);
      pending = 0;
    }
  };
  while (r.readOne(tick)) {
    r.runs.fetch_add(pending, std::memory_order_relaxed);
    pending = 0;
    while (r.between && (*r.between)()) {
    }
  }
  while (r.between) {
    if ((*r.between)()) continue;
    std::unique_lock<std::mutex> lock(r.mutex);
    if (r.over) break;
    r.changed.wait(lock);
  }
}

// The calling thread's part of a reading: unbounded, it reads parts too
// and merges between them; then it merges each part as it is done, till
// every part is.
void readAndMerge(Reading& r, Merger& m, const std::function<void()>& ownTick) {
  while (!r.ahead && r.readOne(ownTick)) {
    m.passTicks();
    m.mergeReady();
  }
  for (;;) {
    bool all;
    {
      std::unique_lock<std::mutex> lock(r.mutex);
      // Woken for the next part to merge as well: readers may be waiting for it.
      r.changed.wait_for(lock, std::chrono::milliseconds(20),
                         [&] { return r.finished == r.parts.size() || m.nextReady(); });
      all = r.finished == r.parts.size();
    }
    m.passTicks();
    // The last ones too while the helpers are there for their other work.
    m.mergeReady();
    if (all) break;
  }
}

// Ends a reading's helpers, however it ends.
struct Joiner {
  std::vector<std::thread>& threads;
  Reading& reading;
  ~Joiner() {
    {
      // A merge that failed leaves nothing more worth reading.
      std::lock_guard<std::mutex> lock(reading.mutex);
      if (std::uncaught_exceptions()) reading.cut.store(0);
      reading.over = true;
      reading.changed.notify_all();
    }
    for (std::thread& t : threads) t.join();
  }
};

// Two parts or more, read on helpers and (unbounded) this thread and
// merged here in order.
void readParts(Reading& r, unsigned threads, const std::function<void(size_t)>& merge,
               const std::function<void()>& onRun) {
  Merger m{r, merge, onRun};
  const std::function<void()> ownTick = [&] {
    onRun();
    m.passTicks();
  };
  std::vector<std::thread> workers;
  // Before the joiner: a helper may look at it until it is joined.
  const Placement placement = helperPlacement();
  {
    Joiner joiner{workers, r};
    // Bounded, the calling thread only merges: a part it read could wait
    // for its own merges.
    size_t helpers = std::min<size_t>(threads, r.parts.size()) - (r.ahead ? 0 : 1);
    for (size_t t = 0; t < helpers; ++t) {
      workers.emplace_back([&r, &placement, t] { helpRead(r, placement, t); });
    }
    readAndMerge(r, m, ownTick);
  }
  m.passTicks();
  if (r.error) std::rethrow_exception(r.error);
  m.mergeReady();
}

}  // namespace

void setLogReadThreads(unsigned threads) { configuredThreads = threads; }

unsigned logReadThreads() { return configuredThreads ? configuredThreads : processors(); }

void setLogPartBytes(int64_t bytes) { partBytes = std::max<int64_t>(1, bytes); }

void setLogPartCuts(std::vector<int64_t> offsets) { fixedCuts = std::move(offsets); }

std::vector<LogPart> splitLogAtLines(int fd, int64_t size, size_t parts) {
  std::vector<LogPart> out;
  int64_t begin = 0;
  if (!fixedCuts.empty()) parts = fixedCuts.size() + 1;
  for (size_t i = 1; i < parts && begin < size; ++i) {
    int64_t even = static_cast<int64_t>(static_cast<double>(size) * static_cast<double>(i) / static_cast<double>(parts));
    int64_t at = std::max(begin, fixedCuts.empty() ? even : fixedCuts[i - 1]);
    // Fixed cuts (tests) look as far as it takes.
    const int64_t limit = fixedCuts.empty() ? std::min(size, at + kCutReach) : size;
    int64_t edge = lineEdgeBefore(fd, at, limit);
    // No line end after this cut: none after any later one either, so the
    // rest is one part.
    if ((edge < 0 && limit >= size) || edge >= size) break;
    if (edge < 0) continue;
    if (edge > begin) {
      out.push_back({begin, edge});
      begin = edge;
    }
  }
  if (begin < size || out.empty()) out.push_back({begin, size});
  return out;
}

void runLogParts(dos::File& log, const std::function<void(size_t)>& begin,
                 const std::function<void(size_t, LogLineReader&, const std::function<void()>&)>& scan,
                 const std::function<void(size_t)>& merge, const std::function<void()>& onRun,
                 const LogPartsBound& bound) {
  struct stat st;
  int fd = log.hostFd();
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    begin(1);
    LogLineReader lines(&log);
    runOnePart(lines, scan, merge, onRun);
    return;
  }
  // The Ctrl-Z bytes that close the file are no part of its text.
  const int64_t size = textDataEnd(fd, st.st_size);
  const unsigned threads = bound.threads ? std::min(bound.threads, logReadThreads()) : logReadThreads();
  Reading r;
  r.parts = planParts(fd, size, threads, bound);
  r.fd = fd;
  r.scan = &scan;
  r.done.assign(r.parts.size(), 0);
  r.ahead = bound.ahead;
  // Bounded, the calling thread merges alone and tells every merge.
  if (bound.between && bound.ahead) r.between = &bound.between;
  begin(r.parts.size());
  if (r.parts.size() == 1) {
    LogLineReader lines(fd, 0, size);
    runOnePart(lines, scan, merge, onRun);
    return;
  }
  readParts(r, threads, merge, onRun);
}

}  // namespace usage
