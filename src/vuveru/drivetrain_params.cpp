/*
 * Describes the drivetrain's adjustable settings in one table and finds them by key. number,
 * choice and onOff fill a dtParam for the three kinds of setting, and buildParams lists them in
 * the order in which their arguments later appear within a section of the script. dtParams builds
 * that list on its first call, and dtParamIndex copies it into a map sorted by key for
 * findDtParam. Values stay in the units shown to the player; a row's scale and script unit are
 * applied only when dtParam::expr writes the value.
 */
#include "vuveru/drivetrain_params.h"

#include <utility>

namespace vuveru {

namespace {

// One numeric line of the table in plain fields. The lines are brace lists matched by position, so
// adding or moving a field means changing each of them. Many neighbours are numbers, and two of
// those swapped would still compile.
struct numberRow {
    const char* key;
    const char* name;
    // The unit as shown, which need not have a counterpart in scriptUnit: percent rows leave that
    // one empty.
    const char* unit;
    // Range and steps in the shown unit, before scale: the weight on the rear runs from 35 to 80,
    // not from 0.35 to 0.80. big is the coarser step.
    double min, max, step, big;
    // Decimals, enough to show each row's step: 2 for a step of 0.01 or 0.25, 3 for 0.001.
    std::int64_t dec;
    // Default in the shown unit. In rows that carry autoDef it equals the row's minimum and is a
    // marker, not a real quantity.
    double def;
    // Name of the script unit the number is multiplied by. One that the script block doesn't know,
    // such as kg*m2, is dropped on writing and the number stands alone.
    const char* scriptUnit;
    // Factor applied on writing. 0 means no factor, not a product of 0.
    double scale;
    // From 0 to 2 in this table: basic settings such as the car's weight have 0, finer ones such
    // as the inertias have 2.
    int level;
    // Words for what the marker default means; empty where the default is to be read as it stands.
    const char* autoDef;
    const char* help;
};

// Copies a table line into a dtParam. choices and isBool are left alone, which is what makes
// entryValue treat the row as a plain number. key becomes a std::string, so it must not be null.
dtParam number(const numberRow& r) {
    dtParam p;
    p.key = r.key;
    p.meta.Name = r.name;
    p.meta.Unit = r.unit;
    p.meta.Min = r.min;
    p.meta.Max = r.max;
    p.meta.Step = r.step;
    p.meta.Big = r.big;
    p.meta.Dec = r.dec;
    p.meta.Help = r.help;
    p.def = r.def;
    p.unit = r.scriptUnit;
    p.scale = r.scale;
    p.level = r.level;
    p.autoDef = r.autoDef;
    return p;
}

// A setting picked from texts. A filled choices list is what sends the row down entryValue's text
// branch, so the list must not be empty. No default is set here: for a car without a stored text
// it comes from DrivetrainSpec::String.
dtParam choice(const char* key, const char* name, int level, std::vector<Choice> choices,
               const char* help) {
    dtParam p;
    p.key = key;
    p.meta.Name = name;
    p.meta.Help = help;
    p.level = level;
    p.choices = std::move(choices);
    return p;
}

// A switch held as a number, where anything but 0 is on. isBool makes dtParam::expr write true or
// false and pass over scale and unit.
dtParam onOff(const char* key, const char* name, double def, int level, const char* help) {
    dtParam p;
    p.key = key;
    p.meta.Name = name;
    p.meta.Help = help;
    p.def = def;
    p.level = level;
    p.isBool = true;
    return p;
}

std::vector<dtParam> buildParams() {
    std::vector<dtParam> t;
    // Only sets room aside; a longer table still works, at the cost of a reallocation.
    t.reserve(82);
    // Shortens the numeric rows. Choices and switches are pushed directly between them, because a
    // row's place decides the order of the written arguments.
    auto n = [&t](const numberRow& r) { t.push_back(number(r)); };

    // Rear axle, launch limiter and track.
    n({"drivetrain/rear_gear", "Rear gear", "", 2, 7, 0.01, 0.1, 2, 3.73, "", 0, 0, "",
       "Rear axle ratio: the driveshaft turns this many times for each turn of the rear wheels. "
       "A higher number pulls harder and reaches the top of each gear sooner."});
    // 96 is written as 0.96. Percent rows that reach the script carry a scale of 0.01, which turns
    // the shown number into a share.
    n({"drivetrain/rear_gear_efficiency", "Rear axle efficiency", "percent", 80, 100, 0.5, 2, 1, 96,
       "", 0.01, 2, "",
       "Share of the power that gets through the rear axle. The rest is lost to friction and heat."});
    n({"drivetrain/axle_inertia", "Axle inertia", "kg*m2", 0.05, 3, 0.05, 0.2, 2, 0.4, "kg*m2", 0, 2,
       "",
       "Rotating inertia of the driveshaft, ring gear and axles. More of it soaks up power as the "
       "car gathers speed."});
    // Off is written like other values, as 0.0 * dt_units.rpm; the argument is not left out.
    n({"drivetrain/launch_rpm", "Launch limiter", "rpm", 0, 12000, 100, 500, 0, 0, "rpm", 0, 0, "",
       "Two-step launch rev limiter: it holds the engine at this RPM while you wait on the line "
       "with the transbrake or clutch, with a brap-brap. 0 is off."});
    // The share may pass 1: the top of the range, 130, is written as 1.3.
    n({"drivetrain/track_grip", "Track grip", "percent", 20, 130, 5, 10, 0, 100, "", 0.01, 1, "",
       "Track preparation: 100 is a well prepared drag strip, 80 a street, 30 the water box."});
    // The script gets the bare Celsius number, 25.0 for the default. The range goes below zero, so
    // 0 is an ordinary temperature here and not a marker.
    n({"drivetrain/ambient_temperature", "Air temperature", "degC", -10, 50, 1, 5, 0, 25, "", 0, 1,
       "", "Air and track temperature. Tires and clutch start at it."});
    n({"drivetrain/start_setback", "Start setback", "foot", 0, 20, 0.5, 2, 1, 0, "foot", 0, 2, "",
       "How far behind the stage beam the car starts. 0 is staged."});

    // Body.
    n({"car/mass", "Car weight", "lb", 800, 6000, 10, 100, 0, 3400, "lb", 0, 0, "",
       "Race weight with the driver. Lighter accelerates harder; every 100 pounds is worth about "
       "a tenth of a second in the quarter mile."});
    n({"car/rear_weight", "Weight on the rear", "percent", 35, 80, 1, 5, 0, 52, "", 0.01, 1, "",
       "Share of the weight on the rear tires with the car parked. Street cars 45 to 50, door "
       "race cars 55 to 60, dragsters 75. More helps traction."});
    n({"car/cg_height", "Center of gravity height", "inch", 8, 40, 0.5, 2, 1, 20, "inch", 0, 1, "",
       "Height of the car's center of gravity above the ground. Higher moves more weight onto the "
       "rear tires on the launch, and lifts the front sooner."});
    n({"car/wheelbase", "Wheelbase", "inch", 80, 300, 1, 5, 0, 108, "inch", 0, 1, "",
       "Distance from the front axle to the rear axle. A longer car moves less weight to the rear "
       "and is harder to lift."});
    // Square metres are only shown. There is no script unit for area, so the default goes out as a
    // bare 2.0.
    n({"car/frontal_area", "Frontal area", "m2", 0.8, 3.5, 0.05, 0.2, 2, 2, "", 0, 1, "",
       "Size of the car seen from the front. A bigger car pushes more air at speed."});
    n({"car/drag_coefficient", "Drag coefficient", "", 0.2, 1, 0.01, 0.05, 2, 0.35, "", 0, 1, "",
       "How cleanly the body slips through the air. A sleek coupe is about 0.3, a van or a truck "
       "0.5 and more."});
    n({"car/downforce_coefficient", "Downforce", "", 0, 1.5, 0.05, 0.2, 2, 0, "", 0, 2, "",
       "How hard the wing and the body press the car onto the track at speed. More keeps the "
       "tires planted at the top end."});
    n({"car/rear_downforce_share", "Rear downforce share", "percent", 0, 100, 5, 10, 0, 60, "", 0.01,
       2, "", "Share of the downforce that presses on the rear tires."});
    n({"car/front_tire_diameter", "Front tire size", "inch", 18, 32, 0.5, 2, 1, 26, "inch", 0, 2, "",
       "Height of the front tires. Race cars run small, light front runners."});
    n({"car/front_wheel_inertia", "Front wheel inertia", "kg*m2", 0.2, 4, 0.1, 0.5, 1, 1.2, "kg*m2",
       0, 2, "",
       "Rotating inertia of each front wheel and tire. Light front wheels take less power to "
       "spin up."});
    n({"car/front_grip", "Front tire grip", "", 0.3, 1.5, 0.05, 0.2, 2, 0.9, "", 0, 2, "",
       "Grip of the front tires, which do the braking and keep the car straight."});
    n({"car/front_brake_torque", "Front brakes", "lb_ft", 200, 5000, 50, 250, 0, 2400, "lb_ft", 0, 2,
       "", "Most torque the front brakes hold. Stronger front brakes stop the car sooner."});
    n({"car/rear_brake_torque", "Rear brakes", "lb_ft", 100, 4000, 50, 250, 0, 1200, "lb_ft", 0, 2,
       "", "Most torque the rear brakes hold. Too strong and the rear locks up when you brake hard."});
    n({"car/rollout", "Rollout", "inch", 4, 20, 0.5, 2, 1, 11.5, "inch", 0, 2, "",
       "How far the car moves from staged before the timers start. More rollout lets the car "
       "gather a little speed before the clock runs."});
    n({"car/parachute_drag_area", "Parachute size", "m2", 0, 5, 0.1, 0.5, 1, 0, "", 0, 2, "",
       "Drag area of the parachute; 0 means no parachute. Pro Mod about 3."});

    // Suspension.
    n({"suspension/front_spring", "Front springs", "lb_in", 0, 600, 5, 25, 0, 0, "", 350.254, 1,
       "worked out from the car's weight",
       "Spring rate of each front spring. Softer lets the nose come up and the weight go to the "
       "rear; drag cars run soft fronts. 0 means worked out from the car's weight."});
    // The scale turns 100 into 35025.4 in the script, and the front springs use the same factor. 0
    // stays 0 under it, so the marker for springs worked out from the weight gets through.
    n({"suspension/rear_spring", "Rear springs", "lb_in", 0, 1000, 5, 25, 0, 0, "", 350.254, 1,
       "worked out from the car's weight",
       "Spring rate of each rear spring. Stiffer squats less and hits the tires faster. 0 means "
       "worked out from the car's weight."});
    // Clicks are for display: 3 is written as 0.3 and the full 20 as 2.0. The four shock rows
    // share this factor, so their clicks can be compared directly.
    n({"suspension/front_rebound", "Front shocks, extension", "clicks", 1, 20, 1, 3, 0, 3, "", 0.1, 0,
       "",
       "Front shock stiffness as the nose rises. Looser lets the front come up quickly and puts "
       "weight on the rear tires."});
    n({"suspension/front_bump", "Front shocks, compression", "clicks", 1, 20, 1, 3, 0, 6, "", 0.1, 1,
       "",
       "Front shock stiffness as the nose comes back down. Stiffer keeps it from slamming down "
       "after the launch."});
    n({"suspension/rear_rebound", "Rear shocks, extension", "clicks", 1, 20, 1, 3, 0, 5, "", 0.1, 1,
       "",
       "Rear shock stiffness as the rear of the car rises. Stiffer holds the rear down and keeps "
       "the tires loaded."});
    n({"suspension/rear_bump", "Rear shocks, compression", "clicks", 1, 20, 1, 3, 0, 4, "", 0.1, 0,
       "",
       "Rear shock stiffness as the car squats. Looser lets it squat and load the tires gently; "
       "stiffer hits them harder."});
    // Not capped at a full share: the top of 160 is written as 1.6.
    n({"suspension/anti_squat", "Anti-squat", "percent", 0, 160, 5, 20, 0, 60, "", 0.01, 0, "",
       "How much the rear suspension lifts the body under power instead of letting it squat. "
       "More hits the tires harder on the launch; too much can make them shake."});
    n({"suspension/front_travel", "Front travel", "inch", 1, 12, 0.5, 2, 1, 4, "inch", 0, 2, "",
       "How far the front end can rise before the suspension tops out."});
    // This length decides whether there is a bar. The height below keeps its default of 3 even
    // when the length is 0, so the height alone doesn't show that a bar is fitted.
    n({"suspension/wheelie_bar_length", "Wheelie bar length", "inch", 0, 120, 1, 6, 0, 0, "inch", 0,
       0, "",
       "How far behind the rear axle the wheelie bar wheels sit. 0 means no wheelie bar. Pro Mods "
       "run about 60 to 80 inches."});
    n({"suspension/wheelie_bar_height", "Wheelie bar height", "inch", 0, 12, 0.25, 1, 2, 3, "inch", 0,
       0, "",
       "Height of the wheelie bar wheels above the track with the car parked. Lower catches the "
       "front sooner when it lifts."});

    // Fuel tank and supply; read by the game's own fuel model.
    n({"fuel/tank_size", "Fuel tank", "gal", 1, 40, 0.5, 2, 1, 16, "gal", 0, 0, "",
       "How much fuel the tank holds. The car's weight is with this tank full."});
    // The percent rows of the fuel section have no scale, since that section is not written to the
    // script. A full tank is therefore 100 to whoever reads the setting, not 1.
    n({"fuel/fill", "Fuel at the start", "percent", 5, 100, 5, 25, 0, 100, "", 0, 0, "",
       "How full the tank is when the car leaves the pits. Less fuel is less weight."});
    n({"fuel/tank_position", "Tank position", "percent", 0, 130, 5, 20, 0, 110, "", 0, 2, "",
       "Where the tank sits: 0 is over the front axle, 100 over the rear axle, more is behind it, "
       "like a trunk cell. Fuel behind the axle puts weight on the tires."});
    // 0 is the marker for a pump that keeps up with demand, not for one that delivers nothing, so
    // a comparison of flow with demand has to treat it apart.
    n({"fuel/pump_flow", "Fuel pump", "lb_hr", 0, 2000, 10, 100, 0, 0, "", 0, 0, "always enough",
       "Most fuel the pump can deliver. A street pump is about 250 pounds an hour, race pumps 600 "
       "to 1,200; a big race engine on gasoline wants about 1,000, and on alcohol more than twice "
       "that. Too small and the engine goes lean at the top: it slows, knocks and can burn up. 0 "
       "means always enough."});
    // At the 85 percent the help names, a size of 100 gives at most 85 pounds an hour. The marker
    // 0 sets no such limit.
    n({"fuel/injector_size", "Injectors", "lb_hr", 0, 1000, 5, 25, 0, 0, "", 0, 1,
       "big enough, or a carburetor",
       "Flow of each injector. They are held to 85 percent of it. 0 means a carburetor or "
       "injectors big enough."});

    // Oil and cooling; read by the game's own models.
    t.push_back(choice(
        "oil/pump", "Oil pump", 0,
        {
            {"stock", "Stock oil pump", "About 60 psi at speed; fine for a street engine."},
            {"high_volume", "High-volume oil pump",
             "A quarter more oil: steadier pressure at idle and with hot oil, the same 60 psi top."},
            {"high_pressure", "High-pressure oil pump",
             "A stiffer relief spring: about 75 psi at speed, for engines that rev high."},
            {"race", "Race oil pump, high volume and high pressure",
             "About 80 psi and plenty of volume, for big race engines."},
            {"dry_sump", "Dry sump",
             "A belt-driven multi-stage pump and an outside tank: about 90 psi, steady whatever the "
             "car is doing. What Pro Stock and Pro Mod engines run."},
        },
        "Keeps oil pressure up. An engine needs about 7 psi for every 1,000 RPM; a stock pump tops "
        "out at about 60 psi, fine to about 8,500 RPM. High-revving race engines need a "
        "high-pressure pump or a dry sump."));
    t.push_back(choice(
        "cooling/radiator", "Radiator", 0,
        {
            {"street", "Street radiator",
             "A stock two-row radiator: fine on the street, gets warm idling in a hot staging lane."},
            {"race", "Big aluminum race radiator",
             "Sheds a lot of heat; stays cool through a day of runs."},
            {"small", "Small race radiator", "Light, but warms up when the car idles a while."},
            {"none", "No radiator",
             "Just the coolant in the engine. Light, but it heats up every run: cool down between "
             "rounds."},
        },
        "Carries the engine's heat away into the air. A bigger radiator keeps the engine cool "
        "through more runs."));
    t.push_back(onOff("cooling/fan", "Electric fan", 1, 0,
                      "An electric fan pulls air through the radiator while the car sits still, in "
                      "the staging lanes and the pits."));
    // Gallons are not among the script units. That has no effect while the cooling section is left
    // out of the script; in a written section the value would come out as a bare number.
    n({"cooling/coolant", "Coolant", "gal", 0.5, 8, 0.25, 1, 2, 4, "gal", 0, 1, "",
       "How much coolant the engine and radiator hold. More takes longer to heat up."});
    // Fahrenheit, while the air and tire temperatures are in Celsius. The table converts nothing,
    // so code that mixes them must do it: the default of 180 is about 82 degrees Celsius.
    n({"cooling/thermostat", "Thermostat", "degF", 140, 210, 5, 10, 0, 180, "", 0, 2, "",
       "Coolant temperature at which the thermostat opens and lets the coolant through the "
       "radiator."});

    // Rear tires.
    t.push_back(choice(
        "tires/compound", "Tire compound", 1,
        {
            {"street", "Street radial", "Low grip, spins easily and keeps spinning."},
            {"drag_radial", "Drag radial", "Good grip with a sharp peak; once it spins the grip drops."},
            {"slick", "Slick", "Highest grip, forgiving, a soft sidewall that grows at speed."},
        },
        "The rubber of the rear tires: how hard they grip and how they behave once they spin."));
    // The help's example holds because pull goes with gear ratio over tire diameter: 4.56 * 28 /
    // 33 = 3.87.
    n({"tires/diameter", "Tire diameter", "inch", 20, 40, 0.1, 1, 1, 26, "inch", 0, 0, "",
       "Rear tire height. Tall tires act like a lower rear gear: a 33 inch tire with a 4.56 gear "
       "pulls like a 3.87 on a 28 inch tire."});
    n({"tires/width", "Tire width", "inch", 6, 20, 0.1, 1, 1, 10, "inch", 0, 1, "",
       "Rear tire width. A wider tire puts more rubber on the track."});
    // 0 is a marker and not a flat tire. The next step up, 0.5, is already taken as a real and
    // very low pressure.
    n({"tires/pressure", "Tire pressure", "psi_lbf", 0, 50, 0.5, 2, 1, 0, "psi_lbf", 0, 1,
       "the tire's best pressure",
       "Rear tire pressure. Street 32, drag radial 16, slick 10. Away from the best pressure the "
       "grip drops."});
    n({"tires/grip", "Tire grip", "", 0, 4, 0.05, 0.2, 2, 0, "", 0, 2, "the compound's grip",
       "Peak grip of the rear tires, as a share of the weight on them. 0 means the compound's "
       "grip."});
    // 10 is written as 0.1. The marker 0 comes through the scale unchanged, as it does for the
    // spinning grip below.
    n({"tires/peak_slip", "Peak slip", "percent", 0, 40, 1, 5, 0, 0, "", 0.01, 2, "the compound's",
       "How much faster than the track the tire turns where it grips best. 0 means the "
       "compound's."});
    n({"tires/slide_grip", "Spinning grip", "percent", 0, 100, 1, 5, 0, 0, "", 0.01, 2,
       "the compound's",
       "Grip left, as a share of the peak, once the tire spins well past its peak. 0 means the "
       "compound's."});
    n({"tires/mass", "Tire and wheel weight", "lb", 0, 120, 1, 5, 0, 0, "lb", 0, 2, "22 kilograms",
       "Weight of each rear tire and wheel. 0 means 22 kilograms."});
    n({"tires/inertia", "Tire inertia", "kg*m2", 0, 5, 0.05, 0.2, 2, 0, "kg*m2", 0, 2,
       "worked out from the weight and radius",
       "Rotating inertia of each rear tire and wheel. 0 means worked out from the weight and "
       "radius."});
    n({"tires/relaxation_length", "Sidewall wind-up", "inch", 0, 40, 0.5, 2, 1, 0, "inch", 0, 2,
       "the compound's",
       "How far the tire rolls before the tread catches up with the wheel; a soft sidewall winds "
       "up and softens the hit. 0 means the compound's."});
    n({"tires/rolling_resistance", "Rolling resistance", "", 0, 0.05, 0.001, 0.005, 3, 0, "", 0, 2,
       "the compound's",
       "Drag of the rolling tires, as a share of the weight on them. 0 means the compound's."});
    // 0 is a real value here, a tire that doesn't grow, so the marker has to lie elsewhere. It is
    // -100, and with the scale it reaches the script as -1.0, which is the value to look for
    // there.
    n({"tires/growth", "Tire growth", "percent", -100, 15, 0.5, 2, 1, -100, "", 0.01, 2,
       "the compound's",
       "How much the tire grows at 200 miles per hour. Minus 100 means the compound's own."});
    // With 0 as the marker, a best temperature of exactly 0 degrees can't be asked for, unlike in
    // the air temperature row, where 0 is an ordinary value.
    n({"tires/optimum_temperature", "Best tire temperature", "degC", 0, 120, 1, 5, 0, 0, "", 0, 2,
       "the compound's",
       "Tread temperature at which the tire grips best; the burnout brings it up. 0 means the "
       "compound's."});
    n({"tires/temperature_sensitivity", "Temperature sensitivity", "percent", 0, 60, 1, 5, 0, 0, "",
       0.01, 2, "the compound's",
       "How much grip the tire loses away from its best temperature. 0 means the compound's."});
    n({"tires/tread_mass", "Tread rubber", "kg", 0, 15, 0.5, 2, 1, 0, "kg", 0, 2, "the compound's",
       "Tread rubber that heats up in the burnout and whenever the tire spins. 0 means the "
       "compound's."});

    // Gearbox.
    t.push_back(choice(
        "gearbox/type", "Gearbox kind", 2,
        {
            {"manual", "Manual", "H-pattern with a clutch pedal."},
            {"automatic", "Automatic", "Planetary automatic behind a torque converter."},
            {"clutchless", "Clutchless race box",
             "Shifts without the clutch; a launch clutch leaves the line."},
        },
        "Manual, automatic or clutchless. Normally set by the gearbox you choose."));
    // The first text of a choice is the stored value, the one entryValue compares with "race" and
    // writes in quotes; the others are for the player. Renaming a first text would cut off cars
    // that already store it and break that comparison.
    t.push_back(choice(
        "gearbox/shift_logic", "Shift logic", 1,
        {
            {"race", "Race", "Upshifts at each gear's shift point and never downshifts."},
            {"street", "Street",
             "Shift points follow the throttle, kickdown and downshifts like a daily driver."},
        },
        "Automatics only: race shifts at the shift points; street follows the throttle."));
    // entryValue doesn't look at the gearbox kind for this row, so a value the car has is written
    // for a manual too, though the help ties it to automatics with street logic.
    n({"gearbox/part_throttle_shift_rpm", "Light throttle shift point", "rpm", 1000, 6000, 100, 500,
       0, 2200, "rpm", 0, 2, "",
       "Automatics with street shift logic: the RPM at which the gearbox shifts up at light "
       "throttle."});
    // Because 0 is the marker, the quickest change that can be asked for is one step above it,
    // 0.01 seconds.
    n({"gearbox/shift_time", "Shift time", "sec", 0, 1, 0.01, 0.05, 2, 0, "sec", 0, 2,
       "the gearbox's own",
       "How long a gear change takes. 0 means the gearbox's own: manual 0.25, automatic 0.10, "
       "clutchless 0.03."});
    // The marker is -1 so that 0 stays free to mean no cut at all. It is written like a real time,
    // as -1.0 * dt_units.sec.
    n({"gearbox/shift_cut_time", "Shift ignition cut", "sec", -1, 0.3, 0.01, 0.05, 2, -1, "sec", 0, 2,
       "the gearbox's own",
       "Ignition cut at each upshift; you hear the engine go silent for a moment. Minus 1 means "
       "the gearbox's own: clutchless 0.05, others none."});
    n({"gearbox/shift_torque", "Shift firmness", "lb_ft", 0, 3000, 10, 100, 0, 0, "lb_ft", 0, 2,
       "the gearbox's own",
       "Strength of the synchronizer or clutch that brings the gears to speed. More is a firmer, "
       "harsher shift. 0 means the gearbox's own."});
    n({"gearbox/efficiency", "Gearbox efficiency", "percent", 80, 100, 0.5, 2, 1, 96, "", 0.01, 2, "",
       "Share of the power that gets through the gearbox. The rest is lost to friction and heat."});
    n({"gearbox/input_inertia", "Input inertia", "kg*m2", 0.005, 0.3, 0.005, 0.02, 3, 0.03, "kg*m2",
       0, 2, "",
       "Rotating inertia of the gearbox's input side, which the engine spins up with it in every "
       "gear change."});
    n({"gearbox/output_inertia", "Output inertia", "kg*m2", 0.005, 0.3, 0.005, 0.02, 3, 0.02,
       "kg*m2", 0, 2, "",
       "Rotating inertia of the gearbox's output side, which turns with the driveshaft."});

    // Torque converter (automatics).
    n({"converter/stall_speed", "Stall speed", "rpm", 1200, 8000, 100, 500, 0, 2500, "rpm", 0, 0, "",
       "How high the engine can rev against a car held still. A higher stall flashes the engine "
       "up into its power for the launch."});
    // The one marker that entryValue drops: at 0 the argument is left out of the converter call.
    // Markers in the other written sections go out as numbers.
    n({"converter/stall_torque", "Stall torque", "lb_ft", 0, 4000, 10, 50, 0, 0, "lb_ft", 0, 1,
       "sized to this engine",
       "The engine torque the stall speed is rated at; set it near your engine's torque. 0 means "
       "sized to this engine."});
    n({"converter/torque_ratio", "Torque multiplication", "", 1.2, 3, 0.05, 0.2, 2, 2, "", 0, 1, "",
       "How much the converter multiplies the engine's torque at stall. The multiplication fades "
       "out by the coupling point."});
    // 87 is written as 0.87: with the engine at 5000 RPM, the converter stops multiplying once the
    // gearbox side reaches 4350.
    n({"converter/coupling_point", "Coupling point", "percent", 60, 98, 1, 5, 0, 87, "", 0.01, 2, "",
       "Speed of the gearbox side as a share of the engine's at which the converter stops "
       "multiplying torque."});
    n({"converter/impeller_inertia", "Impeller inertia", "kg*m2", 0.02, 0.5, 0.01, 0.05, 2, 0.1,
       "kg*m2", 0, 2, "", "Rotating inertia of the converter's engine side."});
    n({"converter/turbine_inertia", "Turbine inertia", "kg*m2", 0.01, 0.3, 0.01, 0.05, 2, 0.04,
       "kg*m2", 0, 2, "", "Rotating inertia of the converter's gearbox side."});
    // Off is a value like any other and is written as false, not left out.
    t.push_back(onOff("converter/lockup", "Lockup clutch", 0, 1,
                      "A clutch inside the converter that locks it solid, so it stops slipping."));
    n({"converter/lockup_torque", "Lockup strength", "lb_ft", 100, 3000, 10, 100, 0, 700, "lb_ft", 0,
       2, "", "How much torque the lockup clutch holds before it slips."});
    // 0 doesn't mean locking at any speed; it turns the automatic lockup off and leaves it to a
    // request.
    n({"converter/lockup_speed", "Lockup speed", "mph", 0, 150, 1, 10, 0, 0, "mph", 0, 2, "",
       "Locks up by itself in top gear above this speed. 0 means only when asked."});

    // Clutch (manual and clutchless gearboxes).
    n({"clutch/torque", "Clutch strength", "lb_ft", 100, 5000, 10, 100, 0, 600, "lb_ft", 0, 1, "",
       "How much torque the clutch holds fully clamped. Weaker than the engine and it slips and "
       "heats up. Raised to suit the engine when not set."});
    // The marker follows the full strength: for a clutch of 600, 35 percent is 210. Raising the
    // clutch therefore raises the launch base too, unless a figure is set here.
    n({"clutch/base_torque", "Launch clutch base", "lb_ft", 0, 3000, 10, 100, 0, 0, "lb_ft", 0, 2,
       "35 percent of full strength",
       "Launch clutch: strength right after you let the pedal out. 0 means 35 percent of the full "
       "strength."});
    // 0 is not the quickest release: it stands for 0.6 seconds, while the smallest real setting,
    // 0.05, is far quicker.
    n({"clutch/release_time", "Launch clutch timer", "sec", 0, 3, 0.05, 0.2, 2, 0, "sec", 0, 1,
       "0.6 seconds",
       "Launch clutch: time from letting the pedal out to full clamp. Shorter hits harder and "
       "spins the tires more. 0 means 0.6 seconds."});
    // 0 is a plain zero, no extra clamping, so the row has no marker words. The counterweight RPM
    // below has nothing to act on until this is raised.
    n({"clutch/centrifugal_torque", "Clutch counterweights", "lb_ft", 0, 3000, 10, 100, 0, 0,
       "lb_ft", 0, 2, "",
       "Launch clutch: extra clamping from counterweights that grows with engine speed, all of it "
       "at the counterweight RPM."});
    n({"clutch/centrifugal_rpm", "Counterweight RPM", "rpm", 2000, 12000, 100, 500, 0, 8000, "rpm", 0,
       2, "", "The engine speed at which the clutch counterweights give all their clamping."});
    n({"clutch/inertia", "Clutch inertia", "kg*m2", 0.005, 0.3, 0.005, 0.02, 3, 0.02, "kg*m2", 0, 2,
       "", "Rotating inertia of the clutch discs and pressure plate."});
    n({"clutch/mass", "Clutch weight", "kg", 2, 40, 0.5, 2, 1, 8, "kg", 0, 2, "",
       "Steel that soaks up slip heat. Above about 400 degrees Celsius the clutch fades."});
    return t;
}

// Cuts at the first slash, so car/mass gives car; a key without a slash comes back whole. The
// result points into the caller's text and must not outlive it.
std::string_view keyHead(std::string_view key) {
    auto slash = key.find('/');
    return slash == std::string_view::npos ? key : key.substr(0, slash);
}

}  // namespace

// A view into the row's own key, usable for as long as the row exists and its key is unchanged.
std::string_view dtParam::section() const { return keyHead(key); }

// What follows the first slash, used as the argument name in the script: mass for car/mass. A key
// without a slash has an empty argument and is all section.
std::string_view dtParam::arg() const {
    std::string_view k = key;
    auto slash = k.find('/');
    return slash == std::string_view::npos ? std::string_view{} : k.substr(slash + 1);
}

// The static is filled once, on the first call, even if several threads arrive together, and is
// kept until the program ends, so references to rows stay good. DrivetrainCall walks it in table
// order, which fixes the order of the arguments it writes.
const std::vector<dtParam>& dtParams() {
    static const std::vector<dtParam> table = buildParams();
    return table;
}

// Holds copies of the rows, so an address from here differs from that of the same row in dtParams.
// std::less<> lets find take a string_view without building a std::string.
const std::map<std::string, dtParam, std::less<>>& dtParamIndex() {
    static const std::map<std::string, dtParam, std::less<>> index = [] {
        std::map<std::string, dtParam, std::less<>> m;
        // emplace keeps the row already there, so if a key were listed twice the first would win
        // here, while a walk over dtParams would still meet both.
        for (const auto& row : dtParams()) m.emplace(row.key, row);
        return m;
    }();
    return index;
}

// Gives null for a key outside the table, so callers must check. A pointer that is found stays
// good until the program ends, because the map is static and is not changed once built.
const dtParam* findDtParam(std::string_view key) {
    const auto& index = dtParamIndex();
    auto it = index.find(key);
    return it == index.end() ? nullptr : &it->second;
}

}  // namespace vuveru
