/*
 * Checks how a script's vehicle becomes a drivetrain. CarProfile takes the comment above the
 * vehicle node and the numbers in the script and sorts the car into a class, tires and a gearbox;
 * DefaultDrivetrainFor turns that into a DrivetrainSpec, and ClassDrivetrainFor adds the chassis
 * of a catalog car on the same engine. Numbers that come from the script go into the Car map,
 * while Values stays empty for the player's own changes. Most cases start from a fixture script
 * with one piece of text replaced.
 */
#include "vuveru/car_profile.h"

#include <gtest/gtest.h>

#include <string>

#include "test_files.h"
#include "vuveru/catalog.h"
#include "vuveru/script.h"

namespace vuveru {
namespace {

// EXPECT is used because ASSERT cannot stand in a function that returns a value. With a missing
// fixture the test is marked as failed and goes on with an empty text.
std::string fixtureText(const std::string& name) {
  std::string text = testing::readBytes(std::string(VANTORY_FIXTURES "/") + name);
  EXPECT_FALSE(text.empty()) << name;
  return text;
}

// The fixture with one piece of text replaced.
std::string variant(const std::string& name, std::string_view from, std::string_view to) {
  // Only the first match is replaced. If the text is not found, the test fails and the fixture
  // comes back unchanged.
  std::string text = fixtureText(name);
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

ScriptRef parsed(std::string_view text) {
  auto sc = ParseScript(text);
  EXPECT_TRUE(sc) << (sc ? "" : sc.error().msg);
  // A failed parse gives an empty script and not a null pointer, so callers can dereference the
  // result while the failure is already recorded.
  return sc ? *sc : std::make_shared<Script>();
}

TEST(CarProfile, ProStockWithAClutchlessFiveSpeed) {
  ScriptRef sc = parsed(fixtureText("pro_stock.mr"));
  CarProfile p(*sc);
  EXPECT_EQ(p.Comment, "PRO STOCK door car, CLUTCHLESS 5-speed");
  EXPECT_EQ(CarWords(*sc), p.Comment);
  EXPECT_EQ(p.Class, "pro_stock");
  EXPECT_EQ(p.Tires, "slick36x17");
  EXPECT_EQ(p.Gearbox, "liberty5");
  EXPECT_EQ(p.Ratios, (std::vector<double>{2.6, 1.9, 1.5, 1.2, 1.0}));
  EXPECT_DOUBLE_EQ(p.Mass, 2350);
  // Twice the tire radius of 17.5 inches in the script.
  EXPECT_DOUBLE_EQ(p.TireDiameter, 35);
  EXPECT_DOUBLE_EQ(p.FrontalArea, 2.0);

  // Fast enough at the redline already: the script's own rear gear stays.
  DrivetrainSpec d = DefaultDrivetrainFor(*sc);
  EXPECT_EQ(d.Gearbox, "liberty5");
  EXPECT_EQ(d.Tires, "slick36x17");
  EXPECT_EQ(d.CarGearbox, "liberty5");
  EXPECT_EQ(d.CarTires, "slick36x17");
  // Both maps must stay empty: what the script says of its car is not a change made by the player.
  EXPECT_TRUE(d.Values.empty() && d.Strings.empty());
  // First gear at 2.6 and fifth at 1.0 are in the profile's Ratios but not in this map, so a
  // missing entry does not mean that the ratio was not read.
  EXPECT_EQ(d.Car, (valueMap{{"car/drag_coefficient", 0.32},
                             {"car/frontal_area", 2.0},
                             {"car/mass", 2350},
                             {"car/rear_weight", 58},
                             {"drivetrain/rear_gear", 4.56},
                             {"gears/ratio2", 1.9},
                             {"gears/ratio3", 1.5},
                             {"gears/ratio4", 1.2},
                             {"tires/diameter", 35}}));
}

TEST(CarProfile, PonyCarWithAFourSpeedAutomatic) {
  ScriptRef sc = parsed(fixtureText("small_block_350.mr"));
  CarProfile p(*sc);
  EXPECT_EQ(p.Class, "street");
  EXPECT_EQ(p.Tires, "street");
  EXPECT_EQ(p.Gearbox, "od4");
  // The frontal area is worked out in square metres by the script's own units, once.
  EXPECT_NEAR(p.FrontalArea, 68 * 52 * 0.0254 * 0.0254, 1e-9);

  DrivetrainSpec d = DefaultDrivetrainFor(*sc);
  EXPECT_EQ(d.Gearbox, "od4");
  EXPECT_EQ(d.Converter, "lockup2200");  // the box's own; street cars get no race converter
  // The eight lookups below cover the whole map, so one more key, such as third gear, would fail
  // here.
  ASSERT_EQ(d.Car.size(), 8u);
  // 68 by 52 inches is 3536 square inches; times 0.00064516 that is 2.28128576 square metres.
  // Converting twice would give a far smaller area.
  EXPECT_NEAR(d.Car.at("car/frontal_area"), 2.28128576, 1e-9);
  EXPECT_EQ(d.Car.at("drivetrain/rear_gear"), 3.55);
  EXPECT_EQ(d.Car.at("gears/ratio1"), 2.4);
  EXPECT_EQ(d.Car.at("gears/ratio2"), 1.47);
  EXPECT_EQ(d.Car.at("gears/ratio4"), 0.67);
  EXPECT_NEAR(d.Car.at("tires/diameter"), 26.4, 1e-9);
  EXPECT_EQ(d.Car.at("car/mass"), 3350);
  EXPECT_EQ(d.Car.at("car/drag_coefficient"), 0.42);
}

TEST(CarProfile, DragsterIsReGearedForSpeed) {
  // At the default 6000 RPM the dragster falls far short of 270 mph: the rear gear drops
  // to the 2.5 floor and first gear keeps its overall reduction.
  ScriptRef sc = parsed(fixtureText("dragster.mr"));
  DrivetrainSpec d = DefaultDrivetrainFor(*sc);
  EXPECT_EQ(d.Gearbox, "powerglide");
  EXPECT_EQ(d.Converter, "race4500");
  EXPECT_EQ(d.Tires, "slick33x16");
  // The overall reduction in first gear is 3.03 * 2.5, about 7.58. Lowering the rear gear alone
  // would weaken the launch, so first gear rises to make up for it.
  EXPECT_EQ(d.Car, (valueMap{{"car/mass", 2100},
                             {"car/rear_weight", 75},
                             {"drivetrain/rear_gear", 2.5},
                             {"gears/ratio1", 3.03},
                             {"tires/diameter", 32}}));

  // Small tires on the Pro Stock car: 164 mph at the redline, so the gears are spread again.
  ScriptRef small = parsed(variant("pro_stock.mr", "tire_radius: 17.5", "tire_radius: 12"));
  DrivetrainSpec s = DefaultDrivetrainFor(*small);
  // First gear starts at 2.6 * 4.56 = 11.86 overall. With the rear gear down to 3.31, keeping that
  // takes 11.86 / 3.31 = 3.58.
  EXPECT_EQ(s.Car.at("drivetrain/rear_gear"), 3.31);
  EXPECT_EQ(s.Car.at("gears/ratio1"), 3.58);
  // The gears between are spaced by one common factor down to a top gear of 1. The fourth root of
  // 3.58 is about 1.376, which gives 1.38, 1.89 and 2.6 going back up.
  EXPECT_EQ(s.Car.at("gears/ratio2"), 2.6);
  EXPECT_EQ(s.Car.at("gears/ratio3"), 1.89);
  EXPECT_EQ(s.Car.at("gears/ratio4"), 1.38);
  // The top gear of 1 is not stored.
  EXPECT_FALSE(s.Car.contains("gears/ratio5"));
}

// A racer's car on an engine the catalog builds a car of its class with takes that car's chassis:
// a dragster on the bracket dragster's engine gets its long wheelbase, low centre of gravity and
// suspension, while what the script says of its car stays.
TEST(CarProfile, ClassChassisFromTheCatalogModelOfTheEngine) {
  ScriptRef sc = parsed(fixtureText("dragster.mr"));
  const CarModel* m = ClassModelFor("dragster", "builtin:0-drag/bb540_bracket.mr");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Name, "2005 Longhorn Bracket Dragster 540");
  // The match goes by the file name alone, so another prefix and a missing folder still find the
  // model. A model of the asked class comes first, then any model on that engine, and null when
  // there is none.
  EXPECT_EQ(ClassModelFor("pro_mod", "other:bb540_bracket.mr"), m) << "no Pro Mod on it: any model on the file";
  EXPECT_EQ(ClassModelFor("pro_stock", "builtin:0-drag/bb500_prostock.mr")->Name, "1995 Ardent Pro Stock 500");
  EXPECT_EQ(ClassModelFor("dragster", "builtin:0-drag/no_such_engine.mr"), nullptr);

  const DrivetrainSpec plain = DefaultDrivetrainFor(*sc);
  const DrivetrainSpec d = ClassDrivetrainFor(*sc, "builtin:0-drag/bb540_bracket.mr");
  // Whatever the profile took from the script has to win over the catalog chassis.
  for (const auto& [k, v] : plain.Car) EXPECT_EQ(d.Car.at(k), v) << k;
  const std::pair<const char*, double> dragster[] = {
      {"car/wheelbase", 245},        {"car/cg_height", 14},
      {"suspension/anti_squat", 100}, {"suspension/rear_spring", 1000},
      {"car/downforce_coefficient", 0.8}, {"drivetrain/launch_rpm", 5000},
      {"car/mass", 2100}};  // the script's own weight
  // Value finds these numbers although the Values map is empty, so the chassis sits below the
  // player's changes and any of them would still take precedence.
  for (const auto& [key, want] : dragster) EXPECT_EQ(d.Value(key), want) << key;
  EXPECT_TRUE(d.Values.empty()) << "nothing is the player's";
  EXPECT_EQ(plain.Value("car/wheelbase"), 108) << "the profile alone knows no wheelbase";

  // An engine the catalog has no car on keeps the profile's drivetrain.
  EXPECT_EQ(ClassDrivetrainFor(*sc, "mine:dragster.mr"), plain);
}

// One ratio lies above the range and one below. Only the rear gear is dropped then; the rest of
// the car, such as its mass, is still taken from the script.
TEST(CarProfile, RearGearOutsideTwoToSevenIsNotStored) {
  for (const char* gear : {"diff_ratio: 7.5", "diff_ratio: 1.8"}) {
    ScriptRef sc = parsed(variant("small_block_350.mr", "diff_ratio: 3.55", gear));
    DrivetrainSpec d = DefaultDrivetrainFor(*sc);
    EXPECT_FALSE(d.Car.contains("drivetrain/rear_gear")) << gear;
    EXPECT_TRUE(d.Car.contains("car/mass")) << gear;
  }
}

TEST(CarProfile, WithoutAComment) {
  const std::string comment = "// PRO STOCK door car, CLUTCHLESS 5-speed\n";
  // The comment, the head of the node and the mass are replaced as one text, which removes the
  // comment and changes the mass together. It has to match the fixture exactly, spaces included.
  ScriptRef light = parsed(variant("pro_stock.mr", comment + "public node vehicle_pro_stock {\n    vehicle vehicle(\n        mass: 2350",
                                   "public node vehicle_pro_stock {\n    vehicle vehicle(\n        mass: 1200"));
  DrivetrainSpec d = DefaultDrivetrainFor(*light);
  EXPECT_EQ(CarWords(*light), "");
  EXPECT_EQ(d.Gearbox, "th400");
  EXPECT_EQ(d.Converter, "c3000");
  EXPECT_EQ(d.Tires, "drag_radial");
  // With no comment and a mass of only 1200, nothing from the script is kept and the general
  // drivetrain is used.
  EXPECT_TRUE(d.Car.empty());
  EXPECT_EQ(d.CarGearbox, "");

  ScriptRef heavy = parsed(variant("pro_stock.mr", comment + "public node vehicle_pro_stock {\n    vehicle vehicle(\n        mass: 2350",
                                   "public node vehicle_pro_stock {\n    vehicle vehicle(\n        mass: 3500"));
  DrivetrainSpec h = DefaultDrivetrainFor(*heavy);
  // At 3500 the numbers are believed: five ratios give a five-speed manual, and mass and rear gear
  // are stored. With no comment there is still no class, so the tires stay drag radials and the
  // script's tire diameter is not carried over.
  EXPECT_EQ(h.Gearbox, "manual5");
  EXPECT_EQ(h.Tires, "drag_radial");
  EXPECT_EQ(h.Car.at("car/mass"), 3500);
  EXPECT_EQ(h.Car.at("drivetrain/rear_gear"), 4.56);
  EXPECT_FALSE(h.Car.contains("tires/diameter"));
  EXPECT_FALSE(h.Car.contains("car/rear_weight"));
}

TEST(CarProfile, ReadingTheScript) {
  // Metric tire radius, implausible frontal areas, a missing middle gear.
  ScriptRef metric = parsed(variant("pro_stock.mr", "tire_radius: 17.5 * units.inch", "tire_radius: 0.35 * units.m"));
  // Twice 0.35 m is 0.7 m, or about 27.56 inches, so the unit written in the script has to be
  // respected.
  EXPECT_NEAR(CarProfile(*metric).TireDiameter, 0.7 / 0.0254, 1e-9);
  // One area is too small for a car and one too large. Both read as 0, which means unknown, and
  // the key is then left out of the drivetrain.
  for (const char* area : {"cross_sectional_area: 0.3 * units.m2", "cross_sectional_area: 6 * units.m2"}) {
    ScriptRef sc = parsed(variant("pro_stock.mr", "cross_sectional_area: 2.0 * units.m2", area));
    EXPECT_EQ(CarProfile(*sc).FrontalArea, 0) << area;
    EXPECT_FALSE(DefaultDrivetrainFor(*sc).Car.contains("car/frontal_area"));
  }
  // A name stands where a number is needed, so reading stops at that gear. Skipping it would move
  // 1.2 and 1.0 up into the wrong gears.
  ScriptRef gap = parsed(variant("pro_stock.mr", "transmission.add_gear(1.5)", "transmission.add_gear(third_gear)"));
  EXPECT_EQ(CarProfile(*gap).Ratios, (std::vector<double>{2.6, 1.9}));

  // The comment must sit directly above the vehicle node.
  EXPECT_EQ(vehicleComment("// first\n\nnode vehicle_a {}\n// second  \r\nprivate node vehicle_b {}\n"), "second");
  EXPECT_EQ(vehicleComment("  // indented\nnode vehicle_a {}\n"), "");
  EXPECT_EQ(vehicleComment("// a car\nnode engine_a {}\n"), "");
  EXPECT_EQ(vehicleComment("//\nnode vehicle_a {}\n"), "");
}

TEST(CarProfile, Classify) {
  struct row {
    const char* comment;
    size_t gears;
    double mass;
    const char* cls;
    const char* tires;
    const char* gearbox;
  };
  // Words count for more than numbers: "2-speed" gives a two-speed box although the row has five
  // ratios. The two sedans differ only in mass, and at 1400 the six ratios are no longer believed,
  // so the box falls back to th400.
  const row rows[] = {
      {"Pro Mod nitrous Camaro, clutchless", 3, 2600, "pro_mod", "slick33x17", "clutchless3"},
      {"pro stock, clutchless", 2, 2350, "pro_stock", "slick36x17", "clutchless2"},
      {"Pro Stock, race automatic", 2, 2350, "pro_stock", "slick36x17", "powerglide"},
      {"Fuel altered, race transmission 2-speed", 5, 1800, "dragster", "slick33x16", "clutchless2"},
      {"Outlaw street car, race transmission", 4, 3000, "race_street", "slick31", "lenco4"},
      {"Heavy street car with a race automatic", 3, 3600, "race_street", "slick31", "th400"},
      {"Shop truck, automatic", 3, 4500, "pickup", "street", "th400"},
      {"Muscle car, 4-speed manual", 4, 3600, "muscle", "street", "manual4"},
      {"Sports coupe, 6-speed manual", 6, 3100, "sports", "street", "manual6"},
      {"Pony car, manual", 5, 3100, "street", "street", "manual5"},
      {"Family sedan", 6, 3300, "street", "street", "manual6"},
      {"Family sedan", 6, 1400, "street", "street", "th400"},
      {"", 4, 3300, "", "drag_radial", "manual4"},
      {"Compact, automatic", 2, 2600, "street", "street", "powerglide"},
  };
  for (const row& r : rows) {
    // The members are filled in by hand and no script is parsed, so classify sees just the
    // comment, the number of ratios and the mass. The ratios are all 1.0 because their values play
    // no part here.
    CarProfile p;
    p.Comment = r.comment;
    p.Ratios.assign(r.gears, 1.0);
    p.Mass = r.mass;
    p.classify();
    EXPECT_EQ(p.Class, r.cls) << r.comment;
    EXPECT_EQ(p.Tires, r.tires) << r.comment;
    EXPECT_EQ(p.Gearbox, r.gearbox) << r.comment;
  }

  // A pro stock with a two-speed race automatic gets the race converter, not the box's own.
  ScriptRef sc = parsed(variant("pro_stock.mr", "CLUTCHLESS 5-speed", "race automatic 2-speed"));
  DrivetrainSpec d = DefaultDrivetrainFor(*sc);
  // The script still lists five ratios; the two-speed box comes from the words of the comment.
  EXPECT_EQ(d.Gearbox, "powerglide");
  EXPECT_EQ(d.Converter, "race5500");
}

}  // namespace
}  // namespace vuveru
