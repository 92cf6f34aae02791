// The licences a site owns: a file of lines KEY-OR-DESCRIPTION<TAB>COUNT,
// '#' comments and blank lines skipped, each line naming an application as
// the report of one application does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "usage/merge.h"

namespace usage {

struct LicenceLine {
  std::string name;
  int64_t count = 0;
  int line = 0;  // in the file, from 1
};

// The most licences a line may give.
constexpr int64_t kMostLicences = 1000000000;

// False with "FILE:LINE: reason" for a line without a name or a count, or
// with a count that is not a whole number from 0 to kMostLicences.
bool parseLicences(const std::string& text, const std::string& file, std::vector<LicenceLine>* lines,
                   std::string* err);

// The merged application each line names (SIZE_MAX: none), as the report
// of one application names it: by key in any log, by its program's DOS
// path, by description, or by its program's name where only one has it.
std::vector<size_t> licenceTargets(const std::vector<LicenceLine>& lines, const AppMerge& merge);

// The count owned of each merged application (-1: none), from the first
// line naming it.
std::vector<int64_t> licencesOwned(const std::vector<LicenceLine>& lines, const AppMerge& merge);

}  // namespace usage
