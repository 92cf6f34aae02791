/*
 * Reads the options of the planning reports into a ReportRequest and checks that they fit the kind
 * of report. isCapacityOption picks out the words that belong here, takeCapacityOption checks and
 * stores one value, and checkCapacityOptions judges the finished request. The last must wait until
 * the kind and the options are all known, since it compares them with each other. A refusal
 * returns false with its reason in err.
 */
#include "console/cli/capacity_args.h"

#include <algorithm>
#include <string>

#include "usage/licences.h"

namespace cli {

using usage::kMostLicences;

namespace {

// At most 10 digits, so stoll cannot overflow before the limit is compared. Out is already written
// when a number is refused for being over the limit.
bool isCount(const std::string& s, int64_t* out) {
  if (s.empty() || s.size() > 10) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  *out = std::stoll(s);
  return *out <= kMostLicences;
}

// "08-18" gives 8 and 18, and "8-18" the same. The text is split at the first dash, so "8-18-20"
// leaves "18-20" as the last hour and is refused for its length.
bool takeHours(const std::string& value, ReportRequest* r, std::string* err) {
  const size_t dash = value.find('-');
  auto hour = [](const std::string& s, int* out) {
    if (s.empty() || s.size() > 2 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    *out = std::stoi(s);
    return true;
  };
  int first = 0, last = 0;
  if (dash == std::string::npos || !hour(value.substr(0, dash), &first) || !hour(value.substr(dash + 1), &last)) {
    *err = "--hours: \"" + value + "\" is not HH-HH (08-18: from 8:00 up to 18:00)";
    return false;
  }
  // The last hour is an exclusive end, so 24 stands for the end of the day while the first hour
  // stops at 23.
  if (first > 23 || last > 24) {
    *err = "--hours " + value + ": out of range (the first hour 00 to 23, the last 01 to 24)";
    return false;
  }
  // A window cannot run over midnight: 22-06 is refused here, as is 08-08.
  if (last <= first) {
    *err = "--hours " + value + ": empty (the first hour must come before the last)";
    return false;
  }
  // Stored after every check has passed, so a refused value leaves the request as it was.
  r->hoursGiven = true;
  r->firstHour = first;
  r->lastHour = last;
  return true;
}

}  // namespace

bool isCapacityOption(const std::string& option) {
  return option == "--by" || option == "--licences" || option == "--hours" || option == "--what-if" ||
         option == "--scan" || option == "--out";
}

// Expects an option isCapacityOption has accepted: the closing else takes whatever is left as
// --scan. A repeated --by, --licences, --out or --hours replaces the earlier value, while
// --what-if and --scan add to it.
bool takeCapacityOption(const std::string& option, const std::string& value, ReportRequest* r, std::string* err) {
  if (option == "--by") {
    if (value != "hour" && value != "day" && value != "week" && value != "month") {
      *err = "--by: \"" + value + "\" is not hour, day, week or month";
      return false;
    }
    r->by = value;
  } else if (option == "--licences") {
    if (value.empty()) {
      *err = "--licences: an empty name names no file";
      return false;
    }
    r->licences = value;
  } else if (option == "--out") {
    if (value.empty()) {
      *err = "--out: an empty name names no file";
      return false;
    }
    r->out = value;
  } else if (option == "--hours") {
    return takeHours(value, r, err);
  } else if (option == "--what-if") {
    // "5,10" yields 5 and then 10, in the order typed. An empty piece, as in "5,", fails isCount.
    // Counts before a bad piece are already in the request when this returns false.
    size_t pos = 0;
    for (;;) {
      const size_t comma = value.find(',', pos);
      const std::string piece = value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
      int64_t n = 0;
      if (!isCount(piece, &n)) {
        *err = "--what-if: \"" + piece + "\" is not a count of licences (0 to " + std::to_string(kMostLicences) +
               ")";
        return false;
      }
      r->whatIf.push_back(n);
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
  } else {
    if (value.empty()) {
      *err = "--scan: an empty name names no directory";
      return false;
    }
    r->scans.push_back(value);
  }
  return true;
}

bool checkCapacityOptions(const ReportRequest& r, std::string* err) {
  // An empty field means the option was not given, which is why empty values are refused when they
  // are taken.
  if (r.kind != ReportKind::Capacity && (!r.by.empty() || r.hoursGiven || !r.whatIf.empty())) {
    *err = "--by, --hours and --what-if apply to the capacity report only";
    return false;
  }
  if (r.kind != ReportKind::Capacity && r.kind != ReportKind::Html && !r.licences.empty()) {
    *err = "--licences applies to the capacity and html reports only";
    return false;
  }
  if (r.kind != ReportKind::Unused && r.kind != ReportKind::Html && !r.scans.empty()) {
    *err = "--scan applies to the unused and html reports only";
    return false;
  }
  // Refuses both mismatches at once: html without --out, and --out with another kind.
  if ((r.kind == ReportKind::Html) != !r.out.empty()) {
    *err = r.out.empty() ? "html needs the page to write: --out FILE" : "--out applies to the html report only";
    return false;
  }
  if (r.kind == ReportKind::Unused && r.scans.empty()) {
    *err = "unused needs a directory to walk: --scan DIR";
    return false;
  }
  return true;
}

}  // namespace cli
