#include "chassis/models.h"

#include <gtest/gtest.h>

#include <cmath>

namespace chassis {
namespace {

constexpr double gasLHV = 43.4, gasDensity = 0.75;

Fuel tank(double tankGal, double gal, double pos = 1.1) { return Fuel{tankGal, gal, gasLHV, gasDensity, pos}; }

TEST(FuelBurn, TakesTheSameEnergyOfTheCarsOwnFuel) {
  struct Case {
    const char* what;
    double kg, simMJ, lhv, density, galBefore;
    double wantGal, wantLeft;
  };
  // One kilogram of gasoline is 1 / 0.75 / 3.78541 = 0.3522 gallons.
  const double oneKg = 1 / 0.75 / litresPerGal;
  const Case cases[] = {
      {"no fuel burned", 0, gasLHV, gasLHV, gasDensity, 10, 0, 10},
      {"negative reading", -0.5, gasLHV, gasLHV, gasDensity, 10, 0, 10},
      {"fuel without heating value", 1, gasLHV, 0, gasDensity, 10, 0, 10},
      {"fuel without density", 1, gasLHV, gasLHV, 0, 10, 0, 10},
      {"same fuel", 1, gasLHV, gasLHV, gasDensity, 10, oneKg, 10 - oneKg},
      // Methanol carries less than half the energy: the tank drains more than twice as fast.
      {"methanol in the car", 1, gasLHV, 19.9, 0.792, 10, 43.4 / 19.9 / 0.792 / litresPerGal,
       10 - 43.4 / 19.9 / 0.792 / litresPerGal},
      {"more than is left", 10, gasLHV, gasLHV, gasDensity, 1, 10 * oneKg, 0},
  };
  for (const auto& c : cases) {
    Fuel f{20, c.galBefore, c.lhv, c.density, 1};
    EXPECT_NEAR(f.Burn(c.kg, c.simMJ), c.wantGal, 1e-9) << c.what;
    EXPECT_NEAR(f.Gal, c.wantLeft, 1e-9) << c.what;
    EXPECT_GE(f.Gal, 0) << c.what;
  }
}

TEST(FuelWeight, FuelBurnedOffLightensTheCarWhereTheTankSits) {
  const double lbPerGal = litresPerGal * 0.75 * lbPerKg;  // about 6.26
  // A full tank: exactly the car's stated weight and share.
  auto [kg, rear] = tank(16, 16).Weight(3400, 0.52);
  EXPECT_NEAR(kg * lbPerKg, 3400, 1e-9);
  EXPECT_NEAR(rear, 0.52, 1e-12);

  // Ten gallons burned from a tank behind the rear axle: the rear loses more than its share.
  auto [kg2, rear2] = tank(16, 6, 1.1).Weight(3400, 0.52);
  double missing = 10 * lbPerGal;
  EXPECT_NEAR(kg2 * lbPerKg, 3400 - missing, 1e-9);
  EXPECT_NEAR(rear2, (0.52 * 3400 - 1.1 * missing) / (3400 - missing), 1e-12);
  EXPECT_LT(rear2, 0.52);

  // A tank over the front axle: burning it moves the share rearwards.
  EXPECT_GT(tank(16, 6, 0).Weight(3400, 0.52).second, 0.52);
}

TEST(FuelWeight, NeverANegativeMassNorAShareOutsideTheAxles) {
  // 40 gallons of 0.75 kg/L fuel weigh about 250 lb, more than the whole 200 lb car.
  auto [kg, rear] = tank(40, 0).Weight(200, 0.5);
  EXPECT_DOUBLE_EQ(kg, 100 / lbPerKg);
  EXPECT_GE(rear, 0.2);
  EXPECT_LE(rear, 0.95);
  struct Case {
    double pos, fullRear;
  };
  for (Case c : {Case{0, 0.95}, Case{1.3, 0.2}, Case{1.3, 0.8}, Case{0, 0.3}}) {
    auto share = tank(40, 0, c.pos).Weight(800, c.fullRear).second;
    EXPECT_GE(share, 0.2) << c.pos << " " << c.fullRear;
    EXPECT_LE(share, 0.95) << c.pos << " " << c.fullRear;
  }
}

TEST(FuelSupply, TheSmallerOfPumpAndInjectorsAsTheSimulatorsFuel) {
  auto kgs = [](double lbHr) { return lbHr / lbPerKg / 3600; };
  struct Case {
    const char* what;
    int cylinders;
    double pump, injector, carMJ, simMJ, want;
  };
  const Case cases[] = {
      {"always enough", 8, 0, 0, gasLHV, gasLHV, 0},
      {"pump only", 8, 600, 0, gasLHV, gasLHV, kgs(600)},
      {"injectors held to 85 percent", 8, 600, 60, gasLHV, gasLHV, kgs(408)},
      {"pump smaller than injectors", 8, 300, 60, gasLHV, gasLHV, kgs(300)},
      {"injectors only", 4, 0, 30, gasLHV, gasLHV, kgs(102)},
      {"no cylinders: the injectors count for nothing", 0, 0, 60, gasLHV, gasLHV, 0},
      {"simulator fuel without heating value", 8, 600, 0, gasLHV, 0, 0},
      // The same pounds of methanol carry less energy than the simulator's gasoline.
      {"methanol pumped for a gasoline engine", 8, 600, 0, 19.9, gasLHV, kgs(600) * 19.9 / gasLHV},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(SupplyPZKgs(c.cylinders, c.pump, c.injector, c.carMJ, c.simMJ), c.want, 1e-12) << c.what;
}

TEST(FuelTank, FractionAndPoundsPerGallon) {
  EXPECT_DOUBLE_EQ(tank(16, 4).Fraction(), 0.25);
  EXPECT_DOUBLE_EQ(tank(0, 4).Fraction(), 0);
  EXPECT_DOUBLE_EQ(tank(-1, 4).Fraction(), 0);
  EXPECT_NEAR(tank(16, 4).LbPerGal(), 6.259, 0.001);
}

Cooling coolant(double tempC, std::string radiator = "street", bool fan = false) {
  Cooling c;
  c.TempC = tempC;
  c.Radiator = std::move(radiator);
  c.Fan = fan;
  return c;
}

TEST(CoolingModel, HeatCapacityOfEngineAndWater) {
  Cooling c;
  EXPECT_NEAR(c.heatCapacity(), 95000 + 4 * litresPerGal * 4186 * 0.95, 1e-6);
  c.EngineL = 5.7;
  c.CoolantGal = 4;
  EXPECT_NEAR(c.heatCapacity(), 95000 + 4 * litresPerGal * 4186 * 0.95, 1e-6);
  c.EngineL = 2.0;  // a small engine warms faster
  c.CoolantGal = 2;
  EXPECT_NEAR(c.heatCapacity(), 95000 * std::pow(2 / 5.7, 0.7) + 2 * litresPerGal * 4186 * 0.95, 1e-6);
}

TEST(CoolingModel, TheThermostatHoldsAnIdlingEngineWithAFan) {
  // 35 kW of fuel at idle; the fan moves the air while the car stands.
  Cooling c = coolant(25, "street", true);
  for (int i = 0; i < 60 * 1800; i++) c.Step(true, 1.0 / 60, 35000, 0.02, 0, 25);
  EXPECT_DOUBLE_EQ(c.ThermostatC, 82);
  EXPECT_GT(c.TempC, 82);
  EXPECT_LT(c.TempC, 88);
  EXPECT_EQ(c.Stage(), 0);

  // Without the fan the same idle has no airflow through the radiator and boils over.
  Cooling hot = coolant(82, "street", false);
  hot.ThermostatC = 82;
  for (int i = 0; i < 60 * 1800; i++) hot.Step(true, 1.0 / 60, 35000, 0.02, 0, 25);
  EXPECT_GE(hot.Stage(), 2);
}

TEST(CoolingModel, StaysBetweenFiveUnderAmbientAndBoiling) {
  Cooling cold = coolant(-40, "race");
  cold.Step(false, 1, 0, 0, 100, 20);
  EXPECT_DOUBLE_EQ(cold.TempC, 15);
  Cooling hot = coolant(159.9, "none");
  hot.Step(true, 10, 2e6, 1, 0, 20);
  EXPECT_DOUBLE_EQ(hot.TempC, 160);
}

TEST(CoolingModel, WhatTakesTheHeatAway) {
  const double dt = 1, ambient = 20, t0 = 100;
  auto lost = [&](Cooling c, bool running, double mph) {
    double cap = c.heatCapacity();
    c.ThermostatC = 82;
    c.Step(running, dt, 0, 0, mph, ambient);
    return (t0 - c.TempC) * cap / dt / (t0 - ambient);  // W/K taken away
  };
  struct Case {
    const char* what;
    Cooling c;
    bool running;
    double mph, wantWK;
  };
  const Case cases[] = {
      {"standing still, engine off, no fan: only the block", coolant(t0, "race"), false, 0, 25},
      {"standing still, running, no fan", coolant(t0, "race"), true, 0, 25},
      // Engine off, the thermostat stays a quarter open however hot the water is.
      {"engine off at 60 mph", coolant(t0, "street"), false, 60, 0.25 * 650 + 25},
      {"engine off, fan fitted but not running", coolant(t0, "street", true), false, 0, 25},
      {"running wide open at 60 mph", coolant(t0, "street"), true, 60, 650 + 25},
      {"running at 120 mph: airflow tops out", coolant(t0, "street"), true, 120, 1.5 * 650 + 25},
      {"fan at 90 mph: no more than 1.6", coolant(t0, "street", true), true, 90, 1.6 * 650 + 25},
      {"unknown radiator removes nothing", coolant(t0, "copper"), true, 60, 25},
  };
  for (const auto& c : cases) EXPECT_NEAR(lost(c.c, c.running, c.mph), c.wantWK, 1e-6) << c.what;
}

TEST(CoolingModel, HeatInFollowsTheFuelAndIsCappedAtLightThrottle) {
  auto gained = [](double throttle, double fuelW) {
    Cooling c = coolant(25, "none");
    double cap = c.heatCapacity();
    c.Step(true, 1, fuelW, throttle, 0, 25);  // no heat out at ambient
    return (c.TempC - 25) * cap;
  };
  EXPECT_NEAR(gained(1, 1e6), 0.05e6, 1e-3);            // wide open: 5 percent of the fuel's power
  EXPECT_NEAR(gained(0.5, 1e5), 0.175e5, 1e-3);
  EXPECT_NEAR(gained(0, 1e6), 3000 * 5.7, 1e-3);        // a blip at idle cannot heat like a pass
  EXPECT_NEAR(gained(1.7, 1e6), 0.05e6, 1e-3);          // throttle held to 1
  EXPECT_NEAR(gained(1, 0), 0, 1e-9);
}

TEST(CoolingModel, KnockStageAndDamageByTemperature) {
  struct Case {
    double c, knock;
    int stage;
    double damage;
  };
  const Case cases[] = {
      {20, 0.85, 0, 0},       {49.9, 0.85, 0, 0}, {50, 1, 0, 0},          {95, 1, 0, 0},
      {103.9, 1 + 8.9 / 12, 0, 0}, {104, 1.75, 1, 0}, {116, 2.75, 2, 0}, {118, 1 + 23.0 / 12, 2, 0},
      {124, 1 + 29.0 / 12, 3, 0.003 * 0.75 * 0.75}, {160, 1 + 65.0 / 12, 3, 0.003 * 5.25 * 5.25},
  };
  for (const auto& k : cases) {
    Cooling c = coolant(k.c);
    EXPECT_NEAR(c.KnockFactor(), k.knock, 1e-12) << k.c;
    EXPECT_EQ(c.Stage(), k.stage) << k.c;
    EXPECT_NEAR(c.DamagePerSec(), k.damage, 1e-12) << k.c;
  }
}

TEST(OilModel, PressureFromRPMViscosityPumpAndSize) {
  struct Case {
    const char* what;
    const char* pump;
    bool running;
    double rpm, oilC, litres, want;
  };
  // At 100 °C the viscosity factor is 1: pressure = RPM × flow × 0.0225 / size.
  const Case cases[] = {
      {"engine off", "stock", false, 3000, 100, 5.7, 0},
      {"below 50 RPM", "stock", true, 40, 100, 5.7, 0},
      {"hot stock pump at 2000", "stock", true, 2000, 100, 5.7, 45},
      {"stock pump on its relief valve", "stock", true, 4000, 100, 5.7, 60},
      {"dry sump relief is higher", "dry_sump", true, 4000, 100, 5.7, 90},
      {"high volume at 1000", "high_volume", true, 1000, 100, 5.7, 28.125},
      {"an unknown pump is stock", "gear_drive", true, 2000, 100, 5.7, 45},
      {"no displacement counts as 5.7", "stock", true, 2000, 100, 0, 45},
      {"a bigger engine spreads the flow", "stock", true, 2000, 100, 22.8, 22.5},
      {"cold thick oil", "stock", true, 1000, 20, 5.7, 60},  // factor 3 would give 67.5
      {"oil at 180: thinnest", "stock", true, 2000, 180, 5.7, 45 * 0.45},
      {"oil at 140", "stock", true, 2000, 140, 5.7, 45 * 0.5},
  };
  for (const auto& c : cases) {
    Oil o{c.pump, c.oilC, 99, c.litres};
    // A steady coolant at the oil's own temperature keeps the oil where it is.
    o.Step(c.running, 1.0 / 60, c.rpm, 0, c.oilC);
    EXPECT_NEAR(o.Psi, c.want, 1e-9) << c.what;
    EXPECT_LE(o.Psi, oilPump(c.pump).ReliefPsi) << c.what;
  }
}

TEST(OilModel, TemperatureFollowsTheCoolantAndTheLoad) {
  Oil o{"stock", 20, 0, 5.7};
  o.Step(true, 9, 3000, 1, 90);  // a tenth of the way to 102
  EXPECT_NEAR(o.TempC, 20 + 82 * 0.1, 1e-9);
  o.Step(false, 1000, 0, 1, 30);  // a long rest: all the way, and the load no longer counts
  EXPECT_NEAR(o.TempC, 30, 1e-9);
}

TEST(OilModel, Shortfall) {
  struct Case {
    double psi, rpm, want;
  };
  const Case cases[] = {
      {0, 1499, 0},          // idle and just above: no need counted
      {10, 1500, 0.5 / 10.5},  // 10.5 needed
      {0, 2000, 1},          {7, 2000, 0.5}, {14, 2000, 0}, {60, 8000, 0}, {28, 8000, 0.5},
      {0, 0, 0},             {0, -500, 0},
  };
  for (const auto& c : cases) {
    Oil o{"stock", 90, c.psi, 5.7};
    EXPECT_NEAR(o.Shortfall(c.rpm), c.want, 1e-12) << c.psi << " psi at " << c.rpm;
  }
}

TEST(Tables, PumpsAndRadiators) {
  EXPECT_DOUBLE_EQ(oilPump("high_pressure").ReliefPsi, 75);
  EXPECT_DOUBLE_EQ(oilPump("race").Flow, 1.3);
  EXPECT_DOUBLE_EQ(oilPump("").Flow, 1.0);
  EXPECT_DOUBLE_EQ(radiatorWK("race"), 1200);
  EXPECT_DOUBLE_EQ(radiatorWK("small"), 450);
  EXPECT_DOUBLE_EQ(radiatorWK("none"), 0);
  EXPECT_DOUBLE_EQ(radiatorWK("Street"), 0);
}

}  // namespace
}  // namespace chassis
