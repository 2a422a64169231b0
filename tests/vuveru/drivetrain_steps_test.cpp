/*
 * Walks the guided drivetrain and chassis steps the way a player would, choosing options by their
 * spoken names and checking the words, the stored values and the option read back. The lists
 * depend on the engine file: one that describes a car gets options for what the car came with,
 * while a bare engine marks a common default as its stock option. Until a drivetrain exists, the
 * later steps report that there is no transmission yet. Choosing in one of them first fits the
 * engine's default drivetrain.
 */
#include "vuveru/drivetrain_steps.h"

#include "guided_fixture.h"
#include "vuveru/car_profile.h"
#include "vuveru/chassis_steps.h"
#include "vuveru/drivetrain_settings.h"

namespace vuveru::testing {
namespace {

// The pony car: a 4-speed overdrive automatic, 3.55 gear, 26.4 inch street radials, 3350 pounds.
std::string pony() { return fixture("small_block_350.mr"); }
// An engine whose file describes no car.
std::string bare() { return fixture("generic_v8_cam.mr"); }

// In the order the steps are offered; the first test compares this list position by position.
const std::vector<std::string> drivetrainNames = {
    "Transmission", "Gear ratios", "Rear gear", "Converter", "Tires",    "Car weight",
    "Shift points", "Launch",      "Suspension", "Cooling",  "Fuel load", "Oil pump"};

TEST(DrivetrainSteps, TwelveStepsAfterTheEngines) {
  const ScriptRef sc = parse(pony());
  std::vector<std::string> got;
  for (const GuideStep& st : drivetrainSteps(*sc)) got.push_back(st.Name);
  EXPECT_EQ(got, drivetrainNames);
  Guided g(pony());
  // Needed before the subtraction below, which would wrap around on unsigned sizes if the editor
  // had fewer steps.
  ASSERT_GE(g.ed->steps.size(), drivetrainNames.size());
  for (size_t i = 0; i < drivetrainNames.size(); i++)
    EXPECT_EQ(g.ed->steps[g.ed->steps.size() - drivetrainNames.size() + i]->Name, drivetrainNames[i]);
}

TEST(DrivetrainSteps, ShiftAndLaunchNamesFollowTheRedline) {
  struct row {
    std::string source;
    std::vector<std::string> shifts, launches;
  };
  // The figures fit shares of the redline rounded to the nearest 100. At 6500, early is 90
  // percent, 5850, said as 5900, and late is 105 percent, 6825, said as 6800. The launches fit 45,
  // 55, 65 and 75 percent, so medium is 3575, said as 3600.
  const row rows[] = {
      {replaced(pony(), "redline: 6000", "redline: 6500"),
       {"The gearbox's own way", "Automatic, early, 5900 RPM", "Automatic, at the redline, 6500 RPM",
        "Automatic, late, 6800 RPM", "You shift, beep at the redline", "You shift, beep 6200 RPM"},
       {"No launch limiter", "Soft, 2900 RPM, clutch 1 seconds", "Medium, 3600 RPM, clutch 0.7 seconds",
        "Hard, 4200 RPM, clutch 0.5 seconds", "All out, 4900 RPM, clutch 0.35 seconds"}},
      // A redline that cannot be worked out is taken as 6000.
      {replaced(bare(), "        redline: 5500 * units.rpm,\n", ""),
       {"The gearbox's own way", "Automatic, early, 5400 RPM", "Automatic, at the redline, 6000 RPM",
        "Automatic, late, 6300 RPM", "You shift, beep at the redline", "You shift, beep 5700 RPM"},
       {"No launch limiter", "Soft, 2700 RPM, clutch 1 seconds", "Medium, 3300 RPM, clutch 0.7 seconds",
        "Hard, 3900 RPM, clutch 0.5 seconds", "All out, 4500 RPM, clutch 0.35 seconds"}},
  };
  for (const row& r : rows) {
    Guided g(r.source);
    EXPECT_EQ(g.names("Shift points"), r.shifts);
    EXPECT_EQ(g.names("Launch"), r.launches);
  }
  Guided g(rows[0].source);
  g.choose("Shift points", "Automatic, early, 5900 RPM");
  // Five shift points are written although this gearbox has only four gears, enough for any
  // six-speed chosen later to have one at each shift.
  EXPECT_EQ(g.car->Drivetrain->ShiftRPM, std::vector<double>(5, 5900));
  EXPECT_EQ(g.step("Shift points")->key(*g.car), "true[5900 5900 5900 5900 5900]");
  g.choose("Shift points", "The gearbox's own way");
  // Going back empties both the switch and the list; nothing is stored that would copy the
  // gearbox's own behaviour.
  EXPECT_EQ(g.step("Shift points")->key(*g.car), "own[]");
  g.choose("Launch", "Hard, 4200 RPM, clutch 0.5 seconds");
  EXPECT_EQ(g.car->Drivetrain->Values.at("drivetrain/launch_rpm"), 4200);
  EXPECT_EQ(g.car->Drivetrain->ClutchRelease, 0.5);
  g.choose("Launch", "No launch limiter");
  // No limiter is stored by removing the entry, not by writing 0.
  EXPECT_FALSE(g.car->Drivetrain->Values.count("drivetrain/launch_rpm"));
  EXPECT_EQ(g.ed->optionName(*g.step("Launch")), "No launch limiter");
}

TEST(DrivetrainSteps, RearGearsAroundTheCarsOwn) {
  const std::vector<std::string> standard = {"3.08", "3.42", "3.55", "3.73", "4.10", "4.56", "4.88", "5.13"};
  // Builds the expected list: the car's own gear is named first, and a standard gear equal to it
  // must not appear twice.
  auto without = [&](const std::string& gone) {
    std::vector<std::string> out;
    for (const std::string& g : standard)
      if (g != gone) out.push_back(g);
    return out;
  };
  auto with = [](std::string first, std::vector<std::string> rest) {
    rest.insert(rest.begin(), std::move(first));
    return rest;
  };
  struct row {
    std::string source;
    std::vector<std::string> names;
    int64_t stock;
  };
  // 3.73 is a standard gear and leaves the list, so eight options remain. 3.7 matches none of
  // them, is said with two decimals, and makes nine. Without a car, the stock option is 3.73 at
  // index 3.
  const row rows[] = {
      {replaced(pony(), "diff_ratio: 3.55", "diff_ratio: 3.73"), with("As the car came, 3.73", without("3.73")), 0},
      {replaced(pony(), "diff_ratio: 3.55", "diff_ratio: 3.7"), with("As the car came, 3.70", standard), 0},
      {bare(), standard, 3},
  };
  for (const row& r : rows) {
    Guided g(r.source);
    EXPECT_EQ(g.names("Rear gear"), r.names);
    EXPECT_EQ(g.step("Rear gear")->StockIdx, r.stock);
  }

  Guided own(pony());
  own.choose("Rear gear", "3.73");
  EXPECT_EQ(own.car->Drivetrain->Values.at("drivetrain/rear_gear"), 3.73);
  own.choose("Rear gear", "As the car came, 3.55");
  // Choosing the car's gear removes the player's number, and 3.55 is then read from the car's own
  // values.
  EXPECT_FALSE(own.car->Drivetrain->Values.count("drivetrain/rear_gear"));
  EXPECT_EQ(own.car->Drivetrain->RearGear(), 3.55);

  Guided none(bare());
  none.choose("Rear gear", "4.10");
  EXPECT_EQ(none.car->Drivetrain->Values.at("drivetrain/rear_gear"), 4.1);
  // Speed in miles per hour is RPM times tire inches, divided by about 336 times the two ratios.
  // The engine's 5500 with 28 inch tires and 3.73 gives 122.8 in third, and dividing by 2.48 gives
  // 49.5 in first.
  EXPECT_EQ(none.choose("Rear gear", "3.73"),
            "3.73. The classic street and strip gear: a good mix. At the redline: 50 miles per hour in first, 123 in "
            "third.");
  // 3.73 is also the default, so for this engine it is stored by removing the entry.
  EXPECT_FALSE(none.car->Drivetrain->Values.count("drivetrain/rear_gear"));
}

TEST(DrivetrainSteps, WeightsAroundTheCarsOwn) {
  struct row {
    std::string mass;
    std::string first;
    size_t count;
    bool has3400;
  };
  // Masses are said to the nearest 10. 3456 becomes 3460 and joins the seven standard weights.
  // 3402 becomes 3400, which takes the place of the standard 3400, so the count stays at seven.
  const row rows[] = {
      {"3456", "As the car came, 3460 pounds", 8, true},
      {"3402", "As the car came, 3400 pounds", 7, false},
  };
  for (const row& r : rows) {
    Guided g(replaced(pony(), "mass: 3350", "mass: " + r.mass));
    const auto names = g.names("Car weight");
    ASSERT_EQ(names.size(), r.count) << r.mass;
    EXPECT_EQ(names.front(), r.first);
    // Matches the whole name, so the car's own option with 3400 in it is not counted. The count
    // must be 1 or 0, which the flag turns into.
    EXPECT_EQ(std::count(names.begin(), names.end(), "3400 pounds"), r.has3400) << r.mass;
  }
  Guided none(bare());
  EXPECT_EQ(none.step("Car weight")->StockIdx, 4);
  none.choose("Car weight", "2700 pounds");
  EXPECT_EQ(none.car->Drivetrain->Values.at("car/mass"), 2700);
  none.choose("Car weight", "3400 pounds");
  EXPECT_FALSE(none.car->Drivetrain->Values.count("car/mass"));
}

TEST(DrivetrainSteps, TopSpeedAtTheRedline) {
  struct row {
    std::vector<double> ratios;
    double rear, tire;
    std::string words;
  };
  // With 6500 RPM, 28 inch tires and 3.73, a 1.0 gear gives 145, and first gives 145 / 2.48, about
  // 59. When both gears are below 1, first is said twice. A zero rear gear or tire gives no words,
  // which avoids a division by zero.
  const row rows[] = {
      {{2.48, 1.48, 1.0}, 3.73, 28, "At the redline: 59 miles per hour in first, 145 in third."},
      // The overdrive is passed over.
      {{3.06, 1.63, 1.0, 0.7}, 3.73, 28, "At the redline: 47 miles per hour in first, 145 in third."},
      {{0.9, 0.8}, 3.73, 28, "At the redline: 161 miles per hour in first, 161 in first."},
      {{2.48, 1.48, 1.0}, 0, 28, ""},
      {{2.48, 1.48, 1.0}, 3.73, 0, ""},
  };
  for (const row& r : rows) {
    DrivetrainSpec d;
    // A box with as many gears, the player's own ratios in it.
    d.Gearbox = r.ratios.size() == 4 ? "od4" : r.ratios.size() == 3 ? "th400" : "powerglide";
    for (size_t i = 0; i < r.ratios.size(); i++) d.Values[gearRatioKey(int(i) + 1)] = r.ratios[i];
    // The zeros in the last two rows reach the calculation because a value set by the player
    // counts even at 0.
    d.Values["drivetrain/rear_gear"] = r.rear;
    d.Values["tires/diameter"] = r.tire;
    EXPECT_EQ(topSpeedWords(&d, 6500), r.words) << r.words;
  }
  // A car on the stand has no drivetrain to pass, so null must give no words.
  EXPECT_EQ(topSpeedWords(nullptr, 6500), "");
}

TEST(DrivetrainSteps, TheGearboxIsSaidWithItsRatios) {
  Guided g(pony());
  EXPECT_EQ(g.ed->optionName(*g.step("Transmission")), "None, engine stand only");
  EXPECT_EQ(g.choose("Transmission", "Three-speed automatic, Turbo 400 style"),
            "Three-speed automatic, Turbo 400 style. A strong 3-speed automatic: easy, consistent launches and firm "
            "shifts. Gears 2.48, 1.48, 1.");
  // The step's key is the list of ratios in use, so it changes with the gearbox as well as with
  // the gear set.
  EXPECT_EQ(g.step("Gear ratios")->key(*g.car), "[2.48 1.48 1]");
  EXPECT_EQ(g.choose("Gear ratios", "Wide"),
            "Wide. A deeper first gear: a harder launch, and the revs drop more at each shift. Gears 2.84, 1.57, 1.");
}

TEST(DrivetrainSteps, AStandCarGetsTheEnginesDrivetrainFirst) {
  Guided g(pony());
  // The Transmission step is left out because it is the one with an option for having none.
  for (const char* name : {"Gear ratios", "Rear gear", "Converter", "Tires", "Car weight", "Shift points", "Launch",
                           "Suspension", "Cooling", "Fuel load", "Oil pump"})
    EXPECT_EQ(g.ed->optionName(*g.step(name)), "No transmission yet") << name;
  g.choose("Gear ratios", "Wide");
  ASSERT_TRUE(g.car->Drivetrain);
  DrivetrainSpec want = DefaultDrivetrainFor(*parse(pony()));
  want.GearSet = "wide";
  // Compares the whole drivetrain, so the choice may add the gear set to the engine's default and
  // nothing else.
  EXPECT_EQ(*g.car->Drivetrain, want);
  EXPECT_EQ(g.ed->optionName(*g.step("Gear ratios")), "Wide");
}

TEST(DrivetrainSteps, AsTheCarCameReplacesTheWholeDrivetrain) {
  Guided g(pony());
  EXPECT_EQ(g.names("Transmission")[1], "As the car came: Pony car fastback, 350 small-block, 4-speed automatic");
  g.choose("Transmission", "Four-speed overdrive automatic");
  // The car's own gearbox reads as the car's option, also when chosen through its preset.
  EXPECT_EQ(g.ed->optionName(*g.step("Transmission")), g.names("Transmission")[1]);
  // These choices move the car away from how it came, so that the later reset has real changes to
  // undo.
  g.choose("Tires", "Slicks, 28 by 10.5");
  g.choose("Car weight", "3000 pounds");
  g.choose("Launch", "Medium, 3300 RPM, clutch 0.7 seconds");
  g.choose("Shift points", "You shift, beep at the redline");
  // Chosen again, the preset applies again: the gearbox's own way of shifting comes back.
  g.choose("Transmission", "Four-speed overdrive automatic");
  // Empty means the gearbox decides again; a false left from the choice before would keep the
  // player shifting.
  EXPECT_FALSE(g.car->Drivetrain->AutoShift);
  g.choose("Shift points", "You shift, beep at the redline");
  g.choose("Transmission", "4-speed manual");
  // Option 1 is the car as it came. It replaces the whole drivetrain, so the tires, weight and
  // launch chosen above are gone too, not just the manual gearbox.
  g.ed->applyOption(*g.step("Transmission"), 1);
  EXPECT_EQ(*g.car->Drivetrain, DefaultDrivetrainFor(*parse(pony())));
  g.choose("Transmission", "None, engine stand only");
  // The stand option removes the drivetrain itself and does not leave an empty one behind.
  EXPECT_FALSE(g.car->Drivetrain);
  // An engine file without a car has no car to come as.
  EXPECT_EQ(Guided(bare()).names("Transmission").size(), 1 + gearboxPresets().size());
}

TEST(DrivetrainSteps, TheConverterOfACarWithoutAnAutomatic) {
  Guided g(pony());
  g.choose("Transmission", "4-speed manual");
  EXPECT_EQ(g.ed->optionName(*g.step("Converter")), "None, not an automatic");
  // The choice is still accepted and stored for a later automatic; the added sentence says it has
  // no effect yet.
  EXPECT_EQ(g.choose("Converter", "3,500 stall"),
            "3,500 stall. A hot street converter: the revs jump on launch and the car hits harder. This car has no "
            "automatic gearbox, so the converter is not used until you choose one.");
  g.choose("Transmission", "Three-speed automatic, Turbo 400 style");
  g.car->Drivetrain->Values["converter/stall_speed"] = 3900;
  // The converter's key is unchanged, but a stall speed set by the player no longer matches the
  // preset, so the step cannot name it.
  EXPECT_EQ(g.ed->optionName(*g.step("Converter")), "Custom");
  // With an automatic fitted, the note about the unused converter must be gone.
  EXPECT_EQ(g.choose("Converter", "Race converter, 4,500 stall").find("automatic gearbox"), std::string::npos);
  // Choosing a converter drops the player's 3900, which would otherwise keep the step at Custom.
  EXPECT_FALSE(g.car->Drivetrain->Values.count("converter/stall_speed"));
  EXPECT_EQ(g.ed->optionName(*g.step("Converter")), "Race converter, 4,500 stall");
}

TEST(DrivetrainSteps, TiresAndWhatTheRearGearNowPullsLike) {
  Guided pony_(pony());
  EXPECT_EQ(pony_.names("Tires").front(), "As the car came: Street radials, 26.4 inch");
  EXPECT_EQ(pony_.step("Tires")->StockIdx, 0);

  Guided g(bare());
  // A bare engine has no car tires to offer, so its stock option is the drag radial at index 1.
  EXPECT_EQ(g.step("Tires")->StockIdx, 1);
  EXPECT_EQ(g.names("Tires")[1], "Drag radials, 28 inch");
  // A drivetrain is needed first, so that there are old tires, the 28 inch drag radials, to
  // compare with.
  g.choose("Transmission", "Three-speed automatic, Turbo 400 style");
  // The felt gear is the rear gear times the old diameter over the new: 3.73 x 28 / 26.7 = 3.91.
  EXPECT_EQ(g.choose("Tires", "Street radials, 26.7 inch"),
            "Street radials, 26.7 inch. " + tirePreset("street").Desc +
                " These tires are shorter, so your 3.73 gear now pulls like a 3.91 did on the old 28 inch tires.");
  // Compared with the tires just replaced, not with the first ones: 3.73 x 26.7 / 33 = 3.02.
  EXPECT_EQ(g.choose("Tires", "Slicks, 33 by 16"),
            "Slicks, 33 by 16. " + tirePreset("slick33x16").Desc +
                " These tires are taller, so your 3.73 gear now pulls like a 3.02 did on the old 26.7 inch tires.");
  // Less than a twentieth of an inch says nothing.
  g.car->Drivetrain->Values["tires/diameter"] = 26.68;
  EXPECT_EQ(g.choose("Tires", "Street radials, 26.7 inch"), "Street radials, 26.7 inch. " + tirePreset("street").Desc);
}

TEST(ChassisSteps, OptionsWriteTheirValues) {
  Guided g(pony());
  EXPECT_EQ(g.choose("Cooling", "No radiator"),
            "No radiator. Just the coolant in the engine: light, but it heats every run. Cool it down between rounds.");
  ASSERT_TRUE(g.car->Drivetrain);
  DrivetrainSpec want = DefaultDrivetrainFor(*parse(pony()));
  want.Strings["cooling/radiator"] = "none";
  // Without a radiator the fan has nothing to blow through, so one option writes both settings.
  // The comparison of the whole drivetrain shows it writes nothing else.
  want.Values["cooling/fan"] = 0;
  EXPECT_EQ(*g.car->Drivetrain, want);
  // The key joins the radiator's text and the fan's number, with one decimal and a slash after the
  // number.
  EXPECT_EQ(g.step("Cooling")->key(*g.car), "none0.0/");

  g.choose("Suspension", "Stock street");
  // The option writes seven values, so choosing it leaves nothing over from an earlier suspension.
  const std::pair<const char*, double> stock[] = {
      {"suspension/anti_squat", 30}, {"suspension/front_rebound", 6}, {"suspension/front_bump", 6},
      {"suspension/rear_rebound", 5}, {"suspension/rear_bump", 5},    {"suspension/wheelie_bar_length", 0},
      {"suspension/wheelie_bar_height", 3},
  };
  for (const auto& [key, v] : stock) EXPECT_EQ(g.car->Drivetrain->Values.at(key), v) << key;
  EXPECT_EQ(g.ed->optionName(*g.step("Suspension")), "Stock street");
  // One value away from the option is enough for the step to read Custom.
  g.car->Drivetrain->Values["suspension/wheelie_bar_height"] = 3.5;
  EXPECT_EQ(g.ed->optionName(*g.step("Suspension")), "Custom");
  g.choose("Suspension", "Four-link, long wheelie bar");
  // The seven values appear in a fixed order, which is how a stored setup is matched to an option.
  EXPECT_EQ(g.step("Suspension")->key(*g.car), "110.0/2.0/7.0/6.0/6.0/72.0/3.5/");

  // No fuel load has been chosen yet; the step reads a full tank through the layers below the
  // player's values.
  EXPECT_EQ(g.step("Fuel load")->key(*g.car), "100.0/");
  EXPECT_EQ(g.ed->optionName(*g.step("Fuel load")), "Full tank");
  g.car->Drivetrain->Values["fuel/fill"] = 60;
  // 60 percent lies between the options and is not rounded to the nearest one.
  EXPECT_EQ(g.ed->optionName(*g.step("Fuel load")), "Custom");
  EXPECT_EQ(g.choose("Fuel load", "Half a tank"), "Half a tank. 50 percent of the tank.");
  EXPECT_EQ(g.car->Drivetrain->Values.at("fuel/fill"), 50);

  EXPECT_EQ(g.names("Oil pump"),
            (std::vector<std::string>{"Stock oil pump", "High-volume oil pump", "High-pressure oil pump",
                                      "Race oil pump, high volume and high pressure", "Dry sump"}));
  // Nothing is stored for the pump yet, so the stock pump is read as the default text.
  EXPECT_EQ(g.ed->optionName(*g.step("Oil pump")), "Stock oil pump");
  g.choose("Oil pump", "Dry sump");
  EXPECT_EQ(g.car->Drivetrain->Strings.at("oil/pump"), "dry_sump");
  g.choose("Cooling", "Street radiator with a fan");
  // The fan is written back to 1, so the 0 left by the earlier choice without a radiator does not
  // survive.
  EXPECT_EQ(g.step("Cooling")->key(*g.car), "street1.0/");
}

}  // namespace
}  // namespace vuveru::testing
