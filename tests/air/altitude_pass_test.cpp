// The same cars at the test track and in a high, hot summer track's air: an engine breathing its
// own air loses about the power the air takes away, the trap speed about the cube root of that;
// a turbocharged engine, whose compressor makes up some of the missing pressure, loses less.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "../strip/catalog_cars.h"
#include "tracks/tracks.h"

using namespace pistara::strip;

namespace {

struct airRun {
  const char* model;
  tracks::Track air;
  double hp = 0;
  PassResult pass;
  std::string error;
};

void runAt(airRun& r) {
  const vuveru::CarModel* model = vuveru::CarModelByName(r.model);
  if (!model) {
    r.error = "no such model";
    return;
  }
  CatalogCar cc{model, *vuveru::SourcePath(fs::path(VANTORY_SOURCE_DIR) / "engines", model->Engine)};
  LoadedCar l = loadCatalogCar(cc);
  if (!l.error.empty()) {
    r.error = l.error;
    return;
  }
  Car& c = *l.car;
  ASSERT_NE(c.m.pz_ext_set_atmosphere, nullptr);
  c.m.pz_ext_set_atmosphere(c.h, r.air.DryPa(), r.air.TempK());
  r.hp = c.dynoPeakHp();
  if (!c.start()) {
    r.error = "the engine does not start";
    return;
  }
  const vuveru::DrivetrainSpec& spec = *l.spec.Drivetrain;
  PassOptions o;
  o.launchRpm = spec.LaunchRPM();
  const double stall = spec.Value("converter/stall_speed").value_or(0);
  if ((spec.Gearbox == "th400" || spec.Gearbox == "od4") && stall > 0 && stall < 4000 && o.launchRpm <= 0)
    o.stageRpm = 1500;
  const std::string compound = spec.String("tires/compound");
  o.slipTarget = compound == "slick" ? 0.13 : compound == "drag_radial" ? 0.10 : 0.08;
  r.pass = runPass(c, o);
}

}  // namespace

TEST(AltitudePass, ThinAirSlowsTheCarByItsPower) {
  tracks::Track high = tracks::TestTrack();
  high.Name = "High summer";
  high.ElevationFt = 5300;
  high.TempF = 92;
  high.Humidity = 20;
  const double share = high.PowerPercent() / 100;
  const char* natural = "1996 Kestrel Prairie 454 Race Cam";
  const char* turbo = "2002 Hollis Camber X-Turbo";
  std::vector<airRun> runs;
  for (const char* model : {natural, turbo})
    for (const tracks::Track& air : {tracks::TestTrack(), high}) {
        airRun r;
        r.model = model, r.air = air;
        runs.push_back(r);
      }
  eachInParallel(runs.size(), [&](size_t i) { runAt(runs[i]); });
  for (const airRun& r : runs) {
    ASSERT_EQ(r.error, "") << r.model;
    ASSERT_TRUE(r.pass.finished) << r.model << " at " << r.air.Name << ": " << r.pass.note;
    std::printf("%-36s %-12s %6.0f hp  %6.3f s  %6.2f mph\n", r.model, r.air.Name.c_str(), r.hp, r.pass.et, r.pass.trap);
  }
  const double naHp = runs[1].hp / runs[0].hp, naTrap = runs[1].pass.trap / runs[0].pass.trap;
  const double naEt = runs[1].pass.et / runs[0].pass.et;
  const double tHp = runs[3].hp / runs[2].hp, tTrap = runs[3].pass.trap / runs[2].pass.trap;
  std::printf("air power share %.3f (cube root %.3f); without a turbo: power %.3f trap %.3f ET %.3f; "
              "turbo: power %.3f trap %.3f\n",
              share, std::cbrt(share), naHp, naTrap, naEt, tHp, tTrap);
  // The air's share is what the charge loses; the engine's own friction does not shrink with it,
  // so the brake power falls somewhat further (friction and pumping take up to about a quarter
  // of the indicated power at full throttle). The car then traps at about the cube root of
  // the power it has.
  EXPECT_LT(naHp, share + 0.01);
  EXPECT_GT(naHp, (share - 0.25) / 0.75 - 0.02);
  EXPECT_NEAR(naTrap, std::cbrt(naHp), 0.015);
  EXPECT_NEAR(naTrap, std::cbrt(share), 0.04);
  EXPECT_GT(naEt, 1.02);
  // The turbo's compressor makes up part of the missing pressure: it loses clearly less.
  EXPECT_GT(tHp, naHp + 0.03);
  EXPECT_GT(tTrap, naTrap + 0.01);
  EXPECT_LT(tTrap, 1.0);
}
