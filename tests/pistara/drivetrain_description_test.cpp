// The drivetrain call's arguments as the interpreter sets them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "drivetrain_standin.h"

namespace pistara {
namespace {

using namespace dt::test;

TEST(DrivetrainDescription, EveryArgumentOfTheCallCanBeSet) {
  std::set<std::string> seen;
  int numbers = 0;
  for (const DrivetrainArgument& a : drivetrainArguments()) {
    std::string key = std::string(a.object) + "/" + std::string(a.name);
    EXPECT_TRUE(seen.insert(key).second) << key;
    DrivetrainDescription d;
    switch (a.kind) {
      case DrivetrainArgumentKind::number:
        ++numbers;
        EXPECT_TRUE(setDrivetrainNumber(d, a.object, a.name, 1.5).has_value()) << key;
        break;
      case DrivetrainArgumentKind::flag:
        EXPECT_TRUE(setDrivetrainFlag(d, a.object, a.name, true).has_value()) << key;
        break;
      case DrivetrainArgumentKind::text: {
        const char* value = a.name == "compound" ? "slick" : a.name == "type" ? "clutchless" : "street";
        EXPECT_TRUE(setDrivetrainText(d, a.object, a.name, value).has_value()) << key;
        break;
      }
      case DrivetrainArgumentKind::object:
        break;
    }
  }
  // The parameter table's rows that the call writes are 82 less fuel, oil and cooling (10);
  // of them three are texts and one (lockup) a switch. auto_shift and the five objects
  // come on top.
  EXPECT_EQ(numbers, 82 - 10 - 3 - 1);
  EXPECT_EQ(seen.size(), 72u + 1u + 5u);
}

TEST(DrivetrainDescription, SettersStoreTheirFieldAndRefuseWhatIsUnknown) {
  DrivetrainDescription d;
  ASSERT_TRUE(setDrivetrainNumber(d, "car", "mass", 1600).has_value());
  ASSERT_TRUE(setDrivetrainNumber(d, "tires", "diameter", 0.7112).has_value());
  ASSERT_TRUE(setDrivetrainNumber(d, "torque_converter", "stall_speed", 314.16).has_value());
  ASSERT_TRUE(setDrivetrainNumber(d, "drivetrain", "rear_gear", 4.1).has_value());
  ASSERT_TRUE(setDrivetrainText(d, "gearbox", "type", "automatic").has_value());
  ASSERT_TRUE(setDrivetrainFlag(d, "torque_converter", "lockup", true).has_value());
  EXPECT_EQ(d.car.massKg, 1600);
  EXPECT_EQ(d.tires.diameterM, 0.7112);
  EXPECT_EQ(d.converter.stallSpeedRadS, 314.16);
  EXPECT_EQ(d.rearGear, 4.1);
  EXPECT_EQ(d.gearbox.type, "automatic");
  EXPECT_TRUE(d.converter.lockup);
  EXPECT_TRUE(d.hasConverter);
  EXPECT_FALSE(d.hasClutch);

  struct Bad {
    std::expected<void, std::string> result;
    const char* message;
  };
  Bad bad[] = {
      {setDrivetrainNumber(d, "car", "mas", 1), "car: unknown argument 'mas'"},
      {setDrivetrainNumber(d, "clutch", "stall_speed", 1), "clutch: unknown argument 'stall_speed'"},
      {setDrivetrainText(d, "tires", "compound", "soft"), "tires: unknown compound 'soft'"},
      {setDrivetrainText(d, "gearbox", "type", "cvt"), "gearbox: unknown gearbox type 'cvt'"},
      {setDrivetrainText(d, "gearbox", "shift_logic", "eco"), "gearbox: unknown shift logic 'eco'"},
      {setDrivetrainFlag(d, "car", "mass", true), "car: unknown argument 'mass'"},
      {setDrivetrainNumber(d, "car", "mass", std::nan("")), "car: 'mass' is not a number"},
      {addDrivetrainGear(d, {0, 0, 0}), "gearbox: gear ratio must be above 0"},
  };
  for (const Bad& b : bad) {
    ASSERT_FALSE(b.result.has_value()) << b.message;
    EXPECT_EQ(b.result.error(), b.message);
  }
  EXPECT_EQ(d.car.massKg, 1600);  // a refused value changes nothing
}

// The default call text, argument by argument, builds the same car as the shortcut.
TEST(DrivetrainDescription, DefaultCallBuildsTheDefaultCar) {
  DrivetrainDescription d;
  ASSERT_TRUE(setDrivetrainText(d, "tires", "compound", "drag_radial").has_value());
  ASSERT_TRUE(setDrivetrainNumber(d, "tires", "diameter", 28 * kInch).has_value());
  ASSERT_TRUE(setDrivetrainNumber(d, "tires", "width", 10.8 * kInch).has_value());
  ASSERT_TRUE(setDrivetrainText(d, "gearbox", "type", "automatic").has_value());
  ASSERT_TRUE(setDrivetrainFlag(d, "gearbox", "auto_shift", true).has_value());
  for (double r : {2.48, 1.48, 1.0}) ASSERT_TRUE(addDrivetrainGear(d, {r, 0, 0}).has_value());
  ASSERT_TRUE(setDrivetrainNumber(d, "torque_converter", "stall_speed", 3000 * kRpm).has_value());
  ASSERT_TRUE(setDrivetrainNumber(d, "torque_converter", "stall_torque", 400 * kLbFt).has_value());
  ASSERT_TRUE(setDrivetrainNumber(d, "drivetrain", "rear_gear", 3.73).has_value());
  dt::Drivetrain fromCall(d), shortcut(dt::defaultDrivetrain());
  double a[dt::kReadingCount], b[dt::kReadingCount];
  fromCall.readings(a, dt::kReadingCount);
  shortcut.readings(b, dt::kReadingCount);
  for (int i = 0; i < dt::kReadingCount; ++i) EXPECT_EQ(a[i], b[i]) << i;
  EXPECT_EQ(fromCall.kind(), dt::GearboxKind::automatic);
  EXPECT_NEAR(fromCall.converterKFactor(), shortcut.converterKFactor(), 1e-12);
  EXPECT_EQ(d.car.massKg, 3400 * kLb);  // the table's default weight
}

}  // namespace
}  // namespace pistara
