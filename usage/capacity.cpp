/*
 * Replays program runs in time order to find, for each application and calendar bucket, how many
 * ran at once, for how long, and how many starts each tried count would have refused. Added runs
 * are split into start and end events and held in a ring of short time buckets until the newest
 * start is a window ahead; then they settle, moving the application's level and booking the
 * seconds spent at it. An application whose run arrives behind its settled time is marked late and
 * left out of the results. After the last run comes finish(), which settles the rest and returns
 * the rows, and then hours().
 */
#include "usage/capacity.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <new>

#include "usage/peak.h"

namespace usage {

namespace {

using peak_detail::saturatingAdd;

// b > 0.
int64_t floorDiv(int64_t a, int64_t b) {
  // Plain division rounds towards zero, so a negative value with a remainder goes one lower:
  // floorDiv(-1, 60) is 0 - 1 = -1, the minute before 1970.
  if (a >= 0) return a / b;
  return a / b - (a % b != 0);
}

// A power of two, so the low kSecondBits bits of a time are its second within the bucket; the
// packing of events relies on it.
constexpr int64_t kRingSeconds = int64_t{1} << CapacitySweep::kSecondBits;
constexpr size_t kFirstRing = 1024;         // buckets: about three days
constexpr size_t kLargestRing = size_t{1} << 16;  // about half a year
// Up to this many events a bucket is sorted by insertion alone; above it, the events are first
// placed by counting.
constexpr size_t kFewSlots = 24;
constexpr int64_t kDay = 86400;

// The first second of a ring bucket, saturated.
int64_t ringStart(int64_t bucket) {
  int64_t out;
  if (__builtin_mul_overflow(bucket, kRingSeconds, &out)) return bucket > 0 ? INT64_MAX : INT64_MIN;
  return out;
}

// Buckets of plain UTC days where the local rules have no such midnight:
// weeks from a Monday, months by the UTC calendar.
void utcSpan(CapacityBuckets kind, int64_t t, int64_t* start, int64_t* end) {
  if (kind == CapacityBuckets::Hour) {
    *start = floorDiv(t, 3600) * 3600;
    *end = *start + 3600;
    return;
  }
  const int64_t day = floorDiv(t, kDay);
  if (kind == CapacityBuckets::Week) {
    // Day 0 gives 3 / 7 * 7 - 3 = -3, the Monday before; day 4, the first Monday of 1970, gives 7
    // / 7 * 7 - 3 = 4.
    const int64_t monday = floorDiv(day + 3, 7) * 7 - 3;  // 1970-01-01 was a Thursday
    *start = monday * kDay;
    *end = *start + 7 * kDay;
    return;
  }
  if (kind == CapacityBuckets::Month) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    if (gmtime_r(&tt, &tm)) {
      tm.tm_mday = 1;
      tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
      std::tm next = tm;
      // Month 12 after December is fine: timegm carries it into January of the next year.
      next.tm_mon += 1;
      const int64_t s = static_cast<int64_t>(timegm(&tm)), e = static_cast<int64_t>(timegm(&next));
      if (s <= t && t < e) {
        *start = s;
        *end = e;
        return;
      }
    }
  }
  *start = day * kDay;
  *end = *start + kDay;
}

// The start of the local hour holding t: its minutes and seconds by the
// clock back, so that an hour the clock repeats is two hours here.
bool localHourStart(int64_t t, int64_t* start) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  if (!localtime_r(&tt, &tm)) return false;
  *start = t - (tm.tm_min * 60 + tm.tm_sec);
  return true;
}

}  // namespace

bool LocalCalendar::find(const std::vector<Span>& spans, int64_t t, Span* out) {
  // The spans are sorted by start, so only the last one starting at or before t can hold it. There
  // may be gaps between cached spans, hence the test of its end, which is exclusive.
  auto after = std::upper_bound(spans.begin(), spans.end(), t, [](int64_t x, const Span& s) { return x < s.start; });
  if (after == spans.begin() || t >= std::prev(after)->end) return false;
  *out = *std::prev(after);
  return true;
}

