// A batch as a part's reader fills it: every record in its worker's lane,
// in order, however many there are (the room grows), with runs of no or
// fewer seconds taken as one second and durations past 32 bits kept
// whole; all of a key's records in one lane; the same again once cleared.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "usage/pipeline.h"

namespace usage {

namespace {


using Taken = std::tuple<uint32_t, int64_t, int64_t>;  // key, start, duration

std::vector<Taken> ofKey(const std::vector<Taken>& all, uint32_t key) {
  std::vector<Taken> out;
  for (const Taken& t : all) {
    if (std::get<0>(t) == key) out.push_back(t);
  }
  return out;
}

TEST(SweepBatch, EveryRecordReachesItsWorkersLaneInOrder) {
  const std::vector<int64_t> durations = {7, 0, -3, 4294967294, 4294967295, 4294967296, int64_t{1} << 40, 1};
  constexpr uint32_t kKeys = 11;
  for (size_t workers : {1u, 3u}) {
    SweepPipeline::Batch batch(workers);
    for (int round = 0; round < 2; ++round) {
      batch.clear();
      std::vector<Taken> want;
      for (int i = 0; i < 5000; ++i) {
        const uint32_t key = static_cast<uint32_t>(i) % kKeys;
        const int64_t start = 1773100800 + i;
        const int64_t duration = durations[static_cast<size_t>(i) % durations.size()];
        batch.take(key, start, duration, "F:\\APPS\\P" + std::to_string(key));
        want.emplace_back(key, start, std::max<int64_t>(duration, 1));
      }
      std::vector<Taken> got;
      std::map<uint32_t, size_t> laneOfKey;
      for (size_t w = 0; w < workers; ++w) {
        for (const SweepPipeline::Run* r = batch.begin(w); r < batch.end(w); ++r) {
          const uint32_t key = r->key;
          const int64_t start = r->start;
          int64_t duration = r->length;
          if (r->length == SweepPipeline::kLongRun) duration = (++r)->start;
          got.emplace_back(key, start, duration);
          EXPECT_EQ(laneOfKey.emplace(key, w).first->second, w) << "key " << key << " in two lanes";
        }
      }
      const std::string what = std::to_string(workers) + " workers, round " + std::to_string(round);
      ASSERT_EQ(got.size(), want.size()) << what;
      if (workers == 1) {
        EXPECT_EQ(got, want) << what;
      }
      for (uint32_t key = 0; key < kKeys; ++key) EXPECT_EQ(ofKey(got, key), ofKey(want, key)) << what;
      EXPECT_GT(laneOfKey.size(), 0u);
    }
  }
}

}  // namespace

}  // namespace usage
