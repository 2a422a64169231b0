/*
 * Holds the strip's learned values as text in one map and turns that map into a file's text and
 * back. The typed setters build a key such as dial|car|1320, format the seconds to fixed decimals
 * and store them through set. The getters read the same key through get, and a missing or
 * unreadable entry comes out as 0. The win and loss counters stand outside the map, so text and
 * parse handle them apart. Nothing here touches the disk.
 */
#include "racing/record.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "racing/number.h"

namespace racing {

namespace {

// Tolerance in hundredths: far above a double's error on a few seconds, far below a
// thousandth of a timing light.
constexpr double hundredthSlack = 1e-6;

// Both get and set pass keys through here, so a name with an equals sign still finds its entry:
// A=B is kept as A-B. Names that differ only in such characters share one entry.
std::string cleanKey(std::string_view key) {
  std::string k(key);
  for (char& c : k) {
    if (c == '=') c = '-';
    if (c == '\r' || c == '\n') c = ' ';
  }
  return k;
}

std::string cleanValue(std::string_view value) {
  std::string v(value);
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  return v;
}

// The whole text as a number; 0 when it is not one.
double number(std::string_view s) { return finiteNumber(s).value_or(0); }

// The whole text must be digits with at most a leading minus; 12x, or a value past 64 bits, reads
// as 0.
int64_t integer(std::string_view s) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return n;
}

// Gives at least one piece, an empty one for empty text. The pieces are views, so the text behind
// s must outlive them.
std::vector<std::string_view> split(std::string_view s, char at) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t i = s.find(at);
    out.push_back(s.substr(0, i));
    if (i == std::string_view::npos) return out;
    s.remove_prefix(i + 1);
  }
}

std::string dialKey(std::string_view car, int feet) { return fmt::format("dial|{}|{}", car, feet); }
std::string timesKey(std::string_view racer, int feet) { return fmt::format("times|{}|{}", racer, feet); }
std::string lagKey(std::string_view racer) { return fmt::format("rollout|{}", racer); }

}  // namespace

// 8.213 becomes 821.3, then 822, and so 8.22.
double CeilHundredth(double seconds) { return std::ceil(seconds * 100 - hundredthSlack) / 100; }

double TimeTrialDial(double et) { return CeilHundredth(et + 0.01); }

std::string racingData::get(std::string_view key) const {
  auto it = vals.find(cleanKey(key));
  return it == vals.end() ? std::string() : it->second;
}

void racingData::set(std::string_view key, std::string_view value) { vals[cleanKey(key)] = cleanValue(value); }

double racingData::dial(std::string_view car, int feet) const { return number(get(dialKey(car, feet))); }

void racingData::setDial(std::string_view car, int feet, double seconds) {
  set(dialKey(car, feet), fmt::format("{:.2f}", seconds));
}

double racingData::oppET(std::string_view racer, int feet) const {
  std::string list = get(timesKey(racer, feet));
  std::vector<std::string_view> times = split(list, ',');
  double sum = 0;
  int n = 0;
  // addOppET appends, so the walk starts at the newest end. Entries that read as 0 or less are
  // passed over without counting: 8.100,x,8.300 gives 8.2.
  for (auto it = times.rbegin(); it != times.rend() && n < 2; ++it) {
    double t = number(*it);
    if (t > 0) {
      sum += t;
      n++;
    }
  }
  return n ? sum / n : 0;
}

void racingData::addOppET(std::string_view racer, int feet, double et) {
  std::string key = timesKey(racer, feet);
  std::string list = get(key);
  std::vector<std::string> times;
  // Without this test, split's one empty piece for empty text would be stored as a first time.
  if (!list.empty())
    for (std::string_view t : split(list, ',')) times.emplace_back(t);
  times.push_back(fmt::format("{:.3f}", et));
  if (times.size() > 5) times.erase(times.begin(), times.end() - 5);
  set(key, fmt::format("{}", fmt::join(times, ",")));
}

double racingData::lag(std::string_view racer) const { return number(get(lagKey(racer))); }

void racingData::setLag(std::string_view racer, double seconds) {
  if (seconds > 0) set(lagKey(racer), fmt::format("{:.3f}", seconds));
}

std::string racingData::text() const {
  std::string out = "# Vantory: dial-ins, the computer racers' times, and your race record. Safe to delete.\r\n";
  out += fmt::format("wins={}\r\nlosses={}\r\n", wins, losses);
  // A line as loaded goes back byte for byte; only what would split or cut a line is mended.
  for (const auto& [k, v] : vals) {
    std::string key = k, value = v;
    std::replace(key.begin(), key.end(), '=', '-');
    std::replace(key.begin(), key.end(), '\n', ' ');
    std::replace(value.begin(), value.end(), '\n', ' ');
    out += key + "=" + value + "\r\n";
  }
  return out;
}

racingData racingData::parse(std::string_view text) {
  racingData r;
  for (std::string_view line : split(text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key.starts_with('#')) continue;
    // Other keys enter the map without cleanKey, as loaded; when a key is repeated, its last line
    // wins.
    if (key == "wins")
      r.wins = integer(value);
    else if (key == "losses")
      r.losses = integer(value);
    else
      r.vals[std::string(key)] = std::string(value);
  }
  return r;
}

}  // namespace racing
