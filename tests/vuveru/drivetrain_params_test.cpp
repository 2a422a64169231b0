#include "vuveru/drivetrain_params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace vuveru {
namespace {

TEST(DrivetrainParams, IndexHoldsEveryRowOnce) {
    const auto& rows = dtParams();
    const auto& index = dtParamIndex();
    ASSERT_EQ(rows.size(), 82u);
    EXPECT_EQ(index.size(), 82u);
    EXPECT_EQ(rows.front().key, "drivetrain/rear_gear");
    EXPECT_EQ(rows.back().key, "clutch/mass");
    for (const auto& row : rows) {
        const dtParam* found = findDtParam(row.key);
        ASSERT_NE(found, nullptr) << row.key;
        EXPECT_EQ(found->meta.Name, row.meta.Name);
    }
}

TEST(DrivetrainParams, KeysOutsideTheTableAreNotFound) {
    for (const char* key : {"gears/ratio1", "gears/ratio3", "gears/shift_timer1",
                            "gearbox/auto_shift", "", "car", "car/", "rear_gear"})
        EXPECT_EQ(findDtParam(key), nullptr) << key;
}

TEST(DrivetrainParams, SectionAndArgSplitAtTheFirstSlash) {
    const dtParam* p = findDtParam("drivetrain/rear_gear_efficiency");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->section(), "drivetrain");
    EXPECT_EQ(p->arg(), "rear_gear_efficiency");

    dtParam odd;
    odd.key = "a/b/c";
    EXPECT_EQ(odd.section(), "a");
    EXPECT_EQ(odd.arg(), "b/c");
}

TEST(DrivetrainParams, SectionsComeInCallOrder) {
    const std::vector<std::string> want = {"drivetrain", "car",  "suspension", "fuel",
                                           "oil",        "cooling", "tires",   "gearbox",
                                           "converter",  "clutch"};
    std::vector<std::string> seen;
    for (const auto& row : dtParams())
        if (seen.empty() || seen.back() != row.section()) seen.emplace_back(row.section());
    EXPECT_EQ(seen, want);
}

TEST(DrivetrainParams, DefaultsLieWithinTheirRanges) {
    for (const auto& row : dtParams()) {
        SCOPED_TRACE(row.key);
        EXPECT_FALSE(row.meta.Name.empty());
        EXPECT_FALSE(row.meta.Help.empty());
        EXPECT_FALSE(row.meta.Layout);
        EXPECT_FALSE(row.meta.Hide);
        EXPECT_GE(row.level, levelBasic);
        EXPECT_LE(row.level, levelExpert);
        if (!row.choices.empty() || row.isBool) {
            // No range, steps or decimals for choices and switches.
            EXPECT_EQ(row.meta.Min, 0);
            EXPECT_EQ(row.meta.Max, 0);
            EXPECT_EQ(row.meta.Step, 0);
            EXPECT_EQ(row.meta.Big, 0);
            EXPECT_TRUE(row.unit.empty());
            EXPECT_EQ(row.scale, 0);
            if (row.isBool) EXPECT_TRUE(row.def == 0 || row.def == 1);
            else EXPECT_EQ(row.def, 0);
            continue;
        }
        EXPECT_LT(row.meta.Min, row.meta.Max);
        EXPECT_GE(row.def, row.meta.Min);
        EXPECT_LE(row.def, row.meta.Max);
        EXPECT_GT(row.meta.Step, 0);
        EXPECT_GE(row.meta.Big, row.meta.Step);
        EXPECT_GE(row.meta.Dec, 0);
        EXPECT_LE(row.meta.Dec, 3);
    }
}

TEST(DrivetrainParams, SpecialDefaultsSitAtTheBottomOfTheRange) {
    const dtParam* cut = findDtParam("gearbox/shift_cut_time");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->def, -1);
    EXPECT_EQ(cut->meta.Min, -1);
    EXPECT_EQ(cut->meta.Max, 0.3);
    const dtParam* growth = findDtParam("tires/growth");
    ASSERT_NE(growth, nullptr);
    EXPECT_EQ(growth->def, -100);
    EXPECT_EQ(growth->meta.Min, -100);
    EXPECT_EQ(growth->meta.Max, 15);
}

