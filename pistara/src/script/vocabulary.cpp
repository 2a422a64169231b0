/*
 * Holds the table of what an engine script may write: each type, function and preset with its
 * arguments, defaults, units and documentation text, and the units with their dimensions. Small
 * constructors make the argument rows, and part, function, parametersOf and preset assemble them
 * into type rows that buildVocabulary lists section by section. Defaults are written in the
 * documentation unit and stored multiplied by docUnitFactor. The finished tables are
 * function-local statics, built on first use and constant afterwards, so lookups such as findType
 * and findUnit can hand out pointers into them. Lookups that find nothing return null or -1 and do
 * not throw.
 */
#include "script/vocabulary.h"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>

#include "vuveru/units.h"

namespace pistara::script {

namespace {

// Used through docUnitFactor for both k_carb and k_28inH2O, so defaults in either unit get the
// same plain volume conversion, with no correction for the pressure drop. A rating of 750 becomes
// about 0.354 m^3/s.
constexpr double kCfm = 0.028316846592 / 60.0;  // one cubic foot per minute in m^3/s

// ---- argument constructors; defaults are written in the documentation unit ----

ArgSpec num(std::string name, Dim dim, double def, std::string unit, std::string doc) {
  // kind is not set here, nor in req and opt, so these three rely on the kind a new ArgSpec starts
  // with.
  ArgSpec a;
  a.name = std::move(name);
  a.dim = dim;
  a.hasDefault = true;
  // Must run before unit is moved away on the next line, because the factor is looked up by its
  // name. For example runner_flow_rate has 300 in k_carb, which is stored as 300 * kCfm, about
  // 0.1416 m^3/s.
  a.number = def * docUnitFactor(unit);
  a.unit = std::move(unit);
  a.doc = std::move(doc);
  return a;
}

// A number the script has to give. No default is stored, so unit serves the documentation, and a
// preset that fills the argument in uses it to convert its own figure.
ArgSpec req(std::string name, Dim dim, std::string unit, std::string doc) {
  ArgSpec a;
  a.name = std::move(name);
  a.dim = dim;
  a.required = true;
  a.unit = std::move(unit);
  a.doc = std::move(doc);
  return a;
}

// A number without a default: absent means "worked out" or "not given", as the doc says.
ArgSpec opt(std::string name, Dim dim, std::string unit, std::string doc) {
  // Neither required nor hasDefault is set, which lets the reader of an object tell a missing
  // value from a written 0. Where 0 itself is documented to mean worked out, the table uses num
  // with a default of 0 instead.
  ArgSpec a;
  a.name = std::move(name);
  a.dim = dim;
  a.unit = std::move(unit);
  a.doc = std::move(doc);
  return a;
}

// An argument a script may not give: what it describes is not simulated.
ArgSpec refused(ArgSpec a) {
  // Wraps another constructor, as in refused(opt(...)), so the name, dimension and unit stay in
  // the table and a message can name the argument. The default is cleared because a value nobody
  // wrote must not count as given.
  a.refused = true;
  a.hasDefault = false;
  a.doc += "; not supported: a script that gives it is refused";
  return a;
}

// A dimensionless number. The empty unit makes docUnitFactor return 1, so def is stored as
// written.
ArgSpec plain(std::string name, double def, std::string doc) { return num(std::move(name), kPlain, def, "", std::move(doc)); }

// A whole number, stored in the same number field as the other numeric defaults. It takes no unit
// or dimension. Ranges such as 1000 to 100000 appear in the doc text alone and are not recorded as
// data, so a changed limit has to be changed there as well.
ArgSpec whole(std::string name, int def, std::string doc) {
  ArgSpec a;
  a.name = std::move(name);
  a.kind = ArgKind::Integer;
  a.hasDefault = true;
  a.number = def;
  a.doc = std::move(doc);
  return a;
}

// The default is stored in number as 1 or 0, the same form that Value::flag gives a flag at run
// time. This is also why a preset can switch a flag on with pv(name, 1).
ArgSpec flag(std::string name, bool def, std::string doc) {
  ArgSpec a;
  a.name = std::move(name);
  a.kind = ArgKind::Flag;
  a.hasDefault = true;
  a.number = def ? 1 : 0;
  a.doc = std::move(doc);
  return a;
}

ArgSpec optFlag(std::string name, std::string doc) {
  ArgSpec a;
  a.name = std::move(name);
  a.kind = ArgKind::Flag;
  a.doc = std::move(doc);
  return a;
}

// An empty def still counts as a default here, unlike in choice: the engine's name is the empty
// text when the script gives none.
ArgSpec text(std::string name, std::string def, std::string doc) {
  ArgSpec a;
  a.name = std::move(name);
  a.kind = ArgKind::Text;
  a.hasDefault = true;
  a.text = std::move(def);
  a.doc = std::move(doc);
  return a;
}

ArgSpec reqText(std::string name, std::string doc) {
  ArgSpec a;
  a.name = std::move(name);
  a.kind = ArgKind::Text;
  a.required = true;
  a.doc = std::move(doc);
  return a;
}

// def "" leaves the choice without a default (absent when not written).
ArgSpec choice(std::string name, std::string words, std::string def, std::string doc) {
  // words is one string with the allowed words separated by spaces, so a word cannot contain a
  // space. def should be one of them or empty; nothing here compares the two.
  ArgSpec a;
  a.name = std::move(name);
  a.kind = ArgKind::Choice;
  a.accepts = std::move(words);
  // Has to be read before the next line but one moves def away, or the test would look at a
  // moved-from string.
  a.hasDefault = !def.empty();
  a.text = std::move(def);
  a.doc = std::move(doc);
  return a;
}

// accepts lists the type names that fit, separated by spaces, as in cam_lobe harmonic_cam_lobe
// function. There is no default object: when an optional one is missing, its doc text says what is
// used in its place.
ArgSpec object(std::string name, std::string accepts, bool required, std::string doc) {
  ArgSpec a;
  a.name = std::move(name);
  a.kind = ArgKind::Object;
  a.accepts = std::move(accepts);
  a.required = required;
  a.doc = std::move(doc);
  return a;
}

// For values whose dimension depends on the use, so none is recorded. The samples of a function
// need this: x is an engine speed in a timing curve and a valve lift in a port flow curve.
ArgSpec anyNumber(std::string name, std::string doc) {
  ArgSpec a;
  a.name = std::move(name);
  a.kind = ArgKind::AnyNumber;
  a.required = true;
  a.doc = std::move(doc);
  return a;
}

// The fields are filled by position, so the order name, args, doc has to match the order in
// MethodSpec.
MethodSpec method(std::string name, std::vector<ArgSpec> args, std::string doc) {
  return MethodSpec{std::move(name), std::move(args), std::move(doc)};
}

// The common base of the type rows: preset copies such a row, and function is built on top of it.
// role is left at the value a new TypeSpec starts with, and callers that need another one set it
// on the result before pushing it.
TypeSpec part(std::string name, std::string kind, std::string section, std::vector<ArgSpec> args,
              std::vector<MethodSpec> methods, std::string doc) {
  TypeSpec t;
  // Copied before name is moved on the next line. For a plain type the identity equals the name; a
  // preset later changes the name and keeps this identity.
  t.identity = name;
  t.name = std::move(name);
  t.kind = std::move(kind);
  t.section = std::move(section);
  t.args = std::move(args);
  t.methods = std::move(methods);
  t.doc = std::move(doc);
  return t;
}

// A row for something that is called for its effect or its result. It has an empty kind and no
// methods, and the role is what sets it apart from an object type.
TypeSpec function(std::string name, std::string section, std::vector<ArgSpec> args, std::string doc) {
  TypeSpec t = part(std::move(name), "", std::move(section), std::move(args), {}, std::move(doc));
  t.role = TypeRole::Function;
  return t;
}

// The *_parameters companion of a type: the same arguments, none required, no defaults
// of its own; what it is given becomes the defaults of the objects it is passed to.
TypeSpec parametersOf(const TypeSpec& base) {
  // Built from an empty TypeSpec and not from a copy of base, so the methods are left out: a
  // parameters object only carries values. Its identity is its own name, which keeps it distinct
  // from the type it belongs to.
  TypeSpec t;
  t.name = base.name + "_parameters";
  t.identity = t.name;
  t.kind = base.kind;
  t.role = TypeRole::Parameters;
  t.section = base.section;
  t.paramsType = t.name;
  // Taken by value, so base keeps its required flags and defaults. The refused mark is copied
  // along, which means connecting_rod_parameters carries it on slave_throw just as connecting_rod
  // does.
  for (ArgSpec a : base.args) {
    a.required = false;
    // Without this the companion would appear to hold every default of the base type, and passing
    // it would be no different from having written them all. The old number stays in the row but
    // no longer counts.
    a.hasDefault = false;
    t.args.push_back(std::move(a));
  }
  t.doc = fmt::format(
      "Shared values for `{}`: takes the same arguments, none required. Pass it as the first "
      "positional argument of `{}` and what it holds becomes that call's defaults.",
      base.name, base.name);
  return t;
}

// One replaced default of a preset. isText selects which of number and text is used, so a preset
// can list both sorts in a single vector.
struct PresetValue {
  std::string name;
  double number = 0;  // in the argument's documentation unit
  std::string text;
  bool isText = false;
};
// pv makes a numeric entry and pt a text entry. Flags go through pv as 1 or 0, and choices through
// pt.
PresetValue pv(std::string name, double v) { return PresetValue{std::move(name), v, {}, false}; }
PresetValue pt(std::string name, std::string v) { return PresetValue{std::move(name), 0, std::move(v), true}; }

// A preset: the base type's arguments with some defaults replaced.
TypeSpec preset(const TypeSpec& base, std::string name, std::vector<PresetValue> values, std::string doc) {
  // Starts from a full copy, so arguments the preset does not mention keep the base's defaults and
  // required marks. identity is copied too, which leaves turbo_88mm with the identity turbocharger
  // under its own name.
  TypeSpec t = base;
  t.name = std::move(name);
  t.presetOf = base.name;
  t.doc = std::move(doc);
  t.methods = base.methods;
  for (const PresetValue& v : values) {
    // Looked up in the copy by exact name. A misspelt name throws, and since the table is built
    // inside vocabulary(), the error comes out of the first call that needs the table and not at
    // the point where the preset is used.
    int i = t.argIndex(v.name);
    if (i < 0) throw std::logic_error("vocabulary: preset " + t.name + " has no argument " + v.name);
    ArgSpec& a = t.args[size_t(i)];
    // A value supplied by the preset satisfies a required argument, and gives an argument made
    // with opt a default it did not have. blower_6_71 does the latter for displacement, which the
    // plain supercharger leaves open.
    a.required = false;
    a.hasDefault = true;
    if (v.isText) {
      a.text = v.text;
    } else {
      // v.number is in the unit of the argument it replaces, so the conversion uses a.unit, as num
      // does. An argument with no unit gets a factor of 1. Changing an argument's documentation
      // unit therefore means changing the figures in its presets too.
      a.number = v.number * docUnitFactor(a.unit);
    }
  }
  return t;
}

// Rows are pushed section by section, and vocabulary() exposes them in this order. Types that have
// presets, namely fuel, blower, turbo and nitrous, are kept in a local and pushed by copy, because
// preset still reads them afterwards. The others are moved in or built in place. Names should be
// unique: findType keeps the first row of a name.
std::vector<TypeSpec> buildVocabulary() {
  std::vector<TypeSpec> v;

  // ---------------- script tools ----------------
  {
    // A script type with neither arguments nor methods. Its members come from the unit table, so
    // they are not listed in this row; the role marks it as the special case.
    TypeSpec t = part("units", "", "Script tools", {}, {},
                      "The unit table. `units u()` then `4.25 * u.inch`; every member is the SI value of "
                      "one of that unit and carries its dimension, so a wrong unit is caught. `units` works "
                      "without a declaration too.");
    // Set on the local before the move, since part has no parameter for the role.
    t.role = TypeRole::Units;
    v.push_back(std::move(t));
    // Handled like units: the two members are named in the doc text, and the role tells the type
    // apart from an ordinary object with no arguments.
    TypeSpec c = part("constants", "", "Script tools", {}, {},
                      "Mathematical constants: members `pi` and `e`. `constants` works without a declaration too.");
    c.role = TypeRole::Constants;
    v.push_back(std::move(c));
    // The script type called function, made with part, not to be confused with the C++ helper of
    // that name used for the rows below. It starts empty and gets its data through add_sample
    // calls, so it has a method and no arguments.
    v.push_back(part("function", "", "Script tools", {},
                     {method("add_sample", {anyNumber("x", "where the sample sits"), anyNumber("y", "its value")},
                             "Adds one sample. Samples may come in any order; they are sorted by x.")},
                     "A curve made of samples, read with straight lines between them: timing curves (x "
                     "engine speed, y spark advance), port flow (x valve lift, y flow), lift profiles (x "
                     "crank angle from the lobe centre, y lift)."));
    // The argument is a plain number, because the result is what carries the flow dimension. Its
    // unit cfm is a label that docUnitFactor maps to 1, not a conversion.
    v.push_back(function("k_carb", "Script tools", {req("flow", kPlain, "cfm", "rating in cubic feet per minute")},
                         "A carburettor-style flow rating (at 1.5 inHg) in CFM, as m^3/s."));
    // A separate function from k_carb although the table converts both units with the same factor:
    // the name records at which pressure the figure was measured.
    v.push_back(function("k_28inH2O", "Script tools", {req("flow", kPlain, "cfm", "flow in cubic feet per minute")},
                         "A flow-bench figure (at 28 inH2O) in CFM, as m^3/s."));
    // The unit inch is what the documentation shows for the radius. What the row demands is a
    // length, so the same argument can be written in another unit of length.
    v.push_back(function("circle_area", "Script tools", {req("radius", kLength, "inch", "circle radius")},
                         "pi r^2."));
    // For a rod of 0.6 kg and 0.15 m the formula in the doc gives 0.6 * 0.0225 / 12 = 0.001125 kg
    // m^2.
    v.push_back(function("rod_moment_of_inertia", "Script tools",
                         {req("mass", kMass, "kg", "rod mass"), req("length", kLength, "m", "rod length")},
                         "m L^2 / 12, a slender rod about its middle."));
    // For a flywheel of 10 kg and 0.15 m radius the formula in the doc gives 10 * 0.0225 / 2 =
    // 0.1125 kg m^2, a value that fits the crankshaft's moment_of_inertia argument.
    v.push_back(function("disk_moment_of_inertia", "Script tools",
                         {req("mass", kMass, "kg", "disk mass"), req("radius", kLength, "m", "disk radius")},
                         "m r^2 / 2, a flat disk about its axis."));
  }

  // ---------------- what the script runs ----------------
  v.push_back(function("set_engine", "What the script runs", {object("engine", "engine", true, "the engine")},
                       "The engine this script describes; a later call replaces an earlier one. A script that "
                       "sets no engine does not load."));
  // The vehicle and transmission types named here and below belong to the section on the engine's
  // car. They are separate from the car and gearbox types, which are parts of the drivetrain
  // block.
  v.push_back(function("set_vehicle", "What the script runs", {object("vehicle", "vehicle", true, "the car")},
                       "The car the engine came in."));
  v.push_back(function("set_transmission", "What the script runs",
                       {object("transmission", "transmission", true, "the gearbox")}, "The car's gearbox."));
  // Takes one drivetrain object, which in turn holds the car, tyres, gearbox, converter and
  // clutch, so the whole block is handed over in one call.
  v.push_back(function("set_drivetrain", "What the script runs",
                       {object("drivetrain", "drivetrain", true, "the drivetrain block")},
                       "The drag strip drivetrain the game writes for a car."));

  // ---------------- engine ----------------
  v.push_back(part(
      "engine", "engine", "Engine",
      {
          text("name", "", "spoken name of the engine"),
          num("starter_torque", kTorque, 150, "lb_ft", "starter motor torque at standstill; it falls to 0 at the starter speed"),
          num("starter_speed", kAngularSpeed, 200, "rpm", "speed the starter spins the engine up to"),
          num("redline", kAngularSpeed, 6500, "rpm", "redline reported to the game"),
          num("dyno_min_speed", kAngularSpeed, 1000, "rpm", "where a dyno sweep starts"),
          num("dyno_max_speed", kAngularSpeed, 7000, "rpm", "where a dyno sweep ends"),
          num("dyno_hold_step", kAngularSpeed, 100, "rpm", "step of the dyno's hold mode"),
          plain("throttle_gamma", 1, "pedal to throttle progression: above 1 the first part of the pedal opens less"),
          whole("simulation_frequency", 10000, "physics steps per second, 1000 to 100000"),
          plain("hf_gain", 0.01, "high-frequency content of the sound: the highs over 2 kHz as loud as hf_gain / 0.01 times their own"),
          plain("jitter", 0.5, "cycle-to-cycle variation heard in the exhaust pulses"),
          plain("noise", 1, "flow noise in the sound"),
          object("fuel", "fuel", false, "the fuel (absent: `fuel()` with its defaults)"),
          object("throttle", "direct_throttle_linkage governor", false, "how the pedal reaches the throttle (absent: direct)"),
          plain("knock_sensitivity", 1, "how readily the engine knocks; 0 never knocks"),
          flag("knock_damage", true, "knock wears the engine"),
          whole("plugs_per_cylinder", 1, "spark plugs per cylinder, 1 or 2 (two light the charge faster)"),
          plain("misfire_probability", 0, "chance that a cylinder misfires on a cycle"),
          plain("cylinder_fuel_spread", 0, "how unevenly the fuel is shared between cylinders (0 even)"),
          plain("fuel_enrichment", 1, "fuel delivered against the stoichiometric amount at full load"),
          plain("idle_fuel_enrichment", 0, "extra enrichment at idle, added to fuel_enrichment"),
          plain("power_adder_volume", 1, "loudness of supercharger and turbo sounds"),
          plain("knock_volume", 1, "loudness of knock: the end gas going off, heard through the block"),
          plain("idle_lope", 1, "how much a big cam's idle lopes"),
          plain("idle_lope_base", 0, "lope even a mild cam has"),
          num("idle_screw_rpm", kAngularSpeed, 0, "rpm", "idle speed an idle governor holds; 0 no governor"),
          plain("intake_sound", 1, "loudness of the induction sound"),
          num("sound_leveler_time", kTime, 0, "sec", "time constant of the output leveller; 0 the default"),
          plain("sound_brightness", 0, "treble tilt of the sound, decibels"),
          plain("sound_crack", 1, "strength of exhaust crackle"),
          plain("sound_body", 1, "how much of the engine's body resonance is heard"),
      },
      {
          method("add_crankshaft", {object("crankshaft", "crankshaft", true, "the crankshaft")},
                 "Mounts the crankshaft (exactly one)."),
          method("add_cylinder_bank", {object("bank", "cylinder_bank", true, "the bank")},
                 "Adds a bank of cylinders; banks and their cylinders are numbered in the order they are added."),
          method("add_ignition_module", {object("ignition_module", "ignition_module", true, "the ignition")},
                 "Fits the ignition (exactly one)."),
          method("add_supercharger", {object("supercharger", "supercharger", true, "the blower")},
                 "Fits a supercharger."),
          method("add_turbocharger", {object("turbocharger", "turbocharger", true, "the turbo")},
                 "Fits a turbocharger (count inside it for twins)."),
          method("add_nitrous", {object("nitrous", "nitrous", true, "the kit")}, "Fits a nitrous kit."),
      },
      "The engine. Everything else hangs on it through its methods; `set_engine` hands it to the "
      "simulator."));
  // Shares the kind governor with the type after it, since both answer the same question: how the
  // pedal reaches the throttle. The engine's throttle argument names the two types in its accepts
  // list, so a third way would have to be added there as well.
  v.push_back(part("direct_throttle_linkage", "governor", "Engine", {plain("gamma", 1, "pedal to plate progression")}, {},
                   "The pedal works the throttle plate directly."));
  {
    // Both speeds are required, as no default would suit every engine. gamma has one, and at 1 the
    // pedal is passed on without reshaping.
    TypeSpec gov = part("governor", "governor", "Engine",
                        {req("min_speed", kAngularSpeed, "rpm", "speed the governor holds at closed pedal"),
                         req("max_speed", kAngularSpeed, "rpm", "speed where it closes the throttle"),
                         plain("gamma", 1, "pedal to speed progression")},
                        {}, "A speed governor: the pedal asks for a speed from min_speed (closed) to max_speed "
                            "(wide open) and the governor opens the throttle as far as that speed needs, closing it "
                            "past the speed.");
    v.push_back(std::move(gov));
  }

  // ---------------- fuel ----------------
  TypeSpec fuel = part(
      "fuel", "fuel", "Fuel",
      {
          num("molecular_mass", kMass, 100, "g", "mass of one mole of fuel"),
          num("energy_density", kSpecificEnergy, 48.1, "kJ/g", "heat released burning a unit mass (lower heating value)"),
          num("density", kDensity, 0.755, "kg/L", "liquid density"),
          plain("molecular_afr", 12.5, "moles of O2 to burn one mole completely (12.5 for octane); the intake must meter the same"),
          plain("max_burning_efficiency", 0.8, "share of the charge's fuel that burns at best"),
          plain("burning_efficiency_randomness", 0.5, "cycle-to-cycle spread of the burn (most of a big cam's lope)"),
          plain("low_efficiency_attenuation", 0.6, "how hard a weak cycle falls off"),
          plain("max_turbulence_effect", 2, "most the charge's turbulence can speed the flame"),
          plain("max_dilution_effect", 10, "how much burnt gas left in the cylinder slows the flame"),
          plain("octane", 0, "anti-knock rating; 0 not rated (no knock from octane)"),
          num("latent_heat", kSpecificEnergy, 0, "kJ/kg", "heat taken evaporating it"),
          plain("charge_cooling_fraction", 0, "share of the latent heat taken from the charge"),
          flag("afr_follows_fuel", false, "every intake meters this fuel's molecular_afr whatever it says"),
          plain("product_ratio", 0, "moles of burnt gas per mole of the charge that burns (air and fuel vapour); 0 from the chemistry"),
          plain("rich_limit", 0, "richest mixture (fraction of stoichiometric fuel, 0.05 to 1 as lambda) that still burns; 0 none"),
          plain("lean_limit", 0, "leanest mixture (lambda) that still burns; 0 none"),
          plain("flame_speed_factor", 1, "laminar flame speed against gasoline"),
          num("decomposition_energy", kSpecificEnergy, 0, "kJ/kg", "heat a self-oxidising fuel (nitro) releases without air"),
          plain("decomposition_fraction", 0, "share of the fuel past what the air burns that burns without air (decomposes)"),
          plain("decomposition_product_ratio", 1, "moles of gas per mole of fuel decomposed"),
          plain("crack", 1, "how readily unburnt fuel cracks in the exhaust"),
          object("turbulence_to_flame_speed_ratio", "function", false,
                 "turbulent over laminar flame speed (y) against the charge's turbulence over the laminar flame "
                 "speed (x: half the mean piston speed over 0.5 m/s, so the mean piston speed in m/s); absent: the "
                 "simulator's own, about 1 + 1.6 x^0.84"),
      },
      {}, "A fuel's chemistry and how it burns in this engine. Without `fuel:` an engine burns `fuel()`.");
  // Pushed by copy, since the presets below are made from this same local. A changed default in
  // fuel reaches those presets that do not replace it.
  v.push_back(fuel);
  // Chemistry from the game's fuel table; molecular_afr from the mass ratio
  // (138.3 g of air carries one mole of O2).
  auto mafr = [](double afrMass, double molarG) { return std::round(afrMass * molarG / 138.3 * 1000) / 1000; };
  // The helper mafr gives 14.7 * 100 / 138.3 = 10.629 moles of oxygen per mole of fuel, rounded to
  // three decimals, in place of the base type's 12.5. afr_follows_fuel is switched on so that the
  // intakes meter this mixture even when they state their own. The game's fuels below do the same.
  v.push_back(preset(fuel, "gasoline_87",
                     {pv("molecular_mass", 100), pv("energy_density", 43.4), pv("density", 0.755),
                      pv("molecular_afr", mafr(14.7, 100)), pv("octane", 87), pv("latent_heat", 350),
                      pv("charge_cooling_fraction", 0.3), pv("afr_follows_fuel", 1)},
                     "Pump gasoline, 87 octane."));
  // Differs from gasoline_87 in octane and density alone; the mixture, the heat of combustion and
  // the charge cooling are the same.
  v.push_back(preset(fuel, "gasoline_93",
                     {pv("molecular_mass", 100), pv("energy_density", 43.4), pv("density", 0.745),
                      pv("molecular_afr", mafr(14.7, 100)), pv("octane", 93), pv("latent_heat", 350),
                      pv("charge_cooling_fraction", 0.3), pv("afr_follows_fuel", 1)},
                     "Premium gasoline, 93 octane."));
  // The heavier molecule needs more oxygen per mole: 15.1 * 114.2 / 138.3 rounds to 12.469, close
  // to the 12.5 the fuel type names for octane.
  v.push_back(preset(fuel, "race_gas_110",
                     {pv("molecular_mass", 114.2), pv("energy_density", 44.3), pv("density", 0.72),
                      pv("molecular_afr", mafr(15.1, 114.2)), pv("octane", 110), pv("latent_heat", 300),
                      pv("charge_cooling_fraction", 0.3), pv("afr_follows_fuel", 1)},
                     "Leaded race gasoline, close to iso-octane."));
  // Here mafr gives 9.8 * 50.4 / 138.3 = 3.571. The small ratio means far more fuel for the same
  // air, and together with the higher latent_heat this makes charge cooling count for more than
  // with gasoline.
  v.push_back(preset(fuel, "e85",
                     {pv("molecular_mass", 50.4), pv("energy_density", 29.2), pv("density", 0.781),
                      pv("molecular_afr", mafr(9.8, 50.4)), pv("octane", 105), pv("latent_heat", 800),
                      pv("charge_cooling_fraction", 0.5), pv("flame_speed_factor", 1.1), pv("afr_follows_fuel", 1)},
                     "85 percent ethanol."));
  // 6.46 * 32.04 / 138.3 rounds to 1.497, next to the 1.5 moles of oxygen that the chemistry of
  // methanol asks for. rich_limit replaces the base type's 0, which stands for no limit, so this
  // fuel has a bound on the rich side.
  v.push_back(preset(fuel, "methanol",
                     {pv("molecular_mass", 32.04), pv("energy_density", 19.9), pv("density", 0.792),
                      pv("molecular_afr", mafr(6.46, 32.04)), pv("octane", 109), pv("latent_heat", 1100),
                      pv("charge_cooling_fraction", 0.6), pv("flame_speed_factor", 1.15), pv("rich_limit", 0.5),
                      pv("afr_follows_fuel", 1)},
                     "Methanol race fuel."));
  // An octane of 0 means not rated, not a fuel that knocks at once. Mind the units when changing
  // figures: energy_density is in kJ/g and decomposition_energy in kJ/kg, so 11.3 and 4500 compare
  // as 11300 against 4500. The decomposition values cover the heat and gas released by fuel that
  // finds no air.
  v.push_back(preset(fuel, "nitromethane",
                     {pv("molecular_mass", 61.04), pv("energy_density", 11.3), pv("density", 1.137),
                      pv("molecular_afr", mafr(1.7, 61.04)), pv("octane", 0), pv("latent_heat", 560),
                      pv("charge_cooling_fraction", 0.5), pv("flame_speed_factor", 0.8), pv("rich_limit", 0.3),
                      pv("decomposition_energy", 4500), pv("decomposition_fraction", 0.1),
                      pv("decomposition_product_ratio", 2.5), pv("crack", 2), pv("afr_follows_fuel", 1)},
                     "Nitromethane: carries its own oxygen."));
  // mafr gives 1.9 * 58.0 / 138.3 = 0.797, a little above the 0.750 of nitromethane, because the
  // methanol in the mix brings no oxygen to spare. The decomposition energy and gas yield are the
  // same as for nitromethane, with a slightly larger share decomposing.
  v.push_back(preset(fuel, "top_fuel_nitro",
                     {pv("molecular_mass", 58.0), pv("energy_density", 11.9), pv("density", 1.1),
                      pv("molecular_afr", mafr(1.9, 58.0)), pv("octane", 0), pv("latent_heat", 620),
                      pv("charge_cooling_fraction", 0.5), pv("flame_speed_factor", 0.85), pv("rich_limit", 0.3),
                      pv("decomposition_energy", 4500), pv("decomposition_fraction", 0.12),
                      pv("decomposition_product_ratio", 2.5), pv("crack", 2.5), pv("afr_follows_fuel", 1)},
                     "The Top Fuel mix: 90 percent nitromethane, 10 percent methanol."));

  // ---------------- crankshaft and cylinders ----------------
  v.push_back(part("crankshaft", "crankshaft", "Crankshaft and cylinders",
                   {
                       req("throw", kLength, "inch", "crank radius: half the stroke"),
                       num("flywheel_mass", kMass, 22, "lb", "flywheel mass"),
                       num("mass", kMass, 55, "lb", "crankshaft mass"),
                       num("friction_torque", kTorque, 7.5, "lb_ft", "friction at low speed; it grows with speed"),
                       opt("moment_of_inertia", kInertia, "kg*m2",
                           "inertia of crank and flywheel; absent: worked out from the masses and throw"),
                       num("tdc", kAngle, 0, "deg", "the script's reference angle (layout only: phases come from the journals, banks and firing order)"),
                       plain("position_x", 0, "drawing position"),
                       plain("position_y", 0, "drawing position"),
                   },
                   {method("add_rod_journal", {object("rod_journal", "rod_journal", true, "the journal")},
                           "Adds a rod journal; cylinders name the journal their rod runs on.")},
                   "The crankshaft."));
  // An example of the rule in the doc: with the journal at 135 degrees and the bank at 45, the
  // crank has to stand at -90, which is 270 degrees, for top dead centre. A wrong sign on either
  // angle moves the cylinder to another place in the cycle.
  v.push_back(part("rod_journal", "rod_journal", "Crankshaft and cylinders",
                   {req("angle", kAngle, "deg", "angle of the crank pin, in the direction of rotation")}, {},
                   "A crank pin. A cylinder is at top dead centre when its journal's angle plus the crank "
                   "angle equals its bank's angle."));
  {
    // Held in a local so that paramsType can be filled in and the companion built before the row
    // goes into the table. The other types with shared values follow the same three steps.
    TypeSpec bank = part(
        "cylinder_bank", "bank", "Crankshaft and cylinders",
        {
            num("angle", kAngle, 0, "deg", "angle of the bank's axis, in the direction of rotation"),
            req("bore", kLength, "inch", "cylinder bore"),
            req("deck_height", kLength, "inch", "crank centre to the deck"),
            plain("position_x", 0, "drawing position; its side, left below 0 or right above, places the bank in the stereo"),
            plain("position_y", 0, "drawing position (drawing only: height is not heard)"),
            plain("display_depth", 0, "drawing depth"),
            flag("flip_display", false, "drawing mirror"),
            plain("offset", 0, "layout offset of the bank along the crank (drawing only)"),
        },
        {
            method("add_cylinder",
                   {
                       object("piston", "piston", true, "the piston"),
                       object("connecting_rod", "connecting_rod", true, "the rod"),
                       object("rod_journal", "rod_journal", true, "the crank pin the rod runs on"),
                       object("intake", "intake", true, "the intake that feeds it"),
                       object("exhaust_system", "exhaust_system", true, "the exhaust it blows into"),
                       object("ignition_wire", "ignition_wire", true, "its plug wire"),
                       num("primary_length", kLength, 0, "inch", "extra header length of this port"),
                       plain("sound_attenuation", 1, "how loudly this cylinder's pulse is heard"),
                   },
                   "Adds a cylinder to the bank."),
            method("set_cylinder_head", {object("head", "cylinder_head", true, "the head")},
                   "Puts the head on the bank (a later call replaces it)."),
        },
        "A bank of cylinders sharing a bore, a deck and a head.");
    // Has to spell the name that parametersOf builds, the type's name followed by _parameters.
    // Nothing compares the two, so renaming the type means changing this text as well.
    bank.paramsType = "cylinder_bank_parameters";
    // Must come before the move on the next line, since parametersOf reads the arguments, kind,
    // section and name of the row.
    v.push_back(parametersOf(bank));
    v.push_back(std::move(bank));
  }
  {
    // compression_height is the one argument without a default, because together with the rod
    // length, the crank throw and the deck height it fixes where the crown stops. displacement is
    // signed, so a dish is written as a negative volume.
    TypeSpec piston = part("piston", "piston", "Crankshaft and cylinders",
                           {
                               num("mass", kMass, 600, "g", "piston with pin and rings"),
                               req("compression_height", kLength, "inch", "pin centre to crown"),
                               num("wrist_pin_position", kLength, 0, "inch", "pin offset from the bore axis"),
                               num("displacement", kVolume, 0, "cc", "dome volume: a dome is positive, a dish negative"),
                               plain("blowby", 0, "ring leakage past the end gaps: 0 sealed, 1 a healthy ring pack, more as they wear"),
                           },
                           {}, "A piston.");
    piston.paramsType = "piston_parameters";
    // The companion drops the required mark on compression_height, so a shared block may hold just
    // a mass, for instance, and leave the height to each piston.
    v.push_back(parametersOf(piston));
    v.push_back(std::move(piston));
    // The two optional values depend on each other and on the length. With the centre of mass at
    // its documented 0.3 of the length, a is 0.3 L and b is 0.7 L, so m a b comes to 0.21 m L^2:
    // about 0.0028 kg m^2 for 0.6 kg and 0.15 m.
    TypeSpec rod = part("connecting_rod", "rod", "Crankshaft and cylinders",
                        {
                            num("mass", kMass, 600, "g", "rod mass"),
                            opt("moment_of_inertia", kInertia, "kg*m2",
                                "about its centre of mass; felt as the rod swings; absent: that of its mass shared "
                                "between its ends, m a b"),
                            opt("center_of_mass", kLength, "inch", "from the big end; absent: 0.3 of the length"),
                            req("length", kLength, "inch", "centre to centre"),
                            refused(opt("slave_throw", kLength, "inch", "radial engines: slave pin radius on the master rod")),
                        },
                        {}, "A connecting rod.");
    // The companion's name again, written out to match what parametersOf makes of connecting_rod.
    rod.paramsType = "connecting_rod_parameters";
    v.push_back(parametersOf(rod));
    v.push_back(std::move(rod));
  }

  // ---------------- heads and cams ----------------
  v.push_back(part("cylinder_head", "head", "Heads and cams",
                   {
                       req("chamber_volume", kVolume, "cc", "combustion chamber volume"),
                       num("intake_runner_volume", kVolume, 150, "cc", "intake port volume"),
                       num("intake_runner_cross_section_area", kArea, 12, "cm2", "intake port area"),
                       num("exhaust_runner_volume", kVolume, 80, "cc", "exhaust port volume"),
                       num("exhaust_runner_cross_section_area", kArea, 9, "cm2", "exhaust port area"),
                       plain("flow_attenuation", 1, "scales both flow curves"),
                       plain("lift_scale", 1, "scales the cam's lift at the valve (rocker ratio change)"),
                       object("camshaft", "camshaft", true, "the cam that works its valves"),
                       object("intake_port_flow", "function", false, "intake flow (y) against valve lift (x)"),
                       object("exhaust_port_flow", "function", false, "exhaust flow (y) against valve lift (x)"),
                   },
                   {method("add_flow_sample",
                           {req("lift", kLength, "thou", "valve lift"),
                            req("intake", kFlow, "k_28inH2O", "intake port flow at that lift"),
                            req("exhaust", kFlow, "k_28inH2O", "exhaust port flow at that lift")},
                           "Adds one row of the flow bench sheet. Samples add to the port flow functions, if any.")},
                   "A cylinder head: chambers, ports, their flow and the cam. It needs at least two flow "
                   "samples per port."));
  {
    // Most positions are optional and fall back on one another, down to lobe_separation. With the
    // defaults the intake peaks 110 degrees after overlap and the exhaust 110 before. An advance
    // of 4 moves both earlier, to 106 after and 114 before. The second lobes have the same chain,
    // ending at the first lobes' values.
    TypeSpec cam = part(
        "camshaft", "cam", "Heads and cams",
        {
            num("lobe_separation", kAngle, 110, "deg", "lobe separation angle (cam degrees)"),
            opt("intake_lobe_center", kAngle, "deg", "intake centreline after overlap TDC (crank degrees); absent: lobe_separation"),
            opt("exhaust_lobe_center", kAngle, "deg", "exhaust centreline before overlap TDC (crank degrees); absent: lobe_separation"),
            num("advance", kAngle, 0, "deg", "moves both lobes earlier by this many crank degrees"),
            num("base_radius", kLength, 0.6, "inch", "base circle radius"),
            object("intake_lobe", "cam_lobe harmonic_cam_lobe function", true, "intake lobe"),
            object("exhaust_lobe", "cam_lobe harmonic_cam_lobe function", true, "exhaust lobe"),
            object("vtec_intake_lobe", "cam_lobe harmonic_cam_lobe function", false, "second intake lobe"),
            object("vtec_exhaust_lobe", "cam_lobe harmonic_cam_lobe function", false, "second exhaust lobe"),
            opt("vtec_intake_lobe_center", kAngle, "deg", "second intake centreline; absent: intake_lobe_center"),
            opt("vtec_exhaust_lobe_center", kAngle, "deg", "second exhaust centreline; absent: exhaust_lobe_center"),
            opt("vtec_lobe_separation", kAngle, "deg", "second lobe separation; absent: lobe_separation"),
            num("min_rpm", kAngularSpeed, 0, "rpm", "speed above which the second lobes work"),
            plain("min_throttle_position", 0, "throttle above which the second lobes work"),
            num("min_speed", kSpeed, 0, "mph", "road speed above which the second lobes work"),
        },
        {}, "The cam card: the lobes and where they sit. Lobe lift and duration are at the valve.");
    cam.paramsType = "camshaft_parameters";
    // In the companion the intake and exhaust lobes are no longer required, so a shared cam block
    // can hold the separation and base radius while each camshaft names its own lobes.
    v.push_back(parametersOf(cam));
    v.push_back(std::move(cam));
  }
  // One list for both lobe types, passed by copy to each, so a script can swap one type for the
  // other without touching its arguments.
  std::vector<ArgSpec> lobeArgs = {
      req("duration_at_50_thou", kAngle, "deg", "crank degrees the valve is open more than 0.050 inch"),
      req("lift", kLength, "thou", "peak lift at the valve (before the head's lift_scale)"),
      plain("gamma", 1, "shape: below 1 fuller and squarer, above 1 peakier"),
      whole("steps", 256, "samples in the lift profile, 16 to 1024"),
  };
  // Worked for 220 degrees, 500 thou and gamma 1: (1 - x^2)^3 has to be 0.050 / 0.500 = 0.1, which
  // gives x = 0.732. Half the lobe is then 110 / 0.732, about 150 degrees, and the whole lobe is
  // about 301 degrees wide. The lift has to be above 0.050 inch for such a width to exist.
  v.push_back(part("cam_lobe", "cam", "Heads and cams", lobeArgs, {},
                   "A polynomial lobe: lift = lift (1 - x^2)^(3 gamma) for x from -1 to 1 across the lobe, "
                   "with its width set so that the lift is 0.050 inch at +-duration/2. Gentle ramps, like a "
                   "hydraulic flat-tappet lobe."));
  // The same 220 degrees, 500 thou and gamma 1 give cos(pi x) = -0.8 and x = 0.795, so half the
  // lobe is 110 / 0.795, about 138 degrees. The lobe is about 277 degrees wide against 301 for
  // cam_lobe, which is where the quicker ramps come from.
  v.push_back(part("harmonic_cam_lobe", "cam", "Heads and cams", lobeArgs, {},
                   "A harmonic lobe: lift = lift ((1 + cos(pi x)) / 2)^gamma for x from -1 to 1 across the "
                   "lobe, its width set so that the lift is 0.050 inch at +-duration/2. Quicker ramps than "
                   "cam_lobe for the same duration."));

  // ---------------- intake ----------------
  {
    // The main flow can be written in two ways, as a flow or as a bare CFM number. Neither
    // argument can be marked required, since either one will do, so the rule that one is needed
    // stands in the doc text and not in the flags. The bare CFM arguments have a factor of 1 and
    // still have to be converted by whoever reads them.
    TypeSpec intake = part(
        "intake", "intake", "Intake",
        {
            num("plenum_volume", kVolume, 2.5, "L", "plenum volume"),
            num("plenum_cross_section_area", kArea, 100, "cm2", "plenum area"),
            opt("intake_flow_rate", kFlow, "k_carb", "rated flow of the throttle or carburettor, wide open"),
            opt("carburetor_cfm", kPlain, "cfm", "the same as a plain CFM rating (one of the two is needed)"),
            opt("idle_flow_rate", kFlow, "k_carb", "flow past the idle plate and bypass; absent: 1 CFM per litre it feeds"),
            opt("idle_flow_rate_cfm", kPlain, "cfm", "the same as a plain CFM rating"),
            plain("idle_throttle_plate_position", 1, "where the closed throttle rests: 1 shut, 0.99 leaves 1 percent of the throttle open"),
            num("runner_flow_rate", kFlow, 300, "k_carb", "rated flow of each runner"),
            num("runner_length", kLength, 6, "inch", "runner length"),
            plain("velocity_decay", 0.5, "how quickly the charge's motion dies away"),
            opt("molecular_afr", kPlain, "", "mixture metered, as the fuel's molecular_afr; absent: the fuel's own"),
            plain("throttle_gamma", 1, "plate angle to flow progression"),
        },
        {}, "The intake: throttle or carburettor, plenum and runners. Its plenum pressure is the manifold "
            "pressure the game reads.");
    // Naming the companion links the two rows: from intake one can find the type whose objects may
    // supply its shared values.
    intake.paramsType = "intake_parameters";
    v.push_back(parametersOf(intake));
    v.push_back(std::move(intake));
  }

  // ---------------- exhaust ----------------
  {
    // With the defaults, the documented fallback for volume is 31.67 cm^2 times 100 inches, which
    // is 0.003167 * 2.54 = 0.00804 m^3, or about 8 litres. volume uses opt so that this figure
    // follows a changed area or length; a fixed default would not.
    TypeSpec ex = part(
        "exhaust_system", "exhaust", "Exhaust",
        {
            req("outlet_flow_rate", kFlow, "k_carb", "flow of the mufflers and tail pipes"),
            num("primary_tube_length", kLength, 20, "inch", "header primary length"),
            num("primary_flow_rate", kFlow, 300, "k_carb", "flow of one primary"),
            num("collector_cross_section_area", kArea, 31.67, "cm2", "collector and pipe area"),
            num("length", kLength, 100, "inch", "pipe length from collector to outlet"),
            opt("volume", kVolume, "L", "gas volume of the system; absent: area times length"),
            plain("audio_volume", 1, "loudness of this system"),
            plain("velocity_decay", 0.5, "how quickly the gas's motion dies away"),
            object("impulse_response", "impulse_response pipe_exhaust_sound", false,
                   "its sound: a recording (LIB.NAME or impulse_response()) or pipe_exhaust_sound(); absent: plain pulses"),
        },
        {}, "One exhaust system: the cylinders that name it blow into it.");
    ex.paramsType = "exhaust_system_parameters";
    // outlet_flow_rate loses its required mark in the companion, so several systems can share the
    // pipe dimensions and still state their own outlet flow.
    v.push_back(parametersOf(ex));
    v.push_back(std::move(ex));
  }
  {
    // No arguments and no methods: the members a script reads from it are recordings, whose names
    // recordingNames() lists. The role marks that its members are not found in this row.
    TypeSpec lib = part("impulse_response_library", "exhaust", "Exhaust", {}, {},
                        "The recorded exhausts: `impulse_response_library ir()` then `ir.default_0` names one.");
    lib.role = TypeRole::Library;
    v.push_back(std::move(lib));
  }
  // The counterpart of the library for a recording outside it. The file name has no default, while
  // the level does.
  v.push_back(part("impulse_response", "exhaust", "Exhaust",
                   {reqText("filename", "recording file, relative to the script folders"),
                    plain("volume", 1, "level of the recording")},
                   {}, "A recorded exhaust from a file of its own."));
  // Shared by the muffler and level_muffler arguments below, so that the two accept the same
  // words.
  const std::string mufflers = "auto stock turbo chambered glasspack none";
  // For the sizes a 0 means that the value is worked out, so these use num with a default of 0.
  // level_muffler is different: its empty default makes it a choice without one, and leaving it
  // out stays distinct from writing auto or none.
  v.push_back(part(
      "pipe_exhaust_sound", "pipes", "Exhaust",
      {
          choice("header", "auto manifold ram_horn shorty tri_y long_tube zoomie turbo_manifold turbo_header", "auto",
                 "header kind; auto from the pipe lengths"),
          choice("muffler", mufflers, "auto", "muffler kind; auto from the recording it replaces"),
          choice("crossover", "none h x", "none", "crossover pipe between the banks"),
          choice("outlet", "auto tailpipe open_collector side_dump zoomie turbo_dump", "auto", "how the gas leaves"),
          whole("primaries", 0, "header tubes per collector; 0 counted from the engine"),
          num("primary_length", kLength, 0, "inch", "header tube length for the sound; 0 from the exhaust system"),
          num("primary_diameter", kLength, 0, "inch", "header tube diameter; 0 worked out"),
          num("collector_diameter", kLength, 0, "inch", "collector diameter; 0 worked out"),
          num("collector_length", kLength, 0, "inch", "collector length; 0 worked out"),
          num("crossover_position", kLength, 0, "inch", "crossover distance from the collectors; 0 worked out"),
          num("pipe_diameter", kLength, 0, "inch", "exhaust pipe diameter; 0 worked out"),
          num("pipe_length", kLength, 0, "inch", "pipe length to the muffler; 0 worked out"),
          num("muffler_length", kLength, 0, "inch", "muffler length; 0 worked out"),
          num("muffler_diameter", kLength, 0, "inch", "muffler size; 0 worked out"),
          num("tail_length", kLength, 0, "inch", "tail pipe length; 0 worked out"),
          num("bank_offset", kLength, 0, "inch", "extra pipe on the other bank's side"),
          flag("turbine", false, "a turbine sits in the exhaust"),
          num("gas_temperature", kTemperature, 0, "K", "exhaust gas temperature; 0 worked out"),
          num("listener_distance", kLength, 0, "m", "listening distance; 0 the default"),
          plain("pipe_amount", 0.5, "how much of the pipes' own ringing is heard"),
          plain("volume", 1, "level of the pipe sound"),
          object("legacy", "impulse_response", false, "the recording these pipes replace (LIB.NAME)"),
          choice("level_muffler", mufflers, "", "the muffler the legacy recording was made with"),
      },
      {}, "An exhaust sound made from its pipes, as an exhaust system's impulse_response."));

  // ---------------- ignition ----------------
  v.push_back(part("ignition_module", "ignition", "Ignition",
                   {
                       object("timing_curve", "function", true, "spark advance (y, angle) against engine speed (x)"),
                       num("rev_limit", kAngularSpeed, 7000, "rpm", "the rev limiter cuts the spark above this"),
                       num("limiter_duration", kTime, 0.05, "sec", "how long a limiter cut lasts: a short hard cut holds the revs at the limit"),
                   },
                   {method("connect_wire",
                           {object("wire", "ignition_wire", true, "the plug wire"),
                            opt("angle", kAngle, "deg", "crank angle of its firing TDC (0 to 720); absent: the next TDC")},
                           "Connects the wires in firing order. Without angles each wire fires at the first top "
                           "dead centre of its cylinder after the wire before; with angles (all or none) each fires "
                           "at the given one, which must be a top dead centre of its cylinder.")},
                   "The ignition: timing curve, rev limiter and the firing order."));
  // Has no values at all; what counts is which object it is. The same wire is given to
  // add_cylinder and to connect_wire, and that links the cylinder to its turn in the firing order.
  v.push_back(part("ignition_wire", "ignition", "Ignition", {}, {},
                   "A plug wire: what ties a cylinder to its place in the firing order."));

  // ---------------- car ----------------
  const std::string kRigid = "; the driveline here is rigid: a script that asks it to wind up is refused";
  // kRigid is added to the doc text of the flex arguments. Unlike refused(), it sets no mark in
  // the row: these arguments keep their defaults of 0 and false, which describe a rigid driveline,
  // so writing those values out is within what the doc allows.
  v.push_back(part("vehicle", "vehicle", "The engine's car",
                   {
                       num("mass", kMass, 1614, "kg", "car mass"),
                       plain("drag_coefficient", 0.3, "drag coefficient"),
                       num("cross_sectional_area", kArea, 2.3226, "m2", "frontal area"),
                       plain("diff_ratio", 3.42, "rear axle ratio"),
                       num("tire_radius", kLength, 16, "inch", "tyre radius"),
                       num("rolling_resistance", kForce, 200, "N", "rolling resistance force"),
                       plain("stiffness", 0, "driveline stiffness; 0 rigid" + kRigid),
                       plain("damping", 0, "driveline damping" + kRigid),
                       num("max_flex", kAngle, 0, "deg", "most the driveline winds up" + kRigid),
                       flag("limit_flex", false, "hold the wind-up to max_flex" + kRigid),
                       flag("simulate_flex", false, "simulate driveline wind-up" + kRigid),
                   },
                   {}, "The car the engine came in."));
  // The clutch flex arguments follow the vehicle's pattern, with defaults that mean rigid. Gears
  // are not an argument but come from add_gear calls, so their order in the script is the order of
  // the gears.
  v.push_back(part("transmission", "transmission", "The engine's car",
                   {
                       num("max_clutch_torque", kTorque, 600, "lb_ft", "clutch capacity"),
                       plain("clutch_stiffness", 0, "clutch stiffness; 0 rigid" + kRigid),
                       plain("clutch_damping", 0, "clutch damping" + kRigid),
                       num("max_clutch_flex", kAngle, 0, "deg", "most the clutch winds up" + kRigid),
                       flag("limit_clutch_flex", false, "hold the wind-up to max_clutch_flex" + kRigid),
                       flag("simulate_flex", false, "simulate clutch wind-up" + kRigid),
                   },
                   {method("add_gear", {req("ratio", kPlain, "", "gear ratio")}, "Adds the next forward gear.")},
                   "The car's gearbox."));

  // ---------------- drivetrain block ----------------
  v.push_back(part("drivetrain", "", "Drivetrain block",
                   {
                       object("car", "car", false, "body and suspension"),
                       object("tires", "tires", false, "rear tyres"),
                       object("gearbox", "gearbox", false, "gearbox and its gears"),
                       object("converter", "torque_converter", false, "torque converter (automatics)"),
                       object("clutch", "clutch", false, "clutch (manual and clutchless boxes)"),
                       opt("rear_gear", kPlain, "", "rear axle ratio"),
                       opt("rear_gear_efficiency", kPlain, "", "axle efficiency, fraction"),
                       opt("axle_inertia", kInertia, "kg*m2", "axle and driveshaft inertia"),
                       opt("launch_rpm", kAngularSpeed, "rpm", "launch limiter"),
                       opt("track_grip", kPlain, "", "track grip, fraction of a prepared track"),
                       opt("ambient_temperature", kPlain, "", "air temperature, degrees Celsius"),
                       opt("start_setback", kLength, "foot", "start setback"),
                   },
                   {}, "The drag strip drivetrain the game writes (`set_drivetrain(drivetrain(...))`). Arguments "
                       "left out take the simulator's defaults."));
  // Everything is made with opt, so a value left out is seen as absent and the simulator can use
  // its own. A default here would hide that. The spring rates have no unit name; the empty unit
  // has a factor of 1, so their figures are in N/m.
  v.push_back(part("car", "", "Drivetrain block",
                   {
                       opt("mass", kMass, "lb", "car weight"), opt("rear_weight", kPlain, "", "share on the rear, fraction"),
                       opt("cg_height", kLength, "inch", "centre of gravity height"), opt("wheelbase", kLength, "inch", "wheelbase"),
                       opt("frontal_area", kArea, "m2", "frontal area"), opt("drag_coefficient", kPlain, "", "drag coefficient"),
                       opt("downforce_coefficient", kPlain, "", "downforce coefficient"),
                       opt("rear_downforce_share", kPlain, "", "rear share of the downforce, fraction"),
                       opt("front_tire_diameter", kLength, "inch", "front tyre size"),
                       opt("front_wheel_inertia", kInertia, "kg*m2", "front wheel inertia"),
                       opt("front_grip", kPlain, "", "front tyre grip"),
                       opt("front_brake_torque", kTorque, "lb_ft", "front brakes"),
                       opt("rear_brake_torque", kTorque, "lb_ft", "rear brakes"),
                       opt("rollout", kLength, "inch", "rollout"), opt("parachute_drag_area", kArea, "m2", "parachute size"),
                       opt("front_spring", kSpringRate, "", "front spring rate, N/m"),
                       opt("rear_spring", kSpringRate, "", "rear spring rate, N/m"),
                       opt("front_rebound", kPlain, "", "front shock extension"), opt("front_bump", kPlain, "", "front shock compression"),
                       opt("rear_rebound", kPlain, "", "rear shock extension"), opt("rear_bump", kPlain, "", "rear shock compression"),
                       opt("anti_squat", kPlain, "", "anti-squat, fraction"), opt("front_travel", kLength, "inch", "front travel"),
                       opt("wheelie_bar_length", kLength, "inch", "wheelie bar length; 0 none"),
                       opt("wheelie_bar_height", kLength, "inch", "wheelie bar height"),
                   },
                   {}, "Body and suspension of the drivetrain block."));
  // Temperatures in this block are plain numbers in degrees Celsius, because a single factor
  // cannot carry the offset between Celsius and kelvin. compound has an empty default and so
  // counts as absent when not written. For pressure and grip a written 0 asks for the compound's
  // own value.
  v.push_back(part("tires", "", "Drivetrain block",
                   {
                       choice("compound", "street drag_radial slick", "", "tyre compound"),
                       opt("diameter", kLength, "inch", "tyre diameter"), opt("width", kLength, "inch", "tread width"),
                       opt("pressure", kPressure, "psi_lbf", "pressure; 0 the compound's"),
                       opt("grip", kPlain, "", "grip; 0 the compound's"), opt("peak_slip", kPlain, "", "slip at peak grip, fraction"),
                       opt("slide_grip", kPlain, "", "spinning grip, fraction of peak"), opt("mass", kMass, "lb", "tyre and wheel"),
                       opt("inertia", kInertia, "kg*m2", "tyre and wheel inertia"),
                       opt("relaxation_length", kLength, "inch", "sidewall wind-up"),
                       opt("rolling_resistance", kPlain, "", "rolling resistance coefficient"),
                       opt("growth", kPlain, "", "growth at speed, fraction"),
                       opt("optimum_temperature", kPlain, "", "best tread temperature, degrees Celsius"),
                       opt("temperature_sensitivity", kPlain, "", "grip lost away from the best temperature"),
                       opt("tread_mass", kMass, "kg", "tread rubber"),
                   },
                   {}, "Rear tyres of the drivetrain block."));
  // The box has its gears added by calls to gear, in order, each with its own optional shift point
  // or timer. The method is named differently from add_gear on transmission, so the two blocks are
  // not interchangeable. type, shift_logic and auto_shift have no defaults, which keeps not
  // written apart from a definite choice.
  v.push_back(part("gearbox", "", "Drivetrain block",
                   {
                       choice("type", "manual automatic clutchless", "", "gearbox kind"),
                       choice("shift_logic", "race street", "", "automatic shift logic"),
                       opt("part_throttle_shift_rpm", kAngularSpeed, "rpm", "light throttle shift point"),
                       opt("shift_time", kTime, "sec", "shift time"), opt("shift_cut_time", kTime, "sec", "ignition cut on a shift"),
                       opt("shift_torque", kTorque, "lb_ft", "shift firmness"), opt("efficiency", kPlain, "", "efficiency, fraction"),
                       opt("input_inertia", kInertia, "kg*m2", "input inertia"), opt("output_inertia", kInertia, "kg*m2", "output inertia"),
                       optFlag("auto_shift", "shift by itself"),
                   },
                   {method("gear",
                           {req("ratio", kPlain, "", "gear ratio"), opt("shift_rpm", kAngularSpeed, "rpm", "shift point out of this gear"),
                            opt("shift_timer", kTime, "sec", "time in this gear before a timed shift")},
                           "Adds the next forward gear.")},
                   "Gearbox of the drivetrain block."));
  // lockup is a flag without a default, so a converter that does not mention it is distinct from
  // one that says false. coupling_point and torque_ratio are plain ratios with no unit.
  v.push_back(part("torque_converter", "", "Drivetrain block",
                   {
                       opt("stall_speed", kAngularSpeed, "rpm", "stall speed"), opt("stall_torque", kTorque, "lb_ft", "torque at stall"),
                       opt("torque_ratio", kPlain, "", "torque multiplication at stall"),
                       opt("coupling_point", kPlain, "", "coupling point, fraction of input speed"),
                       opt("impeller_inertia", kInertia, "kg*m2", "impeller inertia"),
                       opt("turbine_inertia", kInertia, "kg*m2", "turbine inertia"), optFlag("lockup", "lock-up clutch"),
                       opt("lockup_torque", kTorque, "lb_ft", "lock-up strength"), opt("lockup_speed", kSpeed, "mph", "lock-up speed"),
                   },
                   {}, "Torque converter of the drivetrain block."));
  // One type serves both kinds of box: a manual clutch is described by torque, while the base
  // torque, timer and counterweight values describe a launch clutch. As none is required, a script
  // writes just those that fit.
  v.push_back(part("clutch", "", "Drivetrain block",
                   {
                       opt("torque", kTorque, "lb_ft", "clutch capacity"), opt("base_torque", kTorque, "lb_ft", "launch clutch base"),
                       opt("release_time", kTime, "sec", "launch clutch timer"),
                       opt("centrifugal_torque", kTorque, "lb_ft", "counterweight torque"),
                       opt("centrifugal_rpm", kAngularSpeed, "rpm", "counterweight speed"),
                       opt("inertia", kInertia, "kg*m2", "clutch inertia"), opt("mass", kMass, "kg", "clutch mass"),
                   },
                   {}, "Clutch of the drivetrain block."));

  // ---------------- power adders ----------------
  TypeSpec blower = part(
      "supercharger", "supercharger", "Power adders",
      {
          choice("type", "roots twin_screw centrifugal", "roots", "blower kind"),
          plain("drive_ratio", 1, "blower turns per crank turn"),
          opt("displacement", kVolume, "cubic_inches", "air moved per blower turn (roots and twin screw need it)"),
          plain("efficiency", 0.55, "adiabatic efficiency"),
          plain("volumetric_efficiency", 0.9, "how well the rotors seal"),
          num("max_boost", kPressure, 0, "psi_lbf", "a relief valve opens above this boost; 0 no limit"),
          opt("impeller_diameter", kLength, "mm", "impeller size (centrifugal needs it)"),
          whole("lobes", 3, "rotor lobes"),
          whole("gear_teeth", 0, "drive gear teeth, for the gear whine; 0 a belt"),
          flag("bypass_valve", true, "a bypass valve opens off boost at light load"),
          flag("draw_through", false, "the throttle sits above the blower"),
          plain("intercooler_effectiveness", 0, "intercooler; 0 none"),
          num("boost_volume", kVolume, 0, "L", "boost plumbing volume; 0 worked out"),
          plain("drive_efficiency", 0.95, "belt efficiency"),
          plain("whine_volume", 1, "blower whine loudness"),
          plain("gear_whine_volume", 1, "gear whine loudness"),
      },
      {}, "A supercharger, for `engine.add_supercharger(...)`.");
  // A copy, as the presets below still read blower. Its displacement and impeller_diameter are
  // optional because which of them is needed depends on type, which the required flag cannot
  // express.
  v.push_back(blower);
  // displacement is in cubic inches, the unit of the argument. At 1.1 turns per crank turn the
  // blower sweeps 411 * 1.1, about 452 cubic inches for each turn of the crank.
  v.push_back(preset(blower, "blower_6_71", {pt("type", "roots"), pv("displacement", 411), pv("drive_ratio", 1.1)},
                     "A 6-71 Roots blower, 10 percent overdriven."));
  // The same drive as the 6-71 with a larger case: 548 * 1.1 is about 603 cubic inches per crank
  // turn.
  v.push_back(preset(blower, "blower_8_71", {pt("type", "roots"), pv("displacement", 548), pv("drive_ratio", 1.1)},
                     "An 8-71 Roots blower, 10 percent overdriven."));
  // 959 * 1.1 is about 1055 cubic inches per crank turn. gear_teeth is set because the base type's
  // 0 stands for a belt, which has no gear whine.
  v.push_back(preset(blower, "blower_14_71",
                     {pt("type", "roots"), pv("displacement", 959), pv("drive_ratio", 1.1), pv("efficiency", 0.58),
                      pv("gear_teeth", 40)},
                     "A 14-71 Roots blower, 10 percent overdriven."));
  // The argument is in cubic inches, so 4.5 litres is divided by 0.016387064 litres per cubic
  // inch, giving about 274.6. preset multiplies this by the factor for cubic inches again, and the
  // stored value is back at 4.5 litres in SI.
  v.push_back(preset(blower, "twin_screw_4_5l",
                     {pt("type", "twin_screw"), pv("displacement", 4.5 / 0.016387064), pv("drive_ratio", 1.8),
                      pv("efficiency", 0.7), pv("volumetric_efficiency", 0.92), pv("lobes", 4), pv("gear_teeth", 40),
                      pv("intercooler_effectiveness", 0.6)},
                     "A 4.5 litre twin-screw blower with an intercooler."));
  // Gives the impeller size and leaves displacement without a value, as that applies to the roots
  // and twin-screw types. The drive ratio covers the whole step-up from crank to impeller: 6000
  // rpm at the crank is 63000 rpm at the impeller.
  v.push_back(preset(blower, "centrifugal_f1",
                     {pt("type", "centrifugal"), pv("impeller_diameter", 118), pv("drive_ratio", 10.5),
                      pv("efficiency", 0.75), pv("max_boost", 20), pv("intercooler_effectiveness", 0.7)},
                     "A large race centrifugal blower."));
  // turbine_wheel and inertia use opt, since they are worked out from other sizes: a 76 mm inducer
  // gives a wheel of 1.08 * 76, about 82 mm. wastegate_spring and wastegate_span add up, so with
  // the defaults the gate begins to open at 12 psi of boost and is fully open at 14.
  TypeSpec turbo = part(
      "turbocharger", "turbo", "Power adders",
      {
          whole("count", 1, "number of turbos, 1 to 4"),
          num("compressor_inducer", kLength, 76, "mm", "compressor inducer diameter"),
          plain("compressor_efficiency", 0.75, "compressor peak efficiency"),
          opt("turbine_wheel", kLength, "mm", "turbine wheel diameter; absent: 1.08 times the inducer"),
          plain("turbine_ar", 0.96, "turbine housing A/R"),
          plain("turbine_efficiency", 0.75, "turbine peak efficiency"),
          opt("inertia", kInertia, "kg*m2", "rotor inertia; absent: worked out from the wheels"),
          num("wastegate_spring", kPressure, 12, "psi_lbf", "boost the wastegate opens at"),
          num("wastegate_diameter", kLength, 46, "mm", "wastegate valve size"),
          num("wastegate_span", kPressure, 2, "psi_lbf", "boost rise from cracking to fully open"),
          flag("blow_off_valve", true, "a blow-off valve vents boost on a lifted throttle"),
          flag("bov_vent_to_atmosphere", true, "the blow-off valve vents outside (heard)"),
          plain("intercooler_effectiveness", 0, "intercooler; 0 none"),
          num("boost_volume", kVolume, 0, "L", "boost plumbing volume; 0 worked out"),
          num("max_boost", kPressure, 0, "psi_lbf", "pop-off valve; 0 none"),
          plain("whistle_volume", 1, "turbo whistle loudness"),
          plain("bov_volume", 1, "blow-off loudness"),
          plain("wastegate_volume", 1, "wastegate loudness"),
          plain("flutter_volume", 1, "compressor flutter loudness"),
          plain("exhaust_muffling", 0.5, "how much the turbine muffles the exhaust"),
      },
      {}, "A turbocharger, for `engine.add_turbocharger(...)`.");
  v.push_back(turbo);
  // One preset for each inducer size in millimetres, with the other sizes scaled from it and the
  // 76 mm turbo as the starting point. Adding a size to this list is enough to make its preset,
  // and the number also goes into the name, as in turbo_88mm.
  for (int d : {76, 88, 98}) {
    // Multiplying by 100, rounding and dividing again keeps two decimals. The three sizes give
    // 0.96, 1.15 and 1.31.
    double ar = std::round((0.96 + 0.016 * (d - 76)) * 100) / 100;
    // Wheel and wastegate are rounded to whole millimetres: 88 gives a wheel of 95 and a gate of
    // 57, and 98 gives 106 and 66. For 76 the gate stays at the base type's 46.
    v.push_back(preset(turbo, fmt::format("turbo_{}mm", d),
                       {pv("compressor_inducer", d), pv("turbine_wheel", std::round(1.08 * d)), pv("turbine_ar", ar),
                        pv("wastegate_diameter", std::round(46 + 0.9 * (d - 76)))},
                       fmt::format("A single {} mm turbo.", d)));
  }
  // Zero has a meaning of its own for max_rpm, where it lifts the upper limit. flow_per_hp instead
  // uses opt, so that leaving it out means worked out and a written 0 remains a value. Its figure
  // is in g/s but recorded as a plain number, so it gets no conversion here.
  TypeSpec nitrous = part("nitrous", "nitrous", "Power adders",
                          {
                              choice("kit", "wet dry", "wet", "wet sprays its own fuel; dry leans on the injectors"),
                              num("shot", kPower, 100, "hp", "rated shot"),
                              plain("dry_fuel_compensation", 1, "dry kit: share of the extra fuel the injectors add"),
                              num("min_rpm", kAngularSpeed, 3000, "rpm", "the kit works above this speed"),
                              num("max_rpm", kAngularSpeed, 0, "rpm", "and below this one; 0 no limit"),
                              plain("arm_throttle", 0.9, "throttle needed to arm it"),
                              opt("flow_per_hp", kPlain, "", "nitrous flow per horsepower, g/s; absent: worked out"),
                              num("bottle_size", kMass, 10, "lb", "bottle contents"),
                              num("bottle_pressure", kPressure, 950, "psi_lbf", "bottle pressure"),
                              num("timing_retard", kAngle, 0, "deg", "timing pulled while it sprays"),
                              plain("cooling_effectiveness", 0.5, "how much it cools the charge"),
                              plain("hiss_volume", 1, "hiss loudness"),
                          },
                          {}, "A nitrous kit, for `engine.add_nitrous(...)`.");
  // Copied for the same reason as fuel and blower: two presets still follow.
  v.push_back(nitrous);
  v.push_back(preset(nitrous, "nitrous_dry", {pt("kit", "dry"), pv("shot", 75)}, "A 75 hp dry kit."));
  // The base type already defaults to wet. Stating it here keeps this preset a wet kit should that
  // default change.
  v.push_back(preset(nitrous, "nitrous_wet", {pt("kit", "wet"), pv("shot", 150), pv("timing_retard", 4)},
                     "A 150 hp wet kit."));
  return v;
}

// The comparator std::less<> lets find take a string_view directly, without building a std::string
// for each lookup.
const std::map<std::string, UnitInfo, std::less<>>& unitMap() {
  // Dims of the script library's units; the factors are the game's unit table.
  static const std::map<std::string, UnitInfo, std::less<>> map = [] {
    // The dimension for each known unit name; the factors come from vuveru::unitTable. J and Nm
    // share a dimension, since both are newton metres, and so the dimension alone cannot tell
    // energy from torque. In the two rows written as Dim{0, 0, -1, 0, 1} the places stand for m,
    // kg, s, rad and mol, which makes moles per second.
    const std::map<std::string, Dim> dims = {
        {"N", kForce}, {"lbf", kForce}, {"kg", kMass}, {"g", kMass}, {"lb", kMass},
        {"m", kLength}, {"cm", kLength}, {"mm", kLength}, {"km", kLength}, {"inch", kLength},
        {"foot", kLength}, {"thou", kLength}, {"mile", kLength}, {"sec", kTime}, {"minute", kTime},
        {"hour", kTime}, {"Nm", kTorque}, {"lb_ft", kTorque}, {"m3", kVolume}, {"cc", kVolume},
        {"mL", kVolume}, {"L", kVolume}, {"cubic_feet", kVolume}, {"cubic_inches", kVolume}, {"gal", kVolume},
        {"mol", kAmount}, {"kmol", kAmount}, {"mmol", kAmount}, {"lbmol", kAmount},
        {"mol_per_sec", Dim{0, 0, -1, 0, 1}}, {"scfm", Dim{0, 0, -1, 0, 1}}, {"m2", kArea}, {"cm2", kArea},
        {"Pa", kPressure}, {"kPa", kPressure}, {"MPa", kPressure}, {"atm", kPressure}, {"psi", kPressure},
        {"psig", kPressure}, {"inHg", kPressure}, {"inH2O", kPressure}, {"K", kTemperature},
        {"C", kTemperature}, {"F", kTemperature}, {"J", kTorque}, {"kJ", kTorque}, {"MJ", kTorque},
        {"rad", kAngle}, {"deg", kAngle}, {"rpm", kAngularSpeed}, {"mph", kSpeed}, {"psi_lbf", kPressure},
        {"W", kPower}, {"kW", kPower}, {"hp", kPower},
    };
    std::map<std::string, UnitInfo, std::less<>> m;
    // Goes by the unit table and not by dims, so a name that stands in dims alone does not become
    // a unit. If the table held a name twice, emplace would keep the first.
    for (const auto& [name, factor] : vuveru::unitTable()) {
      auto it = dims.find(name);
      // A unit with no entry in dims is kept as a plain number. A new unit with a dimension
      // therefore needs a row in dims as well, or quantities written in it count as dimensionless.
      m.emplace(name, UnitInfo{factor, it == dims.end() ? kPlain : it->second});
    }
    return m;
  }();
  return map;
}

}  // namespace

// Gives wording that fits into an error message. Dimensions with a familiar name are matched
// first, and others are spelled out in base units: moles per second comes out as a value in s^-1
// mol.
std::string describeDim(const Dim& d) {
  static const std::vector<std::pair<Dim, const char*>> names = {
      {kPlain, "a plain number"}, {kLength, "a length"}, {kArea, "an area"}, {kVolume, "a volume"},
      {kMass, "a mass"}, {kTime, "a time"}, {kAngle, "an angle"}, {kAngularSpeed, "an engine speed"},
      {kSpeed, "a speed"}, {kFlow, "a flow"}, {kForce, "a force"}, {kTorque, "a torque or energy"},
      {kPressure, "a pressure"}, {kPower, "a power"}, {kInertia, "a moment of inertia"},
      {kSpecificEnergy, "an energy per mass"}, {kDensity, "a density"}, {kTemperature, "a temperature"},
      {kAmount, "an amount of substance"}, {kSpringRate, "a spring rate"},
  };
  // The first match wins, so where two quantities share a dimension one entry has to name both, as
  // with torque or energy. Plain numbers are caught here too, which is why the code below need not
  // handle a dimension with no units in it.
  for (const auto& [dim, name] : names)
    if (dim == d) return name;
  // The order has to match the places in Dim::e, since both are read with the same index.
  static const char* base[] = {"m", "kg", "s", "rad", "mol", "K"};
  std::string s;
  for (size_t i = 0; i < 6; i++) {
    if (d.e[i] == 0) continue;
    if (!s.empty()) s += " ";
    s += base[i];
    // An exponent of 1 is left out, so a metre shows as m and not as m^1.
    if (d.e[i] != 1) s += fmt::format("^{}", d.e[i]);
  }
  return "a value in " + s;
}

// The result is a position in args, and -1 means there is no such argument, so callers have to
// test it before indexing. The comparison is exact, including case.
int MethodSpec::argIndex(std::string_view n) const {
  for (size_t i = 0; i < args.size(); i++)
    if (args[i].name == n) return int(i);
  return -1;
}

// The position also serves for Object::args, which runs parallel to the type's args. preset uses
// it to find the row whose default it replaces.
int TypeSpec::argIndex(std::string_view n) const {
  for (size_t i = 0; i < args.size(); i++)
    if (args[i].name == n) return int(i);
  return -1;
}

// Returns null for an unknown method. The pointer leads into this TypeSpec's own vector, so it is
// good for as long as that object stays in place and its methods are unchanged; for rows of
// vocabulary() that is the rest of the program.
const MethodSpec* TypeSpec::method(std::string_view n) const {
  for (const MethodSpec& m : methods)
    if (m.name == n) return &m;
  return nullptr;
}

const std::vector<TypeSpec>& vocabulary() {
  // Built on the first call, and C++ makes that initialisation happen once even if several threads
  // arrive together. If a preset throws while the table is built, the static stays unset and the
  // next call tries again.
  static const std::vector<TypeSpec> table = buildVocabulary();
  return table;
}

// Finds types, functions, presets and parameters companions alike, since they are rows of the same
// table. An unknown name gives null.
const TypeSpec* findType(std::string_view name) {
  static const std::map<std::string, const TypeSpec*, std::less<>> index = [] {
    std::map<std::string, const TypeSpec*, std::less<>> m;
    // The loop variable has to be a reference: a copy would leave the index full of pointers to a
    // dead local. The pointers stay good because the table is constant once built.
    for (const TypeSpec& t : vocabulary()) m.emplace(t.name, &t);
    return m;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

// The members of impulse_response_library. Scripts write them after a dot, as in ir.default_0, so
// a new name has to be a valid identifier.
const std::vector<std::string>& recordingNames() {
  static const std::vector<std::string> names = {
      "default_0",      "real_engine_0",         "real_engine_1",       "real_engine_2",       "sharp_0",
      "mild_exhaust_0", "mild_exhaust_0_reverb", "minimal_muffling_01", "minimal_muffling_02", "minimal_muffling_03"};
  return names;
}

// Returns null for an unknown unit, in contrast to docUnitFactor, which answers 1. The pointer
// leads into a static map that is not changed after it is built, so it can be kept.
const UnitInfo* findUnit(std::string_view name) {
  const auto& m = unitMap();
  auto it = m.find(name);
  return it == m.end() ? nullptr : &it->second;
}

const std::vector<std::string>& unitNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    // The map is sorted, so the names come out in character order with capitals first: K stands
    // before cc.
    for (const auto& [name, info] : unitMap()) n.push_back(name);
    return n;
  }();
  return names;
}

// Turns a figure in a documentation unit into SI and is used for the defaults in this table. The
// flow ratings are names of script functions, so they are answered here before the unit table is
// asked.
double docUnitFactor(std::string_view unit) {
  // cfm marks arguments that are plain CFM numbers: 750 stays 750, and the code that uses the
  // argument does the conversion. Returning kCfm here would convert twice.
  if (unit.empty() || unit == "cfm") return 1;
  if (unit == "k_carb" || unit == "k_28inH2O") return kCfm;
  auto [f, ok] = vuveru::unitFactor(unit);
  // A name the table does not know leaves the figure unscaled and raises no error, so the spelling
  // of a new row's unit deserves a second look.
  return ok ? f : 1;
}

}  // namespace pistara::script
