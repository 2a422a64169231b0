// The vocabulary table against what the game reads and writes: every known parameter,
// every callee, every drivetrain argument and every unit; the README rendered from it;
// and the blocks the game generates (power adders, exhaust layout, drivetrain, default
// main node) loading into the description.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "script/load.h"
#include "script/vocabulary.h"
#include "vuveru/drivetrain_params.h"
#include "vuveru/units.h"

namespace fs = std::filesystem;
using namespace pistara::script;

namespace {

// Holds the script vocabulary to what depends on it. Literal lists of parameters and callees, and
// the drivetrain and unit tables from vuveru, are looked up in it entry by entry, so a missing
// entry is reported by name. The table is then checked against itself and against the marked
// section of the README, which one test can also rewrite on request. The last two tests go through
// the loader instead: they copy the fixture scripts to a temp directory of their own, edit
// big_block.mr there and check the description that loadEngine returns.
const std::string kScripts = std::string(VANTORY_FIXTURES) + "/scripts";

// Looks at the type's own arguments first, then at those of each of its methods, and does not say
// which one matched. A negative argIndex means the argument is absent.
bool typeOrMethodTakes(const TypeSpec& t, std::string_view arg) {
  if (t.argIndex(arg) >= 0) return true;
  for (const MethodSpec& m : t.methods)
    if (m.argIndex(arg) >= 0) return true;
  return false;
}

TEST(ScriptVocabulary, EveryKnownParameterHasAnArgument) {
  // The game's known parameters by part kind (what its editor reads and writes).
  const std::vector<std::pair<std::string, std::string>> known = {
      {"engine", "starter_torque starter_speed redline dyno_min_speed dyno_max_speed dyno_hold_step throttle_gamma "
                 "simulation_frequency hf_gain jitter noise knock_sensitivity knock_damage plugs_per_cylinder "
                 "misfire_probability cylinder_fuel_spread fuel_enrichment idle_fuel_enrichment power_adder_volume "
                 "knock_volume idle_lope idle_lope_base idle_screw_rpm intake_sound sound_leveler_time sound_brightness "
                 "sound_crack sound_body"},
      {"fuel", "molecular_mass energy_density density molecular_afr max_burning_efficiency burning_efficiency_randomness "
               "low_efficiency_attenuation max_turbulence_effect max_dilution_effect crack octane latent_heat "
               "charge_cooling_fraction afr_follows_fuel product_ratio rich_limit lean_limit flame_speed_factor "
               "decomposition_energy decomposition_fraction decomposition_product_ratio"},
      {"crankshaft", "throw flywheel_mass mass friction_torque moment_of_inertia tdc"},
      {"rod_journal", "angle"},
      {"bank", "angle bore deck_height"},
      {"piston", "mass compression_height wrist_pin_position displacement"},
      {"rod", "mass moment_of_inertia center_of_mass length"},
      {"head", "chamber_volume intake_runner_volume intake_runner_cross_section_area exhaust_runner_volume "
               "exhaust_runner_cross_section_area flow_attenuation lift_scale"},
      {"cam", "duration_at_50_thou lift gamma steps lobe_separation intake_lobe_center exhaust_lobe_center advance "
              "base_radius vtec_intake_lobe_center vtec_exhaust_lobe_center vtec_lobe_separation"},
      {"intake", "plenum_volume plenum_cross_section_area intake_flow_rate carburetor_cfm idle_flow_rate idle_flow_rate_cfm "
                 "idle_throttle_plate_position runner_flow_rate runner_length velocity_decay molecular_afr throttle_gamma"},
      {"exhaust", "outlet_flow_rate primary_tube_length primary_flow_rate collector_cross_section_area length volume "
                  "audio_volume velocity_decay"},
      {"pipes", "header primaries primary_length primary_diameter collector_diameter collector_length crossover "
                "crossover_position pipe_diameter pipe_length muffler muffler_length muffler_diameter tail_length outlet "
                "bank_offset turbine gas_temperature listener_distance pipe_amount volume legacy"},
      {"cylinder", "sound_attenuation primary_length"},
      {"ignition", "rev_limit limiter_duration"},
      {"vehicle", "mass drag_coefficient cross_sectional_area diff_ratio tire_radius rolling_resistance stiffness damping "
                  "max_flex limit_flex simulate_flex"},
      {"transmission", "max_clutch_torque clutch_stiffness clutch_damping max_clutch_flex limit_clutch_flex simulate_flex"},
      {"governor", "min_speed max_speed gamma"},
      {"supercharger", "type drive_ratio displacement efficiency volumetric_efficiency max_boost impeller_diameter lobes "
                       "gear_teeth bypass_valve draw_through intercooler_effectiveness boost_volume drive_efficiency "
                       "whine_volume gear_whine_volume"},
      {"turbo", "count compressor_inducer compressor_efficiency turbine_wheel turbine_ar turbine_efficiency inertia "
                "wastegate_spring wastegate_diameter wastegate_span blow_off_valve bov_vent_to_atmosphere "
                "intercooler_effectiveness boost_volume max_boost whistle_volume bov_volume wastegate_volume "
                "flutter_volume exhaust_muffling"},
      {"nitrous", "kit shot dry_fuel_compensation min_rpm max_rpm arm_throttle flow_per_hp bottle_size bottle_pressure "
                  "timing_retard cooling_effectiveness hiss_volume"},
  };
  for (const auto& [kind, names] : known) {
    // Splits the row at blanks. The adjacent literals of a row join into one string, so a piece
    // that lacks its trailing blank would fuse two names into one unknown name.
    std::istringstream in(names);
    std::string name;
    while (in >> name) {
      bool found = false;
      // Several types may share a kind, and one of them taking the name is enough.
      for (const TypeSpec& t : vocabulary()) {
        if (kind == "cylinder") {
          // A cylinder's parameters are arguments of cylinder_bank's add_cylinder, so this kind is
          // matched by type name. The name test comes first, so the method pointer is followed
          // only for cylinder_bank.
          found = t.name == "cylinder_bank" && t.method("add_cylinder")->argIndex(name) >= 0;
        } else if (t.kind == kind && typeOrMethodTakes(t, name)) {
          found = true;
        }
        // Stopping at the first hit also protects it: the cylinder branch assigns found afresh for
        // each type, and a later type would reset it to false.
        if (found) break;
      }
      // EXPECT lets the loop run on, so one run lists every missing name, labelled like
      // engine/redline.
      EXPECT_TRUE(found) << kind << "/" << name;
    }
  }
  // Bare parameters: some part takes them. (flow_sample, timing and gear are the values
  // of add_flow_sample, the timing curve's samples and add_gear.)
  for (const char* bare : {"slave_throw", "offset", "blowby", "position_x", "position_y", "display_depth", "flip_display",
                           "min_rpm", "min_speed", "min_throttle_position", "impulse_response", "gamma"}) {
    // These names carry no part kind, so a match on any type or method counts. It shows that the
    // name is known somewhere, not that a particular part takes it.
    bool found = false;
    for (const TypeSpec& t : vocabulary()) found = found || typeOrMethodTakes(t, bare);
    EXPECT_TRUE(found) << bare;
  }
}

TEST(ScriptVocabulary, EveryCalleeTheGameKnowsIsBuiltIn) {
  // Parts, presets, functions such as circle_area, constants such as k_carb and calls such as
  // set_engine are all found through the same findType. Only their presence is checked here, not
  // their arguments.
  for (const char* name :
       {"e85", "fuel", "methanol", "gasoline_87", "gasoline_93", "nitromethane", "race_gas_110", "top_fuel_nitro",
        "engine", "intake", "intake_parameters", "piston", "piston_parameters", "nitrous", "nitrous_dry", "nitrous_wet",
        "vehicle", "governor", "direct_throttle_linkage", "camshaft", "harmonic_cam_lobe", "camshaft_parameters",
        "function", "crankshaft", "rod_journal", "turbo_76mm", "turbo_88mm", "turbo_98mm", "turbocharger", "blower_6_71",
        "blower_8_71", "blower_14_71", "supercharger", "centrifugal_f1", "twin_screw_4_5l", "transmission",
        "cylinder_bank", "cylinder_bank_parameters", "exhaust_system", "exhaust_system_parameters", "impulse_response",
        "connecting_rod", "connecting_rod_parameters", "ignition_module", "pipe_exhaust_sound",
        "impulse_response_library", "units", "constants", "set_engine", "set_vehicle", "set_transmission",
        "set_drivetrain", "drivetrain", "car", "tires", "gearbox", "torque_converter", "clutch", "k_carb", "k_28inH2O",
        "circle_area", "rod_moment_of_inertia", "disk_moment_of_inertia"})
    EXPECT_NE(findType(name), nullptr) << name;
  // These are methods, so each is asked of the type that owns it: transmission has add_gear, while
  // gearbox has gear.
  EXPECT_NE(findType("engine")->method("add_supercharger"), nullptr);
  EXPECT_NE(findType("engine")->method("add_turbocharger"), nullptr);
  EXPECT_NE(findType("engine")->method("add_nitrous"), nullptr);
  EXPECT_NE(findType("gearbox")->method("gear"), nullptr);
  EXPECT_NE(findType("transmission")->method("add_gear"), nullptr);
}

TEST(ScriptVocabulary, DrivetrainArgumentsMatchTheGamesTable) {
  for (const vuveru::dtParam& p : vuveru::dtParams()) {
    std::string section(p.section());
    if (section == "fuel" || section == "cooling" || section == "oil") continue;  // the game's own models
    // Two sections go by another name in scripts: suspension arguments belong to car and converter
    // ones to torque_converter. The remaining sections are named like their type.
    std::string type = section == "suspension" ? "car" : section == "converter" ? "torque_converter" : section;
    const TypeSpec* t = findType(type);
    ASSERT_NE(t, nullptr) << type;
    int i = t->argIndex(p.arg());
    // This has to stop the test, because a negative i cast to size_t would index far outside args.
    ASSERT_GE(i, 0) << p.key;
    const ArgSpec& a = t->args[size_t(i)];
    // The order decides which check applies: a parameter with choices is tested as a Choice even
    // if it also has a unit. One with no choices, flag or unit is only required to exist.
    if (!p.choices.empty()) {
      EXPECT_EQ(a.kind, ArgKind::Choice) << p.key;
      // The blanks around both strings make this a whole-word search: " auto " is not found in "
      // automatic ". It works in one direction, so extra words in accepts go unnoticed.
      for (const auto& c : p.choices) EXPECT_NE((" " + a.accepts + " ").find(" " + c.ID + " "), std::string::npos) << p.key << " " << c.ID;
    } else if (p.isBool) {
      EXPECT_EQ(a.kind, ArgKind::Flag) << p.key;
    } else if (!p.unit.empty()) {
      // The game writes these with dt_units: the argument must take that unit.
      const UnitInfo* u = findUnit(p.unit == "kg*m2" ? "kg" : p.unit);
      ASSERT_NE(u, nullptr) << p.unit;
      Dim want = p.unit == "kg*m2" ? kInertia : u->dim;
      EXPECT_EQ(a.dim, want) << p.key;
    }
  }
  EXPECT_GE(findType("gearbox")->argIndex("auto_shift"), 0);
  // The loop above looks only at a type's own arguments, so the arguments of the gear method need
  // a check of their own.
  const MethodSpec* gear = findType("gearbox")->method("gear");
  EXPECT_GE(gear->argIndex("shift_rpm"), 0);
  EXPECT_GE(gear->argIndex("shift_timer"), 0);
}

TEST(ScriptVocabulary, EveryUnitHasItsDimension) {
  // Walks the vuveru table, so a unit that only the vocabulary has is not visited.
  for (const auto& [name, factor] : vuveru::unitTable()) {
    const UnitInfo* u = findUnit(name);
    ASSERT_NE(u, nullptr) << name;
    // The comparison is exact, with no tolerance: both tables must hold the very same double, not
    // just a close one.
    EXPECT_EQ(u->factor, factor) << name;
    EXPECT_FALSE(u->dim.plain()) << name;
  }
  // The loop accepts any dimension that is not plain, so a torque filed as a pressure would pass
  // it. These three lines pin actual dimensions.
  EXPECT_EQ(findUnit("rpm")->dim, kAngularSpeed);
  EXPECT_EQ(findUnit("lb_ft")->dim, kTorque);
  EXPECT_EQ(findUnit("psi_lbf")->dim, kPressure);
}

TEST(ScriptVocabulary, TableIsConsistent) {
  for (const TypeSpec& t : vocabulary()) {
    for (const ArgSpec& a : t.args) {
      EXPECT_FALSE(a.doc.empty()) << t.name << "." << a.name;
      // A required argument is always written by the script, so a default beside it could never be
      // used.
      EXPECT_FALSE(a.required && a.hasDefault) << t.name << "." << a.name;
      // For an Object argument accepts is a blank-separated list of type names, and each must
      // exist. A Choice argument keeps its words in the same field, so the kind is tested first.
      if (a.kind == ArgKind::Object) {
        std::istringstream in(a.accepts);
        std::string w;
        while (in >> w) EXPECT_NE(findType(w), nullptr) << t.name << "." << a.name << " accepts " << w;
      }
    }
    if (!t.paramsType.empty()) {
      EXPECT_NE(findType(t.paramsType), nullptr) << t.name;
    }
    // A preset must carry the identity of the type it is based on. An empty presetOf means the
    // type is not a preset and has nothing to compare.
    if (!t.presetOf.empty()) {
      EXPECT_EQ(t.identity, findType(t.presetOf)->identity) << t.name;
    }
  }
}

TEST(ScriptVocabulary, ReadmeIsRenderedFromTheTable) {
  const fs::path readme = fs::path(VANTORY_SOURCE_DIR) / "pistara" / "README.md";
  std::ifstream in(readme);
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string begin = "<!-- vocabulary begin -->\n", end = "<!-- vocabulary end -->";
  size_t b = text.find(begin), e = text.find(end);
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(e, std::string::npos);
  std::string rendered = renderVocabularyMarkdown();
  // Takes the text strictly between the markers. The begin marker is 26 characters with its
  // newline, so with b at 100 and e at 500 the section starts at 126 and is 374 long.
  std::string current = text.substr(b + begin.size(), e - b - begin.size());
  // The file is written only when it differs and the variable is set; an empty value counts as
  // set, because only the pointer is tested. An ordinary run leaves the source tree alone and
  // fails on a difference.
  if (current != rendered && std::getenv("PISTARA_WRITE_README")) {
    text.replace(b + begin.size(), e - b - begin.size(), rendered);
    std::ofstream(readme, std::ios::trunc) << text;
    // Brings the compared copy in step with what was just written, so the run that updates the
    // README also passes.
    current = rendered;
  }
  EXPECT_EQ(current, rendered) << "pistara/README.md is out of date: run pistara_tests with PISTARA_WRITE_README=1";
}

// The big block with the blocks the game writes into a car's script.
TEST(ScriptVocabulary, GeneratedBlocksLoad) {
  fs::path dir = fs::temp_directory_path() / ("pistara_generated_" + std::to_string(::getpid()));
  // Clears what an earlier process with the same id may have left, since the copy below does not
  // overwrite existing files.
  fs::remove_all(dir);
  fs::copy(kScripts, dir, fs::copy_options::recursive);
  fs::path file = dir / "engines" / "big_block.mr";
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // Edits text in place, so the replacements add up, and changes only the first match. A failed
  // ASSERT leaves the lambda but not the test: the test is marked as failed and goes on with the
  // text unchanged.
  auto replace = [&text](const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  // The anchor is written back first and the generated blocks follow it as statements of their
  // own, each calling a method on engine.
  replace("        .add_crankshaft(crank)\n",
          "        .add_crankshaft(crank)\n"
          "    // parts: induction roots 8-71\n"
          "    engine.add_supercharger(\n"
          "            supercharger(\n"
          "            type: \"roots\",\n"
          "            displacement: 548.0 * units.cubic_inches,\n"
          "            drive_ratio: 1.1,\n"
          "            efficiency: 0.55,\n"
          "            volumetric_efficiency: 0.86,\n"
          "            lobes: 3,\n"
          "            gear_teeth: 34,\n"
          "            bypass_valve: true,\n"
          "            draw_through: true,\n"
          "            whine_volume: 1.0))\n"
          "    engine.add_turbocharger(\n"
          "            turbocharger(\n"
          "            count: 2,\n"
          "            compressor_inducer: 88.0 * units.mm,\n"
          "            turbine_wheel: 95.0 * units.mm,\n"
          "            turbine_ar: 1.15,\n"
          "            wastegate_spring: 12.0 * units.psi_lbf,\n"
          "            wastegate_diameter: 77.0 * units.mm,\n"
          "            blow_off_valve: true,\n"
          "            intercooler_effectiveness: 0.0,\n"
          "            whistle_volume: 1.0,\n"
          "            bov_volume: 1.0))\n"
          "    // parts: nitrous wet 150.0 hp\n"
          "    engine.add_nitrous(\n"
          "            nitrous(\n"
          "            kit: \"wet\",\n"
          "            shot: 150.0 * units.hp,\n"
          "            min_rpm: 3000.0 * units.rpm,\n"
          "            timing_retard: 4.0 * units.deg,\n"
          "            arm_throttle: 0.9))\n");
  // The exhaust layout's own systems, replacing the script's.
  replace("    exhaust_system ex_left(headers, length: 140 * units.inch, audio_volume: 1.2,\n"
          "        impulse_response: pipe_exhaust_sound(legacy: ir.real_engine_2, header: \"long_tube\", muffler: \"chambered\"))\n",
          "    // parts: exhaust long_tube: Long tube headers\n"
          "    exhaust_system_parameters px_es_params(\n"
          "        outlet_flow_rate: k_carb(650.0),\n"
          "        primary_tube_length: 30.0 * units.inch,\n"
          "        primary_flow_rate: k_carb(360.0),\n"
          "        collector_cross_section_area: circle_area(1.5 * units.inch),\n"
          "        velocity_decay: 0.9\n"
          "    )\n"
          "    exhaust_system ex_left(\n"
          "        px_es_params,\n"
          "        length: 140.0 * units.inch,\n"
          "        audio_volume: 4.207,\n"
          "        impulse_response: pipe_exhaust_sound(header: \"long_tube\", primary_diameter: 1.75 * units.inch, "
          "pipe_diameter: 2.55 * units.inch, pipe_length: 80.0 * units.inch, muffler: \"chambered\", tail_length: 47.0 * "
          "units.inch, crossover: \"x\", bank_offset: 7.0 * units.inch, outlet: \"tailpipe\", turbine: true, legacy: "
          "ir.real_engine_2, level_muffler: \"auto\", pipe_amount: 0.6))\n");
  // Drop the script's own main node and call; the game's default main node and its
  // drivetrain block go at the end.
  size_t mainAt = text.find("public node main {");
  ASSERT_NE(mainAt, std::string::npos);
  // Erases from the main node to the end of the text, which takes the call after it along. The
  // engine node that the new main calls, big_block_454, has to stand before this point.
  text.erase(mainAt);
  // The order matters in what is appended: main is defined and then called, and dt_units is
  // declared before set_drivetrain uses it. The transmission gets six gears and the gearbox three,
  // so the counts checked below tell the two apart.
  text +=
      "\n\n// Added by the Tarvex garage so this engine runs on its own.\n"
      "public node main {\n"
      "    set_engine(big_block_454())\n"
      "    set_vehicle(vehicle(\n"
      "        mass: 1614.0,\n"
      "        drag_coefficient: 0.3,\n"
      "        cross_sectional_area: 2.3226,\n"
      "        diff_ratio: 3.42,\n"
      "        tire_radius: 0.4064,\n"
      "        rolling_resistance: 200.0))\n"
      "    set_transmission(\n"
      "        transmission(max_clutch_torque: 813.5)\n"
      "            .add_gear(2.97)\n"
      "            .add_gear(2.07)\n"
      "            .add_gear(1.43)\n"
      "            .add_gear(1.00)\n"
      "            .add_gear(0.71)\n"
      "            .add_gear(0.57))\n"
      "}\n"
      "\n"
      "main()\n"
      "\n// Drivetrain added by the Tarvex garage (see DRIVETRAIN.txt).\n"
      "units dt_units()\n"
      "set_drivetrain(\n"
      "    drivetrain(\n"
      "        car: car(mass: 3400.0 * dt_units.lb, rear_weight: 0.58, front_spring: 70050.8, anti_squat: 0.6),\n"
      "        tires: tires(compound: \"drag_radial\", diameter: 28.0 * dt_units.inch, width: 10.8 * dt_units.inch),\n"
      "        gearbox: gearbox(type: \"automatic\", auto_shift: true)\n"
      "            .gear(2.48, shift_rpm: 6200.0 * dt_units.rpm)\n"
      "            .gear(1.48, shift_timer: 1.5 * dt_units.sec)\n"
      "            .gear(1.0),\n"
      "        converter: torque_converter(stall_speed: 3000.0 * dt_units.rpm, stall_torque: 400.0 * dt_units.lb_ft),\n"
      "        rear_gear: 3.73))\n";
  std::ofstream(file, std::ios::trunc) << text;
  auto d = pistara::loadEngine(file.string(), {(dir / "lib").string(), (dir / "engines").string()});
  // The description is already in memory, so the directory can go before the assertions, and a
  // failing one leaves nothing behind.
  fs::remove_all(dir);
  ASSERT_TRUE(d.has_value()) << d.error();
  // The size is asserted before the first element is read, here and for the other lists, because
  // indexing an empty vector is undefined.
  ASSERT_EQ(d->superchargers.size(), 1u);
  EXPECT_EQ(d->superchargers[0].type, "roots");
  // 548 cubic inches come to about 0.00898 cubic metres, or 8.98 litres.
  EXPECT_NEAR(d->superchargers[0].displacementM3, 548 * 1.6387064e-05, 1e-12);
  EXPECT_EQ(d->superchargers[0].gearTeeth, 34);
  EXPECT_TRUE(d->superchargers[0].drawThrough);
  ASSERT_EQ(d->turbochargers.size(), 1u);
  EXPECT_EQ(d->turbochargers[0].count, 2);
  // The tolerance pins the rounded factor: 12 times 6894.757 is 82737.084 Pa, and a factor of
  // 6894.757293 would miss it by about 0.0035.
  EXPECT_NEAR(d->turbochargers[0].wastegateSpringPa, 12 * 6894.757, 1e-6);
  EXPECT_NEAR(d->turbochargers[0].compressorInducerM, 0.088, 1e-12);
  ASSERT_EQ(d->nitrous.size(), 1u);
  // 150 hp at 745.7 W each is 111855 W. The finer factor 745.699872 would be off by about 0.019
  // and fail.
  EXPECT_NEAR(d->nitrous[0].shotW, 150 * 745.7, 1e-6);
  // This speed stays in rpm, unlike the converter's stall speed and the gear's shift speed below,
  // which are expected in radians per second.
  EXPECT_NEAR(d->nitrous[0].minRpm, 3000, 1e-6);
  ASSERT_EQ(d->pipeSounds.size(), 1u);
  EXPECT_EQ(d->pipeSounds[0].crossover, "x");
  EXPECT_EQ(d->pipeSounds[0].turbine, 1);
  EXPECT_EQ(d->pipeSounds[0].levelMuffler, "auto");
  EXPECT_NEAR(d->pipeSounds[0].tailLengthM, 47 * 0.0254, 1e-12);
  EXPECT_NEAR(d->exhausts[0].audioVolume, 4.207, 1e-12);
  // Six ratios show that the appended main node ran; the fixture's own main node gives only four.
  EXPECT_EQ(d->transmission.gearRatios.size(), 6u);
  EXPECT_TRUE(d->vehicle.present);
  // Has to stop the test if it fails, because the next line dereferences the optional. The
  // reference taken there points into d and is good for as long as d lives.
  ASSERT_TRUE(d->drivetrain.has_value());
  const pistara::DrivetrainDescription& dt = *d->drivetrain;
  EXPECT_NEAR(dt.car.massKg, 3400 * 0.45359237, 1e-9);
  EXPECT_NEAR(dt.car.rearWeight, 0.58, 1e-12);
  EXPECT_NEAR(dt.car.frontSpringNm, 70050.8, 1e-9);
  EXPECT_NEAR(dt.rearGear, 3.73, 1e-12);
  EXPECT_TRUE(dt.gearbox.autoShift);
  EXPECT_TRUE(dt.gearbox.autoShiftGiven);
  // The script passes a converter and no clutch, so exactly one of the two flags may be set.
  EXPECT_TRUE(dt.hasConverter);
  EXPECT_FALSE(dt.hasClutch);
  // 3000 rpm is about 314.159 rad/s. The factor is cut to nine decimals, which shifts the product
  // by some 4e-7 and stays inside the tolerance.
  EXPECT_NEAR(dt.converter.stallSpeedRadS, 3000 * 0.104719755, 1e-6);
  // The wider tolerance leaves room for a shorter conversion factor: 1.355817456, as the big block
  // tests use, gives a result about 0.0002 lower at 400 lb ft.
  EXPECT_NEAR(dt.converter.stallTorqueNm, 400 * 1.3558179483314004, 1e-3);
  EXPECT_NEAR(dt.tires.diameterM, 28 * 0.0254, 1e-12);
  // Gears keep the order of the chained calls: the first shifts by speed, the second by timer, and
  // the third is given a ratio alone.
  ASSERT_EQ(dt.gearbox.gears.size(), 3u);
  // Despite the Rpm in its name the field is compared in radians per second: 6200 rpm is about
  // 649.26.
  EXPECT_NEAR(dt.gearbox.gears[0].shiftRpmRadS, 6200 * 0.10471975511965977, 1e-6);
  EXPECT_NEAR(dt.gearbox.gears[1].shiftTimerS, 1.5, 1e-12);
  EXPECT_NEAR(dt.gearbox.gears[2].ratio, 1.0, 1e-12);
  EXPECT_EQ(dt.tires.compound, "drag_radial");
  EXPECT_EQ(dt.gearbox.type, "automatic");
}

TEST(ScriptVocabulary, FuelNodesSwapTheChemistryAndKeepTheBurn) {
  fs::path dir = fs::temp_directory_path() / ("pistara_fuels_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::copy(kScripts, dir, fs::copy_options::recursive);
  fs::path file = dir / "engines" / "big_block.mr";
  std::ifstream in(file);
  std::string base((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // Higher than any real value, so the first fuel compared, e85, passes and sets the mark for the
  // next.
  double lastAfr = 1e9;
  // The order matters for the comparison at the end of the loop: e85, methanol and nitromethane
  // must come in this sequence.
  for (const char* fuel : {"gasoline_87", "gasoline_93", "race_gas_110", "e85", "methanol", "nitromethane", "top_fuel_nitro"}) {
    // Each pass starts again from the untouched script. Once a fuel has been swapped in, the
    // gasoline_87 call searched for below is no longer in the text.
    std::string text = base;
    std::string from = "gasoline_87(max_turbulence_effect: 2.0)";
    text.replace(text.find(from), from.size(),
                 std::string(fuel) + "(max_burning_efficiency: 0.85, burning_efficiency_randomness: 0.4, max_turbulence_effect: 2.5)");
    std::ofstream(file, std::ios::trunc) << text;
    auto d = pistara::loadEngine(file.string(), {(dir / "lib").string(), (dir / "engines").string()});
    ASSERT_TRUE(d.has_value()) << fuel << ": " << d.error();
    EXPECT_NEAR(d->fuel.maxBurningEfficiency, 0.85, 1e-12) << fuel;
    // The fixture asks for 2.0, so 2.5 shows that the argument written in this pass reached the
    // description whichever fuel was named.
    EXPECT_NEAR(d->fuel.maxTurbulenceEffect, 2.5, 1e-12) << fuel;
    // The intake meters whatever fuel is in the tank.
    EXPECT_NEAR(d->intakes[0].molecularAfr, d->fuel.molecularAfr, 1e-12) << fuel;
    // A rough floor that catches a value left at zero or in the wrong unit; gasoline_87 has 43.4e6
    // J/kg.
    EXPECT_GT(d->fuel.energyDensityJkg, 1e6) << fuel;
    // Only these three are ranked. The gasolines, the race gas and top_fuel_nitro neither take
    // part in the comparison nor move lastAfr.
    if (std::string(fuel) == "e85" || std::string(fuel) == "methanol" || std::string(fuel) == "nitromethane") {
      EXPECT_LT(d->fuel.molecularAfr, lastAfr) << fuel;  // each needs less oxygen per mole than the one before
      lastAfr = d->fuel.molecularAfr;
    }
  }
  // Removed only after the loop, because all passes rewrite big_block.mr in the same copied tree.
  fs::remove_all(dir);
}

}  // namespace
