// The guided builder's drivetrain choices down the quarter mile with the real library: a deeper
// rear gear, slicks and weight change the pass the way the physics says, and every gearbox and
// every tyre choice on three catalog cars gives a script that loads and finishes a pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "catalog_cars.h"
#include "vuveru/drivetrain_call.h"
#include "vuveru/drivetrain_steps.h"
#include "vuveru/script.h"

namespace pistara::strip {
namespace {

// A big-torque automatic on street tyres, a four-speed manual, and a Powerglide bracket car on slicks.
constexpr const char* kCars[] = {"1970 Stallion SS 454", "1968 Stallion SS 350", "1968 Stallion Race Coupe 454"};

CatalogCar catalogCar(const std::string& name) {
  for (const CatalogCar& c : catalogCars())
    if (c.model->Name == name) return c;
  return {};
}

// The model's new car with one option of a guided drivetrain step applied, by name or by place.
vuveru::CarSpec withOption(const CatalogCar& c, const std::string& step, const std::string& option, int at = -1) {
  vuveru::CarSpec car = c.model->NewCar();
  auto sc = vuveru::ParseScript(readText(c.engineFile));
  if (!sc) {
    ADD_FAILURE() << "parse " << c.engineFile;
    return car;
  }
  for (const vuveru::GuideStep& st : vuveru::drivetrainSteps(**sc))
    if (st.Name == step)
      for (size_t i = 0; i < st.Options.size(); i++)
        if (st.Options[i].Name == option || int(i) == at) {
          st.Options[i].apply(car);
          return car;
        }
  ADD_FAILURE() << "no option " << step << ": " << option;
  return car;
}

struct Trial {
  std::string what;
  CatalogCar car;
  vuveru::CarSpec spec;
  std::string error = {};
  PassResult pass = {};
};

void runPassOf(Trial& r, const std::string& variant) {
  LoadedCar l = loadCar(r.car, r.spec, variant);
  if (!l.error.empty()) {
    r.error = l.error;
    return;
  }
  Car& c = *l.car;
  if (!c.start()) {
    r.error = "the engine does not start";
    return;
  }
  r.pass = runPass(c, driverFor(*l.spec.Drivetrain, c));
}

std::vector<Trial> runAll(std::vector<Trial> runs) {
  eachInParallel(runs.size(), [&](size_t i) {
    std::string variant = "_" + runs[i].what;
    std::replace_if(variant.begin(), variant.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); },
                    '_');
    runPassOf(runs[i], variant);
  });
  for (const Trial& r : runs)
    std::printf("%-34s %-44s ET %6.3f  60 ft %5.3f  trap %6.1f  finish %5.0f RPM in gear %d %s\n",
                r.car.model ? r.car.model->Name.c_str() : "?", r.what.c_str(), r.pass.et, r.pass.t60, r.pass.trap,
                r.pass.finishRpm, r.pass.finishGear + 1, r.error.c_str());
  return runs;
}

// The Tires option of a preset, whatever the car's own is named.
vuveru::CarSpec withTires(const CatalogCar& c, const std::string& key) {
  const auto& presets = vuveru::tirePresets();
  for (size_t i = 0; i < presets.size(); i++)
    if (presets[i].Key == key) return withOption(c, "Tires", "", int(i));
  ADD_FAILURE() << "no tires " << key;
  return c.model->NewCar();
}

// The engine speed the wheels turn it at, with the converter or clutch locked.
double wheelRpm(const vuveru::DrivetrainSpec& d, double mph, int gear) {
  const std::vector<double> ratios = d.Ratios();
  const double diameter = d.Value("tires/diameter").value_or(0);
  return mph * 5280 * 12 / 60 / (M_PI * diameter) * d.RearGear() * ratios[size_t(gear)];
}

TEST(GuidedDrivetrain, ChoicesChangeThePassAsThePhysicsSays) {
  const CatalogCar big = catalogCar(kCars[0]);
  ASSERT_TRUE(big.model) << kCars[0] << ": the game ships its engine";
  std::vector<Trial> runs = {
      {"Rear gear 3.08", big, withOption(big, "Rear gear", "3.08")},
      {"Rear gear 4.10", big, withOption(big, "Rear gear", "4.10")},
      {"Street radials", big, withTires(big, "street")},
      {"Slicks 28 by 10.5", big, withTires(big, "slick28")},
      {"3000 pounds", big, withOption(big, "Car weight", "3000 pounds")},
      {"3700 pounds", big, withOption(big, "Car weight", "3700 pounds")},
  };
  runs = runAll(std::move(runs));
  for (const Trial& r : runs) {
    SCOPED_TRACE(r.what);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_TRUE(r.pass.finished) << r.pass.note;
    EXPECT_TRUE(r.pass.allFinite);
  }

  // A numerically higher gear multiplies the torque at the tyres: a quicker 60 feet; and it turns the
  // engine faster at every speed, so less of the revs are left at the traps.
  const Trial &tall = runs[0], &deep = runs[1];
  EXPECT_LT(deep.pass.t60, tall.pass.t60);
  const double redline = vuveru::Redline(*vuveru::ParseScript(readText(big.engineFile)).value(), big.model->NewCar());
  for (const Trial* r : {&tall, &deep}) {
    // The converter slips a little at the top end, more below the engine's power.
    const double locked = wheelRpm(*r->spec.Drivetrain, r->pass.trap, r->pass.finishGear);
    EXPECT_GE(r->pass.finishRpm, locked) << r->what;
    EXPECT_LT(r->pass.finishRpm, 1.12 * locked) << r->what;
  }
  if (tall.pass.finishGear == deep.pass.finishGear)
    EXPECT_LT(redline - deep.pass.finishRpm, redline - tall.pass.finishRpm);
  else
    EXPECT_GT(deep.pass.finishGear, tall.pass.finishGear);

  // Slicks hook the big torque that spins street radials.
  EXPECT_LT(runs[3].pass.t60, runs[2].pass.t60);

  // Trap speed goes as the cube root of power to weight.
  const double expected = std::cbrt(3000.0 / 3700.0), got = runs[5].pass.trap / runs[4].pass.trap;
  EXPECT_NEAR(got, expected, 0.03) << "trap speed ratio";
  EXPECT_GT(runs[5].pass.et, runs[4].pass.et);
}

TEST(GuidedDrivetrain, EveryGearboxAndTyreFinishesAPass) {
  std::vector<Trial> runs;
  for (const char* name : kCars) {
    const CatalogCar c = catalogCar(name);
    ASSERT_TRUE(c.model) << name << ": the game ships its engine";
    for (const vuveru::GearboxPreset& p : vuveru::gearboxPresets())
      runs.push_back({p.Name, c, withOption(c, "Transmission", p.Name)});
    auto sc = vuveru::ParseScript(readText(c.engineFile));
    ASSERT_TRUE(sc);
    for (const vuveru::GuideStep& st : vuveru::drivetrainSteps(**sc))
      if (st.Name == "Tires")
        for (size_t i = 0; i < st.Options.size(); i++)
          runs.push_back({st.Options[i].Name, c, withOption(c, "Tires", "", int(i))});
  }
  runs = runAll(std::move(runs));
  for (const Trial& r : runs) {
    SCOPED_TRACE(r.car.model->Name + ": " + r.what);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_TRUE(r.pass.finished) << r.pass.note;
    EXPECT_TRUE(r.pass.allFinite);
  }
}

}  // namespace
}  // namespace pistara::strip