LocalCalendar::Span LocalCalendar::make(CapacityBuckets kind, int64_t t) const {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  // An untouched {0, 0} holds no t at all, so a failed conversion is caught by the last check and
  // replaced by a UTC span.
  Span s{0, 0};
  if (kind == CapacityBuckets::Hour) {
    // Up to the next hour's start: less than an hour where the clock moves
    // by half an hour.
    int64_t next = 0;
    if (localHourStart(t, &s.start)) {
      s.end = localHourStart(s.start + 3600, &next) && next > t ? next : s.start + 3600;
    }
  } else if (localtime_r(&tt, &tm)) {
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    // The midnight may lie on the other side of a clock change from t, so mktime has to work out
    // daylight saving afresh instead of using t's flag.
    tm.tm_isdst = -1;
    // Sunday is 0 and goes back (0 + 6) % 7 = 6 days, Monday goes back none. A day of the month
    // below 1 is carried into the previous month by mktime.
    if (kind == CapacityBuckets::Week) tm.tm_mday -= (tm.tm_wday + 6) % 7;  // back to Monday
    if (kind == CapacityBuckets::Month) tm.tm_mday = 1;
    std::tm next = tm;
    if (kind == CapacityBuckets::Month) {
      next.tm_mon += 1;
    } else {
      next.tm_mday += kind == CapacityBuckets::Week ? 7 : 1;
    }
    s.start = static_cast<int64_t>(std::mktime(&tm));
    s.end = static_cast<int64_t>(std::mktime(&next));
  }
  // Callers cache the span and step from its end, so it must hold t or they would not get on.
  if (s.end <= t || s.start > t) utcSpan(kind, t, &s.start, &s.end);
  return s;
}

void LocalCalendar::bucketOf(CapacityBuckets kind, int64_t t, int64_t* start, int64_t* end) {
  if (kind == CapacityBuckets::Whole) {
    *start = INT64_MIN;
    *end = INT64_MAX;
    return;
  }
  std::vector<Span>& spans = spans_[static_cast<int>(kind) - 1];
  Span s{0, 0};
  if (!find(spans, t, &s)) {
    s = make(kind, t);
    // Inserting at the sorted place keeps the order that find() searches by.
    auto at = std::upper_bound(spans.begin(), spans.end(), s.start,
                               [](int64_t x, const Span& y) { return x < y.start; });
    spans.insert(at, s);
  }
  *start = s.start;
  *end = s.end;
}

// Days are cached in order of start, like the spans. The iterator found first is reused for the
// insertion, which holds only because make() is const and leaves days_ alone.
LocalCalendar::Day LocalCalendar::dayOf(int64_t t) {
  auto after = std::upper_bound(days_.begin(), days_.end(), t, [](int64_t x, const Day& d) { return x < d.start; });
  if (after != days_.begin() && t < std::prev(after)->end) return *std::prev(after);
  Day d;
  const Span s = make(CapacityBuckets::Day, t);
  d.start = s.start;
  d.end = s.end;
  // The window's hours on that day's clock, where it has them.
  auto hourOf = [&](int hour) {
    if (hour == 24) return d.end;
    std::time_t tt = static_cast<std::time_t>(d.start);
    std::tm tm{};
    if (!localtime_r(&tt, &tm)) return d.start + hour * int64_t{3600};
    tm.tm_hour = hour;
    tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = -1;
    int64_t at = static_cast<int64_t>(std::mktime(&tm));
    // A time outside the day means the conversion failed or went astray; plain hours from midnight
    // stand in. Otherwise the clock decides: on a day that skips an hour in the night, 08:00 is 7
    // hours after midnight.
    return at < d.start || at > d.end ? d.start + hour * int64_t{3600} : at;
  };
  d.windowStart = std::clamp(hourOf(hours_.first), d.start, d.end);
  // With the window's start as lower bound the window cannot have a negative length; it is at
  // worst empty.
  d.windowEnd = std::clamp(hourOf(hours_.last), d.windowStart, d.end);
  days_.insert(after, d);
  return d;
}

// Goes day by day and adds the overlap with each day's window. With hours 8 to 17, from 16:00 to
// 09:00 the next day is 3600 + 3600 = 7200 seconds. An empty or reversed range gives 0.
int64_t LocalCalendar::windowSeconds(int64_t a, int64_t b) {
  if (hours_.wholeDay()) return b > a ? b - a : 0;
  int64_t seconds = 0;
  while (a < b) {
    const Day d = dayOf(a);
    const int64_t e = std::min(b, d.end);
    seconds += std::max<int64_t>(0, std::min(e, d.windowEnd) - std::max(a, d.windowStart));
    a = e;
  }
  return seconds;
}

namespace {

// Finds the lowest level that, with those below it, covers percent of the busy time; level 0 is
// idle time and is not counted. With 90 seconds at level 1 and 10 at level 2, 95 percent needs 95
// seconds: level 1 reaches 90, level 2 reaches 100, so the answer is 2. Without busy time it is 0.
int64_t levelNotExceededIn(const int64_t* secondsAt, size_t levels, int64_t percent) {
  int64_t total = 0;
  for (size_t l = 1; l < levels; ++l) total += secondsAt[l];
  if (total == 0) return 0;
  // ceil(total * percent / 100) without overflow.
  const int64_t need = total / 100 * percent + (total % 100 * percent + 99) / 100;
  int64_t seconds = 0;
  for (size_t l = 1; l < levels; ++l) {
    seconds += secondsAt[l];
    if (seconds >= need) return static_cast<int64_t>(l);
  }
  return static_cast<int64_t>(levels - 1);
}

}  // namespace

