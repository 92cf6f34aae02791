#include "console/cli/peak.h"

#include <algorithm>
#include <ctime>

namespace cli {

namespace {

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t out;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? INT64_MAX : INT64_MIN;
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
  int64_t settleTo = saturatingAdd(newest_, -window_);
  // Whole minutes at a time, so the check stays cheap.
  if (settleTo >= saturatingAdd(settledTo_, 60)) settleBefore(settleTo);
}

void PeakSweep::add(size_t id, int64_t start, int64_t duration) {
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

void PeakSweep::insert(const Event& e) {
  int64_t minute = floorDiv(e.time, 60);
  auto [it, fresh] = buckets_.try_emplace(minute);
  if (fresh) {
    if (!spare_.empty()) {
      it->second.swap(spare_.back());
      spare_.pop_back();
    }
    minutes_.push(minute);
  }
  it->second.push_back(e);
}

void PeakSweep::settleBefore(int64_t time) {
  while (!minutes_.empty() && (minutes_.top() + 1) * 60 <= time) {
    auto it = buckets_.find(minutes_.top());
    minutes_.pop();
    settleBucket(it->second);
    it->second.clear();
    spare_.push_back(std::move(it->second));
    buckets_.erase(it);
  }
  // Nothing before the time is pending any more.
  settledTo_ = std::max(settledTo_, floorDiv(time, 60) * 60);
}

void PeakSweep::settleBucket(std::vector<Event>& bucket) {
  std::sort(bucket.begin(), bucket.end(),
            [](const Event& x, const Event& y) { return x.time < y.time; });
  for (const Event& e : bucket) {
    App& a = apps_[e.app];
    if (a.late) continue;
    if (e.time > a.at) {
      if (a.level > 0) account(e.app, a.at, e.time);
      a.at = e.time;
    }
    a.level += e.delta;
  }
}

// The level of app id holds from a up to b.
void PeakSweep::account(size_t id, int64_t a, int64_t b) {
  App& s = apps_[id];
  if (!byDay_) {
    record(&s.whole, a, b, s.level);
    return;
  }
  while (a < b) {
    int64_t dayStart, dayEnd;
    dayOf(a, &dayStart, &dayEnd);
    if (dayStart != s.dayStart) {
      closeDay(id);
      s.dayStart = dayStart;
    }
    int64_t piece = std::min(b, dayEnd);
    record(&s.day, a, piece, s.level);
    a = piece;
  }
}

void PeakSweep::record(Result* r, int64_t a, int64_t b, int64_t level) {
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

// The local day holding t: its midnight and the next.
void PeakSweep::dayOf(int64_t t, int64_t* start, int64_t* end) {
  if (t >= cachedDayStart_ && t < cachedDayEnd_) {
    *start = cachedDayStart_;
    *end = cachedDayEnd_;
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
  cachedDayStart_ = *start;
  cachedDayEnd_ = *end;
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
