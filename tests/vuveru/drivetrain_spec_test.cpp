/*
 * Tests how a drivetrain answers for a key by going through layers: the player's values, then the
 * car's own, then the chosen presets, and last the parameter defaults. Value and String go all the
 * way down, while value stops before the defaults and so tells a missing setting from a default
 * one. The car's ratios and tire values count only while the gearbox or tires they came with are
 * fitted. The later tests cover the functions that change a drivetrain, above all setGearbox, and
 * those that trim, copy and compare it.
 */
#include "vuveru/drivetrain_spec.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vuveru {
namespace {

using ratios = std::vector<double>;

// Sets only the gearbox and tires. The converter and the player's and car's layers stay empty, so
// each test adds just the layer it is about.
DrivetrainSpec withBox(const std::string& box, const std::string& tires = "drag_radial") {
    DrivetrainSpec d;
    d.Gearbox = box;
    d.Tires = tires;
    return d;
}

// The fallback covers ratios, kind and automatic shifting together, so a bad key still gives a
// complete gearbox.
TEST(DrivetrainSpec, UnknownGearboxReadsAsTh400) {
    for (const char* key : {"", "nosuchbox"}) {
        SCOPED_TRACE(key);
        DrivetrainSpec d = withBox(key);
        EXPECT_EQ(d.Ratios(), (ratios{2.48, 1.48, 1.0}));
        EXPECT_EQ(d.Type(), "automatic");
        EXPECT_EQ(d.String("gearbox/type"), "automatic");
        EXPECT_TRUE(d.AutoShiftOn());
    }
}

TEST(DrivetrainSpec, GearSetsReshapeThePresetRatios) {
    struct gearCase {
        const char* box;
        const char* set;
        ratios want;
    };
    // Wide raises the ratios above 1 and close lowers them, while a 1.0 gear stays at 1.0. In
    // th400, first goes from 2.48 to 2.84 or to 2.2. Medium gives the same ratios as no gear set.
    const std::vector<gearCase> cases = {
        {"th400", "", {2.48, 1.48, 1.0}},
        {"th400", "wide", {2.84, 1.57, 1.0}},
        {"th400", "close", {2.2, 1.41, 1.0}},
        {"th400", "medium", {2.48, 1.48, 1.0}},
        {"manual4", "wide", {2.89, 2.07, 1.55, 1.0}},
        {"manual6", "", {2.66, 1.78, 1.3, 1.0, 0.74, 0.5}},
        {"powerglide", "", {1.76, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.set);
        DrivetrainSpec d = withBox(c.box);
        d.GearSet = c.set;
        const ratios got = d.Ratios();
        ASSERT_EQ(got.size(), c.want.size());
        // Reshaped ratios are calculated, so a last-digit difference is allowed. The size check
        // before it keeps the index in range.
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], c.want[i]) << i;
    }
}

TEST(DrivetrainSpec, PlayerRatiosWinAndAreNotReshaped) {
    DrivetrainSpec d = withBox("th400");
    d.GearSet = "wide";
    d.Values[gearRatioKey(2)] = 1.6;
    d.Values[gearRatioKey(1)] = 0;     // not set
    d.Values[gearRatioKey(3)] = -2;    // not set
    d.Values[gearRatioKey(4)] = 0.8;   // no fourth gear in this box
    // Second stays at the player's 1.6, where the wide set alone would give 1.57. First and third
    // ignore the zero and the negative, and the list keeps the box's three gears.
    EXPECT_EQ(d.Ratios(), (ratios{2.84, 1.6, 1.0}));
}