int64_t levelNotExceeded(const std::vector<int64_t>& secondsAt, int64_t percent) {
  return levelNotExceededIn(secondsAt.data(), secondsAt.size(), percent);
}

// The calendar and wholeDay_ are built from o_, not from the moved-from parameter, so o_ has to be
// declared before them.
CapacitySweep::CapacitySweep(Options options, std::function<int64_t(size_t)> ownedOf)
    : o_(std::move(options)), ownedOf_(std::move(ownedOf)), calendar_(o_.hours), wholeDay_(o_.hours.wholeDay()) {}

// Wraps one run as a list with the single key 0. A duration that reaches kLongRun does not go into
// the length field: the mark goes there and the start of a second entry carries the duration.
// Shorter runs last at least one second.
void CapacitySweep::add(size_t app, int64_t start, int64_t duration) {
  const uint32_t id = static_cast<uint32_t>(app);
  Run runs[2] = {{start, 0, static_cast<uint32_t>(std::max<int64_t>(duration, 1))}, {duration, 0, 0}};
  const bool isLong = duration >= PartRun::kLongRun;
  if (isLong) runs[0].length = PartRun::kLongRun;
  addRuns(runs, runs + (isLong ? 2 : 1), &id, 1);
}

// Capacity goes 32, 64, 128 and so on. The new items are left uninitialised, so only the first
// size of them may be read.
template <typename T>
void CapacitySweep::Room<T>::grow() {
  if (room > UINT32_MAX / 2) throw std::bad_alloc();  // a bucket's events are counted in 32 bits
  const uint32_t more = room == 0 ? 32 : 2 * room;
  std::unique_ptr<T[]> grown = std::make_unique_for_overwrite<T[]>(more);
  std::copy(items.get(), items.get() + size, grown.get());
  items = std::move(grown);
  room = more;
}

// appOfKey translates the runs' keys to application numbers. The first pass sizes apps_ for the
// largest number, so the loop over the runs can index it unchecked and its references stay valid.
// Keys numbered beyond the most set tooManyApps_, and their runs are dropped.
void CapacitySweep::addRuns(const Run* r, const Run* end, const uint32_t* appOfKey, size_t keys) {
  size_t most = apps_.size();
  for (size_t k = 0; k < keys; ++k) {
    if (appOfKey[k] == kSkipKey) continue;
    if (appOfKey[k] >= kMostApps) {
      tooManyApps_ = true;
    } else {
      most = std::max<size_t>(most, appOfKey[k] + size_t{1});
    }
  }
  if (most > apps_.size()) apps_.resize(most);
  const int64_t from = o_.from, to = o_.to;
  uint64_t needed = static_cast<uint64_t>(neededWindow_);
  while (r < end) {
    const int64_t start = r->start;
    const uint32_t app = appOfKey[r->key];
    int64_t duration = r->length;
    // The second entry of a long run is consumed here, so a list must not be cut between the two.
    if (r->length == PartRun::kLongRun) [[unlikely]] duration = (++r)->start;
    ++r;
    if (app >= kMostApps) continue;  // not this sweep's, or numbered beyond the most
    const int64_t begin = std::max(start, from);
    const int64_t stop = std::min(saturatingAdd(start, duration), to);
    // Unsigned, because the signed difference could overflow; it is used only where begin really
    // is before newest_. The largest distance becomes neededWindow_.
    const uint64_t behind = static_cast<uint64_t>(newest_) - static_cast<uint64_t>(begin);
    if (begin < newest_ && behind > needed) needed = behind;
    if (begin < stop) {
      if (begin < firstSecond_) firstSecond_ = begin;
      if (stop - 1 > lastSecond_) lastSecond_ = stop - 1;
      App& a = apps_[app];
      const int64_t first = ringBucketOf(begin), last = ringBucketOf(stop);
      // a.bucket is the last bucket settled for this application alone, so a run that is old for
      // the sweep can still be in time for an application with nothing settled there.
      if (first <= a.bucket) {
        // Its time may be settled already: the second sweep's.
        markLate(a);
      } else if (!ring_.empty() && first >= base_ && static_cast<uint64_t>(last - base_) <= ringMask_) [[likely]] {
        // The application number sits above the bits of the second. A start also carries its stop,
        // which is needed if a trial refuses the run; the end goes into its own bucket.
        ring_[static_cast<size_t>(first) & ringMask_].starts.push(
            {stop, app << kSecondBits | static_cast<uint32_t>(begin & (kRingSeconds - 1))});
        ring_[static_cast<size_t>(last) & ringMask_].ends.push(app << kSecondBits |
                                                               static_cast<uint32_t>(stop & (kRingSeconds - 1)));
        pending_ += 2;
      } else {
        insert({begin, stop, app, true});
        insert({stop, 0, app, false});
      }
    }
    if (start > newest_) newest_ = start;
    // Comes after the run's own events are stored, since settling may take in the bucket they went
    // to.
    if (start >= nextSettle_) [[unlikely]] {
      neededWindow_ = static_cast<int64_t>(std::min<uint64_t>(needed, INT64_MAX));
      settleDue();
    }
  }
  neededWindow_ = static_cast<int64_t>(std::min<uint64_t>(needed, INT64_MAX));
}

