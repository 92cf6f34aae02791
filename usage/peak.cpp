#include "usage/peak.h"

#include <algorithm>
#include <ctime>
#include <new>

namespace usage {

namespace {

// b > 0.
inline int64_t floorDiv(int64_t a, int64_t b) {
  if (a >= 0) return a / b;
  return a / b - (a % b != 0);
}

// For a heap with the earliest event on top.
bool laterEvent(const PeakSweep::Event& x, const PeakSweep::Event& y) { return x.time > y.time; }

constexpr int64_t kBucketSeconds = int64_t{1} << PeakSweep::kSecondBits;
constexpr size_t kFirstRing = 1024;       // buckets: about three days
constexpr int64_t kLargestRing = 1 << 16;  // about half a year
constexpr size_t kFewEvents = 24;

// The first second of a bucket, saturated.
int64_t bucketStart(int64_t bucket) {
  int64_t out;
  if (__builtin_mul_overflow(bucket, kBucketSeconds, &out)) return bucket > 0 ? INT64_MAX : INT64_MIN;
  return out;
}

}  // namespace

PeakSweep::PeakSweep(int64_t from, int64_t to, bool byDay, int64_t window)
    : from_(from), to_(to), byDay_(byDay), window_(window) {}

// Room for every application of the keys; one numbered beyond the most
// has none, so that its runs are left out.
void PeakSweep::makeRoom(const uint32_t* appOfKey, size_t keys) {
  size_t most = 0;
  for (size_t k = 0; k < keys; ++k) {
    if (appOfKey[k] == kSkipKey) continue;
    if (appOfKey[k] >= kMostApps) {
      tooManyApps_ = true;
    } else {
      most = std::max<size_t>(most, appOfKey[k] + size_t{1});
    }
  }
  if (most > apps_.size()) apps_.resize(most);
}

void PeakSweep::add(size_t id, int64_t start, int64_t duration) {
  if (id >= kMostApps) {
    tooManyApps_ = true;
    return;
  }
  const uint32_t app = static_cast<uint32_t>(id);
  Run runs[2] = {{start, 0, static_cast<uint32_t>(std::max<int64_t>(duration, 1))}, {duration, 0, 0}};
  if (duration >= kLongRun) runs[0].length = kLongRun;
  addRuns(runs, runs + (duration >= kLongRun ? 2 : 1), &app, 1);
}

void PeakSweep::addRuns(const Run* r, const Run* end, const uint32_t* appOfKey, size_t keys) {
  // Asked once a batch: a batch at most beyond the limit.
  if (heldLimit_ != SIZE_MAX && !overflowed_ && held() > heldLimit_) overflow();
  if (overflowed_) return;
  makeRoom(appOfKey, keys);
  while (r < end) {
    // Loaded again after anything out of the way (a settle, a run outside
    // the ring); few enough to stay in registers.
    const int64_t from = from_, to = to_, nextSettle = nextSettle_;
    // Without a ring yet, a base no bucket reaches.
    const int64_t base = ringSize_ ? base_ : INT64_MAX;
    const uint64_t mask = ringSize_ - 1;
    Bucket* const ring = ring_.data();
    App* const apps = apps_.data();  // room for every application below kMostApps
    int64_t newest = newest_;
    // How far behind the newest start a run began, in unsigned arithmetic:
    // exact wherever it is behind.
    uint64_t needed = static_cast<uint64_t>(neededWindow_);
    size_t pending = pending_;
    auto store = [&] {
      newest_ = newest;
      neededWindow_ = static_cast<int64_t>(std::min<uint64_t>(needed, INT64_MAX));
      pending_ = pending;
    };
    for (;;) {
      if (r == end) {
        store();
        return;
      }
      const int64_t start = r->start;
      const uint32_t app = appOfKey[r->key];
      int64_t duration = r->length;
      if (r->length == kLongRun) [[unlikely]] duration = (++r)->start;
      ++r;
      // Not this sweep's, or numbered beyond the most: left out, not even observed.
      if (app >= kMostApps) [[unlikely]] continue;
      const int64_t begin = std::max(start, from);
      const int64_t stop = std::min(peak_detail::saturatingAdd(start, duration), to);
      const uint64_t behind = static_cast<uint64_t>(newest) - static_cast<uint64_t>(begin);
      if (begin < newest && behind > needed) needed = behind;
      if (begin < stop) {
        App& a = apps[app];
        // first <= last; buckets lie within 2^55 of 0, so differences do not wrap.
        const int64_t first = bucketOf(begin), last = bucketOf(stop);
        if (first <= a.bucket) {
          // Its time may be settled already (or it is late already, its
          // bucket then the last there is): it needs the second sweep.
          markLate(a);
        } else if (first >= base && static_cast<uint64_t>(last - base) <= mask) [[likely]] {
          pushSlot(ring[static_cast<size_t>(first) & mask].starts, app, begin);
          pushSlot(ring[static_cast<size_t>(last) & mask].ends, app, stop);
          pending += 2;
        } else {
          // Outside the ring: the first run, or one a bucket already
          // settled or further ahead than the ring reaches.
          store();
          addOutside(app, begin, stop, start);
          break;
        }
      }
      newest = std::max(newest, start);
      if (start >= nextSettle) [[unlikely]] {
        store();
        settleDue();
        break;
      }
    }
  }
}

void PeakSweep::addOutside(uint32_t app, int64_t begin, int64_t stop, int64_t start) {
  insert({begin, app, 1});
  insert({stop, app, -1});
  observe(start);
}

void PeakSweep::settleDue() {
  int64_t settleTo = peak_detail::saturatingAdd(newest_, -window_);
  if (!ring_.empty() && bucketOf(settleTo) > base_) settleBefore(settleTo);
  // The newest start from which the bucket after base_ may settle.
  nextSettle_ = ring_.empty() ? INT64_MIN : peak_detail::saturatingAdd(bucketStart(base_ + 1), window_);
}

// Room for one more: a settled bucket's room when there is none yet (it is
// still in the cache), else twice as much.
void PeakSweep::grow(Slots& slots) {
  if (slots.room == 0 && !spare_.empty()) {
    slots = std::move(spare_.back());
    spare_.pop_back();
    return;
  }
  // A bucket's events are counted in 32 bits.
  if (slots.room > UINT32_MAX / 2) throw std::bad_alloc();
  const uint32_t room = slots.room == 0 ? 16 : 2 * slots.room;
  std::unique_ptr<Slot[]> more = std::make_unique_for_overwrite<Slot[]>(room);
  std::copy(slots.begin(), slots.end(), more.get());
  slotRoom_ += room - slots.room;
  slots.slots = std::move(more);
  slots.room = room;
}

size_t PeakSweep::held() const {
  return slotRoom_ * sizeof(Slot) + (far_.capacity() + early_.capacity()) * sizeof(Event) +
         ring_.capacity() * sizeof(Bucket);
}

void PeakSweep::overflow() {
  overflowed_ = true;
  ring_ = std::vector<Bucket>();
  ringSize_ = 0;
  pending_ = 0;
  far_ = std::vector<Event>();
  early_ = std::vector<Event>();
  spare_ = std::vector<Slots>();
  slotRoom_ = 0;
}

void PeakSweep::recycle(Slots& slots) {
  if (slots.room == 0) return;
  slots.size = 0;
  spare_.push_back(std::move(slots));
  slots = Slots();
}

// An event outside the ring: the first, one of a bucket settled, or one
// further ahead than the ring reaches.
void PeakSweep::insertFar(const Event& e, int64_t b) {
  if (ring_.empty()) {
    ring_.resize(kFirstRing);
    ringSize_ = kFirstRing;
    base_ = b;
  } else if (b < base_) {
    early_.push_back(e);
    return;
  } else {
    growRing(b);
    if (b - base_ >= static_cast<int64_t>(ring_.size())) {
      far_.push_back(e);
      std::push_heap(far_.begin(), far_.end(), laterEvent);
      return;
    }
  }
  push(e, b);
}

// Room up to bucket b when the ring may grow that far.
void PeakSweep::growRing(int64_t b) {
  size_t size = ring_.size();
  while (static_cast<int64_t>(size) <= b - base_ && static_cast<int64_t>(size) < kLargestRing) size *= 2;
  if (size == ring_.size()) return;
  std::vector<Bucket> grown(size);
  for (int64_t m = base_; m < base_ + static_cast<int64_t>(ring_.size()); ++m) {
    grown[static_cast<size_t>(m) & (size - 1)] = std::move(ring_[static_cast<size_t>(m) & (ring_.size() - 1)]);
  }
  ring_.swap(grown);
  ringSize_ = size;
}

void PeakSweep::settleBefore(int64_t time) {
  if (ring_.empty()) return;
  if (!early_.empty()) {
    // Before the bucket at base_: they are later than everything settled of their applications.
    std::sort(early_.begin(), early_.end(), [](const Event& x, const Event& y) { return x.time < y.time; });
    for (const Event& e : early_) settleEvent(e);
    early_.clear();
  }
  const int64_t last = bucketOf(time);  // buckets before it settle
  const size_t mask = ring_.size() - 1;
  while (base_ < last) {
    if (pending_ == 0) {
      // Nothing in the ring: on to the next far event, or to the end.
      int64_t next = far_.empty() ? last : std::min(last, bucketOf(far_.front().time));
      base_ = std::max(base_, next);
    } else {
      Bucket& bucket = ring_[static_cast<size_t>(base_) & mask];
      pending_ -= size_t{bucket.starts.size} + bucket.ends.size;
      settleBucket(bucket, base_);
      ++base_;
      // A bucket written up to a window ago is long out of the cache: one a
      // few buckets ahead is fetched now, to be there when it settles.
      const Bucket& next = ring_[static_cast<size_t>(base_ + 3) & mask];
      for (const Slots* s : {&next.starts, &next.ends}) {
        for (size_t i = 0; i < s->size; i += 64 / sizeof(Slot)) __builtin_prefetch(&s->slots[i]);
      }
    }
    // Far events that the ring now reaches come in.
    while (!far_.empty() && bucketOf(far_.front().time) < base_ + static_cast<int64_t>(ring_.size())) {
      std::pop_heap(far_.begin(), far_.end(), laterEvent);
      Event e = far_.back();
      far_.pop_back();
      insert(e);
    }
  }
}

// The events of one bucket. Each application's level is summed in any
// order; only an application whose level could reach its peak there (or,
// by day, whose day could end there) has its events of the bucket settled
// again in time order, from where it stood before.
void PeakSweep::settleBucket(Bucket& bucket, int64_t index) {
  if (bucket.starts.size == 0 && bucket.ends.size == 0) return;
  if (byDay_) {
    sumByDay(bucket, index);
  } else {
    sumWhole(bucket, index);
  }
  if (!exact_.empty()) settleExact(bucket, index);
  recycle(bucket.starts);
  recycle(bucket.ends);
}

inline void PeakSweep::markExact(App& a, uint32_t id) {
  if (a.exact) return;
  a.exact = true;
  exact_.push_back(id);
}

// Starts first, then ends: the highest level an application reaches that
// way bounds the highest it reaches in time order. Below its peak, no
// interval is accounted and `at` is not read again (see settleEvent).
void PeakSweep::sumWhole(const Bucket& bucket, int64_t index) {
  for (const Slot& e : bucket.starts) {
    App& a = apps_[e.app()];
    if (a.late) continue;
    a.bucket = index;
    if (++a.level >= a.whole.peak) markExact(a, e.app());
  }
  for (const Slot& e : bucket.ends) {
    App& a = apps_[e.app()];
    if (a.late) continue;
    a.bucket = index;
    if (a.level-- >= a.whole.peak) markExact(a, e.app());
  }
}

// By day every interval with runs in progress counts, so `at` is kept; an
// application is settled in order where its level may reach the day's
// peak, or where the bucket is not all within its day.
void PeakSweep::sumByDay(const Bucket& bucket, int64_t index) {
  const int64_t start = bucketStart(index), end = peak_detail::saturatingAdd(start, kBucketSeconds);
  auto sum = [&](const Slots& slots, int delta) {
    for (const Slot& e : slots) {
      App& a = apps_[e.app()];
      if (a.late) continue;
      if (a.bucket != index) {
        a.bucket = index;
        a.atBefore = a.at;
        a.room = a.day.peak - a.level;
        if (a.room <= 0 || a.dayStart > start || end > a.dayEnd) markExact(a, e.app());
      }
      a.level += delta;
      a.at = std::max(a.at, start + e.second());
      if (delta > 0 && --a.room <= 0) markExact(a, e.app());
    }
  };
  sum(bucket.starts, 1);
  sum(bucket.ends, -1);
}

// The events of the applications marked exact, settled again in time order
// from where each stood before the bucket.
void PeakSweep::settleExact(const Bucket& bucket, int64_t index) {
  sorted_.clear();
  for (const Slot& e : bucket.starts) {
    App& a = apps_[e.app()];
    if (!a.exact) continue;
    --a.level;
    sorted_.push_back({e.app(), static_cast<uint8_t>(e.second()), 1});
  }
  for (const Slot& e : bucket.ends) {
    App& a = apps_[e.app()];
    if (!a.exact) continue;
    ++a.level;
    sorted_.push_back({e.app(), static_cast<uint8_t>(e.second()), -1});
  }
  if (byDay_) {
    for (uint32_t id : exact_) apps_[id].at = apps_[id].atBefore;
  }
  sortBySecond(&sorted_);
  const int64_t start = bucketStart(index);
  for (const Step& s : sorted_) settleEvent({start + s.second, s.app, s.delta});
  for (uint32_t id : exact_) apps_[id].exact = false;
  exact_.clear();
}

// A few are put in order in place; more by counting seconds.
void PeakSweep::sortBySecond(std::vector<Step>* steps) {
  std::vector<Step>& s = *steps;
  if (s.size() <= kFewEvents) {
    for (size_t i = 1; i < s.size(); ++i) {
      const Step e = s[i];
      size_t j = i;
      for (; j > 0 && s[j - 1].second > e.second; --j) s[j] = s[j - 1];
      s[j] = e;
    }
    return;
  }
  uint32_t counts[kBucketSeconds + 1] = {};
  for (const Step& e : s) ++counts[e.second + 1];
  for (int64_t i = 1; i <= kBucketSeconds; ++i) counts[i] += counts[i - 1];
  counted_.resize(s.size());
  for (const Step& e : s) counted_[counts[e.second]++] = e;
  s.swap(counted_);
}

void PeakSweep::settleEvent(const Event& e) {
  App& a = apps_[e.app];
  if (a.late) return;
  a.bucket = std::max(a.bucket, bucketOf(e.time));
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
  if (overflowed_) return {};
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
  // Days closed before their application was found late are the second
  // sweep's to count.
  std::erase_if(rows_, [&](const PeakRow& r) { return apps_[r.app].late; });
  ring_ = std::vector<Bucket>();
  ringSize_ = 0;
  spare_ = std::vector<Slots>();
  far_ = std::vector<Event>();
  early_ = std::vector<Event>();
  slotRoom_ = 0;
  return std::move(rows_);
}

}  // namespace usage
