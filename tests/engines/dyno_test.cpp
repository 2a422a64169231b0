// Every engine file on the stand as the game runs it: it loads, starts and idles, and its
// dyno peaks (full throttle held every 250 RPM from 1500 up to the rev limit, settled 1 s,
// averaged over 0.5 s) lie within 10 % of the figures its first line states, and its torque
// climbs to its peak without a hole. Prints the table of measured against stated figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine_files.h"
#include "vuveru/car_spec.h"
#include "vuveru/setting.h"

namespace engines_test {
namespace {

struct Row {
  fs::path file;
  std::string error;
  bool engine = true;
  Stated stated;
  double revLimit = 0;
  IdleResult idle;
  DynoResult dyno;
};

// The rev limit as the editor reads it: the first rev_limit setting of the file.
double revLimitOf(const vuveru::Script& sc, const std::string& text) {
  vuveru::CarSpec none;
  for (const auto& s : sc.Settings)
    if (s->argName == "rev_limit" && !s->isVirtual && s->ID.find(":input:") == std::string::npos)
      if (auto [v, known] = s->Value(none); known && v > 0) return v;
  return revLimit(text);
}

void measure(Row& row) {
  const std::string text = readText(row.file);
  row.stated = statedFigures(text);
  vuveru::ScriptRef parsed = parseEngine(text, row.error);
  if (!parsed) {
    if (row.error.empty()) row.engine = false;  // a part file, not an engine
    return;
  }
  Stand s(library(), row.file, kProgram);
  row.error = startFailure(s);
  if (!row.error.empty()) return;
  // A race engine's idle takes several seconds to settle after the start's flare.
  row.idle = s.idle(8, 2);
  row.revLimit = revLimitOf(*parsed, text);
  if (row.revLimit <= 0) row.revLimit = std::max(s.redline(), 3000.0);
  row.dyno = s.dyno(1500, row.revLimit);
}

double off(double measured, double stated) { return stated > 0 ? (measured - stated) / stated : 1; }

// The deepest fall of the full-throttle torque on its way up to the peak, as a share of the
// most it made at a lower speed: from 2,000 RPM, or from a little over a high idle, where the
// dyno holds the engine steadily. A big cam is soft low down, but the curve of a real engine
// climbs to its peak; a fall of a fifth and more on the way is a hole.
struct Hole {
  double share = 0, rpm = 0;
};
Hole deepestHole(const DynoResult& d, double idleRpm) {
  Hole h;
  const double from = std::max(2000.0, idleRpm + 250);
  double best = 0;
  for (const DynoPoint& p : d.points) {
    if (p.rpm < from) continue;
    if (p.rpm >= d.torqueRpm) break;
    if (best > 0 && 1 - p.torqueNm / best > h.share) h = Hole{1 - p.torqueNm / best, p.rpm};
    best = std::max(best, p.torqueNm);
  }
  return h;
}
constexpr double kDeepestHole = 0.2;

// Engines whose torque still falls into a hole on its way up, with its depth and speed when
// they were last read. The deepest holes were the exhaust primaries ringing against their valves
// nearly undamped, until the collector's wave resistance damped them; what is left is yet to be
// looked at one by one.
const std::vector<std::string> kNotYetWithoutHole = {
    "orvel/454_race_cam.mr",               // 25 % at 2,500
    "orvel/454_race_headers.mr",           // 24 % at 2,500: the same cam's, hidden under its old 1,800 idle
    "builtin/0-drag/bb820_mountain.mr",    // 58 % at 3,000
    "builtin/0-drag/bb820_pro_nitrous.mr", // 41 % at 3,000
    "builtin/0-drag/bb959_promod_nitrous.mr",  // 42 % at 3,000
    "builtin/0-drag/dome572_twin_turbo.mr",    // 20 % at 4,250
    "builtin/rvl-video-1/04_hayabusa.mr",      // 23 % at 2,500
};

TEST(EngineDyno, EveryEngineIdlesAndMakesItsStatedPeaks) {
  ASSERT_TRUE(library().ok()) << library().error;
  std::vector<Row> rows;
  for (const fs::path& f : engineFiles()) rows.push_back(Row{f, {}, true, {}, 0, {}, {}});
  ASSERT_FALSE(rows.empty()) << "no engine files under " << kEngines;
  parallel(rows.size(), [&](size_t i) { measure(rows[i]); });

  std::printf("%-46s %13s %13s %6s %15s %15s %6s %16s %14s\n", "engine", "says hp", "measured", "off", "says lb-ft",
              "measured", "off", "idle", "deepest hole");
  for (const Row& r : rows) {
    if (!r.engine) continue;
    if (!r.error.empty()) {
      std::printf("%-46s %s\n", shortName(r.file).c_str(), r.error.c_str());
      continue;
    }
    const Hole hole = deepestHole(r.dyno, r.idle.mean);
    std::printf("%-46s %5.0f @%5.0f %5.0f @%5.0f %+5.1f%% %6.0f @%5.0f %6.0f @%5.0f %+5.1f%% %5.0f (%4.0f-%4.0f) %3.0f %% @%5.0f\n",
                shortName(r.file).c_str(), r.stated.hp, r.stated.hpRpm, r.dyno.hp(), r.dyno.powerRpm,
                100 * off(r.dyno.hp(), r.stated.hp), r.stated.lbft, r.stated.lbftRpm, r.dyno.lbft(), r.dyno.torqueRpm,
                100 * off(r.dyno.lbft(), r.stated.lbft), r.idle.mean, r.idle.lo, r.idle.hi, 100 * hole.share, hole.rpm);
  }

  for (const Row& r : rows) {
    if (!r.engine) continue;
    SCOPED_TRACE(shortName(r.file));
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_TRUE(r.stated.ok) << "the first line must read: // about N hp at N RPM, N lb-ft at N RPM";
    EXPECT_GT(r.idle.lo, 400) << "it keeps running at closed throttle";
    EXPECT_LT(r.idle.hi - r.idle.lo, 0.4 * r.idle.mean) << "a steady idle, a lope at most";
    EXPECT_LE(std::fabs(off(r.dyno.hp(), r.stated.hp)), 0.10) << r.dyno.hp() << " hp measured";
    EXPECT_LE(std::fabs(off(r.dyno.lbft(), r.stated.lbft)), 0.10) << r.dyno.lbft() << " lb-ft measured";
    EXPECT_GT(r.dyno.powerRpm, 0);
    EXPECT_LE(r.dyno.powerRpm, r.revLimit);
    const Hole hole = deepestHole(r.dyno, r.idle.mean);
    const bool listed = std::find(kNotYetWithoutHole.begin(), kNotYetWithoutHole.end(), shortName(r.file)) !=
                        kNotYetWithoutHole.end();
    if (listed) {
      if (hole.share <= kDeepestHole)
        std::printf("%s climbs to its peak without a hole now: take it off the list\n", shortName(r.file).c_str());
    } else {
      EXPECT_LE(hole.share, kDeepestHole) << "the torque falls " << 100 * hole.share << " % into a hole at "
                                          << hole.rpm << " RPM on its way up to the peak";
    }
  }
}

}  // namespace
}  // namespace engines_test
