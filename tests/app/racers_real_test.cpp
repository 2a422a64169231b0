// A computer racer's reaction times and elapsed times over many seeded passes at each skill
// level, with the game's own simulation library: the lanes run side by side, one thread each,
// stepped together on the test's clock.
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

struct Pass {
  double rt = 0, et = 0;
};

// One lane on its own thread, racing pass after pass from the line.
struct Lane {
  std::shared_ptr<app::opponent> op;
  int skill = 0;
  int phase = 0;  // 0 back to the line, 1 staging, 2 green given, 3 out
  double phaseAt = 0;
  std::vector<Pass> passes;
};

}  // namespace

TEST(RacersReal, ReactionsAndTimesSpreadBySkill) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "measured in the release build";
#endif
  constexpr int racer = 1;  // the 289 pony car: a manual gearbox, so the shift time counts too
  constexpr int perSkill = 50, lanesPerSkill = 2;
  Game g("real");
  const fs::path from = fs::path(VANTORY_FIXTURES) / ".." / ".." / ".." / "engines" / "builtin" / "0-drag";
  fs::create_directories(g.prog / "engines" / "builtin" / "0-drag");
  const std::string file(racing::racers[racer].engine);
  fs::copy_file(from / file, g.prog / "engines" / "builtin" / "0-drag" / file);
  ASSERT_EQ(g.start(), std::nullopt);
  app::App& a = *g.a;

  std::vector<Lane> lanes;
  for (int skill = 0; skill < 3; skill++)
    for (int k = 0; k < lanesPerSkill; k++) {
      auto op = std::make_shared<app::opponent>();
      op->a = &a;
      op->kind = 1;
      op->rc = racer;
      op->name = std::string(racing::racers[racer].name);
      op->sk = racing::skills[size_t(skill)];
      op->dice = racing::Dice(uint64_t(1000 + 10 * skill + k));
      op->race.finish = 660;
      op->race.track = 2;
      op->handStepped = true;
      op->script = fmt::format("skill lane {} {}", skill, k);
      lanes.push_back({op, skill});
      a.lanes.start(op, [op, e = a.enginesDir, w = a.workDir, p = a.prog] { op->loadAndRun(e, w, p, nullptr, 1, 0); });
    }
  for (auto& l : lanes) {
    auto until = std::chrono::steady_clock::now() + 60s;
    while (!l.op->ready.load() && !l.op->ended.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(l.op->ready.load()) << l.op->failed;
  }

  const size_t want = perSkill / lanesPerSkill;
  auto busy = [&] {
    for (auto& l : lanes)
      if (l.passes.size() < want) return true;
    return false;
  };
  int64_t ticks = 0;
  while (busy() && ticks < 60 * 60 * 60) {
    g.clock->advance(16'666'666ns);
    ticks++;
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
        case 0:  // a new run from the line, armed as when the player is staged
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
          ASSERT_LT(now - l.phaseAt, 20) << "the racer never staged";
          break;
        case 2:
          if (ln.finished || ln.done || now - l.phaseAt > 30) {
            ASSERT_TRUE(ln.finished) << "skill " << l.skill << " pass " << l.passes.size();
            l.passes.push_back({ln.rtn, ln.et});
            l.phase = 0;
          }
          break;
      }
    }
  }

  std::array<Stats, 3> rt, et;
  for (int skill = 0; skill < 3; skill++) {
    std::vector<double> rts, ets;
    for (auto& l : lanes)
      if (l.skill == skill)
        for (auto& p : l.passes) rts.push_back(p.rt), ets.push_back(p.et);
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
