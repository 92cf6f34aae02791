#include "usage/textindex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace usage {

namespace {

// Keys of every length up to 40 that differ in one byte only (first, middle,
// last), more of them than the first table holds: each kept apart, in the
// order of its first run, with its own counts.
TEST(KeyTally, KeysDifferingInOneByteStayApartInFirstRunOrder) {
  std::vector<std::string> keys;
  for (size_t n = 0; n <= 40; ++n) {
    std::string base(n, 'K');
    keys.push_back(base);
    for (size_t at : {size_t{0}, n / 2, n > 0 ? n - 1 : 0}) {
      if (at >= n) continue;
      std::string other = base;
      other[at] = 'Q';
      if (std::find(keys.begin(), keys.end(), other) == keys.end()) keys.push_back(other);
    }
  }
  KeyTally tally;
  // Each key in a line of its own with bytes after it, as the reader's fields are.
  std::vector<std::string> lines;
  for (const std::string& k : keys) lines.push_back(k + "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t");
  for (int round = 1; round <= 3; ++round) {
    for (size_t i = 0; i < keys.size(); ++i) tally.add(std::string_view(lines[i].data(), keys[i].size()), static_cast<int64_t>(i));
  }
  ASSERT_EQ(tally.size(), keys.size());
  size_t i = 0;
  for (KeyTally::Totals t : tally) {
    EXPECT_EQ(t.key, keys[i]);
    EXPECT_EQ(t.runs, 3) << keys[i];
    EXPECT_EQ(t.seconds, static_cast<int64_t>(3 * i)) << keys[i];
    ++i;
  }
  EXPECT_EQ(i, keys.size());
}

// The index of the merge finds the same keys by their text alone.
TEST(TextIndex, FindsEveryKeyOfEveryLength) {
  TextIndex index;
  std::vector<std::string> keys;
  for (size_t n = 0; n <= 40; ++n) keys.push_back(std::string(n, 'A') + std::string(n % 3, 'B'));
  for (size_t i = 0; i < keys.size(); ++i) {
    if (index.find(keys[i]) == TextIndex::kNone) index.insert(keys[i], static_cast<uint32_t>(i));
  }
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(index.find(keys[i]), i) << keys[i];
  EXPECT_EQ(index.find("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAC"), TextIndex::kNone);
}

}  // namespace

}  // namespace usage
