// Licence planning: for each application (and period bucket), the most runs
// in progress at once and when first reached, the time-weighted average in
// progress, the levels not exceeded 95 % and 99 % of its busy seconds, the
// minutes at or over the licences owned, and the runs a site owning fewer
// licences would have turned away.
//
// The runs are taken as the peak's sweep takes them (peak.h): in progress
// from the start second up to, not including, start plus duration; a
// zero-second run for its start second; clipped to the period. Unlike the
// peak's, every event is settled in time order, since the seconds at each
// level and the refusals depend on the order: starts and ends wait in a
// ring of 256-second buckets until no later record can start before them
// (the newest start seen less a window), and a record that starts in a
// bucket where its application has had events settled makes the
// application late, for a second sweep with the window the first measured.
//
// Refusals: runs in start order (at one second, ends before starts and the
// shorter run first), a run that starts while `count` admitted runs are in
// progress is refused and holds no licence. Admitted runs in progress are
// the runs in progress less the refused ones still running, so only the
// refused runs' ends are kept, each with the counts that refused it.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "usage/parts.h"

namespace usage {

// Hour: the local clock's hours, an hour repeated when the clock goes back
// a bucket of its own.
enum class CapacityBuckets { Whole, Day, Week, Month, Hour };

// A window of each local day, [first:00, last:00); 0-24 the whole day.
struct DayHours {
  int first = 0;
  int last = 24;
  bool wholeDay() const { return first == 0 && last == 24; }
};

// The local calendar the buckets and hours are counted in; the time-zone
// rules are asked once per day and bucket.
class LocalCalendar {
 public:
  explicit LocalCalendar(DayHours hours = {}) : hours_(hours) {}
  // The bucket holding t: [start, end); Whole is [INT64_MIN, INT64_MAX).
  void bucketOf(CapacityBuckets kind, int64_t t, int64_t* start, int64_t* end);
  // The local day holding t, and its window of hours within it.
  struct Day {
    int64_t start = 0, end = 0;
    int64_t windowStart = 0, windowEnd = 0;
  };
  Day dayOf(int64_t t);
  // Seconds of [a, b) within the hours of their days.
  int64_t windowSeconds(int64_t a, int64_t b);

 private:
  struct Span {
    int64_t start, end;
  };
  static bool find(const std::vector<Span>& spans, int64_t t, Span* out);
  Span make(CapacityBuckets kind, int64_t t) const;
  DayHours hours_;
  std::vector<Span> spans_[4];  // days, weeks, months, hours met so far, in order
  std::vector<Day> days_;       // with their windows, in order
};

// The smallest n such that the seconds at levels 1..n are at least
// percent % of all seconds at levels of 1 and more; secondsAt[l] holds the
// seconds at level l. 0 when there are none.
int64_t levelNotExceeded(const std::vector<int64_t>& secondsAt, int64_t percent);

namespace capacity_detail {

// Room in whole cache lines of its own: the sweeps of several workers run
// side by side, and two of them must never write one line.
template <typename T>
struct LineAllocator {
  using value_type = T;
  static constexpr size_t kLine = 64;
  LineAllocator() = default;
  template <typename U>
  LineAllocator(const LineAllocator<U>&) {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T) - kLine) throw std::bad_alloc();
    const size_t bytes = (n * sizeof(T) + kLine - 1) / kLine * kLine;
    return static_cast<T*>(::operator new(bytes, std::align_val_t{kLine}));
  }
  void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t{kLine}); }
  template <typename U>
  bool operator==(const LineAllocator<U>&) const {
    return true;
  }
};
template <typename T>
using LineVector = std::vector<T, LineAllocator<T>>;

}  // namespace capacity_detail

struct CapacityRow {
  size_t app = 0;
  int64_t start = 0, end = 0;  // the bucket: [start, end) (Whole: the period)
  int64_t peak = 0;
  int64_t first = 0;           // first second with that many
  int64_t busySeconds = 0;     // seconds with a run in progress
  int64_t runSeconds = 0;      // runs in progress summed over the seconds (within the hours)
  int64_t p95 = 0, p99 = 0;
  int64_t minutesAtOwned = 0;  // minutes the runs in progress reached the count owned
  bool owned = false;          // the application has a count owned
  // Runs refused, for each of the sweep's counts, then for the count owned.
  std::vector<int64_t> refused;
};