TEST(DrivetrainSpec, CarRatiosHoldOnlyForTheirGearbox) {
    DrivetrainSpec d = withBox("manual4");
    d.Car = {{gearRatioKey(1), 3.0}, {gearRatioKey(2), -1}};
    d.CarGearbox = "manual4";
    // First comes from the car. The car's -1 for second is not a usable ratio, so the preset's
    // 1.88 answers.
    EXPECT_EQ(d.Ratios(), (ratios{3.0, 1.88, 1.46, 1.0}));
    EXPECT_EQ(d.carValue(gearRatioKey(1)), 3.0);
    // The car's ratio is reshaped by the gear set, unlike the player's.
    d.GearSet = "close";
    EXPECT_DOUBLE_EQ(d.Ratios()[0], 2.6);

    // Changing the box also clears the close gear set, so the plain manual5 ratios appear.
    setGearbox(d, "manual5");
    EXPECT_EQ(d.Ratios(), (ratios{2.95, 1.94, 1.34, 1.0, 0.73}));
    // The entry is still in Car, but it belongs to manual4, so carValue hides it while another box
    // is fitted.
    EXPECT_FALSE(d.carValue(gearRatioKey(1)));
    EXPECT_EQ(d.Car.size(), 2u) << "the car's own values stay";
}

TEST(DrivetrainSpec, CarTireValuesHoldOnlyForTheirTires) {
    DrivetrainSpec d = withBox("th400", "slick31");
    d.Car = {{"tires/diameter", 30.5}, {"car/mass", 3100}};
    d.CarTires = "slick31";
    EXPECT_EQ(d.Value("tires/diameter"), 30.5);
    // Only the key changes here. That alone is enough to hide the car's 30.5 and let the new
    // preset's 33 answer.
    d.Tires = "slick33x16";
    EXPECT_EQ(d.Value("tires/diameter"), 33);
    EXPECT_EQ(d.Value("car/mass"), 3100) << "other keys are never gated";
}

TEST(DrivetrainSpec, LayersInOrder) {
    DrivetrainSpec d = withBox("lenco4");
    // The gearbox preset answers before the clutch class and the default.
    EXPECT_EQ(d.Value("gearbox/shift_torque"), 2500);
    // The gearbox preset has no value for this key, so the search goes on to the launch class that
    // lenco4 names.
    EXPECT_EQ(d.Value("clutch/base_torque"), 550);
    d.Car["gearbox/shift_torque"] = 1800;
    EXPECT_EQ(d.Value("gearbox/shift_torque"), 1800);
    d.Values["gearbox/shift_torque"] = 0;  // the player's value counts even at 0
    EXPECT_EQ(d.Value("gearbox/shift_torque"), 0);
    // A negative number from the player counts as well. Gear ratios are the exception, where zero
    // and below mean not set.
    d.Values["clutch/base_torque"] = -5;
    EXPECT_EQ(d.value("clutch/base_torque"), -5);
}

TEST(DrivetrainSpec, DefaultsComeLast) {
    DrivetrainSpec d = withBox("manual4");
    EXPECT_EQ(d.Value("car/mass"), 3400);
    // The same key through value gives nothing, because 3400 is only a default.
    EXPECT_FALSE(d.value("car/mass"));
    // Shift timers and the automatic shift switch have no default, so even Value comes back empty,
    // as it does for an unknown key.
    EXPECT_FALSE(d.Value(shiftTimerKey(1)));
    EXPECT_FALSE(d.Value(autoShiftKey));
    EXPECT_FALSE(d.Value("nosuch/key"));
    // No converter is chosen here, so no layer above the defaults has a stall speed.
    EXPECT_FALSE(d.value("converter/stall_speed"));
    EXPECT_EQ(d.Value("converter/stall_speed"), 2500);
    EXPECT_EQ(d.Value("gearbox/type"), 0) << "a choice row's default is 0";
    EXPECT_EQ(d.Value("gearbox/shift_cut_time"), -1);
    EXPECT_EQ(d.RearGear(), 3.73);
    EXPECT_EQ(d.LaunchRPM(), 0);
    d.Values["drivetrain/rear_gear"] = 4.56;
    d.Values["drivetrain/launch_rpm"] = 4200;
    EXPECT_EQ(d.RearGear(), 4.56);
    EXPECT_EQ(d.LaunchRPM(), 4200);
}