TEST(DrivetrainParams, ScriptUnitsAreOnesTheCallKnows) {
    const std::set<std::string> written = {"kg",   "lb",   "mph",   "rpm",    "sec",
                                           "foot", "inch", "lb_ft", "psi_lbf"};
    const std::set<std::string> plain = {"", "kg*m2", "gal"};
    for (const auto& row : dtParams())
        EXPECT_TRUE(written.count(row.unit) || plain.count(row.unit)) << row.key << " " << row.unit;
}

struct rowCase {
    const char* key;
    const char* name;
    const char* unit;
    double min, max, step, big;
    int dec;
    double def;
    const char* scriptUnit;
    double scale;
    int level;
    const char* autoDef;
};

TEST(DrivetrainParams, RowsCarryTheirColumns) {
    const std::vector<rowCase> cases = {
        {"drivetrain/rear_gear", "Rear gear", "", 2, 7, 0.01, 0.1, 2, 3.73, "", 0, 0, ""},
        {"drivetrain/rear_gear_efficiency", "Rear axle efficiency", "percent", 80, 100, 0.5, 2, 1,
         96, "", 0.01, 2, ""},
        {"drivetrain/start_setback", "Start setback", "foot", 0, 20, 0.5, 2, 1, 0, "foot", 0, 2, ""},
        {"car/mass", "Car weight", "lb", 800, 6000, 10, 100, 0, 3400, "lb", 0, 0, ""},
        {"car/rollout", "Rollout", "inch", 4, 20, 0.5, 2, 1, 11.5, "inch", 0, 2, ""},
        {"suspension/front_spring", "Front springs", "lb_in", 0, 600, 5, 25, 0, 0, "", 350.254, 1,
         "worked out from the car's weight"},
        {"suspension/front_rebound", "Front shocks, extension", "clicks", 1, 20, 1, 3, 0, 3, "", 0.1,
         0, ""},
        {"fuel/pump_flow", "Fuel pump", "lb_hr", 0, 2000, 10, 100, 0, 0, "", 0, 0, "always enough"},
        {"fuel/injector_size", "Injectors", "lb_hr", 0, 1000, 5, 25, 0, 0, "", 0, 1,
         "big enough, or a carburetor"},
        {"cooling/coolant", "Coolant", "gal", 0.5, 8, 0.25, 1, 2, 4, "gal", 0, 1, ""},
        {"tires/pressure", "Tire pressure", "psi_lbf", 0, 50, 0.5, 2, 1, 0, "psi_lbf", 0, 1,
         "the tire's best pressure"},
        {"tires/mass", "Tire and wheel weight", "lb", 0, 120, 1, 5, 0, 0, "lb", 0, 2, "22 kilograms"},
        {"tires/rolling_resistance", "Rolling resistance", "", 0, 0.05, 0.001, 0.005, 3, 0, "", 0, 2,
         "the compound's"},
        {"gearbox/shift_time", "Shift time", "sec", 0, 1, 0.01, 0.05, 2, 0, "sec", 0, 2,
         "the gearbox's own"},
        {"gearbox/input_inertia", "Input inertia", "kg*m2", 0.005, 0.3, 0.005, 0.02, 3, 0.03,
         "kg*m2", 0, 2, ""},
        {"converter/stall_speed", "Stall speed", "rpm", 1200, 8000, 100, 500, 0, 2500, "rpm", 0, 0,
         ""},
        {"converter/stall_torque", "Stall torque", "lb_ft", 0, 4000, 10, 50, 0, 0, "lb_ft", 0, 1,
         "sized to this engine"},
        {"converter/lockup_speed", "Lockup speed", "mph", 0, 150, 1, 10, 0, 0, "mph", 0, 2, ""},
        {"clutch/base_torque", "Launch clutch base", "lb_ft", 0, 3000, 10, 100, 0, 0, "lb_ft", 0, 2,
         "35 percent of full strength"},
        {"clutch/release_time", "Launch clutch timer", "sec", 0, 3, 0.05, 0.2, 2, 0, "sec", 0, 1,
         "0.6 seconds"},
        {"clutch/mass", "Clutch weight", "kg", 2, 40, 0.5, 2, 1, 8, "kg", 0, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const dtParam* p = findDtParam(c.key);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->meta.Name, c.name);
        EXPECT_EQ(p->meta.Unit, c.unit);
        EXPECT_EQ(p->meta.Min, c.min);
        EXPECT_EQ(p->meta.Max, c.max);
        EXPECT_EQ(p->meta.Step, c.step);
        EXPECT_EQ(p->meta.Big, c.big);
        EXPECT_EQ(p->meta.Dec, c.dec);
        EXPECT_EQ(p->def, c.def);
        EXPECT_EQ(p->unit, c.scriptUnit);
        EXPECT_EQ(p->scale, c.scale);
        EXPECT_EQ(p->level, c.level);
        EXPECT_EQ(p->autoDef, c.autoDef);
        EXPECT_FALSE(p->isBool);
        EXPECT_TRUE(p->choices.empty());
    }
}

