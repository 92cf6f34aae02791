// Runs put in start order through a temporary file, for the applications a
// windowed sweep could not hold: sorted pieces of a bounded size are
// written out and merged back, so that a sweep in start order (which needs
// no window) holds no more than the runs in progress, however far apart in
// the log the runs that overlap are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "usage/peak.h"

namespace usage {

class SortedRuns {
 public:
  // holdBytes: the runs held before a sorted piece goes to the file.
  explicit SortedRuns(size_t holdBytes);

  void add(uint32_t app, int64_t start, int64_t duration);
  // As PeakSweep::addRuns takes them.
  void addRuns(const PeakSweep::Run* begin, const PeakSweep::Run* end, const uint32_t* appOfKey, size_t keys);
  // Every run, earliest start first, into sweep. False with a reason when
  // the temporary file failed (then or while the runs were added).
  bool drain(PeakSweep& sweep, std::string* err);
  // The window of that sweep: a bucket's runs come in any order.
  static constexpr int64_t kWindow = int64_t{2} << PeakSweep::kSecondBits;

  struct Item {
    int64_t start;
    int64_t duration;
    uint32_t app;
  };

 private:
  struct Piece {
    int64_t first;  // in items from the file's start
    int64_t count;
  };
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };

  void spill();

  size_t holdItems_;
  std::vector<Item> held_;
  std::vector<Item> room_;  // for sorting
  std::unique_ptr<std::FILE, Closer> file_;
  std::vector<Piece> pieces_;
  std::string error_;
};

}  // namespace usage
