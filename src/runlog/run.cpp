// The logger step, the sample at a distance, gear words and the number forms of the logs.
#include "runlog/run.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cmath>

namespace runlog {

void Logger::Open(Run r, int g) {
  run = std::move(r);
  // A whole pass fits, so the tick never grows the list.
  run->Samples.reserve(size_t(longestRun * 20) + 8);
  run->Events.reserve(16);
  gear = g;
  chute = red = false;
}

bool Logger::Step(const Sample& s, const Status& st) {
  if (!run) return false;
  auto& v = run->Samples;
  // The timer steps by a sixtieth, so a twentieth can come out a hair short.
  if (v.empty() || (s.T - v.back().T >= 0.049999999 && s.T - v.front().T <= longestRun)) v.push_back(s);
  if (s.Gear != gear) {
    if (s.Gear > gear && s.Gear >= 0) run->Events.push_back({s.T, "Shift to " + GearWord(s.Gear)});
    gear = s.Gear;
  }
  if (st.parachute && !chute) {
    chute = true;
    run->Events.push_back({s.T, "Parachute out"});
  }
  if (st.red && !red) {
    red = true;
    run->Events.push_back({s.T, "Red light"});
  }
  // A car still rolling past the finish stays logged until it slows down.
  if (s.MPH < 1 && (st.finished || s.Feet > st.raceFeet)) return true;
  return !st.onStrip || s.T > longestRun;
}

std::optional<Run> Logger::Close() {
  std::optional<Run> r;
  r.swap(run);
  chute = red = false;
  return r;
}

std::optional<Sample> at(const std::vector<Sample>& samples, double feet) {
  for (size_t i = 1; i < samples.size(); i++) {
    const Sample& a = samples[i - 1];
    const Sample& b = samples[i];
    if (!(a.Feet < feet && feet <= b.Feet)) continue;
    double f = (feet - a.Feet) / (b.Feet - a.Feet);
    Sample s = b;
    s.T = a.T + (b.T - a.T) * f;
    s.RPM = a.RPM + (b.RPM - a.RPM) * f;
    s.MPH = a.MPH + (b.MPH - a.MPH) * f;
    s.BoostPsi = a.BoostPsi + (b.BoostPsi - a.BoostPsi) * f;
    if (f < 0.5) s.Gear = a.Gear;
    return s;
  }
  return std::nullopt;
}

std::string GearWord(int gear) {
  if (gear == -2) return "reverse";
  if (gear < 0) return "neutral";
  switch (gear) {
    case 0: return "1st";
    case 1: return "2nd";
    case 2: return "3rd";
  }
  return fmt::format("{}th", int64_t(gear) + 1);
}

int gearFromWord(std::string_view word) {
  if (word == "neutral") return -1;
  if (word == "reverse") return -2;
  while (!word.empty() && std::string_view("stndrh").find(word.back()) != std::string_view::npos) word.remove_suffix(1);
  int n = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
  if (word.empty() || ec != std::errc() || end != word.data() + word.size() || n < 1) return -1;
  return n - 1;
}

namespace {
int64_t whole(double x) {
  if (!std::isfinite(x)) return 0;
  double r = std::round(x);  // halves away from zero
  if (r >= 9.2e18) return INT64_MAX;
  if (r <= -9.2e18) return INT64_MIN + 1;
  return int64_t(r);
}
}  // namespace

std::string round(double x) { return fmt::format("{}", whole(x)); }

std::string secs(double x) { return fmt::format("{:.2f}", x); }

std::string thousands(double x) {
  int64_t n = whole(x);
  std::string digits = fmt::format("{}", n < 0 ? -n : n);
  std::string out;
  for (size_t i = 0; i < digits.size(); i++) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

}  // namespace runlog
