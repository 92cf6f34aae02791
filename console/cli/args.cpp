/*
 * Turns the words of a report command line into a ReportRequest, or into one line of error text.
 * parseReportArgs walks the arguments once, storing option values in the request and collecting
 * all other words; the words are read as a kind and its operands only after the walk, so options
 * may stand before, between or after them. Rules that join several fields come last, once the kind
 * is known. Dates are carried as a time in which 0 means "not a date". The first failure ends the
 * parse with false and may leave the request partly filled.
 */
#include "console/cli/args.h"

#include <vector>

#include "console/cli/capacity_args.h"
#include "usage/dates.h"

namespace cli {

using namespace usage;

// The kind names are spelled again in takeKind's table, in its message and in the missing-kind
// message of parseReportArgs, so a new kind has to be added in each place by hand.
const char* const kReportUsage =
    "usage: meridox report KIND [options]\n"
    "\n"
    "Reports on the usage logs without the console's screen. KIND is one of:\n"
    "  overall                          overall usage of all applications\n"
    "  user NAME                        the applications one user has used\n"
    "  app APPLICATION                  the users of one application\n"
    "  histogram DAY [APPLICATION]\n"
    "                                   hour by hour peak of simultaneous uses on one day\n"
    "                                   (of one application, or one row per application)\n"
    "  peak                             the most runs of each application in progress at once,\n"
    "                                   when that was first reached and for how many minutes\n"
    "  capacity                         licences needed: peak, time-weighted average, the levels\n"
    "                                   not exceeded 95 % and 99 % of the busy seconds; with\n"
    "                                   --licences, use of the count owned and the runs that\n"
    "                                   count would have refused\n"
    "  unused --scan DIR...             metered applications under DIR with no run in the period,\n"
    "                                   and the start of their last run\n"
    "  html --out FILE                  one self-contained HTML page for people: the overall\n"
    "                                   table, each application's daily peak and hour-by-day\n"
    "                                   heat map, the licence figures (--licences) and the\n"
    "                                   unused applications (--scan)\n"
    "\n"
    "An APPLICATION is named by any of (letter case ignored):\n"
    "  its key                 'SERVER1\\SYS:\\APPS\\WP'\n"
    "  its program's DOS path  'F:\\APPS\\WP' or 'G:\\APPS\\WP.EXE' (any drive of its volume)\n"
    "  its description         'Word processor v5.1'\n"
    "  its program's name      WP (when only one application has it; else the keys are listed)\n"
    "\n"
    "Options:\n"
    "  --log LOG        a usage log, as MERIDOX.CFG lists it (SERVER\\VOLUME:DIR\\FILE) or by\n"
    "                   its DOS path, or by its host path inside a volume's directory; may\n"
    "                   be repeated, the totals then cover all the logs.\n"
    "                   Without it, every log MERIDOX.CFG in the current directory names.\n"
    "  --from DATE      first day of the period (12/01/26, 12/01/2026 or 2026-12-01; a real day)\n"
    "  --to DATE        last day of the period; without --from and --to, the whole log\n"
    "  --by-day         peak: one row per application and day\n"
    "  --all            also the applications whose spec file is missing, under their key\n"
    "                   (without it their runs are left out, as the console leaves them, and\n"
    "                   how many is said on standard error)\n"
    "  --by hour|day|week|month\n"
    "                   capacity: one row per application and local hour, day, week (from\n"
    "                   Monday) or month; by hour, the html page's heat-map cells\n"
    "  --licences FILE  capacity, html: lines APPLICATION<TAB>COUNT, '#' comments; adds\n"
    "                   OWNED, USE%, MINUTES AT OR OVER and REFUSED\n"
    "  --hours HH-HH    capacity: AVERAGE over these hours of each day only (08-18)\n"
    "  --what-if N[,N...]\n"
    "                   capacity: a REFUSED@N column for each count\n"
    "  --out FILE       html: the page to write\n"
    "  --scan DIR       unused, html: a directory to walk for spec files with logging on\n"
    "                   (repeatable)\n"
    "  --format FORM    tsv (default), csv or text\n"
    "  --help           this text\n"
    "\n"
    "Licence planning on the demo network (in F:\\METER, as demo/demo.env sets it up):\n"
    "  meridox report capacity --by week --licences LICENCES.TSV --what-if 2,6 --format text\n"
    "  meridox report unused --scan F:\\ --scan G:\\\n"
    "\n"
    "Exit status: 0 with a report; 1 when the user or application asked for has no runs in\n"
    "the period (the report without rows, a one-line note on standard error); 2 for a bad\n"
    "argument, log, licence file or MERIDOX.CFG, or a program name of several applications.\n";

namespace {

// A range that runs past the end of s gives false, so callers may ask before knowing the length. A
// count of 0 gives true. Signs and spaces fail, so std::stoi on a checked piece sees digits only.
bool isDigits(const std::string& s, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// month indexes the table as month - 1, so callers test it for 1 to 12 first. February has 29 days
// in 2024 and 2000, 28 in 1900.
int daysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// YYYY-MM-DD with a real month and day; the console's rules do the rest.
int64_t parseIsoDate(const std::string& text) {
  // Both digits of month and day are required: 2026-1-5 has 8 characters and is refused here.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return 0;
  if (!isDigits(text, 0, 4) || !isDigits(text, 5, 2) || !isDigits(text, 8, 2)) return 0;
  int year = std::stoi(text.substr(0, 4));
  int month = std::stoi(text.substr(5, 2));
  int day = std::stoi(text.substr(8, 2));
  // The order matters: the month is tested before daysInMonth uses it as an index.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return 0;
  // Reordered to the slash form parseDate takes: 2026-12-01 goes in as 12/01/2026.
  return parseDate(text.substr(5, 2) + "/" + text.substr(8, 2) + "/" + text.substr(0, 4));
}

// option only starts the error message, so an operand can pass "histogram DAY". The text is kept
// as typed because checkCombination quotes it later.
bool takeDate(const std::string& option, const std::string& text, DateArg* date, std::string* err) {
  date->text = text;
  date->time = parseReportDate(text);
  if (date->time != 0) return true;
  *err = option + ": not a date: \"" + text + "\" (write 12/31/26, 12/31/2026 or 2026-12-31)";
  return false;
}

// The match is exact, letter case included. An unknown word leaves *format as it was.
bool takeFormat(const std::string& text, OutputFormat* format, std::string* err) {
  if (text == "tsv") {
    *format = OutputFormat::Tsv;
  } else if (text == "csv") {
    *format = OutputFormat::Csv;
  } else if (text == "text") {
    *format = OutputFormat::Text;
  } else {
    *err = "--format: unknown form \"" + text + "\" (tsv, csv or text)";
    return false;
  }
  return true;
}

// Exact match as well: "Peak" is unknown. The names are stored beside their enum values, so the
// order of the table does not matter.
bool takeKind(const std::string& word, ReportKind* kind, std::string* err) {
  static const std::pair<const char*, ReportKind> kinds[] = {
      {"overall", ReportKind::Overall}, {"user", ReportKind::User},   {"app", ReportKind::App},
      {"histogram", ReportKind::Histogram}, {"peak", ReportKind::Peak},
      {"capacity", ReportKind::Capacity}, {"unused", ReportKind::Unused}, {"html", ReportKind::Html}};
  for (const auto& [name, k] : kinds) {
    if (word == name) {
      *kind = k;
      return true;
    }
  }
  *err = "unknown report kind \"" + word + "\" (overall, user, app, histogram, peak, capacity, unused or html)";
  return false;
}

// The words after the kind, checked against what the kind takes.
bool takeOperands(const std::vector<std::string>& words, ReportRequest* r, std::string* err) {
  // Kinds that set only a name keep both limits at 0 and so take no operands. The name is also
  // what the error message shows as the expected form.
  const char* name = "";
  size_t least = 0, most = 0;
  switch (r->kind) {
    case ReportKind::Overall:
      name = "overall";
      break;
    case ReportKind::Peak:
      name = "peak";
      break;
    case ReportKind::Capacity:
      name = "capacity";
      break;
    case ReportKind::Unused:
      name = "unused --scan DIR";
      break;
    case ReportKind::Html:
      name = "html --out FILE";
      break;
    case ReportKind::User:
      name = "user NAME";
      least = most = 1;
      break;
    case ReportKind::App:
      name = "app APPLICATION";
      least = most = 1;
      break;
    case ReportKind::Histogram:
      name = "histogram DAY [APPLICATION]";
      least = 1;
      most = 2;
      break;
  }
  // Must come before words[0] is read below. For histogram, no words gives "missing" and three
  // give "too many".
  if (words.size() < least || words.size() > most) {
    *err = std::string(words.size() < least ? "missing" : "too many") + " arguments: the report is \"" +
           name + "\"";
    return false;
  }
  if (r->kind == ReportKind::User) r->user = words[0];
  if (r->kind == ReportKind::App) r->app = words[0];
  if (r->kind == ReportKind::Histogram) {
    if (!takeDate("histogram DAY", words[0], &r->day, err)) return false;
    if (words.size() == 2) r->app = words[1];
  }
  // Catches an empty user or application, such as a quoted empty shell variable. An empty
  // histogram DAY has already failed as a date.
  for (const std::string& w : words) {
    if (w.empty()) {
      *err = "an empty argument names nothing";
      return false;
    }
  }
  return true;
}

// Runs after takeOperands, since the first tests depend on the kind.
bool checkCombination(const ReportRequest& r, std::string* err) {
  if (r.kind == ReportKind::Histogram && (r.from || r.to)) {
    *err = "histogram reports on its DAY: --from and --to do not apply";
    return false;
  }
  if (r.byDay && r.kind != ReportKind::Peak) {
    *err = "--by-day applies to the peak report only";
    return false;
  }
  if (!checkCapacityOptions(r, err)) return false;
  // Equal dates pass and give a period of one day. With only one end given there is no order to
  // check.
  if (r.from && r.to && r.to->time < r.from->time) {
    *err = "the end date " + r.to->text + " is before the start date " + r.from->text;
    return false;
  }
  return true;
}

}  // namespace

// MM/DD/YY as the console's fields take it, but only for a real calendar
// day: a script's 13/01/26 is a mistake, not the 1st of January.
int64_t parseSlashDate(const std::string& text) {
  std::vector<std::string> pieces;
  // Splits at every slash and keeps empty pieces: "12/01/" gives "12", "01" and "", which the loop
  // below refuses.
  for (size_t pos = 0;;) {
    const size_t slash = text.find('/', pos);
    pieces.push_back(text.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos));
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  if (pieces.size() != 3) return 0;
  for (size_t i = 0; i < 3; ++i) {
    // One digit is enough, so 1/5/26 passes. The upper limits also keep std::stoi within range.
    const size_t most = i < 2 ? 2 : 4;
    if (pieces[i].empty() || pieces[i].size() > most || !isDigits(pieces[i], 0, pieces[i].size())) return 0;
  }
  // The year is worked out before the day is checked, because 02/29 depends on it. A negative year
  // counts as not a date.
  const int year = dateYear(pieces[2]);
  const int month = std::stoi(pieces[0]);
  const int day = std::stoi(pieces[1]);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return 0;
  return parseDate(text);
}

// A dash anywhere selects the ISO form, so a mixed 12-01/26 fails there and is not tried as a
// slash date.
int64_t parseReportDate(const std::string& text) {
  if (text.find('-') != std::string::npos) return parseIsoDate(text);
  return parseSlashDate(text);
}

bool parseReportArgs(const std::vector<std::string>& args, ReportRequest* r, std::string* err) {
  *r = ReportRequest();
  std::vector<std::string> words;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // A single dash does not make an option: "-", "-x" and an empty argument are all kept as
    // words.
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      words.push_back(arg);
      continue;
    }
    // The first "--" is dropped and everything after it is a word, which lets an operand itself
    // start with two dashes. A second "--" is then a word too.
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::optional<std::string> inlineValue;
    // Only the first '=' splits, so --log=A=B has the value "A=B". "--log=" gives an empty value,
    // which is not the same as none.
    if (size_t eq = arg.find('='); eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    if (arg == "--help" || arg == "--by-day" || arg == "--all") {
      if (inlineValue) {
        *err = arg + " takes no value";
        return false;
      }
      (arg == "--help" ? r->help : arg == "--all" ? r->all : r->byDay) = true;
      continue;
    }
    // Asked before the list of names below, which would otherwise reject these options as unknown.
    if (isCapacityOption(arg)) {
      if (!inlineValue && i + 1 >= args.size()) {
        *err = arg + " needs a value";
        return false;
      }
      if (!takeCapacityOption(arg, inlineValue ? *inlineValue : args[++i], r, err)) return false;
      continue;
    }
    // The name is tested before the value, so a misspelt option at the end of the line is reported
    // as unknown, not as lacking a value.
    if (arg != "--log" && arg != "--from" && arg != "--to" && arg != "--format") {
      *err = "unknown option " + arg;
      return false;
    }
    if (!inlineValue && i + 1 >= args.size()) {
      *err = arg + " needs a value";
      return false;
    }
    // Without '=', the next argument is taken whatever it looks like: "--log --all" names a log
    // "--all". The increment keeps the loop from reading it again.
    std::string value = inlineValue ? *inlineValue : args[++i];
    if (arg == "--log") {
      if (value.empty()) {
        *err = "--log: an empty name names no log";
        return false;
      }
      r->logs.push_back(value);
    } else if (arg == "--format") {
      if (!takeFormat(value, &r->format, err)) return false;
    } else {
      // emplace starts afresh, so a repeated --from or --to replaces the earlier one, whereas
      // repeated --log values add up.
      std::optional<DateArg>& date = arg == "--from" ? r->from : r->to;
      date.emplace();
      if (!takeDate(arg, value, &*date, err)) return false;
    }
  }
  // Help needs no kind, so --help alone succeeds. A bad option anywhere on the line still fails
  // first, because the walk has to finish.
  if (r->help) return true;
  if (words.empty()) {
    *err = "missing report kind (overall, user, app, histogram, peak, capacity, unused or html)";
    return false;
  }
  if (!takeKind(words[0], &r->kind, err)) return false;
  // With the kind removed, words[0] is the first operand, as takeOperands expects.
  words.erase(words.begin());
  // The && stops at the first failure, so the message of takeOperands is not overwritten.
  return takeOperands(words, r, err) && checkCombination(*r, err);
}

}  // namespace cli
