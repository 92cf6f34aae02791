/*
 * Generates a made-up usage history from a seed. makeHistory() first draws a fixed character for
 * each user, then goes day by day through addDay(), which decides who is in and draws their runs,
 * and finally sorts everything by end time. A single Dice passes through all of it, so each draw
 * depends on the ones before: adding, removing or reordering a draw changes the history that
 * follows for the same seed. The calendar helpers work in local time, so the results also depend
 * on the time zone.
 */
#include "tools/demolog/history.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <random>
#include <tuple>

namespace demolog {
namespace {

// std::mt19937's output is the same everywhere; the library's distributions
// are not, so the few needed are made here.
class Dice {
 public:
  explicit Dice(uint32_t seed) : gen_(seed) {}
  // Keeps the top 27 of 32 bits and divides by 2^27, so the largest result is just under 1.
  double uniform() { return static_cast<double>(gen_() >> 5) / 134217728.0; }  // [0, 1)
  double between(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  bool chance(double p) { return uniform() < p; }
  double normal() {
    // Turns [0, 1) into (0, 1], because log(0) would be infinite. The two uniform draws then make
    // one normal value by the Box-Muller method.
    double u = 1.0 - uniform();
    double v = uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
  size_t pick(const std::vector<double>& weights) {
    double total = 0;
    for (double w : weights) total += w;
    // With weights 6, 3, 1 and x = 7, the first step leaves 7 - 6 = 1, which is below 3, so index
    // 1 is picked.
    double x = uniform() * total;
    for (size_t i = 0; i < weights.size(); ++i) {
      if (x < weights[i]) return i;
      x -= weights[i];
    }
    // Reached when rounding leaves x at or past the last weight, or when the weights are all zero.
    // The list must not be empty; makeHistory() returns early without applications.
    return weights.size() - 1;
  }

 private:
  std::mt19937 gen_;
};

struct Person {
  std::string name;
  std::vector<double> likes;  // per application
  double activity = 1;        // runs per day, relative
  double presence = 0.9;      // chance to be in on a working day
};

int weekday(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  tm local{};
  localtime_r(&tt, &local);
  return local.tm_wday;  // 0 = Sunday
}

// Fewer people on Fridays, hardly anyone at the weekend.
double dayFactor(int wday) {
  switch (wday) {
    case 0: return 0.04;
    case 6: return 0.12;
    case 5: return 0.8;
    default: return 1.0;
  }
}

std::vector<Person> makePeople(const HistoryOptions& o, Dice& dice) {
  std::vector<Person> people;
  for (const std::string& name : o.users) {
    Person p;
    p.name = name;
    p.activity = dice.between(0.4, 1.6);
    p.presence = dice.between(0.8, 0.97);
    // One application in four, on average, is never used by a given person. The entries follow the
    // order of o.apps, since addDay() uses the picked index for both.
    for (const DemoApp& app : o.apps) p.likes.push_back(dice.chance(0.25) ? 0.0 : app.weight * dice.between(0.2, 1.8));
    // With three applications about one person in 64 would like none, and pick() would then return
    // the last one each time; equal weights avoid that.
    if (std::all_of(p.likes.begin(), p.likes.end(), [](double w) { return w == 0; })) p.likes.assign(o.apps.size(), 1.0);
    people.push_back(std::move(p));
  }
  return people;
}

int64_t runLength(const DemoApp& app, Dice& dice) {
  if (dice.chance(0.07)) return static_cast<int64_t>(dice.between(2, 90));  // started by mistake
  // A log-normal spread: 0.36 is about 0.85 squared over 2, which keeps the mean near app.minutes.
  // For 40 minutes the median is 2400 * exp(-0.36), about 1674 seconds, with a long tail that the
  // clamp cuts at six hours.
  double seconds = app.minutes * 60 * std::exp(0.85 * dice.normal() - 0.36);
  return std::clamp<int64_t>(static_cast<int64_t>(seconds), 5, 6 * 3600);
}

void addDay(const HistoryOptions& o, int64_t midnight, const std::vector<Person>& people, Dice& dice,
            std::vector<Run>* runs) {
  // Noon is asked about instead of midnight, so a clock change of an hour cannot shift the
  // weekday.
  const double factor = dayFactor(weekday(midnight + 12 * 3600));
  const bool weekend = factor < 0.5;
  for (const Person& p : people) {
    if (!dice.chance(p.presence * factor)) continue;
    double arrive = weekend ? dice.between(9.5, 12) : dice.between(7.4, 9.6);
    double leave = weekend ? arrive + dice.between(1, 4) : dice.between(16.2, 18.8);
    // At activity 1 this gives 1 to 7 runs on a working day; at nearly 1.6 it reaches 12, or 6 at
    // the weekend.
    int count = 1 + static_cast<int>(dice.uniform() * 7 * p.activity * (weekend ? 0.5 : 1));
    for (int i = 0; i < count; ++i) {
      size_t a = dice.pick(p.likes);
      double hour = dice.between(arrive, leave - 0.1);
      if (hour > 12 && hour < 13 && dice.chance(0.6)) hour += 1;  // lunch
      Run run;
      run.start = midnight + static_cast<int64_t>(hour * 3600);
      run.duration = runLength(o.apps[a], dice);
      run.user = p.name;
      run.app = o.apps[a].path;
      // Tested after all draws for the run are made, so a different `now` leaves out runs without
      // altering the others.
      if (run.end() <= o.now) runs->push_back(std::move(run));
    }
  }
}

}  // namespace

std::vector<Run> makeHistory(const HistoryOptions& o) {
  std::vector<Run> runs;
  if (o.apps.empty() || o.users.empty()) return runs;
  Dice dice(o.seed);
  std::vector<Person> people = makePeople(o, dice);
  int64_t day = o.firstDay;
  for (int d = 0; d < o.days; ++d) {
    addDay(o, day, people, dice, &runs);
    // 36 hours after midnight is about noon of the next day, even when the day had 23 or 25 hours;
    // cutting back to midnight gives its start.
    day = localMidnightOf(day + 36 * 3600);  // the next day, whatever the clock change
  }
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
    // Start, user and application break ties, so runs ending in the same second come out in a
    // fixed order although std::sort is not stable.
    return std::make_tuple(a.end(), a.start, a.user, a.app) < std::make_tuple(b.end(), b.start, b.user, b.app);
  });
  return runs;
}

std::string recordLine(const Run& run) {
  return "C\t" + std::to_string(run.start) + "\t" + std::to_string(run.duration) + "\t" + run.user + "\t" +
         run.app + "  \r\n";
}

std::vector<std::string> demoUsers(int count) {
  static const char* const names[] = {"JSMITH", "MGARCIA", "LCHEN",   "ABROWN", "RPATEL", "KJONES",
                                      "TNGUYEN", "SWILSON", "DMILLER", "EMOORE", "PTAYLOR", "HCLARK",
                                      "BWHITE",  "CLEWIS",  "FHALL",   "GYOUNG"};
  std::vector<std::string> users;
  for (int i = 0; i < count && i < 16; ++i) users.emplace_back(names[i]);
  return users;
}

int64_t localMidnight(int year, int month, int day) {
  tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  // -1 lets mktime work out whether summer time applies on that date; a fixed value could put
  // midnight an hour off.
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}

int64_t localMidnightOf(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  tm local{};
  localtime_r(&tt, &local);
  return localMidnight(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace demolog
