// The records of several logs read at the same time, each by a child
// process of its own with the console's totals, and handed on earliest
// start first among the logs' next records: so a sweep in time order over
// all of them holds no more than over one log.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "usage/logfile.h"
#include "usage/usage.h"

namespace usage {

class RecordStreams {
 public:
  struct Run {
    size_t log = 0;
    size_t entry = 0;  // the entry of that log's totals
    int64_t start = 0;
    int64_t duration = 0;
  };

  RecordStreams() = default;
  ~RecordStreams();
  RecordStreams(const RecordStreams&) = delete;
  RecordStreams& operator=(const RecordStreams&) = delete;

  // One reader per log, taking the records that start from `from` to `to`.
  // keepUnspecified: applications without a spec file are taken too.
  bool start(std::vector<ReportLog>& logs, int64_t from, int64_t to, std::string* err,
             bool keepUnspecified = false);
  // The next record; false after the last (or when a reader broke off).
  bool next(Run* run);
  // The entry of a log's totals as its reader named it.
  const AppUsage& entry(size_t log, size_t entry) const { return streams_[log].entries[entry]; }
  // After the last record: each log's lines that are no record; false with
  // a reason when a reader failed.
  bool finish(std::vector<int64_t>* otherLines, std::string* err);
  // After the last record: a log's applications left out for want of a
  // spec file, and their runs.
  std::pair<int64_t, int64_t> unspecified(size_t log) const {
    return {streams_[log].unspecifiedApps, streams_[log].unspecifiedRuns};
  }

 private:
  struct Stream {
    pid_t pid = -1;
    int fd = -1;
    std::vector<char> buf;
    size_t pos = 0, end = 0;
    bool hasRun = false, done = false, broken = false;
    Run run;
    std::vector<AppUsage> entries;
    int64_t otherLines = 0;
    int64_t unspecifiedApps = 0, unspecifiedRuns = 0;
  };

  bool fill(Stream& s, size_t need);
  bool take(Stream& s, void* out, size_t size);
  bool readHead(Stream& s);
  void stop();

  std::vector<Stream> streams_;
};

}  // namespace usage
