#include "vuveru/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "vuveru/drivetrain_presets.h"

namespace vuveru {
namespace {

const CarModel& model(int number) { return Catalog().at(size_t(number - 1)); }

double value(const CarSpec& car, const std::string& key) {
  auto it = car.Drivetrain->Values.find(key);
  return it == car.Drivetrain->Values.end() ? -1 : it->second;
}

TEST(Catalog, HoldsSixtyEightModelsOfTheNineClasses) {
  ASSERT_EQ(Catalog().size(), 68u);
  EXPECT_EQ(carClasses(), (std::vector<std::string>{"Street", "Muscle", "Trucks", "Imports", "Exotics", "Bracket",
                                                    "Pro Stock", "Pro Mod", "Weird"}));
  std::set<std::string> names;
  for (const CarModel& m : Catalog()) {
    SCOPED_TRACE(m.Name);
    EXPECT_TRUE(names.insert(m.Name).second) << "duplicate name";
    EXPECT_NE(std::find(carClasses().begin(), carClasses().end(), m.Class), carClasses().end());
    EXPECT_TRUE(m.Engine.starts_with("builtin:") || m.Engine.starts_with("orvel:"));
    // Keys must name real presets, or the lookups would quietly fall back.
    const auto& boxes = gearboxPresets();
    EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](const auto& b) { return b.Key == m.Gearbox; }));
    const auto& tires = tirePresets();
    EXPECT_TRUE(std::any_of(tires.begin(), tires.end(), [&](const auto& t) { return t.Key == m.Tires; }));
    if (!m.Converter.empty()) {
      EXPECT_NE(converterPreset(m.Converter), nullptr);
      EXPECT_EQ(gearboxPreset(m.Gearbox).Type, "automatic");
    }
    EXPECT_GE(m.Body.size(), 6u);
  }
}

TEST(Catalog, BodiesAndSharedSetsAreMergedInOrder) {
  EXPECT_EQ(model(1).Body, carBody(3750, 47, 22, 115, 2.3, 0.48));
  EXPECT_FALSE(model(1).Extra);
  // Model 51: dragster aero set, then its own chute entry.
  const valueMap& rail = model(51).Body;
  EXPECT_EQ(rail.at("car/parachute_drag_area"), 2.5);
  EXPECT_EQ(rail.at("car/front_wheel_inertia"), 0.4);
  EXPECT_EQ(rail.at("car/wheelbase"), 245);
  EXPECT_EQ(rail.size(), 6u + 6u + 1u);
  EXPECT_EQ(model(52).Body.at("car/downforce_coefficient"), 0.25);
  EXPECT_EQ(model(55).Body.at("car/rear_brake_torque"), 2200);
  EXPECT_EQ(model(36).Body.at("car/front_tire_diameter"), 26);
  EXPECT_EQ(model(13).Body.at("car/parachute_drag_area"), 2);
  ASSERT_TRUE(model(62).Extra);
  EXPECT_EQ(*model(62).Extra, (valueMap{{"suspension/wheelie_bar_length", 70},
                                        {"suspension/wheelie_bar_height", 9},
                                        {"suspension/anti_squat", 80}}));
  ASSERT_TRUE(model(60).Extra);
  EXPECT_EQ(model(60).Extra->at("drivetrain/launch_rpm"), 6000);
  EXPECT_EQ(model(60).Extra->at("suspension/rear_spring"), 1000);
  EXPECT_EQ(carWith({{"a", 1}, {"b", 2}}, {{"b", 3}, {"c", 4}}), (valueMap{{"a", 1}, {"b", 3}, {"c", 4}}));
}

