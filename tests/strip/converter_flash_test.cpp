// Every converter car of the catalog, on the transbrake at full throttle with the two-step
// off: the engine flashes to the converter's stated stall speed (within 10 %), because the
// converter is rated at that engine's own torque there. An engine whose full-throttle torque
// sags below what the converter takes somewhere short of the stall cannot flash past the sag,
// nor can one behind a converter the car rates at more torque than the engine has there; such
// a car is held to where its own dyno curve meets the converter's square law, and named. A
// turbo engine's curve is read at the boost its turbos had built on the brake.
#include <gtest/gtest.h>

#include "catalog_cars.h"

namespace pistara::strip {
namespace {

struct Flash {
  CatalogCar car;
  double statedRpm = 0;
  double ratedLbFt = 0;  // the car's own rating of its converter; 0: at the engine's torque
  double flashRpm = 0, lo = 0, hi = 0;
  double sagRpm = 0;  // where the engine's torque first falls under the converter's draw; 0: none
  double brakePsi = 0;  // a turbo engine's boost on the brake, over the same half second
  std::string error;
};

void flash(Flash& f) {
  LoadedCar l = loadCatalogCar(f.car);
  if (!l.error.empty()) {
    f.error = l.error;
    return;
  }
  Car& c = *l.car;
  if (!c.start()) {
    f.error = "the engine does not start";
    return;
  }
  Module& m = c.m;
  m.pz_dt_set_launch_rpm(c.h, 0);
  m.pz_dt_set_brake(c.h, 1);
  m.pz_set_clutch(c.h, 1);
  m.pz_dt_reset_run(c.h, 0);
  m.pz_dt_request_gear(c.h, 0);
  c.run(0.5);
  m.pz_dt_set_transbrake(c.h, 1);
  m.pz_set_throttle(c.h, 1);
  // As long as a racer sits on it before the tree; a big turbo is still building boost then.
  c.run(2.5);
  double sum = 0, lo = 1e9, hi = 0, psi = 0;
  int n = 0;
  c.run(0.5, [&] {
    double r = c.rpm();
    sum += r, psi += boostPsi(c), ++n;
    lo = std::min(lo, r), hi = std::max(hi, r);
  });
  f.flashRpm = sum / n;
  f.lo = lo, f.hi = hi;
  m.pz_set_throttle(c.h, 0);
  m.pz_dt_set_transbrake(c.h, 0);
  if (std::abs(f.flashRpm / f.statedRpm - 1) <= 0.10) return;

  // Off its stall: the engine's own curve on the dyno, against the converter's square law
  // through the engine's torque at the stall speed. Held at each speed, a turbo spools to
  // boost it has not got three seconds after the throttle opened on the brake (about twice
  // as much), so its wastegate holds it to the brake's boost for the sweep.
  const bool turbo = m.pz_ext_features && m.pz_ext_set_boost_target && (m.pz_ext_features(c.h) & PZ_FEATURE_TURBO);
  if (turbo) {
    f.brakePsi = psi / n;
    m.pz_ext_set_boost_target(c.h, std::max(f.brakePsi / 0.1450377438972831, 0.5));
  }
  auto torqueAt = [&](double rpm) {
    m.pz_set_throttle(c.h, 1);
    m.pz_set_dyno(c.h, 1, 1, rpm);
    c.run(1.5);
    double t = 0;
    int k = 0;
    c.run(0.3, [&] { t += c.engine()[3], ++k; });
    return t / k;
  };
  const double atStall = f.ratedLbFt > 0 ? f.ratedLbFt * 1.3558179483314004 : torqueAt(f.statedRpm);
  for (double rpm = 1500; rpm < f.statedRpm * 1.2; rpm += 100) {
    if (torqueAt(rpm) < atStall * std::pow(rpm / f.statedRpm, 2)) {
      f.sagRpm = rpm;
      break;
    }
  }
  m.pz_set_dyno(c.h, 0, 0, 0);
  m.pz_set_throttle(c.h, 0);
  if (turbo) m.pz_ext_set_boost_target(c.h, 0);
}

TEST(StripConverter, EveryConverterCarFlashesToItsStallOnTheTransbrake) {
  std::vector<Flash> flashes;
  for (const CatalogCar& car : catalogCars()) {
    vuveru::CarSpec spec = car.model->NewCar();
    if (spec.Drivetrain->Type() != "automatic") continue;
    Flash f;
    f.car = car;
    f.statedRpm = spec.Drivetrain->Value("converter/stall_speed").value_or(0);
    f.ratedLbFt = spec.Drivetrain->Value("converter/stall_torque").value_or(0);
    flashes.push_back(f);
  }
  ASSERT_FALSE(flashes.empty()) << "the catalog has converter cars";
  eachInParallel(flashes.size(), [&](size_t i) { flash(flashes[i]); });

  std::printf("%-44s %6s %6s %12s %6s\n", "car", "stall", "flash", "range", "off");
  int sagging = 0;
  for (const Flash& f : flashes) {
    if (!f.error.empty()) {
      std::printf("%-44s %s\n", f.car.model->Name.c_str(), f.error.c_str());
      continue;
    }
    std::printf("%-44s %6.0f %6.0f %5.0f-%5.0f %+5.1f%%", f.car.model->Name.c_str(), f.statedRpm, f.flashRpm, f.lo,
                f.hi, 100 * (f.flashRpm / f.statedRpm - 1));
    if (f.sagRpm > 0) std::printf("  held where the engine's torque meets the converter's, %.0f rpm", f.sagRpm), ++sagging;
    if (f.sagRpm > 0 && f.brakePsi != 0) std::printf(" at the brake's %.1f psi", f.brakePsi);
    std::printf("\n");
  }
  std::printf("%d of %zu converter cars held off their stall by their engine's own torque curve\n", sagging,
              flashes.size());
  for (const Flash& f : flashes) {
    SCOPED_TRACE(f.car.model->Name);
    ASSERT_TRUE(f.error.empty()) << f.error;
    if (f.sagRpm > 0)
      EXPECT_NEAR(f.flashRpm, f.sagRpm, 0.10 * f.sagRpm) << "where the engine's torque meets the converter's";
    else
      EXPECT_NEAR(f.flashRpm, f.statedRpm, 0.10 * f.statedRpm);
  }
}

}  // namespace
}  // namespace pistara::strip
