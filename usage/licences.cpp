/*
 * Turns the text of a licence list into counts per merged application. parseLicences splits the
 * text into entries and stops at the first bad line; licenceTargets then finds an application id
 * for each entry, and licencesOwned pairs the two lists by index to fill a vector indexed by
 * application id.
 */
#include "usage/licences.h"

#include "common/ascii.h"
#include "usage/appname.h"

namespace usage {

namespace {

std::string trimmed(const std::string& s, bool tabs = true) {
  auto blank = [tabs](char c) { return c == ' ' || (tabs && c == '\t'); };
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

bool parseLicences(const std::string& text, const std::string& file, std::vector<LicenceLine>* lines,
                   std::string* err) {
  // On failure the entries before the bad line stay in the vector, so the result counts only when
  // true is returned.
  lines->clear();
  int number = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string raw = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // Only spaces go here, because a leading tab must survive: "<TAB>5" is then reported as
    // lacking a name, not as lacking a count.
    const std::string line = trimmed(raw, false);
    if (trimmed(line).empty() || line[0] == '#') continue;
    const std::string where = file + ":" + std::to_string(number) + ": ";
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      *err = where + "no count: write KEY-OR-DESCRIPTION, a tab and the number of licences";
      return false;
    }
    LicenceLine l;
    l.name = trimmed(line.substr(0, tab));
    l.line = number;
    const std::string count = trimmed(line.substr(tab + 1));
    if (l.name.empty()) {
      *err = where + "no application named before the count";
      return false;
    }
    bool digits = !count.empty();
    for (char c : count) digits = digits && c >= '0' && c <= '9';
    if (!digits) {
      *err = where + "the count \"" + count + "\" is not a whole number of licences (0 or more)";
      return false;
    }
    // Leading zeros go first so that the length test measures the value: "000000000005" becomes
    // "5". At most 10 digits then reach stoll, which cannot overflow.
    size_t first = count.find_first_not_of('0');
    const std::string significant = first == std::string::npos ? "0" : count.substr(first);
    if (significant.size() > 10 || std::stoll(significant) > kMostLicences) {
      *err = where + "the count " + count + " is more than " + std::to_string(kMostLicences);
      return false;
    }
    l.count = std::stoll(significant);
    lines->push_back(std::move(l));
  }
  return true;
}

namespace {

// The one merged application whose program has that name; SIZE_MAX for
// none or several.
size_t onlyProgramNamed(const AppMerge& merge, const std::string& name) {
  size_t found = SIZE_MAX;
  for (size_t id = 0; id < merge.apps().size(); ++id) {
    if (!ascii::equalsIgnoringCase(programName(merge.apps()[id].name), name)) continue;
    // A second match makes the name ambiguous, so neither application is chosen.
    if (found != SIZE_MAX) return SIZE_MAX;
    found = id;
  }
  return found;
}

}  // namespace

std::vector<size_t> licenceTargets(const std::vector<LicenceLine>& lines, const AppMerge& merge) {
  std::vector<size_t> out;
  for (const LicenceLine& l : lines) {
    // The lookups run from exact key to loosest match, and a later one is tried only while the id
    // is still SIZE_MAX.
    size_t id = merge.idOfKey(l.name);
    if (id == SIZE_MAX) {
      const std::string key = keyOfDosPath(l.name);
      if (!key.empty()) id = merge.idOfKey(key);
    }
    if (id == SIZE_MAX) id = merge.idOfDescription(l.name);
    if (id == SIZE_MAX && l.name.find_first_of(":\\/") == std::string::npos) id = onlyProgramNamed(merge, l.name);
    // Unmatched lines are pushed too, keeping out[i] in step with lines[i].
    out.push_back(id);
  }
  return out;
}

std::vector<int64_t> licencesOwned(const std::vector<LicenceLine>& lines, const AppMerge& merge) {
  std::vector<int64_t> owned(merge.apps().size(), -1);
  const std::vector<size_t> targets = licenceTargets(lines, merge);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Since -1 means unset, a first count of 0 also holds: 0 and then 5 for one application gives
    // 0.
    if (targets[i] != SIZE_MAX && owned[targets[i]] < 0) owned[targets[i]] = lines[i].count;
  }
  return owned;
}

}  // namespace usage
