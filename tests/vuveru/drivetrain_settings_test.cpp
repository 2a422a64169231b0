/*
 * Drives the drivetrain settings through a real editor and checks both what is said and what is
 * stored in the car. Settings read through to a default drivetrain while the car has none, and the
 * first write puts that default into the car before changing it. Tests either press keys at the
 * cursor or call a setting directly, then look at the Values, Strings and separate fields of the
 * drivetrain. Choosing a preset also removes the player's own numbers for the part it replaces,
 * which several tests set up on purpose.
 */
#include "vuveru/drivetrain_settings.h"

#include <algorithm>

#include "guided_fixture.h"
#include "vuveru/car_profile.h"
#include "vuveru/drivetrain_call.h"
#include "vuveru/format_number.h"

namespace vuveru::testing {
namespace {

// The full editor over the pony car, with every setting shown.
struct FullEditor : Guided {
  // The mode and filter are set before regroup is called, because press can only reach settings
  // that are listed in the regrouped categories.
  explicit FullEditor(const std::string& source = fixture("small_block_350.mr")) : Guided(source) {
    ed->mode = 1;
    ed->basicOnly = false;
    ed->regroup();
  }
  // Searches the full list, so it also finds settings no category shows. A missing id records a
  // failure and returns the first setting, which lets the test run on; the list must not be empty.
  const Setting& setting(const std::string& id) const {
    for (const auto& s : ed->all)
      if (s->ID == id) return *s;
    ADD_FAILURE() << "no setting " << id;
    return *ed->all.front();
  }
  std::string shown(const std::string& id) const { return ed->valueText(setting(id)); }
  // Puts the cursor on the setting and presses the key, as the player does.
  std::string press(const std::string& id, int64_t code) {
    // Moves both cursor indexes, category and row, to the match before sending the key, since the
    // key acts on whatever the cursor is on.
    for (size_t c = 0; c < ed->cats.size(); c++)
      for (size_t i = 0; i < ed->cats[c].Settings.size(); i++)
        if (ed->cats[c].Settings[i]->ID == id) {
          ed->ci = int64_t(c);
          ed->si = int64_t(i);
          return key(code);
        }
    ADD_FAILURE() << "not shown: " << id;
    return "";
  }
  // Writes straight to the car without cursor or keys. The words it returns start with a space,
  // ready to follow the name of the choice.
  std::string choose(const std::string& id, int64_t i) { return setting(id).SetChoice(*car, i); }
  // Needs a drivetrain in the car. A car on the stand has none until something is written, so call
  // this only after a first choice or change.
  DrivetrainSpec& dt() { return *car->Drivetrain; }
};

TEST(DrivetrainSettings, ListEveryParameterInOrderWithGearWords) {
  const ScriptRef sc = parse(fixture("small_block_350.mr"));
  const auto list = drivetrainSettings(*sc);
  // The blocks before the parameter rows add up to 21, so those rows fill 21 to 102 and two more
  // follow, 105 in all. Six gears have five shifts between them, hence 6 ratios but 5 shift points
  // and 5 timers. The assertion also protects the indexing below.
  ASSERT_EQ(list.size(), 1 + 1 + 6 + 1 + 5 + 5 + 1 + 1 + dtParams().size() + 2);
  EXPECT_EQ(dtParams().size(), 82u);
  std::vector<std::string> ids;
  for (const auto& s : list) ids.push_back(s->ID);
  EXPECT_EQ(ids.front(), "dt:gearbox");
  EXPECT_EQ(ids[2], "dt:gears/ratio1");
  EXPECT_EQ(ids[8], "dt:auto_shift");
  EXPECT_EQ(ids[9], "dt:shift_rpm1");
  EXPECT_EQ(ids[14], "dt:gears/shift_timer1");
  EXPECT_EQ(ids[19], "dt:converter");
  EXPECT_EQ(ids[20], "dt:tires");
  EXPECT_EQ(ids[21], "dt:drivetrain/rear_gear");
  // The last of the 82 parameter rows: 21 + 81 = 102.
  EXPECT_EQ(ids[21 + 81], "dt:clutch/mass");
  EXPECT_EQ(ids[ids.size() - 2], "dt:clutch_release");
  EXPECT_EQ(ids.back(), "dt:auto_clutch");

  struct named {
    size_t at;
    const char* name;
    const char* category;
    int64_t level;
  };
  const named rows[] = {
      {2, "First gear ratio", "Gearbox", 1},
      {7, "Sixth gear ratio", "Gearbox", 1},
      {9, "Shift point, first to second", "Gearbox", 1},
      {13, "Shift point, fifth to sixth", "Gearbox", 1},
      {14, "Shift timer, first to second", "Gearbox", 2},
      {18, "Shift timer, fifth to sixth", "Gearbox", 2},
      {19, "Converter", "Torque converter", 0},
      {21, "Rear gear", "Rear axle", 0},
      {ids.size() - 2, "Clutch let-out time", "Launch and track", 0},
  };
  for (const named& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(list[r.at]->Name, r.name);
    EXPECT_EQ(list[r.at]->Category, r.category);
    EXPECT_TRUE(list[r.at]->hasLvl);
    EXPECT_EQ(list[r.at]->lvl, r.level);
    EXPECT_TRUE(list[r.at]->isVirtual);
  }
  // The rows with choices and the on/off rows are choices; the other 75 rows are numbers.
  int choices = 0, numbers = 0;
  for (size_t i = 21; i < 21 + 82; i++) (list[i]->kind == KindChoice ? choices : numbers)++;
  EXPECT_EQ(choices, 7);
  EXPECT_EQ(numbers, 75);
}

TEST(DrivetrainSettings, CategoryOfAKey) {
  // The part before the slash is not always enough: drivetrain/ keys split between the rear axle
  // and the launch. In the other direction, fuel/, cooling/ and oil/ share one category.
  const std::pair<const char*, const char*> cases[] = {
      {"gearbox/type", "Gearbox"},
      {"gears/shift_timer2", "Gearbox"},
      {"converter/stall_speed", "Torque converter"},
      {"clutch/mass", "Clutch"},
      {"tires/width", "Tires"},
      {"car/mass", "Car body"},
      {"suspension/anti_squat", "Suspension"},
      {"fuel/fill", "Fuel system and cooling"},
      {"cooling/fan", "Fuel system and cooling"},
      {"oil/pump", "Fuel system and cooling"},
      {"drivetrain/rear_gear", "Rear axle"},
      {"drivetrain/rear_gear_efficiency", "Rear axle"},
      {"drivetrain/axle_inertia", "Rear axle"},
      {"drivetrain/launch_rpm", "Launch and track"},
      {"drivetrain/track_grip", "Launch and track"},
  };
  for (const auto& [key, category] : cases) EXPECT_EQ(dtCategory(key), category) << key;
}

// The drivetrain's categories come after the engine's: Suspension where unlisted engine categories
// sort, the fuel system and cooling beside the fuel.
TEST(DrivetrainSettings, CategoriesSortAfterTheEngines) {
  FullEditor f;
  std::vector<std::string> order;
  for (const Category& c : f.ed->cats) order.push_back(c.Name);
  // A missing name records a failure and gives the position past the end, so the remaining
  // comparisons still run.
  auto at = [&](const std::string& name) {
    auto it = std::find(order.begin(), order.end(), name);
    EXPECT_NE(it, order.end()) << name;
    return it - order.begin();
  };
  const char* chain[] = {"Fuel",    "Fuel system and cooling", "Engine", "Ignition", "Suspension",
                         "Gearbox", "Torque converter",        "Clutch", "Rear axle", "Tires",
                         "Car body", "Launch and track",       "Sound engine"};
  // Comparing neighbours is enough to fix the whole chain, and leaves room for other categories in
  // between.
  for (size_t i = 0; i + 1 < std::size(chain); i++) EXPECT_LT(at(chain[i]), at(chain[i + 1])) << chain[i];
}

TEST(DrivetrainSettings, AStandCarReadsItsEnginesDefaultUntilAChange) {
  FullEditor stand;
  const ScriptRef sc = parse(fixture("small_block_350.mr"));
  // A copy gets the default drivetrain for real, so the untouched stand car can be compared with
  // it setting by setting.
  CarSpec fitted = stand.car->Clone();
  fitted.Drivetrain = DefaultDrivetrainFor(*sc);
  for (const auto& s : stand.ed->all) {
    if (!s->ID.starts_with("dt:")) continue;
    SCOPED_TRACE(s->ID);
    EXPECT_EQ(s->Display(*stand.car), s->Display(fitted));
    EXPECT_EQ(s->Value(*stand.car), s->Value(fitted));
  }
  // Reading must not create a drivetrain; only a write may.
  EXPECT_FALSE(stand.car->Drivetrain);
  EXPECT_EQ(stand.shown("dt:gearbox"), "Four-speed overdrive automatic");
  EXPECT_EQ(stand.shown("dt:drivetrain/rear_gear"), "3.55");
  EXPECT_EQ(stand.shown("dt:car/mass"), "3350 pounds");
  EXPECT_EQ(stand.shown("dt:cooling/fan"), "On");
  EXPECT_EQ(stand.shown("dt:oil/pump"), "Stock oil pump");
  EXPECT_EQ(stand.shown("dt:auto_clutch"), "On");

  // One press adds 10 to the default 3350. The changed mass goes to Values, while the car's own
  // values in Car stay as they came.
  EXPECT_EQ(stand.press("dt:car/mass", edRight), "3360 pounds.");
  ASSERT_TRUE(stand.car->Drivetrain);
  EXPECT_EQ(stand.dt().Gearbox, "od4");
  EXPECT_EQ(stand.dt().Values.at("car/mass"), 3360);
  EXPECT_EQ(stand.dt().Car, fitted.Drivetrain->Car);
}

TEST(DrivetrainSettings, GearSetsDropThePlayersRatiosAndSayTheNewOnes) {
  FullEditor f;
  // This first choice also gives the stand car a drivetrain, which dt() needs on the next line.
  f.choose("dt:gearbox", 4);  // th400
  f.dt().Values[gearRatioKey(1)] = 3.1;
  const std::pair<int64_t, const char*> steps[] = {
      {1, " Gears 2.84, 1.57, 1."},
      {2, " Gears 2.2, 1.41, 1."},
      {0, " Gears 2.48, 1.48, 1."},
  };
  for (const auto& [choice, words] : steps) {
    EXPECT_EQ(f.choose("dt:gear_set", choice), words);
    EXPECT_FALSE(f.dt().Values.count(gearRatioKey(1)));
    EXPECT_EQ(f.setting("dt:gear_set").choiceIndex(*f.car), choice);
    // Puts the player's ratio back so that the next choice has something to drop. After the last
    // round it remains, and is read in place of the gear set's 2.48 below.
    f.dt().Values[gearRatioKey(1)] = 3.1;
  }
  EXPECT_EQ(ratioWords(f.dt()), "Gears 3.1, 1.48, 1.");
}

TEST(DrivetrainSettings, AGearTheGearboxLacksIsNotStored) {
  FullEditor f;
  EXPECT_EQ(f.shown("dt:gears/ratio4"), "0.67");
  EXPECT_EQ(f.choose("dt:gearbox", 4), " A strong 3-speed automatic: easy, consistent launches and firm shifts.");
  EXPECT_EQ(f.shown("dt:gears/ratio3"), "1");
  EXPECT_EQ(f.shown("dt:gears/ratio5"), "not in this gearbox");
  // The key moves the empty value to its minimum, so 0.4 is said, but the write is refused and
  // nothing is stored.
  EXPECT_EQ(f.press("dt:gears/ratio5", edRight), "minimum, 0.4. This gearbox has only 3 gears.");
  EXPECT_FALSE(f.dt().Values.count(gearRatioKey(5)));
  // The gear exists in this box, so the same key is accepted: 1.48 goes up by 0.01.
  EXPECT_EQ(f.press("dt:gears/ratio2", edRight), "1.49.");
  EXPECT_EQ(f.dt().Values.at(gearRatioKey(2)), 1.49);

  // Refused on the stand, the write still puts the default drivetrain in the car.
  FullEditor stand(fixture("generic_v8_cam.mr"));
  EXPECT_EQ(stand.setting("dt:gears/ratio6").SetValue(*stand.car, 2), " This gearbox has only 3 gears.");
  ASSERT_TRUE(stand.car->Drivetrain);
  EXPECT_TRUE(stand.dt().Values.empty());
}

TEST(DrivetrainSettings, ShiftPointsAndTheRedline) {
  FullEditor f;
  EXPECT_EQ(f.shown("dt:shift_rpm3"), "at the redline, 6000 RPM");
  EXPECT_EQ(f.setting("dt:shift_rpm3").SetValue(*f.car, 5800), "");
  // The third shift point is index 2. The two places before it are filled with 0, which stands for
  // a shift at the redline.
  EXPECT_EQ(f.dt().ShiftRPM, (std::vector<double>{0, 0, 5800}));
  EXPECT_EQ(f.shown("dt:shift_rpm3"), "5800 RPM");
  EXPECT_EQ(f.shown("dt:shift_rpm1"), "at the redline, 6000 RPM");

  struct engine {
    std::string source;
    const char* words;
  };
  // The first engine shows that the words follow the script's redline. The second has its redline
  // line removed and reads 6000, not the 5500 that stood there.
  const engine engines[] = {
      {replaced(fixture("small_block_350.mr"), "redline: 6000", "redline: 6500"), "at the redline, 6500 RPM"},
      {replaced(fixture("generic_v8_cam.mr"), "        redline: 5500 * units.rpm,\n", ""), "at the redline, 6000 RPM"},
  };
  for (const engine& e : engines) {
    FullEditor g(e.source);
    EXPECT_EQ(g.shown("dt:shift_rpm1"), e.words);
  }
}

TEST(DrivetrainSettings, PresetsDropWhatThePlayerSetForTheOldOne) {
  FullEditor f;
  f.choose("dt:gearbox", 4);
  // Held across the choices below, so it relies on them changing this drivetrain in place and not
  // putting a new one in the car.
  DrivetrainSpec& d = f.dt();
  d.Values["converter/stall_speed"] = 3900;
  d.Values["tires/diameter"] = 30;
  d.Values["tires/width"] = 12;
  d.Strings["tires/compound"] = "slick";
  EXPECT_EQ(f.shown("dt:converter/stall_speed"), "3900 RPM");
  EXPECT_EQ(f.choose("dt:converter", 3), " A hot street converter: the revs jump on launch and the car hits harder.");
  EXPECT_EQ(d.Converter, "c3500");
  EXPECT_FALSE(d.Values.count("converter/stall_speed"));
  // With the player's 3900 gone, the stall speed of the chosen converter shows through.
  EXPECT_EQ(f.shown("dt:converter/stall_speed"), "3500 RPM");
  EXPECT_EQ(f.choose("dt:tires", 2).substr(0, 1), " ");
  EXPECT_EQ(d.Tires, "slick28");
  // The tires' compound is text and lives in Strings, so a tire choice has to clear both maps.
  EXPECT_FALSE(d.Values.count("tires/diameter") || d.Values.count("tires/width") || d.Strings.count("tires/compound"));
  EXPECT_EQ(f.shown("dt:tires"), "Slicks, 28 by 10.5");
}

TEST(DrivetrainSettings, SwitchesAndTheirUnsetState) {
  FullEditor f;
  const Setting& shift = f.setting("dt:auto_shift");
  const Setting& clutch = f.setting("dt:auto_clutch");
  // Three choices for three states: 0 is unset and leaves shifting to the gearbox, 1 is on, 2 is
  // off.
  EXPECT_EQ(shift.choiceIndex(*f.car), 0);
  f.choose("dt:auto_shift", 2);
  EXPECT_EQ(f.dt().AutoShift, false);
  f.choose("dt:auto_shift", 1);
  EXPECT_EQ(f.dt().AutoShift, true);
  f.choose("dt:auto_shift", 0);
  // EXPECT_FALSE on an optional asks whether it is empty. The stored false above is compared with
  // EXPECT_EQ for that reason.
  EXPECT_FALSE(f.dt().AutoShift);

  // Only two choices here: unset reads as choice 0, on, but choosing 0 stores true and does not go
  // back to unset.
  EXPECT_EQ(clutch.choiceIndex(*f.car), 0);
  f.choose("dt:auto_clutch", 1);
  EXPECT_EQ(f.dt().AutoClutch, false);
  EXPECT_EQ(clutch.choiceIndex(*f.car), 1);
  f.choose("dt:auto_clutch", 0);
  EXPECT_EQ(f.dt().AutoClutch, true);

  f.choose("dt:cooling/fan", 0);
  // An on/off row is stored as a number in Values; a row with named choices is stored as its key
  // in Strings.
  EXPECT_EQ(f.dt().Values.at("cooling/fan"), 0);
  f.choose("dt:oil/pump", 4);
  EXPECT_EQ(f.dt().Strings.at("oil/pump"), "dry_sump");
  EXPECT_EQ(f.shown("dt:oil/pump"), "Dry sump");
  f.dt().Strings["oil/pump"] = "unheard_of";
  // A stored text that matches no choice gives -1, not the first choice.
  EXPECT_EQ(f.setting("dt:oil/pump").choiceIndex(*f.car), -1);

  EXPECT_EQ(f.press("dt:clutch_release", edRight), "0.1 seconds.");
  // The let-out time has its own field and is not kept in Values.
  EXPECT_EQ(f.dt().ClutchRelease, 0.1);
}

TEST(DrivetrainSettings, WorkedOutValuesAreSaidUntilThePlayerSetsThem) {
  FullEditor f;
  const ScriptRef sc = parse(fixture("small_block_350.mr"));
  // Worked out with the same function the setting is expected to agree with, so the test does not
  // depend on the engine's exact torque.
  const std::string torque = FormatNumber(engineTorque(*sc, *f.car), 0);
  EXPECT_EQ(f.shown("dt:converter/stall_torque"), "sized to this engine, " + torque + " pound feet");
  EXPECT_EQ(f.shown("dt:fuel/pump_flow"), "always enough");
  EXPECT_EQ(f.shown("dt:tires/diameter"), "26.4 inches");
  EXPECT_EQ(f.shown("dt:gears/shift_timer1"), "0 seconds");
  f.setting("dt:converter/stall_torque").SetValue(*f.car, 520);
  // Once a number is stored, the words about sizing disappear and only the number is said.
  EXPECT_EQ(f.shown("dt:converter/stall_torque"), "520 pound feet");
  EXPECT_EQ(f.dt().Values.at("converter/stall_torque"), 520);
}

}  // namespace
}  // namespace vuveru::testing