// Places one event where the quick path of addRuns could not: the ring if it fits, early_ if its
// bucket has already been passed, far_ if it lies beyond the largest ring. The first event decides
// where the ring begins.
void CapacitySweep::insert(const Event& e) {
  const int64_t b = ringBucketOf(e.time);
  if (ring_.empty()) {
    ring_.resize(kFirstRing);
    ringMask_ = kFirstRing - 1;
    base_ = b;
  }
  if (b < base_) {
    early_.push_back(e);
    return;
  }
  if (static_cast<uint64_t>(b - base_) >= ring_.size()) growRing(b);
  if (static_cast<uint64_t>(b - base_) >= ring_.size()) {
    far_.push_back(e);
    // The reversed comparison makes this a heap with the earliest event in front, the one that
    // settleBefore moves into the ring first.
    std::push_heap(far_.begin(), far_.end(), [](const Event& x, const Event& y) { return x.time > y.time; });
    return;
  }
  const uint32_t bits = e.app << kSecondBits | static_cast<uint32_t>(e.time & (kRingSeconds - 1));
  Bucket& bucket = ring_[static_cast<size_t>(b) & ringMask_];
  if (e.start) {
    bucket.starts.push({e.stop, bits});
  } else {
    bucket.ends.push(bits);
  }
  ++pending_;
}

// Doubles the ring until bucket b fits or the largest size is reached, so the caller has to test
// again. Sizes stay powers of two because slots are found by mask.
void CapacitySweep::growRing(int64_t b) {
  size_t size = ring_.size();
  while (static_cast<uint64_t>(b - base_) >= size && size < kLargestRing) size *= 2;
  if (size == ring_.size()) return;
  std::vector<Bucket> grown(size);
  // A bucket's slot depends on the ring's size, so each one moves: bucket 1500 sits in slot 476 of
  // 1024, but in slot 1500 of 2048.
  for (int64_t m = base_; m < base_ + static_cast<int64_t>(ring_.size()); ++m) {
    grown[static_cast<size_t>(m) & (size - 1)] = std::move(ring_[static_cast<size_t>(m) & ringMask_]);
  }
  ring_.swap(grown);
  ringMask_ = size - 1;
}

void CapacitySweep::settleDue() {
  const int64_t settleTo = saturatingAdd(newest_, -o_.window);
  if (!ring_.empty() && ringBucketOf(settleTo) > base_) settleBefore(settleTo);
  // The first start time at which another whole bucket falls out of the window. Until then addRuns
  // needs only one comparison per run.
  nextSettle_ = ring_.empty() ? INT64_MIN : saturatingAdd(ringStart(base_ + 1), o_.window);
}

// Settles the buckets before the one holding time; that one may still receive events and stays.
// Events in early_ go first, as they are older than the ring.
void CapacitySweep::settleBefore(int64_t time) {
  if (ring_.empty()) return;
  if (!early_.empty()) {
    // Before base_, later than all that is settled of their applications.
    std::sort(early_.begin(), early_.end(), [](const Event& x, const Event& y) {
      // The order settleBucket uses too. An end at second 100 comes before a start at 100, so runs
      // that only touch do not count as two at once.
      if (x.time != y.time) return x.time < y.time;
      if (x.start != y.start) return !x.start;
      return x.stop < y.stop;
    });
    for (const Event& e : early_) settleEvent(e.app, e.time, e.start, e.stop);
    early_.clear();
  }
  const int64_t last = ringBucketOf(time);
  auto later = [](const Event& x, const Event& y) { return x.time > y.time; };
  while (base_ < last) {
    // With an empty ring, base_ jumps straight to the next far event or to the goal instead of
    // stepping through empty buckets.
    if (pending_ == 0) {
      const int64_t next = far_.empty() ? last : std::min(last, ringBucketOf(far_.front().time));
      base_ = std::max(base_, next);
    } else {
      Bucket& bucket = ring_[static_cast<size_t>(base_) & ringMask_];
      pending_ -= size_t{bucket.starts.size} + bucket.ends.size;
      settleBucket(bucket, base_);
      // Only the sizes are reset; the storage stays for the next bucket that falls on this slot.
      bucket.starts.size = 0;
      bucket.ends.size = 0;
      ++base_;
      // Written up to a window ago, long out of the cache: one a few
      // buckets ahead is fetched now, to be there when it settles.
      const Bucket& next = ring_[static_cast<size_t>(base_ + 3) & ringMask_];
      for (uint32_t i = 0; i < next.starts.size; i += 64 / sizeof(Start)) __builtin_prefetch(&next.starts.items[i]);
      for (uint32_t i = 0; i < next.ends.size; i += 64 / sizeof(uint32_t)) __builtin_prefetch(&next.ends.items[i]);
    }
    // Each step of base_ opens room at the far end of the ring. Events that now fit have to move
    // in before their bucket's turn comes.
    while (!far_.empty() && ringBucketOf(far_.front().time) < base_ + static_cast<int64_t>(ring_.size())) {
      std::pop_heap(far_.begin(), far_.end(), later);
      const Event e = far_.back();
      far_.pop_back();
      insert(e);
    }
  }
}

