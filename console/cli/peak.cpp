#include "console/cli/peak.h"

#include <algorithm>
#include <ctime>

namespace cli {

namespace {

// b > 0.
inline int64_t floorDiv(int64_t a, int64_t b) {
  if (a >= 0) return a / b;
  return a / b - (a % b != 0);
}

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t out;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? INT64_MAX : INT64_MIN;
  return out;
}

// For a heap with the earliest event on top.
bool laterEvent(const PeakSweep::Event& x, const PeakSweep::Event& y) { return x.time > y.time; }

// The first second of a minute, saturated.
int64_t minuteStart(int64_t minute) {
  int64_t out;
  if (__builtin_mul_overflow(minute, int64_t{60}, &out)) return minute > 0 ? INT64_MAX : INT64_MIN;
  return out;
}

}  // namespace

PeakSweep::PeakSweep(int64_t from, int64_t to, bool byDay, int64_t window)
    : from_(from), to_(to), byDay_(byDay), window_(window) {}

PeakSweep::App& PeakSweep::app(size_t id) {
  if (id >= apps_.size()) apps_.resize(id + 1);
  return apps_[id];
}

void PeakSweep::observe(int64_t start) {
  newest_ = std::max(newest_, start);
  // Whole minutes at a time: nothing to do before the next one is due.
  if (start < nextSettle_) return;
  int64_t settleTo = saturatingAdd(newest_, -window_);
  if (!ring_.empty() && floorDiv(settleTo, 60) > base_) settleBefore(settleTo);
  // The newest start from which the minute after base_ may settle.
  nextSettle_ = ring_.empty() ? INT64_MIN : saturatingAdd(minuteStart(saturatingAdd(base_, 1)), window_);
}

void PeakSweep::add(size_t id, int64_t start, int64_t duration) {
  if (ring_.empty()) nextSettle_ = INT64_MIN;
  App& a = app(id);
  int64_t begin = std::max(start, from_);
  int64_t end = std::min(saturatingAdd(start, std::max<int64_t>(duration, 1)), to_);
  if (newest_ != INT64_MIN && begin < newest_) {
    neededWindow_ = std::max(neededWindow_, saturatingAdd(newest_, -begin));
  }
  if (begin < end && !a.late) {
    if (begin < a.at) {
      // Its time is settled already: this application needs the second sweep.
      a.late = true;
      anyLate_ = true;
    } else {
      insert({begin, static_cast<uint32_t>(id), 1});
      insert({end, static_cast<uint32_t>(id), -1});
    }
  }
  observe(start);
}

namespace {

constexpr size_t kFirstRing = 4096;       // minutes: almost three days
constexpr int64_t kLargestRing = 1 << 18;  // about half a year
constexpr size_t kFewEvents = 24;

}  // namespace

void PeakSweep::insert(const Event& e) {
  int64_t minute = floorDiv(e.time, 60);
  if (ring_.empty()) {
    ring_.resize(kFirstRing);
    base_ = minute;
  }
  if (minute < base_) {
    early_.push_back(e);
    return;
  }
  if (minute - base_ >= static_cast<int64_t>(ring_.size())) growRing(minute);
  if (minute - base_ >= static_cast<int64_t>(ring_.size())) {
    far_.push_back(e);
    std::push_heap(far_.begin(), far_.end(), laterEvent);
    return;
  }
  std::vector<Slot>& bucket = ring_[static_cast<size_t>(minute) & (ring_.size() - 1)];
  if (bucket.capacity() == 0 && !spare_.empty()) {
    bucket.swap(spare_.back());
    spare_.pop_back();
  }
  bucket.push_back({e.app, static_cast<uint8_t>(e.time - minute * 60), static_cast<int8_t>(e.delta)});
  ++pending_;
}

// Room up to minute when the ring may grow that far.
void PeakSweep::growRing(int64_t minute) {
  size_t size = ring_.size();
  while (static_cast<int64_t>(size) <= minute - base_ && static_cast<int64_t>(size) < kLargestRing) size *= 2;
  if (size == ring_.size()) return;
  std::vector<std::vector<Slot>> grown(size);
  for (int64_t m = base_; m < base_ + static_cast<int64_t>(ring_.size()); ++m) {
    grown[static_cast<size_t>(m) & (size - 1)].swap(ring_[static_cast<size_t>(m) & (ring_.size() - 1)]);
  }
  ring_.swap(grown);
}

void PeakSweep::settleBefore(int64_t time) {
  if (ring_.empty()) return;
  if (!early_.empty()) {
    // Before the bucket at base_: they are later than everything settled of their applications.
    std::sort(early_.begin(), early_.end(), [](const Event& x, const Event& y) { return x.time < y.time; });
    for (const Event& e : early_) settleEvent(e);
    early_.clear();
  }
  const int64_t last = floorDiv(time, 60);  // minutes before it settle
  const size_t mask = ring_.size() - 1;
  while (base_ < last) {
    if (pending_ == 0) {
      // Nothing in the ring: on to the next far event, or to the end.
      int64_t next = far_.empty() ? last : std::min(last, floorDiv(far_.front().time, 60));
      base_ = std::max(base_, next);
    } else {
      std::vector<Slot>& bucket = ring_[static_cast<size_t>(base_) & mask];
      pending_ -= bucket.size();
      settleBucket(bucket, base_);
      ++base_;
      // A bucket written up to a window ago is long out of the cache: one a
      // few minutes ahead is fetched now, to be there when it settles.
      const std::vector<Slot>& next = ring_[static_cast<size_t>(base_ + 3) & mask];
      for (size_t i = 0; i < next.size(); i += 64 / sizeof(Slot)) __builtin_prefetch(&next[i]);
    }
    // Far events that the ring now reaches come in.
    while (!far_.empty() && floorDiv(far_.front().time, 60) < base_ + static_cast<int64_t>(ring_.size())) {
      std::pop_heap(far_.begin(), far_.end(), laterEvent);
      Event e = far_.back();
      far_.pop_back();
      insert(e);
    }
  }
}

