// The spoken summary of a run. Every threshold is strict: a value exactly at one does not count.
#include "runlog/summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <limits>

namespace runlog {

namespace {

// Indexed by tm_mon, which counts from 0, so January has to stay first.
constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string dec1(double x) { return fmt::format("{:.1f}", x); }
std::string dec3(double x) { return fmt::format("{:.3f}", x); }
double fahrenheit(double c) { return c * 9 / 5 + 32; }

std::string lower(std::string s) {
  // tolower is undefined for negative values other than EOF, which a plain char can hold, so each
  // byte goes through unsigned char first.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string upperFirst(std::string s) {
  // An empty string has no first character to change and comes back as it is.
  if (!s.empty()) s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

// "Mar 5, 7:09 PM" in the run's own zone.
std::string when(time_point t, int zone) {
  // The zone is an offset in seconds, added before gmtime_r splits the time, so the machine's own
  // time zone plays no part. An offset of -18000 turns 00:09 UTC into 19:09 the day before.
  std::time_t secs = std::chrono::system_clock::to_time_t(t) + zone;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  // Hours 0 and 12 both read as 12 on a twelve-hour clock; 19 % 12 gives 7.
  int h12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  return fmt::format("{} {}, {}:{:02} {}", months[tm.tm_mon], tm.tm_mday, h12, tm.tm_min, tm.tm_hour < 12 ? "AM" : "PM");
}

// Builds one line by appending each piece that has a value. The separators belong to the optional
// pieces, so leaving one out leaves no stray comma or full stop.
std::string headline(const Run& r) {
  std::string s = r.Car;
  if (!r.Kind.empty()) s += ", " + lower(r.Kind);
  if (!r.Tune.empty()) s += ", tune " + r.Tune;
  // A time above 0 counts as recorded. The quarter mile wins, so the eighth is spoken when there
  // is no quarter mile time.
  if (r.Marks.T1320 > 0)
    s += fmt::format(". Quarter mile {} at {} miles an hour", secs(r.Marks.T1320), dec1(r.Marks.MPH1320));
  else if (r.Marks.T660 > 0)
    s += fmt::format(". Eighth mile {} at {} miles an hour", secs(r.Marks.T660), dec1(r.Marks.MPH660));
  if (r.Marks.T60 > 0) s += ", 60 foot " + dec3(r.Marks.T60);
  // A default time_point stands for no date, and the phrase is left out.
  if (r.When != time_point{}) s += ". " + when(r.When, r.Zone);
  return s + ".";
}

std::string peaks(const std::vector<Sample>& v) {
  // Timing can be negative, so its maximum starts at minus infinity: a run that held -4 throughout
  // reports minus 4.0. Starting from 0 would hide that. The other three start at 0, so negative
  // boost readings leave the boost phrase out.
  double rpm = 0, mph = 0, boost = 0, timing = -std::numeric_limits<double>::infinity();
  for (const Sample& s : v) {
    rpm = std::max(rpm, s.RPM);
    mph = std::max(mph, s.MPH);
    boost = std::max(boost, s.BoostPsi);
    timing = std::max(timing, s.TimingDeg);
  }
  std::string out = fmt::format("Top RPM {}, top speed {} miles an hour", thousands(rpm), dec1(mph));
  if (boost > 0.5) out += ", top boost " + dec1(boost) + " psi";
  if (timing != 0) out += ", most timing " + signedText(timing) + " degrees";
  return out + ".";
}

// Looks up one sample per marked distance. A distance for which at gives nothing adds no line, so
// the result can be shorter than the table.
std::vector<std::string> checkpoints(const std::vector<Sample>& v) {
  static constexpr std::pair<const char*, double> points[] = {
      {"60 feet", 60}, {"330 feet", 330}, {"The eighth mile", 660}, {"1000 feet", 1000}, {"The quarter mile", 1320}};
  std::vector<std::string> out;
  for (auto [name, feet] : points) {
    auto s = at(v, feet);
    if (!s) continue;
    std::string l = fmt::format("{}: {} RPM, {} miles an hour, {} gear", name, thousands(s->RPM), dec1(s->MPH),
                                GearWord(s->Gear));
    if (s->BoostPsi > 0.5) l += ", " + dec1(s->BoostPsi) + " psi";
    out.push_back(l + ".");
  }
  return out;
}

// Passes on the events that the other parts of the summary do not already describe.
std::vector<std::string> events(const std::vector<Event>& v) {
  std::vector<std::string> out;
  for (const Event& e : v) {
    std::string l = lower(e.Text);
    bool covered = false;
    // A substring match on the lowercased text, so "Upshift" and "shifted" both count as covered
    // by "shift".
    for (const char* w : {"shift", "gear", "wheelspin", "knock", "finish"}) covered = covered || l.find(w) != std::string::npos;
    if (covered) continue;
    // Trailing full stops are stripped because the format adds its own: "Launch..." is spoken as
    // "Launch." The original case is kept, unlike in the copy used for matching.
    std::string text = e.Text;
    while (!text.empty() && text.back() == '.') text.pop_back();
    out.push_back(fmt::format("At {} seconds: {}.", secs(e.T), text));
  }
  return out;
}

}  // namespace

// The sign becomes a word and the number is printed from its magnitude. NaN fails both comparisons
// and so reads "0".
std::string signedText(double x) {
  if (x > 0) return "plus " + dec1(x);
  if (x < 0) return "minus " + dec1(-x);
  return "0";
}

// Works in two passes: the first groups neighbouring slipping samples into bursts, the second
// finds the span and peaks of traction control. There is at least one line, since a run without
// bursts says so.
std::vector<std::string> traction(const std::vector<Sample>& v) {
  struct burst {
    double start = 0, end = 0, worst = 0;
  };
  std::vector<burst> bursts;
  bool in = false;
  for (const Sample& s : v) {
    // Both conditions must hold, so slip at 3 miles an hour or less neither starts nor prolongs a
    // burst.
    bool spin = s.Slip > 0.25 && s.MPH > 3;
    // A new burst opens on the change from grip to slip. With slip at 1.0 and 1.1 seconds and grip
    // at 1.2, the burst starts at 1.0 and lasts 0.2 seconds. If the log stops while still
    // slipping, the burst ends at the last sample.
    if (spin && !in) bursts.push_back({s.T, s.T, s.Slip});
    if (spin) {
      bursts.back().end = s.T;
      bursts.back().worst = std::max(bursts.back().worst, s.Slip);
    } else if (in) {
      bursts.back().end = s.T;  // ends at the first sample that grips
    }
    in = spin;
  }
  std::vector<std::string> out;
  if (bursts.empty()) {
    out.push_back("No wheelspin.");
  } else {
    std::string list;
    double worst = 0;
    for (const burst& b : bursts) {
      if (!list.empty()) list += ", ";
      list += fmt::format("at {} seconds for {} seconds", secs(b.start), secs(b.end - b.start));
      worst = std::max(worst, b.worst);
    }
    out.push_back(fmt::format("Wheelspin {}; worst slip {} percent.", list, round(worst * 100)));
  }
  const Sample* first = nullptr;
  const Sample* last = nullptr;
  double pull = 0, cut = 0;
  for (const Sample& s : v) {
    // Either kind of intervention counts. The span runs from the first such sample to the last,
    // quiet stretches between them included.
    if (!(s.TCPullDeg > 0.1 || s.TCCut > 0.01)) continue;
    if (!first) first = &s;
    last = &s;
    pull = std::max(pull, s.TCPullDeg);
    cut = std::max(cut, s.TCCut);
  }
  if (first) {
    std::string l = fmt::format("Traction control worked from {} to {} seconds", secs(first->T), secs(last->T));
    // Each limit is tested again because the other one alone may have brought the samples in; a
    // cut without a timing pull mentions just the throttle.
    if (pull > 0.1) l += ", pulling up to " + dec1(pull) + " degrees of timing";
    if (cut > 0.01) l += ", cutting up to " + round(cut * 100) + " percent of the throttle";
    out.push_back(l + ".");
  }
  return out;
}

std::string knock(const std::vector<Sample>& v) {
  const Sample* first = nullptr;
  const Sample* worst = nullptr;
  for (const Sample& s : v) {
    if (!(s.Knock > 0.2)) continue;
    if (!first) first = &s;
    // The strict comparison keeps the earliest of equal peaks, so the time, gear and RPM spoken
    // are those of the first one.
    if (!worst || s.Knock > worst->Knock) worst = &s;
  }
  if (!first) return "No knock.";
  return fmt::format("Knock from {} seconds, worst {} percent at {} seconds, {} gear, {} RPM.", secs(first->T),
                     round(worst->Knock * 100), secs(worst->T), GearWord(worst->Gear), thousands(worst->RPM));
}

// Splits the run into stretches of consecutive samples in the same gear. A gear that is used twice
// gets two lines, in the order driven.
std::vector<std::string> gears(const std::vector<Sample>& v) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < v.size()) {
    // Samples before time 0 or with a negative gear cannot open a stretch.
    if (v[i].T < 0 || v[i].Gear < 0) {
      i++;
      continue;
    }
    size_t j = i;
    double boost = v[i].BoostPsi;
    // Moves j to the last sample still in this gear. The gap to the next gear's first sample
    // belongs to neither: first gear from 0.0 to 1.0 and second from 1.1 gives first gear 1.0
    // seconds.
    while (j + 1 < v.size() && v[j + 1].Gear == v[i].Gear) {
      j++;
      boost = std::max(boost, v[j].BoostPsi);
    }
    // The entry and exit figures come from the two ends of the stretch. One lasting under a tenth
    // of a second, such as a gear seen in a single sample, gets no line.
    const Sample& a = v[i];
    const Sample& b = v[j];
    // Times come back from the file with three decimals, so 0.3 - 0.2 can fall a hair short.
    if (b.T - a.T >= 0.1 - 1e-9) {
      std::string l =
          fmt::format("{} gear for {} seconds: in at {} RPM and {} miles an hour, out at {} RPM and {} miles an hour",
                      upperFirst(GearWord(a.Gear)), secs(b.T - a.T), thousands(a.RPM), round(a.MPH), thousands(b.RPM),
                      round(b.MPH));
      if (boost > 0.5) l += ", boost up to " + dec1(boost) + " psi";
      out.push_back(l + ".");
    }
    i = j + 1;
  }
  return out;
}