// A local hour of an application's (an hour the clock repeats is two).
struct CapacityHour {
  size_t app = 0;
  int64_t start = 0;    // the hour's first second
  int64_t peak = 0;     // the most runs in progress at once in it
  int64_t refused = 0;  // runs started in it refused under the count owned (0: none owned)
};

class CapacitySweep {
 public:
  struct Options {
    int64_t from = 0, to = 0;  // moments from `from` up to, not including, `to`
    CapacityBuckets buckets = CapacityBuckets::Whole;
    DayHours hours;
    int64_t window = 86400;  // how far before the newest start a later record may start
    std::vector<int64_t> counts;  // the licence counts every application is tried with
    // Each application's hours too (hours()): what Hour buckets would give
    // of their peak and refusals, in the same sweep as the buckets asked for.
    bool hourPeaks = false;
  };
  // ownedOf(app): the licences owned of an application, -1 for none; asked
  // once per application, on the sweep's thread.
  CapacitySweep(Options options, std::function<int64_t(size_t app)> ownedOf);

  using Run = PartRun;
  static constexpr uint32_t kSkipKey = UINT32_MAX;
  // A run of application app (the same as addRuns with a batch of one).
  void add(size_t app, int64_t start, int64_t duration);
  // Each run of [begin, end), of application appOfKey[key] for keys below
  // `keys` (kSkipKey: not this sweep's, not even observed).
  void addRuns(const Run* begin, const Run* end, const uint32_t* appOfKey, size_t keys);

  // Settles everything; rows of every application (and bucket) with a run
  // in progress, late applications left out.
  std::vector<CapacityRow> finish();
  // With Options::hourPeaks, after finish(): every local hour with a run
  // in progress or a refusal, of each application but the late ones.
  std::vector<CapacityHour> hours();

  bool late(size_t app) const { return app < apps_.size() && apps_[app].late; }
  bool anyLate() const { return anyLate_; }
  int64_t neededWindow() const { return neededWindow_ < INT64_MAX ? neededWindow_ + 1 : INT64_MAX; }
  // The first and the last second of a run in the period, of any
  // application; first > last when there was none.
  int64_t firstSecond() const { return firstSecond_; }
  int64_t lastSecond() const { return lastSecond_; }

  static constexpr int kSecondBits = 8;
  // Applications are numbered below this; a run of one above it is left
  // out and makes tooManyApps() true.
  static constexpr size_t kMostApps = size_t{1} << (32 - kSecondBits);
  bool tooManyApps() const { return tooManyApps_; }

 private:
  // A bucket's starts (with their runs' ends) and ends, each as its
  // application and its second in the bucket in one word; the room is
  // kept from one use of the bucket to the next.
  struct Start {
    int64_t stop;
    uint32_t bits;
  };
  template <typename T>
  struct Room {
    std::unique_ptr<T[]> items;
    uint32_t size = 0;
    uint32_t room = 0;
    void push(const T& t) {
      if (size == room) grow();
      items[size++] = t;
    }
    void grow();
  };
  struct Bucket {
    Room<Start> starts;
    Room<uint32_t> ends;
  };
  // An event of a bucket being put in time order: key is the second times
  // two, and 1 for a start, so that ends come first.
  struct Slot {
    int64_t stop;  // a start's run end
    uint32_t app;
    uint32_t key;
  };
  struct Event {
    int64_t time;
    int64_t stop;  // starts: the run's end; ends: 0
    uint32_t app;
    bool start;
  };
  // A refused run still in progress: its end, and the trials that refused
  // it: their bits with up to 64 trials, else 1 + its row of wideRefused.
  struct Refused {
    int64_t stop;
    uint64_t trials;
  };
  static constexpr size_t kMaskTrials = 64;
  struct Totals {
    int64_t peak = 0, first = 0, busy = 0, runSeconds = 0, minutes = 0;
    int64_t lastMinute = INT64_MIN;
  };
  // A count tried: its refused runs in progress, and in the bucket. A
  // start's trials read these side by side.
  struct Trial {
    int64_t count = 0;
    int64_t running = 0;
    int64_t refused = 0;
  };
  // What a bucket's events read first: the first cache line.
  struct alignas(64) App {
    int64_t level = 0;
    int64_t at = INT64_MIN;  // the last event settled
    int64_t start = INT64_MIN, end = INT64_MIN;  // its report bucket
    int64_t bucket = INT64_MIN;  // the last ring bucket with events settled
    int64_t over = INT64_MAX;    // the level counted as at or over the count owned
    int64_t fewest = 0;  // the smallest count tried, once known
    bool late = false;
    bool known = false;  // its counts taken
    int64_t firstRefusedEnd = INT64_MAX;  // the top of refused, at hand
    capacity_detail::LineVector<Trial> trials;  // the sweep's counts, then the count owned
    int64_t* secondsAtLevel = nullptr;  // secondsAt's, at hand
    uint64_t levels = 0;
    capacity_detail::LineVector<int64_t> secondsAt;  // by level, in the bucket
    Totals totals;
    // With hourPeaks: the hour at hand, and those done.
    int64_t hourStart = INT64_MIN, hourEnd = INT64_MIN;
    int64_t hourPeak = 0, hourRefused = 0;
    std::vector<CapacityHour> hours;
    int64_t owned = -1;
    LocalCalendar::Day day{INT64_MIN, INT64_MIN, 0, 0};
    capacity_detail::LineVector<Refused> refused;  // a heap, the earliest end on top
    // More than 64 trials: rows of refused bits, and the free ones.
    capacity_detail::LineVector<uint64_t> wideRefused;
    capacity_detail::LineVector<uint64_t> freeRows;
  };