// A bucket's events in time order: by second, ends before starts, the
// shorter run first.
void CapacitySweep::settleBucket(Bucket& bucket, int64_t index) {
  const size_t ends = bucket.ends.size, n = bucket.starts.size + ends;
  if (n == 0) return;
  // A slot's key is twice the second, plus 1 for a start: at second 5 an end has key 10 and a
  // start 11, so comparing keys alone puts ends first.
  constexpr uint32_t kSecondMask = (1u << kSecondBits) - 1;
  sorted_.resize(n);
  Slot* s = sorted_.data();
  const Start* starts = bucket.starts.items.get();
  const uint32_t* endBits = bucket.ends.items.get();
  if (n > kFewSlots) {
    // By counting seconds, the ends placed first: only starts of one
    // second may then be out of order.
    uint32_t counts[kRingSeconds + 1] = {};
    for (size_t i = 0; i < ends; ++i) ++counts[(endBits[i] & kSecondMask) + 1];
    for (size_t i = 0; i < n - ends; ++i) ++counts[(starts[i].bits & kSecondMask) + 1];
    // Counts were kept one place up, so after this running sum counts[s] is the first slot of
    // second s.
    for (size_t i = 1; i <= kRingSeconds; ++i) counts[i] += counts[i - 1];
    for (size_t i = 0; i < ends; ++i) {
      const uint32_t second = endBits[i] & kSecondMask;
      s[counts[second]++] = {0, endBits[i] >> kSecondBits, second << 1};
    }
    for (size_t i = 0; i < n - ends; ++i) {
      const uint32_t second = starts[i].bits & kSecondMask;
      s[counts[second]++] = {starts[i].stop, starts[i].bits >> kSecondBits, second << 1 | 1};
    }
  } else {
    for (size_t i = 0; i < ends; ++i) s[i] = {0, endBits[i] >> kSecondBits, (endBits[i] & kSecondMask) << 1};
    for (size_t i = 0; i < n - ends; ++i) {
      s[ends + i] = {starts[i].stop, starts[i].bits >> kSecondBits, (starts[i].bits & kSecondMask) << 1 | 1};
    }
  }
  auto before = [](const Slot& x, const Slot& y) { return x.key < y.key || (x.key == y.key && x.stop < y.stop); };
  // Insertion sort: after counting, only starts of one second can still be out of order, and
  // otherwise there are few slots to move.
  for (size_t i = 1; i < n; ++i) {
    if (!before(s[i], s[i - 1])) [[likely]] continue;
    const Slot e = s[i];
    size_t j = i;
    for (; j > 0 && before(e, s[j - 1]); --j) s[j] = s[j - 1];
    s[j] = e;
  }
  const int64_t start = ringStart(index);
  for (size_t i = 0; i < n; ++i) {
    const Slot& e = s[i];
    App& a = apps_[e.app];
    if (a.late) continue;
    a.bucket = index;
    const int64_t time = start + (e.key >> 1);
    if (time > a.at) {
      // The level has not changed since a.at, so the whole stretch is booked at once, before this
      // event changes it.
      if (a.level > 0) account(a, e.app, a.at, time);
      a.at = time;
    }
    // Ends, and starts admitted under every count tried (fewest is 0 until
    // its counts are known), move the level with no branch between them.
    const bool isStart = e.key & 1;
    if (isStart & ((a.level >= a.fewest) | (time < a.start) | (time >= a.end))) [[unlikely]] {
      startRun(a, e.app, time, e.stop);
    } else {
      a.level += 2 * int64_t{isStart} - 1;
    }
  }
}