TEST(Catalog, DescriptionsAreShortAndNameNoRealMakes) {
  EXPECT_EQ(model(1).Desc,
            "A big chrome-trimmed family sedan with the little Starfire 283 V8. Soft, floaty and slow, but it sounds "
            "sweet.");
  EXPECT_EQ(model(62).Desc,
            "A boxy mail-route van with the steering wheel on the right side and a Roots-blown Dome hemi out the "
            "hood. It wheelies on launch.");
  const char* banned[] = {"chevrolet", "chevy", "ford", "dodge", "mopar", "plymouth", "pontiac", "buick",
                          "cadillac", "honda", "acura", "subaru", "toyota", "lexus", "nissan", "bmw", "audi",
                          "ferrari", "porsche", "harley", "kohler", "hayabusa", "suzuki", "vtec", "powerglide",
                          "lenco", "liberty", "camaro", "mustang", "corvette", "lfa", "2jz", "merlin"};
  std::set<std::string> seen;
  for (const CarModel& m : Catalog()) {
    SCOPED_TRACE(m.Name);
    EXPECT_TRUE(seen.insert(m.Desc).second) << "repeated description";
    // One or two sentences: at most one sentence break before the final period.
    size_t breaks = 0;
    for (size_t at = m.Desc.find(". "); at != std::string::npos; at = m.Desc.find(". ", at + 1)) ++breaks;
    EXPECT_LE(breaks, 1u);
    EXPECT_TRUE(m.Desc.ends_with("."));
    EXPECT_LE(m.Desc.size(), 200u);
    std::string lower = m.Desc;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* word : banned) EXPECT_EQ(lower.find(word), std::string::npos) << word;
  }
}

TEST(Catalog, ClassSetupAndTexts) {
  EXPECT_EQ(classSetup("Street"), (valueMap{{"fuel/tank_position", 110},
                                            {"suspension/anti_squat", 30},
                                            {"suspension/front_rebound", 6},
                                            {"suspension/rear_bump", 5},
                                            {"fuel/tank_size", 16}}));
  EXPECT_EQ(classSetup("Muscle").at("suspension/anti_squat"), 40);
  EXPECT_EQ(classSetup("Trucks").at("fuel/tank_position"), 90);
  EXPECT_EQ(classSetup("Exotics").at("fuel/tank_position"), 45);
  EXPECT_EQ(classSetup("Weird"), classSetup("no such class"));
  EXPECT_EQ(classSetup("Weird").at("fuel/tank_size"), 20);
  // Case matters: "bracket" is not the Bracket class.
  EXPECT_EQ(classSetup("bracket").count("suspension/wheelie_bar_length"), 0u);
  EXPECT_EQ(classSetup("Bracket").size(), 11u);
  EXPECT_EQ(classSetup("Bracket").count("suspension/front_rebound"), 1u);
  EXPECT_EQ(classSetup("Pro Mod").size(), 13u);
  EXPECT_EQ(classSetup("Pro Stock").at("drivetrain/launch_rpm"), 7000);
  EXPECT_EQ(classStrings("Bracket"), (stringMap{{"cooling/radiator", "small"}, {"oil/pump", "race"}}));
  EXPECT_EQ(classStrings("Pro Stock"), (stringMap{{"cooling/radiator", "none"}, {"oil/pump", "dry_sump"}}));
  EXPECT_EQ(classStrings("Pro Mod"), classStrings("Pro Stock"));
  EXPECT_TRUE(classStrings("Street").empty());
}

TEST(NewCar, ManualKeepsTheDefaultConverter) {
  CarSpec car = model(2).NewCar();
  EXPECT_EQ(car.Version, 4);
  EXPECT_EQ(car.Name, "1966 Marlin Coupe 289");
  EXPECT_EQ(car.Model, car.Name);
  EXPECT_EQ(car.Engine, "builtin:0-drag/frontier289_2bbl.mr");
  EXPECT_TRUE(car.Overrides.empty());
  EXPECT_EQ(car.Runtime, DefaultRuntime());
  ASSERT_TRUE(car.Drivetrain);
  const DrivetrainSpec& d = *car.Drivetrain;
  EXPECT_EQ(d.Gearbox, "manual4");
  EXPECT_EQ(d.Converter, "c3000");
  EXPECT_EQ(d.Tires, "street");
  valueMap want = carWith(carBody(3000, 46, 20, 108, 1.9, 0.45), classSetup("Street"));
  want["drivetrain/rear_gear"] = 3.25;
  EXPECT_EQ(d.Values, want);
  EXPECT_TRUE(d.Strings.empty());
  EXPECT_TRUE(d.Car.empty());
  EXPECT_TRUE(d.CarGearbox.empty());
  EXPECT_TRUE(d.CarTires.empty());
}

TEST(NewCar, AutomaticsTakeTheModelsConverter) {
  EXPECT_EQ(model(1).NewCar().Drivetrain->Converter, "street2200");
  EXPECT_EQ(model(9).NewCar().Drivetrain->Converter, "lockup2200");
  EXPECT_EQ(model(9).NewCar().Drivetrain->Gearbox, "od4");
  EXPECT_EQ(model(52).NewCar().Drivetrain->Converter, "c3000");  // clutchless
}

