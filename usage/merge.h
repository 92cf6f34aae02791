// Totals of several logs taken together: the entries of one application
// in different logs become one. Within one log nothing is merged, so one
// log gives the console's rows.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/ascii.h"
#include "usage/usage.h"

namespace usage {

// An entry of a later log joins the one with its key (letter case ignored)
// or, failing that, the one of another log with its description; otherwise
// it is a new application.
class AppMerge {
 public:
  // The merged application entry `entry` of log `log` belongs to; its first
  // entry gives its name and description.
  size_t idOf(size_t log, size_t entry, const AppUsage& app) {
    // Known already: most records.
    if (log < ids_.size() && entry < ids_[log].size() && ids_[log][entry] != SIZE_MAX) return ids_[log][entry];
    return place(log, entry, app);
  }
  // Adds the entry's totals to its merged application.
  void add(size_t log, size_t entry, const AppUsage& app);
  // Averages from the totals.
  void finish();
  const std::vector<AppUsage>& apps() const { return apps_; }
  // The merged application an entry with this key joined, letter case
  // ignored; SIZE_MAX for none.
  size_t idOfKey(const std::string& key) const {
    auto k = byKey_.find(ascii::upper(key));
    return k == byKey_.end() ? SIZE_MAX : k->second;
  }
  // The first merged application with this description, letter case ignored.
  size_t idOfDescription(const std::string& description) const {
    auto d = byDescription_.find(ascii::upper(description));
    return d == byDescription_.end() ? SIZE_MAX : d->second;
  }

 private:
  size_t place(size_t log, size_t entry, const AppUsage& app);

  std::vector<AppUsage> apps_;
  std::vector<size_t> origin_;
  std::vector<std::vector<size_t>> ids_;  // by log and entry; SIZE_MAX unknown yet
  std::unordered_map<std::string, size_t> byKey_, byDescription_;
};

// Users of several logs taken together, by name.
void addUserTotals(const UserUsageList& list, std::vector<UserUsage>* users);

}  // namespace usage
