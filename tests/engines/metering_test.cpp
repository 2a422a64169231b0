// What the intake meters. At low revs and full throttle an engine whose intake rings pushes
// part of its charge back up the runners and out through the throttle. A carburettor's
// standoff carries its fuel out with that air; port injectors spray past the throttle, so what
// leaves is air, and the engine burns no more fuel per power for it. Each engine as written
// (injected) and as a copy on a carburettor of the same rating, held at full throttle where
// its intake blows back and where it does not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "engine_files.h"

namespace {

using namespace engines_test;

constexpr int kExtFuelGps = 28;  // the extension readings' fuel flow

struct Case {
  const char* file;
  double blowsBackRpm, cleanRpm;
};

const Case kCases[] = {
    {"builtin/rvl-video-1/05_honda_vtec.mr", 3000, 7750},
    {"builtin/rvl-video-2/12_ferrari_412_t2.mr", 2000, 15500},
};

// Fuel per power held at full throttle, g/kWh; 0 when it does not run.
double fuelPerPower(const fs::path& script, const fs::path& folder, double rpm) {
  Stand s(library(), script, kProgram, folder);
  if (!startFailure(s).empty()) return 0;
  s.m.pz_set_throttle(s.h, 1);
  s.m.pz_set_dyno(s.h, 1, 1, rpm);
  s.run(1.5);
  double torqueNm = 0, fuelGps = 0;
  const int n = 30;
  for (int i = 0; i < n; ++i) {
    s.tick();
    double ext[PZ_EXT_READINGS] = {};
    s.m.pz_ext_get_readings(s.h, ext, PZ_EXT_READINGS);
    torqueNm += s.readings()[3] / n;
    fuelGps += ext[kExtFuelGps] / n;
  }
  const double kW = torqueNm * rpm * 2 * M_PI / 60 / 1000;
  return kW > 1 ? fuelGps * 3600 / kW : 0;
}

TEST(IntakeMetering, PortInjectorsLoseNoFuelToTheBackFlowACarburettorsStandoffDoes) {
  struct Row {
    double injected[2], carburetted[2];
  };
  const size_t n = std::size(kCases);
  std::vector<Row> rows(n);
  parallel(2 * n, [&](size_t k) {
    const Case& c = kCases[k / 2];
    const fs::path file = kEngines / c.file;
    Row& r = rows[k / 2];
    if (k % 2 == 0) {
      r.injected[0] = fuelPerPower(file, file.parent_path(), c.blowsBackRpm);
      r.injected[1] = fuelPerPower(file, file.parent_path(), c.cleanRpm);
      return;
    }
    static const std::regex throttleBody(R"(intake_flow_rate: k_carb\(([0-9.]+)\))");
    ScratchScript carb(std::regex_replace(readText(file), throttleBody, "carburetor_cfm: $1"));
    r.carburetted[0] = fuelPerPower(carb.path, file.parent_path(), c.blowsBackRpm);
    r.carburetted[1] = fuelPerPower(carb.path, file.parent_path(), c.cleanRpm);
  });
  for (size_t i = 0; i < n; ++i) {
    const Case& c = kCases[i];
    const Row& r = rows[i];
    std::printf("%-40s g/kWh at %5.0f: injected %4.0f, carburetted %4.0f; at %5.0f: %4.0f, %4.0f\n", c.file,
                c.blowsBackRpm, r.injected[0], r.carburetted[0], c.cleanRpm, r.injected[1], r.carburetted[1]);
    SCOPED_TRACE(c.file);
    ASSERT_GT(r.injected[0] * r.injected[1] * r.carburetted[0] * r.carburetted[1], 0) << "it does not run";
    EXPECT_LT(r.injected[0], 0.85 * r.carburetted[0]) << "the injected engine pays for fuel blown back out";
    EXPECT_NEAR(r.injected[1] / r.carburetted[1], 1.0, 0.02) << "with nothing blown back they burn alike";
  }
}

}  // namespace
