// The peak of concurrent use: for each application, the most of its runs in
// progress at the same moment, the first moment that was reached and in how
// many minutes of the period it was reached; per period or per local day.
//
// A run is in progress from its start second up to, not including, its
// start plus its duration; a run of zero seconds at its start second. One
// sweep over the start and end events in time order, held in a ring of
// buckets of 256 seconds until settled: the log is appended as runs end, so
// its starts come nearly in order, and events are settled once no later
// record can start before them (the newest start seen less a window). A
// record that starts in a bucket where its application has had events
// settled makes the application late; a second sweep, with the window the
// first one measured, settles those applications exactly.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "usage/parts.h"
#include "usage/usage.h"

namespace usage {

struct PeakRow {
  size_t app = 0;
  int64_t day = 0;      // local midnight of the day (by day), else 0
  int64_t peak = 0;     // runs in progress at once
  int64_t first = 0;    // first second with that many
  int64_t minutes = 0;  // minutes in which that many were reached
};

class PeakSweep {
 public:
  // Moments from `from` up to, not including, `to`. window: how far before
  // the newest start seen a later record may start.
  PeakSweep(int64_t from, int64_t to, bool byDay, int64_t window);

  // A run of application app; its time counts only within the period. The
  // same as addRuns() with a batch of one.
  void add(size_t app, int64_t start, int64_t duration);
  // A record of an application this sweep leaves to another: it moves the
  // newest start as add() would.
  void observe(int64_t start);

  // Runs as batches of them are handed over.
  using Run = PartRun;
  static constexpr uint32_t kLongRun = PartRun::kLongRun;
  static constexpr uint32_t kSkipKey = UINT32_MAX;
  // add() for each run of [begin, end), of application appOfKey[key], for
  // keys below `keys` (kSkipKey: not this sweep's, not even observed). What
  // every run reads is kept in locals from one settle to the next, where
  // add() must load it again after each store.
  void addRuns(const Run* begin, const Run* end, const uint32_t* appOfKey, size_t keys);

  // Settles all events; rows of every application (and day) with a run in
  // progress, late applications left out. Once: what the sweep held is let go.
  std::vector<PeakRow> finish();
  // The local days met, [midnight, next midnight), sorted: those of the rows among them.
  const std::vector<std::pair<int64_t, int64_t>>& days() const { return days_; }

  static constexpr int kSecondBits = 8;  // buckets of 256 seconds: a shift, not a division
  // Applications are numbered below this; a run of one above it is left
  // out and makes tooManyApps() true.
  static constexpr size_t kMostApps = size_t{1} << (32 - kSecondBits);
  bool tooManyApps() const { return tooManyApps_; }

  bool late(size_t app) const { return app < apps_.size() && apps_[app].late; }
  // At most about this many bytes of events held: past it the sweep drops
  // them all and takes no more runs, its rows none (overflowed() true).
  // A window as long as the log (one run left on for as long) would
  // otherwise hold every event of its applications.
  void limitHeld(size_t bytes) { heldLimit_ = bytes; }
  bool overflowed() const { return overflowed_; }
  bool anyLate() const { return anyLate_; }
  // The window that settles every application exactly.
  int64_t neededWindow() const { return neededWindow_ < INT64_MAX ? neededWindow_ + 1 : INT64_MAX; }

  // A run's start (+1) or end (-1), waiting to be settled.
  struct Event {
    int64_t time;
    uint32_t app;
    int32_t delta;
  };

 private:
  // A start or an end in its bucket, which holds the two apart: the
  // application and the second of the bucket in one word.
  struct Slot {
    uint32_t bits;
    uint32_t app() const { return bits >> kSecondBits; }
    uint32_t second() const { return bits & ((1u << kSecondBits) - 1); }
  };
  // A bucket's events of one kind: all a push reads is the size and room;
  // more room is found by grow(), out of the way.
  struct Slots {
    std::unique_ptr<Slot[]> slots;
    uint32_t size = 0;
    uint32_t room = 0;
    const Slot* begin() const { return slots.get(); }
    const Slot* end() const { return slots.get() + size; }
  };
  // 32 bytes: a shift from its index.
  struct Bucket {
    Slots starts;
    Slots ends;
  };
  static_assert(sizeof(Bucket) == 32);
  // An event of a bucket being put in time order.
  struct Step {
    uint32_t app;
    uint8_t second;
    int8_t delta;
  };
  struct Result {
    int64_t peak = 0;
    int64_t first = 0;
    int64_t minutes = 0;
    int64_t lastMinute = 0;
  };
  // The first cache line holds what a bucket's events read.
  struct alignas(64) App {
    // The last bucket with events settled: a run starting there or before
    // is late. INT64_MAX once late, so that one test finds both.
    int64_t bucket = INT64_MIN;
    int64_t level = 0;  // runs in progress from `at` on
    // Time of the last event settled; without days kept only where the
    // level could reach the peak, the only place it is read then.
    int64_t at = INT64_MIN;
    bool late = false;
    bool exact = false;  // the bucket's events are settled in time order
    // By day, while a bucket settles: starts it may hold below the peak,
    // and `at` before it.
    int64_t room = 0;
    int64_t atBefore = 0;
    Result whole;
    Result day;
    int64_t dayStart = INT64_MIN;  // the day of `day`, [dayStart, dayEnd)
    int64_t dayEnd = INT64_MIN;
  };

