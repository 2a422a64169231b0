// The computer racers with the game's own simulation library, each lane on its own thread, all
// stepped together on the test's clock: every racer's car down the track, and one racer's reaction
// times and elapsed times over many seeded passes at each skill level.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

#include "app/lane.h"
#include "game_fixture.h"

namespace {

struct Stats {
  double mean = 0, sd = 0;
};
Stats statsOf(const std::vector<double>& v) {
  Stats s;
  if (v.size() < 2) return s;
  for (double x : v) s.mean += x;
  s.mean /= double(v.size());
  for (double x : v) s.sd += (x - s.mean) * (x - s.mean);
  s.sd = std::sqrt(s.sd / double(v.size() - 1));
  return s;
}

// One lane on its own thread, racing pass after pass from the line.
struct Lane {
  std::shared_ptr<app::opponent> op;
  int racer = 0, skill = 0;
  int phase = 0;  // 0 back to the line, 1 staging, 2 green given
  double phaseAt = 0;
  std::vector<app::oppLane> passes;  // the lane as each pass ended
};

// The game with the racers' engine files in its program folder.
void copyEngines(Game& g, std::initializer_list<int> racers) {
  const fs::path from = fs::path(VANTORY_FIXTURES) / ".." / ".." / ".." / "engines" / "builtin" / "0-drag";
  const fs::path to = g.prog / "engines" / "builtin" / "0-drag";
  fs::create_directories(to);
  for (int r : racers) {
    const std::string file(racing::racers[size_t(r)].engine);
    if (!fs::exists(to / file)) fs::copy_file(from / file, to / file);
  }
}

// A hand-stepped computer lane of the racer and skill, loading its own car.
Lane startLane(app::App& a, int racer, int skill, uint64_t seed, int track) {
  auto op = std::make_shared<app::opponent>();
  op->a = &a;
  op->kind = 1;
  op->rc = racer;
  op->name = std::string(racing::racers[size_t(racer)].name);
  op->sk = racing::skills[size_t(skill)];
  op->dice = racing::Dice(seed);
  op->race.finish = app::laneFeet[track];
  op->race.track = track;
  op->handStepped = true;
  op->script = fmt::format("lane {} {} {}", racer, skill, seed);
  a.lanes.start(op, [op, e = a.enginesDir, w = a.workDir, p = a.prog] { op->loadAndRun(e, w, p, nullptr, 1, 0); });
  return {op, racer, skill};
}

// Runs every lane until each has `want` passes: back to the line, staged as beside a player,
// a green half a second after it is ready, out once finished or stopped.
void racePasses(Game& g, std::vector<Lane>& lanes, size_t want) {
  for (auto& l : lanes) {
    auto until = std::chrono::steady_clock::now() + 60s;
    while (!l.op->ready.load() && !l.op->ended.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(l.op->ready.load()) << l.op->failed;
  }
  auto busy = [&] {
    for (auto& l : lanes)
      if (l.passes.size() < want) return true;
    return false;
  };
  for (int64_t ticks = 0; busy() && ticks < 60 * 60 * 60; ticks++) {
    g.clock->advance(16'666'666ns);
    const double now = g.clock->wallSeconds();
    // Every lane takes its step of this tick at the same time.
    std::vector<int64_t> asked(lanes.size());
    for (size_t i = 0; i < lanes.size(); i++) {
      auto& s = lanes[i].op->stop;
      std::lock_guard l(s.mu);
      asked[i] = ++s.asked;
      s.cv.notify_all();
    }
    for (size_t i = 0; i < lanes.size(); i++) {
      auto& s = lanes[i].op->stop;
      std::unique_lock l(s.mu);
      s.cv.wait(l, [&] { return s.stopped || s.taken >= asked[i]; });
    }
    for (auto& l : lanes) {
      if (l.passes.size() >= want) continue;
      auto [ln, rc] = l.op->snapshot();
      std::lock_guard lk(l.op->mu);
      switch (l.phase) {
        case 0:
          l.op->race.reset++;
          l.op->race.armed = true;
          l.op->race.greenAt = 0;
          l.phase = 1, l.phaseAt = now;
          break;
        case 1:
          if (ln.ready && now - l.phaseAt > 1) {
            l.op->race.greenAt = now + 0.5;
            l.phase = 2, l.phaseAt = now;
          }
          ASSERT_LT(now - l.phaseAt, 20) << "racer " << l.racer << " never staged";
          break;
        case 2:
          if (ln.finished || ln.done || ln.flipped || now - l.phaseAt > 40) {
            l.passes.push_back(ln);
            l.phase = 0;
          }
          break;
      }
    }
  }
}

}  // namespace

// Each racer's car is built as its class is, so none goes over on its launch and each runs a
// quarter mile near the time the table expects of it.
TEST(RacersReal, EveryRacerRunsTheQuarterLikeItsClass) {
  RELEASE_ONLY("measured in the release build");
  Game g("real");
  copyEngines(g, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  ASSERT_EQ(g.start(), std::nullopt);
  std::vector<Lane> lanes;
  for (int r = 0; r < 12; r++) lanes.push_back(startLane(*g.a, r, 2, uint64_t(77 + r), 0));
  racePasses(g, lanes, 1);
  std::printf("%-3s %-15s %-48s %7s %7s %7s %7s\n", "#", "racer", "class", "table", "ET", "60 ft", "trap");
  for (auto& l : lanes) {
    ASSERT_EQ(l.passes.size(), 1u);
    const racing::racer& r = racing::racers[size_t(l.racer)];
    const app::oppLane& p = l.passes[0];
    std::printf("%-3d %-15s %-48s %7.2f %7.3f %7.3f %7.2f%s\n", l.racer, std::string(r.name).c_str(),
                std::string(r.carClass).c_str(), r.qtr, p.et, p.t60, p.mph, p.flipped ? "  over backwards" : "");
    EXPECT_FALSE(p.flipped) << r.name;
    EXPECT_TRUE(p.finished) << r.name << " stopped at " << p.ft << " ft";
    // The table's time is the starting guess of the racer's; its car runs what it runs, and a car
    // that bogged, spun its way down or lost a gear would be far off it.
    EXPECT_GT(p.et, 0.85 * r.qtr) << r.name;
    EXPECT_LT(p.et, 1.3 * r.qtr) << r.name;
  }
}

TEST(RacersReal, ReactionsAndTimesSpreadBySkill) {
  RELEASE_ONLY("measured in the release build");
  constexpr int racer = 1;  // the 289 pony car: a manual gearbox, so the shift time counts too
  constexpr int perSkill = 50, lanesPerSkill = 2;
  Game g("real");
  copyEngines(g, {racer});
  ASSERT_EQ(g.start(), std::nullopt);
  std::vector<Lane> lanes;
  for (int skill = 0; skill < 3; skill++)
    for (int k = 0; k < lanesPerSkill; k++)
      lanes.push_back(startLane(*g.a, racer, skill, uint64_t(1000 + 10 * skill + k), 2));
  racePasses(g, lanes, perSkill / lanesPerSkill);

  std::array<Stats, 3> rt, et;
  for (int skill = 0; skill < 3; skill++) {
    std::vector<double> rts, ets;
    for (auto& l : lanes)
      if (l.skill == skill)
        for (auto& p : l.passes) {
          EXPECT_TRUE(p.finished) << "skill " << skill;
          rts.push_back(p.rtn), ets.push_back(p.et);
        }
    ASSERT_EQ(rts.size(), size_t(perSkill));
    rt[size_t(skill)] = statsOf(rts);
    et[size_t(skill)] = statsOf(ets);
    const auto& sk = racing::skills[size_t(skill)];
    for (auto& l : lanes)
      if (l.skill == skill) {
        std::lock_guard lk(l.op->mu);
        std::printf("%s lane: learned launch lag %.3f s\n", std::string(sk.name).c_str(), l.op->ai.lag);
      }
    std::printf("%-10s reaction %.3f sd %.3f   ET %.3f sd %.3f\n", std::string(sk.name).c_str(), rt[size_t(skill)].mean,
                rt[size_t(skill)].sd, et[size_t(skill)].mean, et[size_t(skill)].sd);
    // The lane measures from its own run timer, so a launch lag not yet learned moves the first
    // reactions a little; four standard errors and the learning's few hundredths.
    EXPECT_NEAR(rt[size_t(skill)].mean, sk.rtMean + 0.005, 4 * sk.rtSD / std::sqrt(perSkill) + 0.02) << sk.name;
  }
  // Rookies react later and less evenly than club racers, club racers than pros; rookies' slow
  // shifts and shut-throttle lifts cost them time down the track.
  EXPECT_GT(rt[0].mean, rt[1].mean);
  EXPECT_GT(rt[1].mean, rt[2].mean);
  EXPECT_GT(rt[0].sd, rt[1].sd);
  EXPECT_GT(rt[1].sd, rt[2].sd);
  EXPECT_GT(et[0].mean, et[2].mean);
}
