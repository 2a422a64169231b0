// What the intake meters. At low revs and full throttle an engine whose intake rings pushes
// part of its charge back up the runners and out through the throttle. A carburettor's
// standoff carries its fuel out with that air; port injectors spray past the throttle, so what
// leaves is air, and the engine burns no more fuel per power for it. Each engine as written
// (injected) and as a copy on a carburettor of the same rating, held at full throttle where
// its intake blows back and where it does not; the air it reads there is the air it keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "engine_files.h"

namespace {

using namespace engines_test;

constexpr int kExtAirKgs = 18, kExtFuelGps = 28;  // the extension readings' air and fuel flow

struct Case {
  const char* file;
  double blowsBackRpm, cleanRpm;
  bool readsOneMixture;
};

// Where each intake blows back most at full throttle, and a speed where it does not.
const Case kCases[] = {
    {"builtin/rvl-video-1/05_honda_vtec.mr", 5000, 7750, true},
    {"builtin/rvl-video-2/12_ferrari_412_t2.mr", 2000, 15500, true},
};

// Held at full throttle: fuel per power, g/kWh, and the readings' air over their fuel; zeros when
// it does not run.
struct Held {
  double gPerKWh = 0, airPerFuel = 0;
};

Held hold(const fs::path& script, const fs::path& folder, double rpm) {
  Stand s(library(), script, kProgram, folder);
  if (!startFailure(s).empty()) return {};
  s.m.pz_set_throttle(s.h, 1);
  s.m.pz_set_dyno(s.h, 1, 1, rpm);
  s.run(1.5);
  double torqueNm = 0, fuelGps = 0, airKgs = 0;
  const int n = 30;
  for (int i = 0; i < n; ++i) {
    s.tick();
    double ext[PZ_EXT_READINGS] = {};
    s.m.pz_ext_get_readings(s.h, ext, PZ_EXT_READINGS);
    torqueNm += s.readings()[3] / n;
    fuelGps += ext[kExtFuelGps] / n;
    airKgs += ext[kExtAirKgs] / n;
  }
  const double kW = torqueNm * rpm * 2 * M_PI / 60 / 1000;
  if (!(kW > 1) || !(fuelGps > 0)) return {};
  return {fuelGps * 3600 / kW, airKgs * 1000 / fuelGps};
}

TEST(IntakeMetering, PortInjectorsLoseNoFuelToTheBackFlowACarburettorsStandoffDoes) {
  struct Row {
    Held injected[2], carburetted[2];
  };
  const size_t n = std::size(kCases);
  std::vector<Row> rows(n);
  parallel(2 * n, [&](size_t k) {
    const Case& c = kCases[k / 2];
    const fs::path file = kEngines / c.file;
    Row& r = rows[k / 2];
    if (k % 2 == 0) {
      r.injected[0] = hold(file, file.parent_path(), c.blowsBackRpm);
      r.injected[1] = hold(file, file.parent_path(), c.cleanRpm);
      return;
    }
    static const std::regex throttleBody(R"(intake_flow_rate: k_carb\(([0-9.]+)\))");
    ScratchScript carb(std::regex_replace(readText(file), throttleBody, "carburetor_cfm: $1"));
    r.carburetted[0] = hold(carb.path, file.parent_path(), c.blowsBackRpm);
    r.carburetted[1] = hold(carb.path, file.parent_path(), c.cleanRpm);
  });
  for (size_t i = 0; i < n; ++i) {
    const Case& c = kCases[i];
    const Row& r = rows[i];
    std::printf("%-40s g/kWh at %5.0f: injected %4.0f, carburetted %4.0f; at %5.0f: %4.0f, %4.0f\n", c.file,
                c.blowsBackRpm, r.injected[0].gPerKWh, r.carburetted[0].gPerKWh, c.cleanRpm, r.injected[1].gPerKWh,
                r.carburetted[1].gPerKWh);
    std::printf("%-40s air/fuel read, injected: %5.2f at %5.0f, %5.2f at %5.0f\n", "", r.injected[0].airPerFuel,
                c.blowsBackRpm, r.injected[1].airPerFuel, c.cleanRpm);
    SCOPED_TRACE(c.file);
    ASSERT_GT(r.injected[0].gPerKWh * r.injected[1].gPerKWh * r.carburetted[0].gPerKWh * r.carburetted[1].gPerKWh, 0)
        << "it does not run";
    EXPECT_LT(r.injected[0].gPerKWh, 0.85 * r.carburetted[0].gPerKWh)
        << "the injected engine pays for fuel blown back out";
    EXPECT_NEAR(r.injected[1].gPerKWh / r.carburetted[1].gPerKWh, 1.0, 0.02) << "with nothing blown back they burn alike";
    // The injectors meter one mixture at both speeds: the air the engine reads is the air it keeps,
    // not the air that went in and came back out again.
    if (c.readsOneMixture)
      EXPECT_NEAR(r.injected[0].airPerFuel / r.injected[1].airPerFuel, 1.0, 0.03) << "air blown back is read as used";
  }
}

}  // namespace