  static int64_t ringBucketOf(int64_t t) { return t >> kSecondBits; }
  void settleDue();
  void insert(const Event& e);
  void settleBefore(int64_t time);
  void settleBucket(Bucket& bucket, int64_t index);
  void settleEvent(uint32_t id, int64_t time, bool start, int64_t stop);
  void startRun(App& a, uint32_t id, int64_t time, int64_t stop);
  void know(App& a, uint32_t id);
  void endRefused(App& a);
  uint64_t refuseWide(App& a);
  void account(App& a, uint32_t id, int64_t t0, int64_t t1) {
    // Most intervals lie in the application's bucket, with no hours to find.
    // The busy seconds and, over whole days, the runs' seconds follow from
    // the seconds at each level when the bucket closes.
    if (t0 >= a.start && t1 <= a.end && wholeDay_ && static_cast<uint64_t>(a.level) < a.levels) {
      Totals& t = a.totals;
      a.secondsAtLevel[a.level] += t1 - t0;
      if (a.level > t.peak) {
        t.peak = a.level;
        t.first = t0;
      }
      if (a.level >= a.over) countMinutes(t, t0, t1);
      if (o_.hourPeaks) trackHours(a, id, t0, t1);
      return;
    }
    accountPieces(a, id, t0, t1);
  }
  void trackHours(App& a, uint32_t id, int64_t t0, int64_t t1) {
    if (t0 >= a.hourStart && t1 <= a.hourEnd) [[likely]] {
      a.hourPeak = std::max(a.hourPeak, a.level);
      return;
    }
    hourPieces(a, id, t0, t1);
  }
  void hourPieces(App& a, uint32_t id, int64_t t0, int64_t t1);
  void enterHour(App& a, uint32_t id, int64_t t);
  void closeHour(App& a, uint32_t id);
  void accountPieces(App& a, uint32_t id, int64_t t0, int64_t t1);
  static void countMinutes(Totals& t, int64_t t0, int64_t t1);
  void enterBucket(App& a, uint32_t id, int64_t t);
  void closeBucket(App& a, uint32_t id);
  void markLate(App& a) {
    a.late = true;
    a.bucket = INT64_MAX;
    anyLate_ = true;
  }
  void growRing(int64_t bucket);

  Options o_;
  std::function<int64_t(size_t)> ownedOf_;
  LocalCalendar calendar_;
  int64_t newest_ = INT64_MIN;
  int64_t nextSettle_ = INT64_MIN;
  int64_t neededWindow_ = 0;
  int64_t firstSecond_ = INT64_MAX, lastSecond_ = INT64_MIN;
  bool anyLate_ = false;
  bool tooManyApps_ = false;
  std::vector<App> apps_;
  // ring_[b & (size - 1)] holds ring bucket b for b from base_ on; events
  // further ahead wait in far_ (a heap), events before base_ of
  // applications not settled that far in early_.
  std::vector<Bucket> ring_;
  size_t ringMask_ = 0;
  bool wholeDay_ = true;
  int64_t base_ = 0;
  size_t pending_ = 0;
  std::vector<Event> far_;
  std::vector<Event> early_;
  std::vector<Slot> sorted_;
  std::vector<uint32_t> counted_;
  std::vector<CapacityRow> rows_;
};

}  // namespace usage