TEST(NewCar, GasserExtraValuesReplaceTheClassValues) {
  CarSpec car = model(49).NewCar();
  EXPECT_EQ(value(car, "suspension/anti_squat"), 140);
  EXPECT_EQ(value(car, "drivetrain/launch_rpm"), 4500);
  EXPECT_EQ(value(car, "suspension/wheelie_bar_length"), 0);
  EXPECT_EQ(value(car, "car/cg_height"), 30);
  EXPECT_EQ(value(car, "suspension/front_bump"), 6);
  EXPECT_EQ(value(car, "drivetrain/rear_gear"), 4.56);
  EXPECT_EQ(car.Drivetrain->Strings, (stringMap{{"cooling/radiator", "small"}, {"oil/pump", "race"}}));
}

TEST(NewCar, WeirdModelsGetTheBaseClassValues) {
  CarSpec car = model(66).NewCar();
  EXPECT_EQ(value(car, "fuel/tank_size"), 20);
  EXPECT_EQ(value(car, "suspension/anti_squat"), 30);
  EXPECT_TRUE(car.Drivetrain->Strings.empty());
}

TEST(CarModelByName, FindsExactNamesOnly) {
  const CarModel* m = CarModelByName("1968 Stallion SS 350");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Class, "Muscle");
  EXPECT_EQ(CarModelByName("1968 stallion ss 350"), nullptr);
  EXPECT_EQ(CarModelByName(""), nullptr);
}

TEST(DefaultDrivetrain, IsTh400WithNothingElse) {
  DrivetrainSpec want;
  want.Gearbox = "th400";
  want.Converter = "c3000";
  want.Tires = "drag_radial";
  EXPECT_EQ(DefaultDrivetrain(), want);
}

CarSpec oldCar(const std::string& modelName) {
  CarSpec car;
  car.Model = modelName;
  car.Drivetrain = DefaultDrivetrain();
  return car;
}

TEST(AddChassisSetup, LeavesUnknownModelsAndStandEnginesAlone) {
  CarSpec stranger = oldCar("Not In The Catalog");
  addChassisSetup(stranger);
  EXPECT_TRUE(stranger.Drivetrain->Values.empty());
  CarSpec stand;
  stand.Model = "1995 Ardent Pro Stock 500";
  addChassisSetup(stand);
  EXPECT_FALSE(stand.Drivetrain);
}

TEST(AddChassisSetup, AddsOnlyMissingValuesAndTexts) {
  CarSpec car = oldCar("1995 Ardent Pro Stock 500");
  car.Drivetrain->Values["fuel/tank_size"] = 9;
  car.Drivetrain->Strings["oil/pump"] = "wet_sump";
  addChassisSetup(car);
  valueMap want = classSetup("Pro Stock");
  want["suspension/front_rebound"] = 14;  // the model's own front shocks
  want["fuel/tank_size"] = 9;
  EXPECT_EQ(car.Drivetrain->Values, want);
  EXPECT_EQ(car.Drivetrain->Strings, (stringMap{{"cooling/radiator", "none"}, {"oil/pump", "wet_sump"}}));
}

TEST(AddChassisSetup, GasserGetsItsChassisExtrasButNotTheBodyOne) {
  CarSpec car = oldCar("1955 Bellmont Gasser 400");
  addChassisSetup(car);
  const valueMap& v = car.Drivetrain->Values;
  EXPECT_EQ(v.at("suspension/anti_squat"), 140);
  EXPECT_EQ(v.at("suspension/front_rebound"), 1);
  EXPECT_EQ(v.at("suspension/wheelie_bar_length"), 0);
  EXPECT_EQ(v.at("drivetrain/launch_rpm"), 4500);
  EXPECT_EQ(v.at("suspension/front_travel"), 8);
  EXPECT_EQ(v.at("suspension/front_spring"), 90);
  EXPECT_EQ(v.at("fuel/tank_size"), 8);
  EXPECT_EQ(v.count("car/cg_height"), 0u);
  EXPECT_EQ(car.Drivetrain->Strings, (stringMap{{"cooling/radiator", "small"}, {"oil/pump", "race"}}));
}

}  // namespace
}  // namespace vuveru
