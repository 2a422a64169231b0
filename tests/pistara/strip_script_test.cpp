// The drivetrain block from script to simulator: the interpreter's vocabulary and the
// drivetrain's own argument table name the same arguments, and the blocks the game writes
// arrive in the drivetrain description with their units.
#include <gtest/gtest.h>

#include <set>

#include "script/load.h"
#include "script/vocabulary.h"
#include "strip_driver.h"
#include "vuveru/catalog.h"
#include "vuveru/drivetrain_call.h"

namespace pistara::strip {
namespace {

using script::ArgKind;

TEST(StripScript, TheVocabularyAndTheDrivetrainTakeTheSameArguments) {
  std::set<std::string> objects;
  for (const DrivetrainArgument& a : drivetrainArguments()) objects.insert(std::string(a.object));
  EXPECT_EQ(objects, (std::set<std::string>{"drivetrain", "car", "tires", "gearbox", "torque_converter", "clutch"}));
  for (const std::string& object : objects) {
    SCOPED_TRACE(object);
    const script::TypeSpec* t = script::findType(object);
    ASSERT_NE(t, nullptr);
    std::set<std::string> fromTable, fromVocabulary;
    for (const DrivetrainArgument& a : drivetrainArguments()) {
      if (a.object != object) continue;
      fromTable.insert(std::string(a.name));
      int i = t->argIndex(a.name);
      ASSERT_GE(i, 0) << a.name;
      ArgKind k = t->args[size_t(i)].kind;
      switch (a.kind) {
        case DrivetrainArgumentKind::number: EXPECT_TRUE(k == ArgKind::Number) << a.name; break;
        case DrivetrainArgumentKind::text: EXPECT_TRUE(k == ArgKind::Choice || k == ArgKind::Text) << a.name; break;
        case DrivetrainArgumentKind::flag: EXPECT_TRUE(k == ArgKind::Flag) << a.name; break;
        case DrivetrainArgumentKind::object: EXPECT_TRUE(k == ArgKind::Object) << a.name; break;
      }
    }
    for (const script::ArgSpec& a : t->args) fromVocabulary.insert(a.name);
    EXPECT_EQ(fromTable, fromVocabulary);
  }
}

// The clutchless block of the game's example: clutch, shift firmness, auto shift off.
TEST(StripScript, AClutchlessBlockArrivesInTheDescription) {
  vuveru::DrivetrainSpec spec = vuveru::DefaultDrivetrain();
  vuveru::setGearbox(spec, "lenco4");
  spec.Values["drivetrain/launch_rpm"] = 4500;
  spec.Values["car/mass"] = 3000;
  spec.Values["suspension/wheelie_bar_length"] = 60;
  std::string engine = readText(fs::path(VANTORY_FIXTURES) / "strip" / "small_block_350.mr");
  auto text = vuveru::applyDrivetrain(engine, &spec, 400);
  ASSERT_TRUE(text.has_value());
  ScriptFile file(*text, "clutchless");
  auto d = loadEngine(file.path.string(), {(fs::path(VANTORY_FIXTURES) / "strip").string()});
  ASSERT_TRUE(d.has_value()) << d.error();
  ASSERT_TRUE(d->drivetrain.has_value());
  const DrivetrainDescription& dt = *d->drivetrain;
  constexpr double kLbFt = 1.3558179483314004, kRpm = 0.10471975511965977;
  EXPECT_EQ(dt.gearbox.type, "clutchless");
  EXPECT_TRUE(dt.gearbox.autoShiftGiven);
  EXPECT_FALSE(dt.gearbox.autoShift);
  EXPECT_NEAR(dt.gearbox.shiftTorqueNm, 2500 * kLbFt, 0.5);
  ASSERT_EQ(dt.gearbox.gears.size(), 4u);
  EXPECT_NEAR(dt.gearbox.gears[0].ratio, 2.59, 1e-12);
  EXPECT_TRUE(dt.hasClutch);
  EXPECT_FALSE(dt.hasConverter);
  EXPECT_NEAR(dt.clutch.torqueNm, 2000 * kLbFt, 1);
  EXPECT_NEAR(dt.clutch.baseTorqueNm, 550 * kLbFt, 1);
  EXPECT_NEAR(dt.clutch.releaseTimeS, 0.7, 1e-9);
  EXPECT_NEAR(dt.launchRpmRadS, 4500 * kRpm, 0.01);
  EXPECT_NEAR(dt.car.massKg, 3000 * 0.45359237, 0.01);
  EXPECT_NEAR(dt.car.wheelieBarLengthM, 60 * 0.0254, 1e-9);

  // And the instance built from it is a clutchless car with four gears.
  Car c(file.path, fs::path(VANTORY_FIXTURES) / "strip");
  ASSERT_NE(c.h, 0u) << c.error;
  EXPECT_EQ(c.m.pz_dt_gearbox_type(c.h), 2);
  EXPECT_EQ(c.dt()[dt::kGears], 4);
}

}  // namespace
}  // namespace pistara::strip
