/*
 * Gives each log's entries a shared id in one merged list and sums their totals under it. An id is
 * settled when an entry is first met and remembered per log, so later lookups skip the string
 * work. Averages hold only after finish(), once the adding is done.
 */
#include "usage/merge.h"

#include <algorithm>
#include <iterator>

#include "common/ascii.h"

namespace usage {

size_t AppMerge::place(size_t log, size_t entry, const AppUsage& app) {
  if (log >= ids_.size()) ids_.resize(log + 1);
  std::vector<size_t>& ids = ids_[log];
  if (entry >= ids.size()) ids.resize(entry + 1, SIZE_MAX);
  std::string key = ascii::upper(app.name), description = ascii::upper(app.description);
  size_t id;
  if (auto k = byKey_.find(key); k != byKey_.end()) {
    id = k->second;
  } else if (auto d = byDescription_.find(description);
             d != byDescription_.end() && origin_[d->second] != log) {
    // Keeping this key too lets later logs match it directly: if log 0 has A "Word" and log 1 has
    // B "Word", B maps to A's id from then on.
    id = d->second;
    byKey_.emplace(key, id);
  } else {
    id = apps_.size();
    AppUsage first;
    first.name = app.name;
    first.description = app.description;
    apps_.push_back(first);
    origin_.push_back(log);
    byKey_.emplace(key, id);
    // emplace keeps the first id when one log repeats a description.
    byDescription_.emplace(description, id);
  }
  ids[entry] = id;
  return id;
}

void AppMerge::add(size_t log, size_t entry, const AppUsage& app) {
  AppUsage& total = apps_[idOf(log, entry, app)];
  total.requests += app.requests;
  total.completions += app.completions;
  total.totalSeconds += app.totalSeconds;
  if (!app.users.empty()) {
    std::vector<std::string> both;
    // set_union needs both user lists sorted, and keeps the result so.
    std::set_union(total.users.begin(), total.users.end(), app.users.begin(), app.users.end(),
                   std::back_inserter(both));
    total.users = std::move(both);
  }
}

void AppMerge::finish() {
  for (AppUsage& a : apps_) a.averageSeconds = a.completions ? a.totalSeconds / a.completions : 0;
}

void addUserTotals(const UserUsageList& list, std::vector<UserUsage>* users) {
  for (const UserUsage& u : list.entries) {
    UserUsage* total = nullptr;
    for (UserUsage& t : *users) {
      // Names must match exactly here, letter case included.
      if (t.userName == u.userName) total = &t;
    }
    if (!total) {
      users->push_back(u);
      continue;
    }
    total->requests += u.requests;
    total->completions += u.completions;
    total->totalSeconds += u.totalSeconds;
    total->averageSeconds = total->totalSeconds / total->completions;
  }
}

}  // namespace usage