// The bucket of one minute, put in time order by the second of the minute.
void PeakSweep::settleBucket(std::vector<Slot>& bucket, int64_t minute) {
  if (bucket.empty()) return;
  if (bucket.size() <= kFewEvents) {
    // A few are put in order in place: cheaper than counting seconds.
    for (size_t i = 1; i < bucket.size(); ++i) {
      const Slot e = bucket[i];
      size_t j = i;
      for (; j > 0 && bucket[j - 1].second > e.second; --j) bucket[j] = bucket[j - 1];
      bucket[j] = e;
    }
    sorted_.swap(bucket);
  } else {
    uint32_t counts[61] = {};
    for (const Slot& e : bucket) ++counts[e.second + 1];
    for (int i = 1; i < 61; ++i) counts[i] += counts[i - 1];
    sorted_.resize(bucket.size());
    for (const Slot& e : bucket) sorted_[counts[e.second]++] = e;
  }
  bucket.clear();
  spare_.push_back(std::move(bucket));
  bucket = std::vector<Slot>();
  const int64_t start = minute * 60;
  for (const Slot& e : sorted_) settleEvent({start + e.second, e.app, e.delta});
}

void PeakSweep::settleEvent(const Event& e) {
  App& a = apps_[e.app];
  if (a.late) return;
  if (e.time > a.at) {
    // Without days, only a level at the peak so far changes anything.
    if (a.level > 0 && (byDay_ || a.level >= a.whole.peak)) account(e.app, a.at, e.time);
    a.at = e.time;
  }
  a.level += e.delta;
}

// The level of app id holds from a up to b.
void PeakSweep::account(size_t id, int64_t a, int64_t b) {
  App& s = apps_[id];
  if (!byDay_) {
    record(&s.whole, a, b, s.level);
    return;
  }
  while (a < b) {
    if (a < s.dayStart || a >= s.dayEnd) {
      int64_t dayStart, dayEnd;
      dayOf(a, &dayStart, &dayEnd);
      if (dayStart != s.dayStart) {
        closeDay(id);
        s.dayStart = dayStart;
      }
      s.dayEnd = dayEnd;
    }
    int64_t piece = std::min(b, s.dayEnd);
    record(&s.day, a, piece, s.level);
    a = piece;
  }
}

void PeakSweep::record(Result* r, int64_t a, int64_t b, int64_t level) {
  if (level < r->peak) return;  // most of the time
  int64_t firstMinute = floorDiv(a, 60), lastMinute = floorDiv(b - 1, 60);
  if (level > r->peak) {
    *r = Result{level, a, lastMinute - firstMinute + 1, lastMinute};
  } else if (level == r->peak) {
    r->minutes += lastMinute - firstMinute + 1 - (firstMinute == r->lastMinute ? 1 : 0);
    r->lastMinute = lastMinute;
  }
}

void PeakSweep::closeDay(size_t id) {
  App& s = apps_[id];
  if (s.day.peak > 0) rows_.push_back({id, s.dayStart, s.day.peak, s.day.first, s.day.minutes});
  s.day = Result();
}

// The local day holding t: its midnight and the next. Worked out once a
// day: the time-zone rules are slow to ask.
void PeakSweep::dayOf(int64_t t, int64_t* start, int64_t* end) {
  auto after = std::upper_bound(days_.begin(), days_.end(), t,
                                [](int64_t x, const std::pair<int64_t, int64_t>& d) { return x < d.first; });
  if (after != days_.begin() && t < std::prev(after)->second) {
    *start = std::prev(after)->first;
    *end = std::prev(after)->second;
    return;
  }
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  std::tm next = tm;
  *start = static_cast<int64_t>(std::mktime(&tm));
  next.tm_mday += 1;
  *end = static_cast<int64_t>(std::mktime(&next));
  if (*end <= t || *start > t) {  // a zone without that midnight: plain days of the epoch
    *start = floorDiv(t, 86400) * 86400;
    *end = *start + 86400;
  }
  days_.insert(after, {*start, *end});
}

std::vector<PeakRow> PeakSweep::finish() {
  settleBefore(INT64_MAX);
  for (size_t id = 0; id < apps_.size(); ++id) {
    const App& s = apps_[id];
    if (s.late) continue;
    if (byDay_) {
      closeDay(id);
    } else if (s.whole.peak > 0) {
      rows_.push_back({id, 0, s.whole.peak, s.whole.first, s.whole.minutes});
    }
  }
  std::vector<PeakRow> rows;
  rows.swap(rows_);
  return rows;
}

}  // namespace cli
