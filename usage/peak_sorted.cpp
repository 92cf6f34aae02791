/*
 * Holds runs in memory and hands them to a PeakSweep ordered by start bucket, however they were
 * added. When the held items reach their limit they are sorted and appended to a temporary file as
 * one piece, and drain() merges the pieces back. If nothing was spilled, drain() sorts in memory
 * and needs no file. The first failure is kept in error_: later spills then drop their runs, and
 * drain() reports it, so adding never fails by itself.
 */
#include "usage/peak_sorted.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <queue>

namespace usage {

namespace {

// Items read back from each piece at a time.
constexpr size_t kReadItems = 4096;

// Runs are put in order by their start's bucket alone: the sweep takes a
// bucket's runs in any order.
int64_t bucketOf(int64_t start) { return start >> PeakSweep::kSecondBits; }

// By counting buckets where they span few more than the runs (the log's
// starts come nearly in order), else by comparing.
void sortByBucket(std::vector<SortedRuns::Item>* items, std::vector<SortedRuns::Item>* room) {
  std::vector<SortedRuns::Item>& v = *items;
  if (v.empty()) return;
  int64_t low = bucketOf(v[0].start), high = low;
  for (const auto& i : v) {
    low = std::min(low, bucketOf(i.start));
    high = std::max(high, bucketOf(i.start));
  }
  // A span of 4 times the runs or more goes to comparing, which keeps the counting table below at
  // no more than 4 entries a run, plus one.
  if (static_cast<uint64_t>(high) - static_cast<uint64_t>(low) >= 4 * v.size()) {
    std::sort(v.begin(), v.end(), [](const auto& x, const auto& y) { return bucketOf(x.start) < bucketOf(y.start); });
    return;
  }
  // Counts sit one place up, so that after summing at[b] is where bucket low + b begins. Buckets
  // 5, 7, 5 give 0, 2, 2, 3: the 5s go to places 0 and 1, the 7 to place 2.
  std::vector<uint32_t> at(static_cast<size_t>(high - low) + 2, 0);
  for (const auto& i : v) ++at[static_cast<size_t>(bucketOf(i.start) - low) + 1];
  for (size_t b = 1; b < at.size(); ++b) at[b] += at[b - 1];
  room->resize(v.size());
  for (const auto& i : v) (*room)[at[static_cast<size_t>(bucketOf(i.start) - low)]++] = i;
  v.swap(*room);
}

}  // namespace

// Half the room for the runs held, half for sorting them.
SortedRuns::SortedRuns(size_t holdBytes) : holdItems_(std::max<size_t>(1024, holdBytes / 2 / sizeof(Item))) {}

void SortedRuns::add(uint32_t app, int64_t start, int64_t duration) {
  // spill() empties held_ on every path, failures included, so held_ never outgrows holdItems_.
  if (held_.size() == holdItems_) spill();
  held_.push_back({start, duration, app});
}

void SortedRuns::addRuns(const PeakSweep::Run* r, const PeakSweep::Run* end, const uint32_t* appOfKey,
                         size_t keys) {
  for (; r < end; ++r) {
    const uint32_t app = r->key < keys ? appOfKey[r->key] : PeakSweep::kSkipKey;
    const int64_t start = r->start;
    int64_t duration = r->length;
    // Taken before the key is tested: a skipped long run must also use up its second entry, or
    // that would be read as a run.
    if (r->length == PeakSweep::kLongRun) duration = (++r)->start;
    if (app != PeakSweep::kSkipKey) add(app, start, duration);
  }
}

// The held runs, sorted, to the end of the file.
void SortedRuns::spill() {
  if (!error_.empty()) {
    held_.clear();
    return;
  }
  if (!file_) {
    file_.reset(std::tmpfile());
    if (!file_) {
      error_ = std::string("cannot make a temporary file for the peak: ") + std::strerror(errno);
      held_.clear();
      return;
    }
  }
  sortByBucket(&held_, &room_);
  // Counted in items, not bytes; pieces lie end to end in the file.
  const int64_t first = pieces_.empty() ? 0 : pieces_.back().first + pieces_.back().count;
  if (std::fwrite(held_.data(), sizeof(Item), held_.size(), file_.get()) != held_.size()) {
    // The piece is still listed below, but with error_ set drain() reads none of them.
    error_ = std::string("cannot write the peak's temporary file: ") + std::strerror(errno);
  }
  pieces_.push_back({first, static_cast<int64_t>(held_.size())});
  held_.clear();
}

bool SortedRuns::drain(PeakSweep& sweep, std::string* err) {
  if (pieces_.empty() && error_.empty()) {
    sortByBucket(&held_, &room_);
    for (const Item& i : held_) sweep.add(i.app, i.start, i.duration);
    held_ = std::vector<Item>();
    room_ = std::vector<Item>();
    return true;
  }
  // The rest becomes the last piece, so the merge has only pieces to deal with.
  if (!held_.empty()) spill();
  held_ = std::vector<Item>();
  room_ = std::vector<Item>();
  // pread() below goes past stdio's buffer, so what is still in it must reach the file first.
  if (error_.empty() && std::fflush(file_.get()) != 0) error_ = "cannot write the peak's temporary file";
  // Each piece read back a block at a time; the earliest next run of them all goes first.
  struct Reader {
    Piece left;
    std::vector<Item> block;
    size_t at = 0;
  };
  std::vector<Reader> readers(pieces_.size());
  const int fd = error_.empty() ? fileno(file_.get()) : -1;
  // False at the end of a piece and on a failed read alike; error_ tells them apart. A piece of
  // 10000 items comes in blocks of 4096, 4096 and 1808.
  auto refill = [&](Reader& r) {
    r.block.resize(static_cast<size_t>(std::min<int64_t>(r.left.count, kReadItems)));
    r.at = 0;
    if (r.block.empty()) return false;
    const size_t bytes = r.block.size() * sizeof(Item);
    if (::pread(fd, r.block.data(), bytes, static_cast<off_t>(r.left.first * sizeof(Item))) !=
        static_cast<ssize_t>(bytes)) {
      error_ = std::string("cannot read the peak's temporary file: ") + std::strerror(errno);
      r.block.clear();
      return false;
    }
    r.left.first += static_cast<int64_t>(r.block.size());
    r.left.count -= static_cast<int64_t>(r.block.size());
    return true;
  };
  struct Next {
    int64_t bucket;
    size_t reader;
  };
  // Reversed, as priority_queue keeps the greatest on top.
  auto later = [](const Next& x, const Next& y) { return x.bucket > y.bucket; };
  std::priority_queue<Next, std::vector<Next>, decltype(later)> heap(later);
  for (size_t p = 0; error_.empty() && p < pieces_.size(); ++p) {
    readers[p].left = pieces_[p];
    if (refill(readers[p])) heap.push({bucketOf(readers[p].block[0].start), p});
  }
  while (error_.empty() && !heap.empty()) {
    Reader& r = readers[heap.top().reader];
    const size_t p = heap.top().reader;
    heap.pop();
    const Item& i = r.block[r.at++];
    sweep.add(i.app, i.start, i.duration);
    // A reader has at most one entry in the heap, put back only while it has a next item; refill()
    // sets r.at to 0 in the new block.
    if (r.at < r.block.size() || refill(r)) heap.push({bucketOf(r.block[r.at].start), p});
  }
  file_.reset();
  pieces_.clear();
  // On failure the sweep may already have taken some of the runs, so its result is not complete.
  if (!error_.empty()) *err = error_;
  return error_.empty();
}

}  // namespace usage