// Done at the application's first start. The trials are the option's counts in their order, then
// the count owned if it is known; startRun, closeBucket and the rows' refused lists rely on it
// being last. A negative answer, or no ownedOf_, means unknown.
void CapacitySweep::know(App& a, uint32_t id) {
  a.known = true;
  a.owned = ownedOf_ ? ownedOf_(id) : -1;
  a.trials.clear();
  for (int64_t c : o_.counts) a.trials.push_back({c, 0, 0});
  if (a.owned >= 0) {
    a.trials.push_back({a.owned, 0, 0});
    // At least 1, so that owning 0 does not make idle minutes count as minutes at the count owned.
    a.over = std::max<int64_t>(a.owned, 1);
  }
  a.fewest = INT64_MAX;
  for (const Trial& t : a.trials) a.fewest = std::min(a.fewest, t.count);
  a.secondsAt.assign(8, 0);
  // This pointer and a.levels mirror the vector and must be set again whenever it is resized, as
  // accountPieces does.
  a.secondsAtLevel = a.secondsAt.data();
  a.levels = a.secondsAt.size();
}

// The one-event counterpart of settleBucket, for early events. The caller must pass them in time
// order, as a stretch is booked only when time is past a.at.
void CapacitySweep::settleEvent(uint32_t id, int64_t time, bool start, int64_t stop) {
  App& a = apps_[id];
  if (a.late) return;
  a.bucket = std::max(a.bucket, ringBucketOf(time));
  if (time > a.at) {
    if (a.level > 0) account(a, id, a.at, time);
    a.at = time;
  }
  if (start) {
    startRun(a, id, time, stop);
  } else {
    --a.level;
  }
}

namespace {

// Used as the heap's order, it puts the refused run that ends first in front.
bool endsLater(int64_t x, int64_t y) { return x > y; }

}  // namespace

// Tests one start against the trials. The bucket is entered first so that a refusal is booked
// where the run starts, and refused runs that have ended by now are let go before the comparison,
// or they would hide places that admitted runs hold.
void CapacitySweep::startRun(App& a, uint32_t id, int64_t time, int64_t stop) {
  if (!a.known) [[unlikely]] know(a, id);
  // Refused in the bucket it starts in.
  if (time < a.start || time >= a.end) enterBucket(a, id, time);
  // Below every count: admitted by all, whatever refused runs are in progress.
  if (a.level < a.fewest) {
    ++a.level;
    return;
  }
  while (a.firstRefusedEnd <= time) endRefused(a);
  // The count owned is the last tried; its refusals are kept by hour too.
  const bool byHour = o_.hourPeaks && a.owned >= 0;
  // Compared again after the trials, this shows whether the count owned refused this very start,
  // whichever of the two ways was taken.
  const int64_t ownedRefused = byHour ? a.trials.back().refused : 0;
  uint64_t trials = 0;
  if (a.trials.size() > kMaskTrials) {
    // Too many trials for one 64-bit mask: here the value is a row number plus 1 instead of a set
    // of bits. endRefused tells the two apart by the same test of the number of trials.
    trials = refuseWide(a);
  } else {
    // Admitted in progress: all in progress less the refused still running;
    // without a branch, its outcome being anyone's guess.
    const int64_t level = a.level;
    Trial* t = a.trials.data();
    const size_t n = a.trials.size();
    for (size_t i = 0; i < n; ++i) {
      // With 5 in progress, 2 of them refused by a trial of count 3, that trial has admitted 3 and
      // is full: the result is 1, its bit is set and both its counters go up.
      const int64_t refused = level - t[i].running >= t[i].count;
      trials |= static_cast<uint64_t>(refused) << i;
      t[i].running += refused;
      t[i].refused += refused;
    }
  }
  if (byHour && a.trials.back().refused != ownedRefused) {
    if (time < a.hourStart || time >= a.hourEnd) enterHour(a, id, time);
    ++a.hourRefused;
  }
  if (trials != 0) {
    a.refused.push_back({stop, trials});
    std::push_heap(a.refused.begin(), a.refused.end(),
                   [](const Refused& x, const Refused& y) { return endsLater(x.stop, y.stop); });
    a.firstRefusedEnd = a.refused.front().stop;
  }
  // The level counts refused runs as well, since they did take place; each trial subtracts its
  // own.
  ++a.level;
}