TEST(DrivetrainSpec, ConverterComesFromItsKey) {
    DrivetrainSpec d = withBox("th400");
    d.Converter = "race4500";
    EXPECT_EQ(d.Value("converter/stall_speed"), 4500);
    EXPECT_EQ(d.Value("converter/torque_ratio"), 2.1);
    d.Converter = "lockup2200";
    EXPECT_EQ(d.Value("converter/lockup"), 1);
    EXPECT_EQ(d.Value("converter/lockup_speed"), 45);
    EXPECT_EQ(d.Value("converter/torque_ratio"), 2);
    // An unknown converter adds no layer. The stall speed drops to the default 2500 and does not
    // keep the last converter's figure.
    d.Converter = "nosuch";
    EXPECT_EQ(d.Value("converter/stall_speed"), 2500);
}

TEST(DrivetrainSpec, ClutchTorqueByClass) {
    struct clutchCase {
        const char* box;
        double torque;
        // Empty where no layer sets a base torque, so the comparison also proves that nothing was
        // found.
        std::optional<double> base;
    };
    const std::vector<clutchCase> cases = {
        {"manual4", 600, std::nullopt}, {"manual6", 600, std::nullopt},
        {"lenco4", 2000, 550},          {"airshift", 2000, 550},
        {"th400", 600, std::nullopt},   {"powerglide", 600, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        DrivetrainSpec d = withBox(c.box);
        EXPECT_EQ(d.Value("clutch/torque"), c.torque);
        EXPECT_EQ(d.value("clutch/base_torque"), c.base);
    }
    // The 600 that Value gave for automatics therefore came from the defaults and only happens to
    // equal the street class.
    EXPECT_FALSE(withBox("th400").value("clutch/torque")) << "automatics have no clutch class";
}

TEST(DrivetrainSpec, ClutchReleaseOnlyFillsAMissingLaunchTimer) {
    DrivetrainSpec d = withBox("lenco4");
    d.ClutchRelease = 0.4;
    EXPECT_EQ(d.Value("clutch/release_time"), 0.7) << "the class value comes first";

    // A box made clutchless by the player, whose class sets no timer.
    DrivetrainSpec m = withBox("manual4");
    m.ClutchRelease = 0.4;
    // A manual box has no use for a launch timer, so the player's release time is not offered
    // under this key.
    EXPECT_FALSE(m.value("clutch/release_time"));
    // Only the kind changes. The clutch class still comes from the manual4 preset, which has no
    // release time, so the player's 0.4 fills the gap.
    m.Strings["gearbox/type"] = "clutchless";
    EXPECT_EQ(m.value("clutch/release_time"), 0.4);
    // Zero means no release time was chosen, so it must not appear as a timer of 0.
    m.ClutchRelease = 0;
    EXPECT_FALSE(m.value("clutch/release_time"));
}

TEST(DrivetrainSpec, StringsOfShiftLogicAndCompound) {
    for (const auto& b : gearboxPresets()) {
        DrivetrainSpec d = withBox(b.Key);
        // od4 is the one preset with street shift logic; the others answer race.
        EXPECT_EQ(d.String("gearbox/shift_logic"), b.Key == "od4" ? "street" : "race") << b.Key;
        EXPECT_EQ(d.String("gearbox/type"), b.Type);
    }
    EXPECT_EQ(withBox("th400", "slick31").String("tires/compound"), "slick");
    EXPECT_EQ(withBox("th400", "street").String("tires/compound"), "street");
    EXPECT_EQ(withBox("th400", "nosuch").String("tires/compound"), "drag_radial");
    EXPECT_EQ(withBox("th400").String("oil/pump"), "stock");
    EXPECT_EQ(withBox("th400").String("cooling/radiator"), "street");
    // A number's key has no text, and gives the same empty string as an unknown key.
    EXPECT_EQ(withBox("th400").String("car/mass"), "");
    EXPECT_EQ(withBox("th400").String("nosuch/key"), "");

    // od4 is used because its own shift logic is street, which makes the player's race visible.
    DrivetrainSpec d = withBox("od4", "slick31");
    d.Strings["gearbox/shift_logic"] = "race";
    d.Strings["tires/compound"] = "street";
    d.Strings["oil/pump"] = "dry_sump";
    EXPECT_EQ(d.String("gearbox/shift_logic"), "race");
    EXPECT_EQ(d.String("tires/compound"), "street");
    EXPECT_EQ(d.String("oil/pump"), "dry_sump");
    d.Strings["gearbox/shift_logic"] = "";  // an empty text falls through to the layers
    EXPECT_EQ(d.String("gearbox/shift_logic"), "street");
}

TEST(DrivetrainSpec, TypeFollowsThePlayersKind) {
    DrivetrainSpec d = withBox("manual4");
    EXPECT_EQ(d.Type(), "manual");
    // An empty text counts as no choice, so the preset's kind answers.
    d.Strings["gearbox/type"] = "";
    EXPECT_EQ(d.Type(), "manual");
    d.Strings["gearbox/type"] = "automatic";
    EXPECT_EQ(d.Type(), "automatic");
    EXPECT_EQ(d.String("gearbox/type"), "automatic");
    EXPECT_TRUE(d.AutoShiftOn()) << "a manual box the player made automatic shifts by itself";
}

TEST(DrivetrainSpec, AutoShiftByGearbox) {
    struct shiftCase {
        const char* box;
        bool on;
    };
    // The kind alone does not decide this: airshift belongs to the launch clutch class and is no
    // automatic, yet it shifts by itself.
    const std::vector<shiftCase> cases = {
        {"manual4", false},  {"manual5", false},     {"manual6", false},
        {"powerglide", true}, {"th400", true},        {"od4", true},
        {"lenco4", false},   {"lenco5", false},      {"liberty5", false},
        {"clutchless3", false}, {"clutchless2", false}, {"airshift", true},
    };
    for (const auto& c : cases) EXPECT_EQ(withBox(c.box).AutoShiftOn(), c.on) << c.box;

    // The player's switch wins over the gearbox in both directions.
    DrivetrainSpec air = withBox("airshift");
    air.AutoShift = false;
    EXPECT_FALSE(air.AutoShiftOn());
    DrivetrainSpec manual = withBox("manual4");
    manual.AutoShift = true;
    EXPECT_TRUE(manual.AutoShiftOn());
    DrivetrainSpec lenco = withBox("lenco4");
    // A number under the automatic shift key works as a switch too, with 0 as off. The key is
    // turned into a string because the map is keyed by strings.
    lenco.Values[std::string(autoShiftKey)] = 1;
    EXPECT_TRUE(lenco.AutoShiftOn());
    DrivetrainSpec th = withBox("th400");
    th.Values[std::string(autoShiftKey)] = 0;
    EXPECT_FALSE(th.AutoShiftOn());
}

// Unset counts as on, so only a stored false turns it off.
TEST(DrivetrainSpec, AutoClutchIsOnUnlessSwitchedOff) {
    DrivetrainSpec d;
    EXPECT_TRUE(d.AutoClutchOn());
    d.AutoClutch = false;
    EXPECT_FALSE(d.AutoClutchOn());
    d.AutoClutch = true;
    EXPECT_TRUE(d.AutoClutchOn());
}

TEST(DrivetrainSpec, SetShiftPointPadsWithRedlineShifts) {
    DrivetrainSpec d;
    d.SetShiftPoint(2, 5500);
    // Setting the third point of an empty list fills the first two with 0, so each entry stays at
    // its own shift.
    EXPECT_EQ(d.ShiftRPM, (ratios{0, 0, 5500}));
    d.SetShiftPoint(0, 6200);
    EXPECT_EQ(d.ShiftRPM, (ratios{6200, 0, 5500}));
    d.SetShiftPoint(2, 5800);
    EXPECT_EQ(d.ShiftRPM, (ratios{6200, 0, 5800}));
    d.SetShiftPoint(-1, 7000);
    EXPECT_EQ(d.ShiftRPM, (ratios{6200, 0, 5800})) << "a negative index changes nothing";
}

TEST(DrivetrainSpec, SetGearboxPowerglideTakesItsConverter) {
    DrivetrainSpec d = withBox("manual4", "slick31");
    d.GearSet = "wide";
    d.Converter = "c3000";
    // Fills in what a gearbox change must drop, the ratios and the stall speed, next to what it
    // must keep.
    d.Values = {{gearRatioKey(1), 3.1},        {gearRatioKey(6), 0.6},
                {"converter/stall_speed", 3800}, {"car/mass", 3000},
                {"drivetrain/rear_gear", 4.1}};
    d.Strings = {{"gearbox/type", "manual"}, {"gearbox/shift_logic", "street"},
                 {"oil/pump", "race"}};
    d.ShiftRPM = {6000, 6100};
    d.AutoShift = false;
    d.AutoClutch = false;
    d.ClutchRelease = 0.5;
    d.MeasuredTorque = 512;

    setGearbox(d, "powerglide");
    EXPECT_EQ(d.Gearbox, "powerglide");
    EXPECT_EQ(d.GearSet, "");
    EXPECT_EQ(d.Converter, "race4500");
    // The ratios go because they belonged to the old box, and the stall speed goes because the new
    // box brings its own converter. Mass and rear gear have nothing to do with either.
    EXPECT_EQ(d.Values, (valueMap{{"car/mass", 3000}, {"drivetrain/rear_gear", 4.1}}));
    EXPECT_EQ(d.Strings, (stringMap{{"oil/pump", "race"}}));
    EXPECT_TRUE(d.ShiftRPM.empty());
    // The switch is empty again, not stored as false, so the new box decides about shifting. The
    // clutch switch on the next line is kept.
    EXPECT_FALSE(d.AutoShift);
    EXPECT_EQ(d.AutoClutch, false);
    EXPECT_EQ(d.ClutchRelease, 0.5);
    EXPECT_EQ(d.MeasuredTorque, 512);
    EXPECT_EQ(d.Tires, "slick31");
    // The preset's 4500 can only show because the player's 3800 was removed.
    EXPECT_EQ(d.Value("converter/stall_speed"), 4500);
    EXPECT_EQ(d.Ratios(), (ratios{1.76, 1.0}));
}

TEST(DrivetrainSpec, SetGearboxManualKeepsTheConverter) {
    DrivetrainSpec d = withBox("th400");
    d.Converter = "c3500";
    d.Values["converter/stall_speed"] = 3600;
    setGearbox(d, "manual4");
    // A manual brings no converter, so the old one and the player's stall speed wait for the next
    // automatic.
    EXPECT_EQ(d.Converter, "c3500");
    EXPECT_EQ(d.Values.at("converter/stall_speed"), 3600);
    EXPECT_FALSE(d.AutoShiftOn());
}

TEST(DrivetrainSpec, SetGearboxUnknownKeyIsKeptAndReadsAsTh400) {
    DrivetrainSpec d = withBox("manual4");
    setGearbox(d, "turbo350");
    EXPECT_EQ(d.Gearbox, "turbo350");
    // The key is kept as given, but the converter is that of the th400 fallback, which also
    // supplies the ratios.
    EXPECT_EQ(d.Converter, "c3000");
    EXPECT_EQ(d.Ratios(), (ratios{2.48, 1.48, 1.0}));
}

TEST(DrivetrainSpec, ClearRatiosTouchesNothingElse) {
    DrivetrainSpec d = withBox("manual6");
    for (int g = 1; g <= 7; ++g) d.Values[gearRatioKey(g)] = 1.5;
    d.Values[shiftTimerKey(1)] = 1.2;
    d.GearSet = "close";
    clearRatios(d);
    // Ratios 1 to 6 are the ones removed. A seventh and the shift timers stay, although their keys
    // also begin with gears/.
    EXPECT_EQ(d.Values, (valueMap{{gearRatioKey(7), 1.5}, {shiftTimerKey(1), 1.2}}));
    EXPECT_EQ(d.GearSet, "close");
}

TEST(DrivetrainSpec, NormalizedDropsTrailingRedlineShifts) {
    DrivetrainSpec d;
    d.ShiftRPM = {6000, 0, 0};
    EXPECT_EQ(d.normalized().ShiftRPM, (ratios{6000}));
    d.ShiftRPM = {0, 0};
    EXPECT_TRUE(d.normalized().ShiftRPM.empty());
    d.ShiftRPM = {0, 6000};
    // A zero before a real shift point must stay, or 6000 would move from the second shift to the
    // first.
    EXPECT_EQ(d.normalized().ShiftRPM, (ratios{0, 6000}));
}

TEST(DrivetrainSpec, CloneIsIndependent) {
    DrivetrainSpec d = withBox("th400");
    d.Values["car/mass"] = 3000;
    d.Car = {{"car/mass", 3200}};
    d.ShiftRPM = {5000};
    d.AutoShift = true;
    DrivetrainSpec c = d.Clone();
    EXPECT_EQ(c, d);
    // Changes a map, a second map, a list and a switch in the copy, so sharing any of them would
    // show in the original.
    c.Values["car/mass"] = 2800;
    c.Car.clear();
    c.ShiftRPM[0] = 5500;
    c.AutoShift = false;
    EXPECT_EQ(d.Values.at("car/mass"), 3000);
    EXPECT_EQ(d.Car.size(), 1u);
    EXPECT_EQ(d.ShiftRPM[0], 5000);
    EXPECT_EQ(d.AutoShift, true);
}

TEST(DrivetrainSpec, SameDrivetrain) {
    DrivetrainSpec a = withBox("th400");
    a.Converter = "c3000";
    DrivetrainSpec b = a;
    // No drivetrain on either side counts as the same; none on one side only is a difference.
    EXPECT_TRUE(sameDrivetrain(nullptr, nullptr));
    EXPECT_FALSE(sameDrivetrain(nullptr, &a));
    EXPECT_FALSE(sameDrivetrain(&a, nullptr));
    EXPECT_TRUE(sameDrivetrain(&a, &b));

    b.ShiftRPM = {0, 0};
    EXPECT_TRUE(sameDrivetrain(&a, &b)) << "trailing redline shifts change nothing";
    a.ShiftRPM = {5500};
    b.ShiftRPM = {5500, 0};
    EXPECT_TRUE(sameDrivetrain(&a, &b));
    b.ShiftRPM = {5600};
    EXPECT_FALSE(sameDrivetrain(&a, &b));
    // Makes the two equal again. From here each change is undone before the next, so one
    // difference is tested at a time.
    b.ShiftRPM = a.ShiftRPM;

    b.AutoShift = true;
    EXPECT_FALSE(sameDrivetrain(&a, &b)) << "a set switch differs from an absent one";
    b.AutoShift.reset();
    b.Values["car/mass"] = 3400;
    EXPECT_FALSE(sameDrivetrain(&a, &b)) << "a value equal to the default still differs";
    b.Values.clear();
    b.Strings["oil/pump"] = "stock";
    EXPECT_FALSE(sameDrivetrain(&a, &b));
    b.Strings.clear();
    b.MeasuredTorque = 400;
    EXPECT_FALSE(sameDrivetrain(&a, &b));
    b.MeasuredTorque = 0;
    b.CarTires = "street";
    EXPECT_FALSE(sameDrivetrain(&a, &b));
    b.CarTires.clear();
    // Confirms that the undoing was complete, so none of the differences above came from something
    // left behind.
    EXPECT_TRUE(sameDrivetrain(&a, &b));
}

}  // namespace
}  // namespace vuveru
