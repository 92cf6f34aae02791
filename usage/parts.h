// The totals' parts as the report command's sweeps take them: each part of
// the log read on its own thread hands its records over as compact runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <string>

namespace usage {

struct LogRecord;

// A record kept as a run in 16 bytes: its duration (at least 1) in 32
// bits, or kLongRun and the duration in the next run's start.
struct alignas(16) PartRun {
  int64_t start;
  uint32_t key;
  uint32_t length;
  static constexpr uint32_t kLongRun = UINT32_MAX;
};
static_assert(sizeof(PartRun) == 16);

// A run into its room. The runs of a part are read by another thread, after
// the part: stored past this processor's cache where x86-64's streaming
// stores are at hand, they cost the reader neither the fetch of lines a
// sweep last read nor their writing back.
inline void storeRun(PartRun* at, int64_t start, uint32_t key, uint32_t length) {
#ifdef __SSE2__
  const uint64_t tail = uint64_t{key} | uint64_t{length} << 32;
  _mm_stream_si128(reinterpret_cast<__m128i*>(at),
                   _mm_set_epi64x(static_cast<long long>(tail), static_cast<long long>(start)));
#else
  *at = {start, key, length};
#endif
}

// Runs stored by this thread, before another may read them: streaming
// stores are not ordered by the lock that hands them over.
inline void runsStored() {
#ifdef __SSE2__
  _mm_sfence();
#endif
}

// Room for runs: the next free one, and the end of the room.
struct PartLane {
  PartRun* next = nullptr;
  PartRun* limit = nullptr;
};

// The records of one part of the log, handed over on the thread that reads
// that part. key: the part's own number of the record's application (0, 1,
// ... in the order they first occur in the part).
class UsagePartRecords {
 public:
  virtual ~UsagePartRecords() = default;
  // A record of the part's key number key, in values, so that the
  // reader's record need not be put in memory for the call; app is the
  // record's application field. Stored here while the room given by
  // lane_ (or by laneOfKey_ for the key) is not full and the duration fits
  // in 32 bits, else handed to onRecord(): no call for most records.
  void take(uint32_t key, int64_t start, int64_t duration, std::string_view app) {
    if (static_cast<uint64_t>(duration) - 1 < PartRun::kLongRun - 1) [[likely]] {
      PartLane* lane = &lane_;
      if (lane->next == lane->limit && key < keysWithLanes_) lane = laneOfKey_[key];
      if (lane->next != lane->limit) [[likely]] {
        storeRun(lane->next++, start, key, static_cast<uint32_t>(duration));
        return;
      }
    }
    onRecord(key, start, duration, app);
  }
  virtual void onRecord(uint32_t key, int64_t start, int64_t duration, std::string_view app) = 0;

 protected:
  // The room of every key's runs; or, where it is full (as it stays where
  // keys have rooms of their own), the room of each key below
  // keysWithLanes_.
  PartLane lane_;
  PartLane* const* laneOfKey_ = nullptr;
  uint32_t keysWithLanes_ = 0;
};

// A part key whose records the totals do not take (no spec file).
inline constexpr uint32_t kNoUsageEntry = UINT32_MAX;

// What a totalling pass tells the report command besides its totals.
struct UsageScan {
  int64_t otherLines = 0;  // lines of the log that are no usage record
  // Applications without a spec file taken too, their key as description.
  bool keepUnspecified = false;
  // Each entry's distinct users counted too (AppUsage::users), in the same pass.
  bool countUsers = false;
  // Each record taken into the totals, with its entry's place in the list.
  std::function<void(size_t entry, const LogRecord& record)> onRecord;
  // The same per part, with the log read in parts on every core: a part's
  // records go to what startPart() gave for it (called on the part's
  // thread) as they are read; then, on the calling thread in file order,
  // that and the list entry of each of its keys (kNoUsageEntry: not taken)
  // go to mergePart. Parts are bounded in size and in number read ahead of
  // the merge, so what they keep does not grow with the log.
  std::function<std::unique_ptr<UsagePartRecords>()> startPart;
  // False where what a part keeps does not grow with its records: the
  // parts are then cut as for the totals alone, none read ahead of a bound.
  bool boundParts = true;
  unsigned readers = 0;  // threads to read the parts on then; 0: every processor
  // Other work for those threads between parts (LogPartsBound::between).
  std::function<bool()> between;
  std::function<void(std::unique_ptr<UsagePartRecords> part, const std::vector<uint32_t>& entries)> mergePart;
};

}  // namespace usage