// The refused run in progress that ends first has ended: the trials that
// refused it let it go.
void CapacitySweep::endRefused(App& a) {
  const Refused r = a.refused.front();
  std::pop_heap(a.refused.begin(), a.refused.end(),
                [](const Refused& x, const Refused& y) { return endsLater(x.stop, y.stop); });
  a.refused.pop_back();
  a.firstRefusedEnd = a.refused.empty() ? INT64_MAX : a.refused.front().stop;
  if (a.trials.size() <= kMaskTrials) {
    // Each pass clears the lowest set bit: binary 101 lowers running for trials 0 and 2.
    for (uint64_t bits = r.trials; bits != 0; bits &= bits - 1) {
      --a.trials[static_cast<size_t>(__builtin_ctzll(bits))].running;
    }
    return;
  }
  const size_t words = (a.trials.size() + 63) / 64;
  const uint64_t* row = &a.wideRefused[(r.trials - 1) * words];
  for (size_t w = 0; w < words; ++w) {
    for (uint64_t bits = row[w]; bits != 0; bits &= bits - 1) {
      --a.trials[w * 64 + static_cast<size_t>(__builtin_ctzll(bits))].running;
    }
  }
  // The row keeps its old bits until it is used again; refuseWide clears it then.
  a.freeRows.push_back(r.trials - 1);
}

// The trials' refusals of a run starting now, as 1 + its row of
// wideRefused; 0 when none refused it.
uint64_t CapacitySweep::refuseWide(App& a) {
  // One bit per trial, rounded up to whole words: 130 trials take (130 + 63) / 64 = 3.
  const size_t words = (a.trials.size() + 63) / 64;
  uint64_t row = 0;
  bool any = false;
  for (size_t i = 0; i < a.trials.size(); ++i) {
    Trial& t = a.trials[i];
    if (a.level - t.running < t.count) continue;
    if (!any) {
      any = true;
      if (a.freeRows.empty()) {
        row = a.wideRefused.size() / words;
        a.wideRefused.resize(a.wideRefused.size() + words);
      } else {
        row = a.freeRows.back();
        a.freeRows.pop_back();
      }
      std::fill_n(&a.wideRefused[row * words], words, 0);
    }
    a.wideRefused[row * words + i / 64] |= uint64_t{1} << (i % 64);
    ++t.running;
    ++t.refused;
  }
  return any ? row + 1 : 0;
}

void CapacitySweep::enterBucket(App& a, uint32_t id, int64_t t) {
  if (t >= a.start && t < a.end) return;
  if (a.start != INT64_MIN || a.end != INT64_MIN) closeBucket(a, id);
  // The bounds come from the options, not from the calendar's unlimited range, so the row shows
  // the span that was swept.
  if (o_.buckets == CapacityBuckets::Whole) {
    a.start = o_.from;
    a.end = o_.to;
  } else {
    calendar_.bucketOf(o_.buckets, t, &a.start, &a.end);
  }
}

void CapacitySweep::countMinutes(Totals& t, int64_t t0, int64_t t1) {
  // Counts the minutes touched, with t1 exclusive. From 50 to 130 touches minutes 0 to 2, so 3;
  // going on from 130 to 170 touches minute 2 again, which lastMinute keeps from being counted
  // twice.
  const int64_t firstMinute = floorDiv(t0, 60), lastMinute = floorDiv(t1 - 1, 60);
  t.minutes += lastMinute - firstMinute + 1 - (firstMinute == t.lastMinute ? 1 : 0);
  t.lastMinute = lastMinute;
}

// The level of a holds from t0 up to t1, across buckets and days.
void CapacitySweep::accountPieces(App& a, uint32_t id, int64_t t0, int64_t t1) {
  if (o_.hourPeaks) trackHours(a, id, t0, t1);
  const int64_t level = a.level;
  // Twice the level leaves room to grow and makes the level itself a valid index: level 8 in a
  // table of 8 gives 16.
  if (static_cast<size_t>(level) >= a.secondsAt.size()) {
    a.secondsAt.resize(2 * static_cast<size_t>(level), 0);
    a.secondsAtLevel = a.secondsAt.data();
    a.levels = a.secondsAt.size();
  }
  while (t0 < t1) {
    if (t0 < a.start || t0 >= a.end) enterBucket(a, id, t0);
    const int64_t piece = std::min(t1, a.end);
    const int64_t seconds = piece - t0;
    Totals& t = a.totals;
    a.secondsAt[static_cast<size_t>(level)] += seconds;
    // Strictly greater, so first stays the earliest moment at which the peak was reached.
    if (level > t.peak) {
      t.peak = level;
      t.first = t0;
    }
    if (!wholeDay_) {
      int64_t inWindow = 0;
      for (int64_t x = t0; x < piece;) {
        if (x < a.day.start || x >= a.day.end) a.day = calendar_.dayOf(x);
        const int64_t e = std::min(piece, a.day.end);
        inWindow += std::max<int64_t>(0, std::min(e, a.day.windowEnd) - std::max(x, a.day.windowStart));
        x = e;
      }
      // Three runs at once for 100 seconds inside the hours add 300. Without limited hours the
      // same sum comes from secondsAt in closeBucket, which saves the work here.
      t.runSeconds += level * inWindow;
    }
    if (level >= a.over) countMinutes(t, t0, piece);
    t0 = piece;
  }
}