  // The bucket of time t, negative times too.
  static int64_t bucketOf(int64_t t) { return t >> kSecondBits; }

  void makeRoom(const uint32_t* appOfKey, size_t keys);
  void markLate(App& a) {
    a.late = true;
    a.bucket = INT64_MAX;
    anyLate_ = true;
  }
  void settleDue();
  void insert(const Event& e);
  void push(const Event& e, int64_t bucket);
  void pushSlot(Slots& slots, uint32_t app, int64_t time);
  void insertFar(const Event& e, int64_t bucket);
  // addRuns()' way for a run whose bucket is not in the ring, out of its loop.
  [[gnu::noinline]] void addOutside(uint32_t app, int64_t begin, int64_t stop, int64_t start);
  void growRing(int64_t bucket);
  void settleBefore(int64_t time);
  void grow(Slots& slots);
  void settleBucket(Bucket& bucket, int64_t index);
  void sumWhole(const Bucket& bucket, int64_t index);
  void sumByDay(const Bucket& bucket, int64_t index);
  void markExact(App& a, uint32_t id);
  void settleExact(const Bucket& bucket, int64_t index);
  void sortBySecond(std::vector<Step>* steps);
  void settleEvent(const Event& e);
  void account(size_t id, int64_t a, int64_t b);
  void record(Result* r, int64_t a, int64_t b, int64_t level);
  void closeDay(size_t id);
  void dayOf(int64_t t, int64_t* start, int64_t* end);
  void recycle(Slots& slots);
  size_t held() const;
  void overflow();

  int64_t from_, to_;
  bool byDay_;
  int64_t window_;
  int64_t newest_ = INT64_MIN;
  int64_t nextSettle_ = INT64_MIN;
  int64_t neededWindow_ = 0;
  bool anyLate_ = false;
  bool tooManyApps_ = false;
  size_t heldLimit_ = SIZE_MAX;
  bool overflowed_ = false;
  size_t slotRoom_ = 0;  // slots allocated, in every bucket and spare
  std::vector<App> apps_;
  // Pending events by bucket: ring_[b & (size - 1)] holds bucket b, the
  // seconds [256 b, 256 b + 256), for b from base_ on; events further ahead
  // wait in far_, events of buckets already settled (of applications that
  // are not late) in early_.
  std::vector<Bucket> ring_;
  size_t ringSize_ = 0;  // ring_.size(), at hand
  int64_t base_ = 0;
  size_t pending_ = 0;  // events in the ring
  std::vector<Event> far_;  // a heap, the earliest on top
  std::vector<Event> early_;
  std::vector<Step> sorted_;   // a bucket's events in time order, reused
  std::vector<Step> counted_;  // room for sorting by counting
  std::vector<uint32_t> exact_;  // applications a bucket settles in order
  // Room of settled buckets, the last settled on top: it is still in the
  // cache, where room last used days ago would not be.
  std::vector<Slots> spare_;
  std::vector<PeakRow> rows_;
  // Local days met so far, [midnight, next midnight), in order.
  std::vector<std::pair<int64_t, int64_t>> days_;
};

// What addRuns() takes out of its loop, inline there.

namespace peak_detail {

inline int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t out;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? INT64_MAX : INT64_MIN;
  return out;
}

inline int64_t saturatingSub(int64_t a, int64_t b) {
  int64_t out;
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? INT64_MAX : INT64_MIN;
  return out;
}

}  // namespace peak_detail

inline void PeakSweep::observe(int64_t start) {
  newest_ = std::max(newest_, start);
  // A bucket at a time: nothing to do before the next one is due.
  if (start >= nextSettle_) settleDue();
}

// A start or an end at time into its bucket's slots (growing them changes
// nothing else of the sweep).
inline void PeakSweep::pushSlot(Slots& slots, uint32_t app, int64_t time) {
  if (slots.size == slots.room) grow(slots);
  const uint32_t second = static_cast<uint32_t>(time & ((int64_t{1} << kSecondBits) - 1));
  slots.slots[slots.size++] = {app << kSecondBits | second};
}

// Event e into its bucket b, within the ring.
inline void PeakSweep::push(const Event& e, int64_t b) {
  Bucket& bucket = ring_[static_cast<size_t>(b) & (ringSize_ - 1)];
  pushSlot(e.delta > 0 ? bucket.starts : bucket.ends, e.app, e.time);
  ++pending_;
}

inline void PeakSweep::insert(const Event& e) {
  const int64_t b = bucketOf(e.time);
  // Below base_ the difference wraps, far beyond the ring's size.
  if (static_cast<uint64_t>(b) - static_cast<uint64_t>(base_) < ringSize_) {
    push(e, b);
  } else {
    insertFar(e, b);
  }
}

}  // namespace usage