// Four independent reports, each adding at most one line: front end lift, water and fuel, oil
// pressure, and fuel supply.
std::vector<std::string> chassisLines(const std::vector<Sample>& v) {
  std::vector<std::string> out;
  // front() and back() below need at least one sample.
  if (v.empty()) return out;

  double lift = 0, bar = 0, pitch = 0, liftFrom = 0, liftTo = 0;
  bool anyLift = false;
  for (const Sample& s : v) {
    if (s.T < 0) continue;
    lift = std::max(lift, s.FrontLiftIn);
    bar = std::max(bar, s.BarLoad);
    pitch = std::max(pitch, s.PitchDeg);
    // liftFrom is set at the first sample above half an inch and liftTo at each one, so the span
    // covers the first to the last lift even if the tires touched down between.
    if (!(s.FrontLiftIn > 0.5)) continue;
    if (!anyLift) liftFrom = s.T;
    liftTo = s.T;
    anyLift = true;
  }
  if (lift > 0.5) {
    std::string l = fmt::format("The front tires came up {} inches, from {} seconds to {}", dec1(lift), secs(liftFrom),
                                secs(liftTo));
    if (bar > 0.01) l += "; the wheelie bar carried up to " + round(bar * 100) + " percent of the car";
    out.push_back(l + ".");
  } else if (pitch > 0.3) {
    out.push_back("The nose rose " + dec1(pitch) + " degrees; the front tires stayed down.");
  }

  const Sample& first = v.front();
  const Sample& last = v.back();
  // A coolant value of 0 at both ends is treated as no reading. The fuel phrase is part of this
  // sentence, so it is dropped too.
  if (first.CoolantC != 0 || last.CoolantC != 0) {
    std::string l = "Water " + round(fahrenheit(first.CoolantC)) + " degrees at the start, " +
                    round(fahrenheit(last.CoolantC)) + " at the end";
    // Fuel used is held at 0 or more, so a level that reads higher at the end does not give a
    // negative amount.
    if (first.FuelGal > 0 || last.FuelGal > 0)
      l += fmt::format(". Used {} gallons of fuel, {} left", secs(std::max(0.0, first.FuelGal - last.FuelGal)),
                       dec1(last.FuelGal));
    out.push_back(l + ".");
  }

  // Stays infinite until a sample has oil pressure at more than 3000 RPM. Without one, neither oil
  // sentence is spoken.
  double lowOil = std::numeric_limits<double>::infinity();
  for (const Sample& s : v)
    if (s.OilPsi > 0 && s.RPM > 3000) lowOil = std::min(lowOil, s.OilPsi);
  if (std::isfinite(lowOil)) {
    double shortFor = 0, from = 0;
    bool any = false;
    // Each low sample adds the time since the one before it, so the loop starts at 1. Samples at
    // 2.0, 2.1 and 2.2 with the last two low give 0.2 seconds, starting at 2.1.
    for (size_t i = 1; i < v.size(); i++) {
      if (!v[i].OilLow) continue;
      if (!any) from = v[i].T;
      any = true;
      shortFor += v[i].T - v[i - 1].T;
    }
    if (any)
      out.push_back(fmt::format(
          "Oil pressure ran short for {} seconds, starting at {} seconds: the bearings were starved. A high-pressure "
          "oil pump or a dry sump fixes that.",
          dec1(shortFor), secs(from)));
    else
      out.push_back("Oil pressure stayed at " + round(lowOil) + " psi or more at speed.");
  }

  double leanest = std::numeric_limits<double>::infinity(), leanAt = 0;
  for (const Sample& s : v) {
    // A supply of 0 or less is passed over as no reading; if all are, leanest stays infinite and
    // no line is added.
    if (s.T < 0 || !(s.FuelSupply > 0)) continue;
    if (s.FuelSupply < leanest) leanest = s.FuelSupply, leanAt = s.T;
  }
  if (leanest < 0.97)
    out.push_back(fmt::format(
        "The fuel system couldn't keep up: at {} seconds the engine got only {} percent of the fuel it wanted and ran "
        "lean.",
        secs(leanAt), round(leanest * 100)));
  return out;
}

// Fixes the order in which the lines are spoken. A run with fewer than fewestSamples samples gets
// a single line and none of the helpers sees it.
std::vector<std::string> Summary(const Run& r) {
  if (r.Samples.size() < fewestSamples) return {"Little data in this run: it was too short to say much."};
  std::vector<std::string> out{headline(r), peaks(r.Samples)};
  auto add = [&](std::vector<std::string> more) { out.insert(out.end(), more.begin(), more.end()); };
  add(traction(r.Samples));
  out.push_back(knock(r.Samples));
  add(gears(r.Samples));
  add(chassisLines(r.Samples));
  add(checkpoints(r.Samples));
  add(events(r.Events));
  return out;
}

}  // namespace runlog
