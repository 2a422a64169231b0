// Every engine file at idle as the game runs it: it catches on the starter, idles in its cam's
// band (a race cam, a long intake lobe, idles higher and lopes; a street cam idles low and
// even) without hunting and with few misfires, comes back to its idle after a blip to the
// limiter, and starts again after a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <regex>
#include <string>
#include <vector>

#include "engine_files.h"

namespace engines_test {
namespace {

constexpr int kExtMisfires = 19;  // the extension readings' misfire count

// A race cam at idle: the intake lobe open this long past 0.050 inch, degrees.
constexpr double kRaceCamDeg = 230;

// Idle speed, the spread of the readings about it (their deviation over the mean: a race cam's
// lope is heard there) and the misfires of each band.
struct Band {
  double lowRpm, highRpm, misfireShare, leastSpread, mostSpread;
};
constexpr Band kStreetBand{600, 900, 0.02, 0, 0.035};
constexpr Band kRaceBand{900, 1300, 0.05, 0.01, 0.05};
// The most the one-second mean may swing over the watch: more is a hunt.
constexpr double kMostSwing = 0.05;

// Engines the model cannot yet idle in their band: below their fixed idle the burnt share of
// the charge climbs (0.65 to 0.75) and the torque falls away faster than the idle air brings
// it back, so the governor hunts or the engine stalls. Their idle air is fixed high instead
// (the Pro Stock, the Pro Mods, the mountain motor and the top alcohol hemi at 1,800 to 2,500
// RPM, the Hayabusa at 1,700, the F136 at 1,900, the twelve at 4,500), or, tried on a governor,
// they misfire past their band's share: the bracket 540 at 1,250 RPM on 4.4 to 6.1 % of its
// firings, the Hayabusa at 1,200 to 1,300 on 7 to 9 %, the F136 at 1,200 on about 10 %, and the
// V10 on its 1,300 RPM governor on 10 to 12 % (both carry the long fixed overlap of cams their
// real kinds phase at idle). The even-fire V6, a street cam, idles on its fixed air at 1,300:
// governed at 800 or 900 its one-second mean swings 10 to 30 % after the start.
const std::vector<std::string> kNotYetInBand = {
    "builtin/0-drag/bb500_prostock.mr",
    "builtin/0-drag/bb540_bracket.mr",
    "builtin/0-drag/bb820_mountain.mr",
    "builtin/0-drag/bb820_pro_nitrous.mr",
    "builtin/0-drag/bb959_promod_nitrous.mr",
    "builtin/0-drag/dome526_top_alcohol.mr",
    "builtin/rvl-video-1/04_hayabusa.mr",
    "builtin/rvl-video-2/06_even_fire_v6.mr",
    "builtin/rvl-video-2/08_ferrari_f136_v8.mr",
    "builtin/rvl-video-2/10_lfa_v10.mr",
    "builtin/rvl-video-2/12_ferrari_412_t2.mr",
};

// Engines still falling onto their idle 3 s after the blip's lift-off. The twin-cam four comes
// down from its 8,200 RPM limiter at 2,000 to 2,700 RPM a second on its inertia and its losses
// with the injectors cut, and reaches its idle about 3.8 s after the lift-off.
const std::vector<std::string> kNotYetSteadyBack = {
    "builtin/rvl-video-1/05_honda_vtec.mr",
};

// The intake lobe's duration at 0.050 inch: from the file, or from the script library's
// camshaft the file names. 0 when neither says.
double camDurationDeg(const std::string& text) {
  static const std::regex duration(R"(duration_at_50_thou:\s*([0-9]+(?:\.[0-9]+)?))");
  std::smatch m;
  if (std::regex_search(text, m, duration)) return std::stod(m[1]);
  static const std::string library = readText(kProgram / "pz" / "pistara.mr");
  static const std::regex node(R"(public node (\w+) \{)");
  for (auto it = std::sregex_iterator(library.begin(), library.end(), node); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1];
    if (text.find(name + " ") == std::string::npos && text.find(name + "(") == std::string::npos) continue;
    std::string body = library.substr(size_t(it->position()), 1200);
    if (std::regex_search(body, m, duration)) return std::stod(m[1]);
  }
  return 0;
}

struct Watch {
  double mean = 0, lo = 1e9, hi = 0, spread = 0, swing = 0, misfireShare = 0;
};

// Watches the revs for seconds: the mean, the extremes and the spread, the swing of the
// one-second mean (a hunt shows there, a big cam's lope does not), and the share of firings
// that misfired.
Watch watch(Stand& s, double seconds) {
  Watch w;
  std::deque<double> last;
  double sum = 0, squares = 0, firings = 0, slowLo = 1e9, slowHi = 0;
  double ext[PZ_EXT_READINGS] = {};
  s.m.pz_ext_get_readings(s.h, ext, PZ_EXT_READINGS);
  const double misfires0 = ext[kExtMisfires];
  const int ticks = int(std::lround(seconds / kTick));
  for (int i = 0; i < ticks; ++i) {
    s.tick();
    auto r = s.readings();
    double rpm = r[0];
    w.mean += rpm / ticks;
    squares += rpm * rpm / ticks;
    w.lo = std::min(w.lo, rpm);
    w.hi = std::max(w.hi, rpm);
    firings += r[9] * rpm / 120 * kTick;
    last.push_back(rpm);
    sum += rpm;
    if (last.size() > 60) sum -= last.front(), last.pop_front();
    if (last.size() == 60) slowLo = std::min(slowLo, sum / 60), slowHi = std::max(slowHi, sum / 60);
  }
  s.m.pz_ext_get_readings(s.h, ext, PZ_EXT_READINGS);
  w.swing = w.mean > 0 ? (slowHi - slowLo) / w.mean : 1;
  w.spread = w.mean > 0 ? std::sqrt(std::max(0.0, squares - w.mean * w.mean)) / w.mean : 1;
  w.misfireShare = firings > 0 ? (ext[kExtMisfires] - misfires0) / firings : 1;
  return w;
}

struct Row {
  fs::path file;
  std::string error;
  bool engine = true;
  double camDeg = 0;
  Watch idle, back, again;
  double blipPeak = 0;
  bool restarted = false;
};

void measure(Row& row) {
  const std::string text = readText(row.file);
  vuveru::ScriptRef parsed = parseEngine(text, row.error);
  if (!parsed) {
    if (row.error.empty()) row.engine = false;  // a part file, not an engine
    return;
  }
  row.camDeg = camDurationDeg(text);
  Stand s(library(), row.file, kProgram);
  row.error = startFailure(s);
  if (!row.error.empty()) return;
  s.run(3);
  row.idle = watch(s, 10);

  // Two seconds to the limiter, then the pedal lifted: three seconds later it idles again.
  s.m.pz_set_throttle(s.h, 1);
  for (int i = 0; i < 120; ++i) s.tick(), row.blipPeak = std::max(row.blipPeak, s.rpm());
  s.m.pz_set_throttle(s.h, 0);
  s.run(3);
  row.back = watch(s, 2);

  // Switched off until it stops, then started again.
  s.m.pz_set_ignition(s.h, 0);
  s.run(3);
  row.restarted = s.rpm() < 1 && s.start();
  if (row.restarted) {
    s.run(3);
    row.again = watch(s, 2);
  }
}

const Band& bandOf(const Row& r) { return r.camDeg >= kRaceCamDeg ? kRaceBand : kStreetBand; }

bool holdsItsBand(const Row& r) {
  const Band& b = bandOf(r);
  const Watch& w = r.idle;
  return w.mean >= b.lowRpm && w.mean <= b.highRpm && w.swing <= kMostSwing && w.misfireShare <= b.misfireShare &&
         w.spread >= b.leastSpread && w.spread <= b.mostSpread;
}

TEST(EngineIdle, EveryEngineHoldsItsIdleComesBackFromABlipAndRestarts) {
  ASSERT_TRUE(library().ok()) << library().error;
  std::vector<Row> rows;
  for (const fs::path& f : engineFiles()) {
    Row r;
    r.file = f;
    rows.push_back(r);
  }
  ASSERT_FALSE(rows.empty()) << "no engine files under " << kEngines;
  parallel(rows.size(), [&](size_t i) { measure(rows[i]); });

  std::printf("%-42s %4s %5s %11s %6s %6s %6s %4s %6s | %5s %5s %11s | %6s\n", "engine", "cam", "idle", "lo-hi",
              "spread", "swing", "misf", "band", "peak", "back", "swing", "lo-hi", "again");
  int inBandCount = 0, engines = 0;
  for (const Row& r : rows) {
    if (!r.engine) continue;
    if (!r.error.empty()) {
      std::printf("%-42s %s\n", shortName(r.file).c_str(), r.error.c_str());
      continue;
    }
    const bool inBand = holdsItsBand(r);
    ++engines;
    inBandCount += inBand;
    std::printf("%-42s %4.0f %5.0f %5.0f-%5.0f %5.1f%% %5.1f%% %5.1f%% %4s %6.0f | %5.0f %4.1f%% %5.0f-%5.0f | %6.0f\n",
                shortName(r.file).c_str(), r.camDeg, r.idle.mean, r.idle.lo, r.idle.hi, 100 * r.idle.spread, 100 * r.idle.swing,
                100 * r.idle.misfireShare, inBand ? "in" : "out", r.blipPeak, r.back.mean, 100 * r.back.swing, r.back.lo, r.back.hi,
                r.restarted ? r.again.mean : 0.0);
  }

  std::printf("%d of %d engines idle in their band\n", inBandCount, engines);

  for (const Row& r : rows) {
    if (!r.engine) continue;
    SCOPED_TRACE(shortName(r.file));
    ASSERT_TRUE(r.error.empty()) << r.error;
    const bool listed = std::find(kNotYetInBand.begin(), kNotYetInBand.end(), shortName(r.file)) != kNotYetInBand.end();
    if (listed) {
      if (holdsItsBand(r)) std::printf("%s now idles in its band: take it off the list\n", shortName(r.file).c_str());
    } else {
      const Band& band = bandOf(r);
      EXPECT_GE(r.idle.mean, band.lowRpm) << "idles below its band";
      EXPECT_LE(r.idle.mean, band.highRpm) << "idles above its band";
      EXPECT_LE(r.idle.swing, kMostSwing) << "the idle hunts";
      EXPECT_LE(r.idle.misfireShare, band.misfireShare) << "misfires at idle";
      EXPECT_GE(r.idle.spread, band.leastSpread) << "no lope at idle";
      EXPECT_LE(r.idle.spread, band.mostSpread) << "a rough idle";
    }
    EXPECT_GT(r.blipPeak, 2 * r.idle.mean) << "the blip revs it";
    EXPECT_GT(r.back.lo, 0.5 * r.idle.mean) << "it stalls after the blip";
    EXPECT_LE(std::fabs(r.back.mean - r.idle.mean), 0.1 * r.idle.mean) << "not back at idle 3 s after the blip";
    // As steady as its idle is held to be: an engine not yet held to its band is not held here.
    const bool heldIdle = std::find(kNotYetInBand.begin(), kNotYetInBand.end(), shortName(r.file)) == kNotYetInBand.end();
    const bool slowFall = std::find(kNotYetSteadyBack.begin(), kNotYetSteadyBack.end(), shortName(r.file)) !=
                          kNotYetSteadyBack.end();
    if (heldIdle && slowFall) {
      if (r.back.swing <= kMostSwing) std::printf("%s is steady 3 s after the blip now: take it off the list\n", shortName(r.file).c_str());
    } else if (heldIdle) {
      EXPECT_LE(r.back.swing, kMostSwing) << "not yet steady 3 s after the blip";
    }
    EXPECT_TRUE(r.restarted) << "it does not start again after a stop";
    EXPECT_LE(std::fabs(r.again.mean - r.idle.mean), 0.15 * r.idle.mean) << "after a restart it idles elsewhere";
  }
}

}  // namespace
}  // namespace engines_test
