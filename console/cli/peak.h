// The peak of concurrent use: for each application, the most of its runs in
// progress at the same moment, the first moment that was reached and in how
// many minutes of the period it was reached; per period or per local day.
//
// A run is in progress from its start second up to, not including, its
// start plus its duration; a run of zero seconds at its start second. One
// sweep over the start and end events in time order, held in a ring of
// buckets of 64 seconds until settled: the log is appended as runs end, so
// its starts come nearly in order, and events are settled once no later
// record can start before them (the newest start seen less a window). A
// record that starts in a bucket where its application has had events
// settled makes the application late; a second sweep, with the window the
// first one measured, settles those applications exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace cli {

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

  // A run of application app; its time counts only within the period.
  void add(size_t app, int64_t start, int64_t duration);
  // A record of an application this sweep leaves to another: it moves the
  // newest start as add() would.
  void observe(int64_t start);

  // Settles all events; rows of every application (and day) with a run in
  // progress, late applications left out.
  std::vector<PeakRow> finish();

  bool late(size_t app) const { return app < apps_.size() && apps_[app].late; }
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
  // A start or an end in its bucket, which holds the two apart.
  struct Slot {
    uint32_t app;
    uint8_t second;  // of the bucket
  };
  // A bucket's events of one kind: all a push reads is the size and room;
  // more room is found by grow(), out of the way.
  struct Slots {
    std::unique_ptr<Slot[]> slots;
    size_t size = 0;
    size_t room = 0;
    const Slot* begin() const { return slots.get(); }
    const Slot* end() const { return slots.get() + size; }
  };
  struct Bucket {
    Slots starts;
    Slots ends;
  };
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
    // is late.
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

  App& app(size_t id);
  void settleDue();
  void insert(const Event& e);
  void push(const Event& e, int64_t bucket);
  void insertFar(const Event& e, int64_t bucket);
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

  int64_t from_, to_;
  bool byDay_;
  int64_t window_;
  int64_t newest_ = INT64_MIN;
  int64_t nextSettle_ = INT64_MIN;
  int64_t neededWindow_ = 0;
  bool anyLate_ = false;
  std::vector<App> apps_;
  // Pending events by bucket: ring_[b & (size - 1)] holds bucket b, the
  // seconds [64 b, 64 b + 64), for b from base_ on; events further ahead
  // wait in far_, events of buckets already settled (of applications that
  // are not late) in early_.
  std::vector<Bucket> ring_;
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

}  // namespace cli
