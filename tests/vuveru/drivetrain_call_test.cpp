#include "vuveru/drivetrain_call.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vuveru/drivetrain_params.h"
#include "vuveru/script.h"
#include "vuveru/units.h"

namespace vuveru {
namespace {

// A 350 cubic inch engine in the simulator's units.
const double smallBlock = 350 * 1.6387064e-05;

DrivetrainSpec car(std::string gearbox, std::string tires = "drag_radial") {
    DrivetrainSpec d;
    setGearbox(d, gearbox);
    d.Tires = std::move(tires);
    return d;
}

// The line of the block that begins with prefix (after its indentation).
std::string lineOf(const std::string& text, std::string_view prefix) {
    size_t at = text.find("        " + std::string(prefix));
    if (at == std::string::npos) return "-";
    at += 8;
    return text.substr(at, text.find('\n', at) - at);
}

TEST(DrivetrainCall, AutomaticBlockByteForByte) {
    DrivetrainSpec d = car("th400");
    ASSERT_EQ(d.Converter, "c3000");
    double torque = engineTorque(&d, smallBlock, false);
    EXPECT_EQ(torque, 400);
    EXPECT_EQ(DrivetrainCall(&d, torque),
              "\n"
              "// Drivetrain added by the Tarvex garage (see DRIVETRAIN.txt).\n"
              "units dt_units()\n"
              "set_drivetrain(\n"
              "    drivetrain(\n"
              "        car: car(),\n"
              "        tires: tires(compound: \"drag_radial\", diameter: 28.0 * dt_units.inch, width: 10.8 * "
              "dt_units.inch),\n"
              "        gearbox: gearbox(type: \"automatic\", auto_shift: true)\n"
              "            .gear(2.48)\n"
              "            .gear(1.48)\n"
              "            .gear(1.0),\n"
              "        converter: torque_converter(stall_speed: 3000.0 * dt_units.rpm),\n"
              "        rear_gear: 3.73))\n");
}

TEST(DrivetrainCall, ClutchlessGearboxAndLaunchClutch) {
    DrivetrainSpec d = car("lenco4");
    std::string text = DrivetrainCall(&d, engineTorque(&d, smallBlock, false));
    const std::string want =
        "        gearbox: gearbox(type: \"clutchless\", shift_torque: 2500.0 * dt_units.lb_ft, auto_shift: false)\n"
        "            .gear(2.59)\n"
        "            .gear(1.7)\n"
        "            .gear(1.3)\n"
        "            .gear(1.0),\n"
        "        clutch: clutch(torque: 2000.0 * dt_units.lb_ft, base_torque: 550.0 * dt_units.lb_ft, release_time: "
        "0.7 * dt_units.sec, centrifugal_torque: 600.0 * dt_units.lb_ft),\n";
    EXPECT_NE(text.find(want), std::string::npos) << text;
    EXPECT_EQ(text.find("converter"), std::string::npos);
    // A 1200 lb-ft engine needs more than the class's clutch: twice its torque.
    EXPECT_TRUE(lineOf(DrivetrainCall(&d, 1200), "clutch:")
                    .starts_with("clutch: clutch(torque: 2400.0 * dt_units.lb_ft,"));
}

TEST(DrivetrainCall, ClutchSizing) {
    struct Case {
        std::string gearbox;
        std::optional<double> own;
        double torque;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"manual4", {}, 400, "torque: 600.0 * dt_units.lb_ft"},    // the street class holds 600 > 560
        {"manual4", {}, 680, "torque: 950.0 * dt_units.lb_ft"},    // 1.4 x 680 = 952, to the nearest 10
        {"manual4", 300.0, 680, "torque: 300.0 * dt_units.lb_ft"}, // the player's own, even when too weak
        {"lenco5", {}, 1500, "torque: 3000.0 * dt_units.lb_ft"},
    };
    for (const auto& c : cases) {
        DrivetrainSpec d = car(c.gearbox);
        if (c.own) d.Values["clutch/torque"] = *c.own;
        std::string clutch = lineOf(DrivetrainCall(&d, c.torque), "clutch:");
        EXPECT_TRUE(clutch.starts_with("clutch: clutch(" + c.want)) << c.gearbox << ": " << clutch;
    }
}

TEST(DrivetrainCall, PlayersValuesAndSwitches) {
    DrivetrainSpec d = car("th400");
    d.Values["drivetrain/rear_gear"] = 4.1;
    d.Values["converter/stall_torque"] = 0;  // 0 is "sized to this engine"
    d.Values["car/mass"] = 3150;
    d.Values["car/rear_weight"] = 58;          // percent, written as a fraction
    d.Values["suspension/front_spring"] = 100; // lb/in, written in the simulator's N/m
    d.Values["converter/lockup"] = 1;
    d.Values["drivetrain/launch_rpm"] = 4200;
    d.Strings["gearbox/shift_logic"] = "race";
    d.AutoShift = false;
    std::string text = DrivetrainCall(&d, 680);
    EXPECT_EQ(lineOf(text, "car:"),
              "car: car(mass: 3150.0 * dt_units.lb, rear_weight: 0.58, front_spring: 35025.4),");
    EXPECT_EQ(lineOf(text, "gearbox:"),
              "gearbox: gearbox(type: \"automatic\", shift_logic: \"race\", auto_shift: false)");
    EXPECT_EQ(lineOf(text, "converter:"),
              "converter: torque_converter(stall_speed: 3000.0 * dt_units.rpm, lockup: true),");
    EXPECT_NE(text.find("        rear_gear: 4.1,\n        launch_rpm: 4200.0 * dt_units.rpm))\n"), std::string::npos)
        << text;

    // The default shift logic of od4 is street: written; race from the defaults is not.
    DrivetrainSpec od = car("od4");
    EXPECT_EQ(lineOf(DrivetrainCall(&od, 400), "gearbox:"),
              "gearbox: gearbox(type: \"automatic\", shift_logic: \"street\", auto_shift: true)");
    // A text with a quote in it stays one quoted script string.
    od.Strings["gearbox/shift_logic"] = "a\"b\n";
    EXPECT_EQ(lineOf(DrivetrainCall(&od, 400), "gearbox:"),
              "gearbox: gearbox(type: \"automatic\", shift_logic: \"a\\\"b\\n\", auto_shift: true)");
}

TEST(DrivetrainCall, ShiftPointsAndTimersSkipTheLastGear) {
    DrivetrainSpec d = car("manual4", "slick31");
    d.ShiftRPM = {6500, 0, 6800, 7000};
    d.Values[shiftTimerKey(1)] = 1.25;
    d.Values[shiftTimerKey(4)] = 3;
    std::string text = DrivetrainCall(&d, 400);
    EXPECT_NE(text.find("        gearbox: gearbox(type: \"manual\")\n"
                        "            .gear(2.52, shift_rpm: 6500.0 * dt_units.rpm, shift_timer: 1.25 * dt_units.sec)\n"
                        "            .gear(1.88)\n"
                        "            .gear(1.46, shift_rpm: 6800.0 * dt_units.rpm)\n"
                        "            .gear(1.0),\n"
                        "        clutch: clutch(torque: 600.0 * dt_units.lb_ft),\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(lineOf(text, "tires:"),
              "tires: tires(compound: \"slick\", diameter: 31.0 * dt_units.inch, width: 13.5 * dt_units.inch),");
}

TEST(DrivetrainCall, NoDrivetrainNoBlock) {
    EXPECT_EQ(DrivetrainCall(nullptr, 400), "");
    const std::string src = "main()\nset_drivetrain(x)\n";
    auto r = applyDrivetrain(src, nullptr, 400);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, src);
    DrivetrainSpec d = car("th400");
    auto withBlock = applyDrivetrain(src, &d, 400);
    ASSERT_TRUE(withBlock.has_value());
    EXPECT_EQ(*withBlock, "main()\n" + DrivetrainCall(&d, 400));
}

TEST(DrivetrainCall, NumbersAsScriptText) {
    const std::vector<std::pair<double, std::string>> cases = {
        {3.73, "3.73"}, {2500, "2500.0"}, {-1, "-1.0"}, {1.0 / 3, "0.333333"}, {0.0000004, "0.0"},
        {0.0000005, "0.000001"}, {1e21, "1000000000000000000000.0"}, {350.254 * 100, "35025.4"}, {0, "0.0"},
    };
    for (const auto& [x, want] : cases) EXPECT_EQ(num(x), want) << x;

    const dtParam* lockup = findDtParam("converter/lockup");
    const dtParam* launch = findDtParam("drivetrain/launch_rpm");
    const dtParam* grip = findDtParam("drivetrain/track_grip");
    const dtParam* inertia = findDtParam("drivetrain/axle_inertia");
    ASSERT_TRUE(lockup && launch && grip && inertia);
    EXPECT_EQ(lockup->expr(0), "false");
    EXPECT_EQ(lockup->expr(-2), "true");
    EXPECT_EQ(launch->expr(3000), "3000.0 * dt_units.rpm");
    EXPECT_EQ(grip->expr(85), "0.85");
    EXPECT_EQ(inertia->expr(0.4), "0.4");  // kg*m2 has no unit in the drivetrain units
}

TEST(DrivetrainCall, EngineTorqueAndRedline) {
    DrivetrainSpec measured = car("th400");
    measured.MeasuredTorque = 512;
    EXPECT_EQ(engineTorque(nullptr, smallBlock, false), 400);
    EXPECT_EQ(engineTorque(nullptr, smallBlock, true), 680);
    EXPECT_EQ(engineTorque(nullptr, std::nullopt, false), 450);
    EXPECT_EQ(engineTorque(nullptr, std::nullopt, true), 770);  // 765 rounds up
    EXPECT_EQ(engineTorque(&measured, smallBlock, true), 512);
    EXPECT_EQ(engineTorque(nullptr, 50 * 1.6387064e-05, false), 100);

    EXPECT_EQ(Redline(6500 * unitTable().at("rpm")), 6500);
    EXPECT_EQ(Redline(0), 6000);
}

TEST(DrivetrainCall, BoostedEngine) {
    auto plain = ParseScript("node e {\n  engine.add_crankshaft(c0)\n}\n");
    auto blown = ParseScript("node e {\n  engine.add_crankshaft(c0)\n  engine.add_turbocharger(turbocharger())\n}\n");
    ASSERT_TRUE(plain.has_value() && blown.has_value());
    EXPECT_FALSE(boostedEngine(**plain, ""));
    EXPECT_TRUE(boostedEngine(**blown, ""));
    EXPECT_FALSE(boostedEngine(**blown, "none"));
    EXPECT_TRUE(boostedEngine(**plain, "roots"));
}

TEST(DrivetrainSummary, Sentences) {
    DrivetrainSpec th400 = car("th400");
    EXPECT_EQ(DrivetrainSummary(&th400),
              "Three-speed automatic, Turbo 400 style, gears 2.48, 1.48, 1. 3000 stall converter. 3.73 rear gear, "
              "Drag radials, 28 inch, 3400 pounds.");
    DrivetrainSpec manual = car("manual5", "slick28");
    manual.Values["drivetrain/rear_gear"] = 4.1;
    manual.Values["car/mass"] = 2875.4;
    EXPECT_EQ(DrivetrainSummary(&manual),
              "5-speed manual, gears 2.95, 1.94, 1.34, 1, 0.73. 4.10 rear gear, Slicks, 28 by 10.5, 2875 pounds.");
    DrivetrainSpec unknown;
    unknown.Gearbox = "nope";
    unknown.Tires = "nope";
    EXPECT_EQ(DrivetrainSummary(&unknown),
              "Three-speed automatic, Turbo 400 style, gears 2.48, 1.48, 1. 2500 stall converter. 3.73 rear gear, "
              "Drag radials, 28 inch, 3400 pounds.");
    EXPECT_EQ(DrivetrainSummary(nullptr), "No transmission yet: the engine is on a stand.");
}

TEST(GearWords, Names) {
    const std::vector<std::pair<int64_t, std::string>> cases = {
        {-1, "neutral"}, {-7, "neutral"}, {0, "first"}, {1, "second"}, {3, "fourth"},
        {7, "eighth"},   {8, "gear 9"},   {11, "gear 12"},
    };
    for (const auto& [gear, want] : cases) EXPECT_EQ(GearWords(gear), want) << gear;
}

}  // namespace
}  // namespace vuveru