void CapacitySweep::closeBucket(App& a, uint32_t id) {
  Totals& t = a.totals;
  for (size_t l = 1; l < a.secondsAt.size(); ++l) {
    t.busy += a.secondsAt[l];
    if (wholeDay_) t.runSeconds += static_cast<int64_t>(l) * a.secondsAt[l];
  }
  bool refused = false;
  for (const Trial& trial : a.trials) refused = refused || trial.refused > 0;
  // A bucket without busy time or refusals gives no row.
  if (t.busy > 0 || refused) {
    CapacityRow row;
    row.app = id;
    row.start = a.start;
    row.end = a.end;
    row.peak = t.peak;
    row.first = t.first;
    row.busySeconds = t.busy;
    row.runSeconds = t.runSeconds;
    row.p95 = levelNotExceededIn(a.secondsAt.data(), a.secondsAt.size(), 95);
    row.p99 = levelNotExceededIn(a.secondsAt.data(), a.secondsAt.size(), 99);
    row.minutesAtOwned = t.minutes;
    row.owned = a.owned >= 0;
    row.refused.resize(a.trials.size());
    for (size_t i = 0; i < a.trials.size(); ++i) row.refused[i] = a.trials[i].refused;
    rows_.push_back(std::move(row));
  }
  std::fill(a.secondsAt.begin(), a.secondsAt.end(), 0);
  // Only refused starts anew. The running counters stay, because refused runs may go on into the
  // next bucket and still have to be subtracted there.
  for (Trial& trial : a.trials) trial.refused = 0;
  t = Totals();
}

void CapacitySweep::closeHour(App& a, uint32_t id) {
  if (a.hourPeak > 0 || a.hourRefused > 0) a.hours.push_back({id, a.hourStart, a.hourPeak, a.hourRefused});
  // Cleared for the next hour; enterHour closes the old hour before it replaces the bounds that
  // closeHour records.
  a.hourPeak = a.hourRefused = 0;
}

void CapacitySweep::enterHour(App& a, uint32_t id, int64_t t) {
  closeHour(a, id);
  calendar_.bucketOf(CapacityBuckets::Hour, t, &a.hourStart, &a.hourEnd);
}

// The level of a holds from t0 up to t1, across hours.
void CapacitySweep::hourPieces(App& a, uint32_t id, int64_t t0, int64_t t1) {
  while (t0 < t1) {
    if (t0 < a.hourStart || t0 >= a.hourEnd) enterHour(a, id, t0);
    // An hour merely passed through at a steady level still gets that level as its peak.
    a.hourPeak = std::max(a.hourPeak, a.level);
    t0 = std::min(t1, a.hourEnd);
  }
}

// Settles what is left and closes the bucket and hour still open for each application, which
// nothing later would do. The rows are moved out, so they can be fetched once.
std::vector<CapacityRow> CapacitySweep::finish() {
  settleBefore(INT64_MAX);
  // Let go here, on the thread that finishes the sweep, not where it ends.
  std::vector<Bucket>().swap(ring_);
  ringMask_ = 0;
  std::vector<Event>().swap(far_);
  std::vector<Slot>().swap(sorted_);
  for (size_t id = 0; id < apps_.size(); ++id) {
    App& a = apps_[id];
    // Both bounds at INT64_MIN mean that no bucket was ever entered, so there is nothing to close.
    if (a.late || (a.start == INT64_MIN && a.end == INT64_MIN)) continue;
    closeBucket(a, static_cast<uint32_t>(id));
    if (o_.hourPeaks) closeHour(a, static_cast<uint32_t>(id));
  }
  // An application may turn late after some of its buckets were closed; those rows are incomplete
  // and go too.
  std::erase_if(rows_, [this](const CapacityRow& r) { return apps_[r.app].late; });
  return std::move(rows_);
}

// Call it after finish(), which adds the last hour of each application. The hours come grouped by
// application and are released as they are copied, so a second call returns none.
std::vector<CapacityHour> CapacitySweep::hours() {
  std::vector<CapacityHour> out;
  size_t n = 0;
  for (const App& a : apps_) n += a.late ? 0 : a.hours.size();
  out.reserve(n);
  for (App& a : apps_) {
    if (!a.late) out.insert(out.end(), a.hours.begin(), a.hours.end());
    a.hours = std::vector<CapacityHour>();
  }
  return out;
}

}  // namespace usage
