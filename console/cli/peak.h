// The peak of concurrent use: for each application, the most of its runs in
// progress at the same moment, the first moment that was reached and in how
// many minutes of the period it was reached; per period or per local day.
//
// A run is in progress from its start second up to, not including, its
// start plus its duration; a run of zero seconds at its start second. One
// sweep over the start and end events in time order, held in a ring of
// minute buckets until settled: the log is appended as runs end, so its starts come nearly in
// order, and events are settled once no later record can start before them
// (the newest start seen less a window). A record that starts before what
// is settled makes its application late; a second sweep, with the window the
// first one measured, settles those applications exactly.
#pragma once

#include <cstddef>
#include <cstdint>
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
  // The same in its minute's bucket: half the room, so a day of them
  // stays in the cache.
  struct Slot {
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
  struct App {
    int64_t at = INT64_MIN;  // time of the last event settled
    int64_t level = 0;       // runs in progress from then on
    bool late = false;
    Result whole;
    Result day;
    int64_t dayStart = INT64_MIN;  // the day of `day`, [dayStart, dayEnd)
    int64_t dayEnd = INT64_MIN;
  };

  App& app(size_t id);
  void insert(const Event& e);
  void growRing(int64_t minute);
  void settleBefore(int64_t time);
  void settleBucket(std::vector<Slot>& bucket, int64_t minute);
  void settleEvent(const Event& e);
  void account(size_t id, int64_t a, int64_t b);
  void record(Result* r, int64_t a, int64_t b, int64_t level);
  void closeDay(size_t id);
  void dayOf(int64_t t, int64_t* start, int64_t* end);

  int64_t from_, to_;
  bool byDay_;
  int64_t window_;
  int64_t newest_ = INT64_MIN;
  int64_t nextSettle_ = INT64_MIN;
  int64_t neededWindow_ = 0;
  bool anyLate_ = false;
  std::vector<App> apps_;
  // Pending events by minute: ring_[m & (size - 1)] holds minute m for m
  // from base_ on; events further ahead wait in far_, events of minutes
  // already settled (of applications that are not late) in early_.
  std::vector<std::vector<Slot>> ring_;
  int64_t base_ = INT64_MIN;
  size_t pending_ = 0;  // events in the ring
  std::vector<Event> far_;  // a heap, the earliest on top
  std::vector<Event> early_;
  std::vector<Slot> sorted_;  // a bucket in time order, reused
  // Room of settled buckets, the last settled on top: it is still in the
  // cache, where room last used days ago would not be.
  std::vector<std::vector<Slot>> spare_;
  std::vector<PeakRow> rows_;
  // Local days met so far, [midnight, next midnight), in order.
  std::vector<std::pair<int64_t, int64_t>> days_;
};

}  // namespace cli