TEST(DrivetrainParams, SwitchesAndChoices) {
    const dtParam* fan = findDtParam("cooling/fan");
    ASSERT_NE(fan, nullptr);
    EXPECT_TRUE(fan->isBool);
    EXPECT_EQ(fan->def, 1);
    EXPECT_EQ(fan->level, 0);
    const dtParam* lockup = findDtParam("converter/lockup");
    ASSERT_NE(lockup, nullptr);
    EXPECT_TRUE(lockup->isBool);
    EXPECT_EQ(lockup->def, 0);
    EXPECT_EQ(lockup->level, 1);

    struct choiceCase {
        const char* key;
        int level;
        std::vector<std::string> ids;
    };
    const std::vector<choiceCase> cases = {
        {"oil/pump", 0, {"stock", "high_volume", "high_pressure", "race", "dry_sump"}},
        {"cooling/radiator", 0, {"street", "race", "small", "none"}},
        {"tires/compound", 1, {"street", "drag_radial", "slick"}},
        {"gearbox/type", 2, {"manual", "automatic", "clutchless"}},
        {"gearbox/shift_logic", 1, {"race", "street"}},
    };
    std::size_t choiceRows = 0;
    for (const auto& row : dtParams()) choiceRows += row.choices.empty() ? 0 : 1;
    EXPECT_EQ(choiceRows, cases.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const dtParam* p = findDtParam(c.key);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->level, c.level);
        EXPECT_EQ(p->def, 0);
        EXPECT_FALSE(p->isBool);
        std::vector<std::string> ids;
        for (const auto& ch : p->choices) {
            ids.push_back(ch.ID);
            EXPECT_FALSE(ch.Name.empty());
            EXPECT_FALSE(ch.Help.empty());
        }
        EXPECT_EQ(ids, c.ids);
    }
}

TEST(DrivetrainParams, WordsAreTheGamesOwn) {
    const dtParam* pump = findDtParam("oil/pump");
    ASSERT_NE(pump, nullptr);
    EXPECT_EQ(pump->choices[4].Name, "Dry sump");
    EXPECT_EQ(pump->choices[4].Help,
              "A belt-driven multi-stage pump and an outside tank: about 90 psi, steady whatever the "
              "car is doing. What Pro Stock and Pro Mod engines run.");
    EXPECT_EQ(findDtParam("drivetrain/launch_rpm")->meta.Help,
              "Two-step launch rev limiter: it holds the engine at this RPM while you wait on the "
              "line with the transbrake or clutch, with a brap-brap. 0 is off.");
    EXPECT_EQ(findDtParam("gearbox/shift_cut_time")->meta.Help,
              "Ignition cut at each upshift; you hear the engine go silent for a moment. Minus 1 "
              "means the gearbox's own: clutchless 0.05, others none.");
    EXPECT_EQ(findDtParam("tires/diameter")->meta.Help,
              "Rear tire height. Tall tires act like a lower rear gear: a 33 inch tire with a 4.56 "
              "gear pulls like a 3.87 on a 28 inch tire.");
    EXPECT_EQ(findDtParam("fuel/pump_flow")->meta.Help,
              "Most fuel the pump can deliver. A street pump is about 250 pounds an hour, race pumps "
              "600 to 1,200; a big race engine on gasoline wants about 1,000, and on alcohol more "
              "than twice that. Too small and the engine goes lean at the top: it slows, knocks and "
              "can burn up. 0 means always enough.");
    EXPECT_EQ(findDtParam("cooling/radiator")->choices[3].Help,
              "Just the coolant in the engine. Light, but it heats up every run: cool down between "
              "rounds.");
}

}  // namespace
}  // namespace vuveru
