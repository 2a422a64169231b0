#include "vuveru/generate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "parts/exhaust.h"
#include "parts/nitrous.h"
#include "test_files.h"
#include "vuveru/car_spec.h"
#include "vuveru/catalog.h"
#include "vuveru/drivetrain_call.h"
#include "vuveru/engine_list.h"
#include "vuveru/script.h"

namespace vuveru {
namespace {

std::string fixtureText(const std::string& name) {
  std::string text = testing::readBytes(std::string(VANTORY_FIXTURES "/") + name);
  EXPECT_FALSE(text.empty()) << name;
  return text;
}

ScriptRef parsed(std::string_view text) {
  auto sc = ParseScript(text);
  EXPECT_TRUE(sc) << (sc ? "" : sc.error().msg);
  return sc ? *sc : std::make_shared<Script>();
}

std::string generated(const CarSpec& car, std::string_view text) {
  auto out = GenerateMR(car, text);
  EXPECT_TRUE(out) << (out ? "" : out.error().msg);
  return out ? *out : std::string();
}

std::string failure(const CarSpec& car, std::string_view text) {
  auto out = GenerateMR(car, text);
  EXPECT_FALSE(out);
  return out ? std::string("<no error>") : out.error().msg;
}

size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) n++;
  return n;
}

const Call* engineCall(const Script& sc, std::string_view node) {
  for (const Call& c : sc.Calls)
    if (!c.Method && c.Callee == "engine" && c.Node == node) return &c;
  return nullptr;
}

TEST(GenerateMR, PlainCarKeepsTheConvertedText) {
  std::string text = fixtureText("big_block_v8.mr");
  CarSpec car;
  car.Name = "plain";
  const CarSpec before = car.Clone();
  std::string out = generated(car, text);
  EXPECT_EQ(out, parsed(text)->Src);
  // The parser's conversion wrapped the recorded exhausts in pipe sound.
  EXPECT_NE(out, text);
  EXPECT_EQ(car, before);
}

TEST(GenerateMR, DefaultMainNodeForABareEngine) {
  const std::string text = parsed(fixtureText("pro_stock.mr"))->Src;
  std::string out = generated(CarSpec{}, text);
  ASSERT_TRUE(out.starts_with(text));
  EXPECT_EQ(out.substr(text.size()),
            "\n\n"
            "// Added by the Tarvex garage so this engine runs on its own.\n"
            "public node main {\n"
            "    set_engine(wedge_500())\n"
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
            "main()\n");
  EXPECT_TRUE(parsed(out)->CallsMain);
}

TEST(GenerateMR, StandaloneSuffixCases) {
  const char* twoEngines = R"(units units()
public node first_engine {
    engine engine(name: "a")
}
private node hidden_engine {
    engine engine(name: "b")
}
public node second_engine {
    engine engine(name: "c")
}
)";
  EXPECT_NE(standaloneSuffix(*parsed(twoEngines)).find("    set_engine(second_engine())\n"), std::string::npos);
  const char* mainNotCalled = R"(units units()
public node e {
    engine engine(name: "a")
}
public node main {
    set_engine(e())
}
)";
  EXPECT_EQ(standaloneSuffix(*parsed(mainNotCalled)), "\nmain()\n");
  EXPECT_EQ(standaloneSuffix(*parsed(fixtureText("big_block_v8.mr"))), "");
  EXPECT_EQ(standaloneSuffix(*parsed("units units()\nnode n {\n    engine engine(name: \"x\")\n}\n")), "");
}

TEST(ApplyOverrides, MismatchesAndOverlaps) {
  std::string text = fixtureText("big_block_v8.mr");
  CarSpec car;
  car.Overrides = {{"zeta:gone/bore", "1"}, {"alpha:gone/stroke", "2"}, {"_:label:bore", "4.3"}};
  EXPECT_EQ(failure(car, text),
            "these changes do not match the engine file any more: alpha:gone/stroke, zeta:gone/bore");
  car.Overrides = {{"build:bore", "4.3"}};
  EXPECT_EQ(failure(car, text), "these changes do not match the engine file any more: build:bore");
  // The cam choice and the cam declaration both start at the declaration.
  car.Overrides = {{"big_block_454:cam/part", "chevy_454_stock_camshaft"},
                   {"big_block_454:cam/decl", "solid_roller_cam cam()"}};
  std::string msg = failure(car, text);
  EXPECT_TRUE(msg.starts_with("two changes overlap at byte ")) << msg;
}

TEST(ApplyOverrides, InsertedParametersGetTheirOwnLines) {
  std::string text = fixtureText("big_block_v8.mr");
  CarSpec car;
  car.Overrides = {{"big_block_454:engine/+idle_screw_rpm", "900 * units.rpm"},
                   {"big_block_454:engine/+knock_sensitivity", "1.5"},
                   {"_:label:bore", "4.3"}};
  std::string out = generated(car, text);
  EXPECT_NE(out.find("        simulation_frequency: 12000,\n"
                     "        idle_screw_rpm: 900 * units.rpm,\n"
                     "        knock_sensitivity: 1.5\n"
                     "    )"),
            std::string::npos);
  EXPECT_NE(out.find("label bore(4.3 * units.inch)"), std::string::npos);
  ScriptRef again = parsed(out);
  EXPECT_EQ(again->byID.at("big_block_454:engine/knock_sensitivity")->orig, "1.5");
}

// Several parameters added to a call that had no arguments are separated by commas.
TEST(ApplyOverrides, SeveralInsertedIntoAnEmptyCall) {
  std::string text = fixtureText("dragster.mr");
  CarSpec car;
  car.Overrides = {{"hemi_dragster:engine/+knock_sensitivity", "1.5"},
                   {"hemi_dragster:engine/+idle_screw_rpm", "900 * units.rpm"},
                   {"hemi_dragster:engine/+jitter", "0.2"}};
  std::string out = generated(car, text);
  EXPECT_NE(out.find("engine engine(idle_screw_rpm: 900 * units.rpm, jitter: 0.2, knock_sensitivity: 1.5)"),
            std::string::npos)
      << out;
  ScriptRef again = parsed(out);
  const Call* engine = engineCall(*again, "hemi_dragster");
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->Args.size(), 3u);

  car.Overrides = {{"hemi_dragster:engine/+jitter", "0.2"}};
  EXPECT_NE(generated(car, text).find("engine engine(jitter: 0.2)"), std::string::npos);
}

TEST(ApplyFuel, ReplacesEveryNodeEngineFuel) {
  CarSpec car;
  car.Fuel = "nitro";
  std::string out = generated(car, fixtureText("small_block_350.mr"));
  EXPECT_NE(out.find("fuel: nitromethane(max_turbulence_effect: 2.0, burning_efficiency_randomness: 0.25)\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("molecular_mass"), std::string::npos);

  car.Fuel = "pump87";
  EXPECT_NE(generated(car, fixtureText("dragster.mr")).find("engine engine(fuel: gasoline_87())"), std::string::npos);
  EXPECT_NE(generated(car, fixtureText("pro_stock.mr"))
                .find("simulation_frequency: 20000,\n        fuel: gasoline_87())"),
            std::string::npos);

  const char* odd = R"(units units()
engine top(name: "top", fuel: fuel(max_turbulence_effect: 3.0))
public node e {
    engine engine(name: "a", fuel: my_fuel)
}
)";
  std::string text = generated(car, odd);
  EXPECT_NE(text.find("engine engine(name: \"a\", fuel: gasoline_87())"), std::string::npos) << text;
  EXPECT_NE(text.find("engine top(name: \"top\", fuel: fuel(max_turbulence_effect: 3.0))"), std::string::npos);

  car.Fuel = "diesel";
  EXPECT_EQ(failure(car, odd), "unknown fuel \"diesel\"");
}

TEST(GenerateMR, PipeChoiceWithAndWithoutALayout) {
  std::string text = fixtureText("small_block_350.mr");
  CarSpec car;
  car.Pipes = std::make_shared<PipeChoice>(PipeChoice{"zoomie", "chambered", "none", "side_dump", 40, 20, 0.7});
  std::string alone = generated(car, text);
  EXPECT_EQ(count(alone, "header: \"zoomie\""), 2u);
  EXPECT_EQ(count(alone, "crossover: \"none\""), 2u);
  EXPECT_EQ(count(alone, "pipe_length: 40.0 * units.inch"), 2u);

  car.PartsExhaust = "long_tube";
  std::string laid = generated(car, text);
  EXPECT_EQ(count(laid, "header: \"zoomie\""), 0u);
  EXPECT_EQ(count(laid, "crossover: \"none\""), 0u);
  EXPECT_NE(laid.find("// parts: exhaust long_tube"), std::string::npos);
  EXPECT_EQ(count(laid, "pipe_length: 40.0 * units.inch"), count(laid, "pipe_exhaust_sound("));
  EXPECT_EQ(count(laid, "tail_length: 20.0 * units.inch"), count(laid, "pipe_exhaust_sound("));

  car.Pipes = std::make_shared<PipeChoice>(PipeChoice{"", "", "h", "", 0, 0, 0});
  EXPECT_GT(count(generated(car, text), "crossover: \"h\""), 0u);

  car.PartsExhaust = "bundle_of_snakes";
  EXPECT_EQ(failure(car, text), "unknown exhaust \"bundle_of_snakes\"");
}

TEST(GenerateMR, RecordedSoundUnwrapsThePipes) {
  CarSpec car;
  car.ExhaustSound = "recorded";
  std::string out = generated(car, fixtureText("big_block_v8.mr"));
  EXPECT_EQ(count(out, "pipe_exhaust_sound("), 0u);
  EXPECT_NE(out.find("impulse_response: ir_lib.default_0"), std::string::npos);
}

TEST(GenerateMR, PowerAdderLevels) {
  struct row {
    const char* kind;
    const char* level;
    double overdrive, boost;
  };
  for (row r : {row{"roots", "mild", 3, 0}, row{"roots", "", 10, 0}, row{"roots", "high", 25, 0},
                row{"roots", "medium", 3, 0}, row{"twin_screw", "mild", 0, 0}, row{"twin_screw", "", 5, 0},
                row{"twin_screw", "high", 20, 0}, row{"turbo", "mild", 0, 8}, row{"twin_turbo", "", 0, 0},
                row{"centrifugal", "high", 0, 22}, row{"none", "high", 0, 0}}) {
    CarSpec car;
    car.Induction = r.kind;
    car.InductionLevel = r.level;
    car.InductionSize = "8-71";
    parts::InductionOptions o = inductionOptions(car);
    EXPECT_EQ(o.Size, "8-71");
    EXPECT_EQ(o.Overdrive, r.overdrive) << r.kind << " " << r.level;
    EXPECT_EQ(o.Boost, r.boost) << r.kind << " " << r.level;
    EXPECT_EQ(o.Inducer, 0);
    EXPECT_FALSE(o.Intercooler || o.NoBlowOff || o.NoBypass);
    EXPECT_EQ(o.Volume, 0);
  }

  std::string text = fixtureText("dragster.mr");
  CarSpec car;
  car.Induction = "none";
  std::string out = generated(car, text);
  EXPECT_EQ(out.find("add_supercharger"), std::string::npos);  // the engine's own blower goes
  car.Induction = "roots";
  car.InductionSize = "14-71";
  car.InductionLevel = "high";
  out = generated(car, text);
  EXPECT_EQ(count(out, ".add_supercharger("), 1u);
  EXPECT_NE(out.find("drive_ratio: 1.25,"), std::string::npos);
  car.Induction = "jet";
  EXPECT_EQ(failure(car, text), "unknown induction \"jet\"");
  car.Induction = "turbo";
  car.InductionSize = "big\n    engine.add_crankshaft(c0)";
  out = generated(car, text);
  ScriptRef turbo = parsed(out);
  int crankshafts = 0;
  for (const Call& c : turbo->Calls) crankshafts += c.Method && c.Callee == "add_crankshaft";
  EXPECT_EQ(crankshafts, 1);
  EXPECT_NE(out.find("// parts: induction turbo big     engine.add_crankshaft(c0)\n"), std::string::npos);
}

TEST(GenerateMR, DrivetrainBlockLast) {
  std::string text = fixtureText("small_block_350.mr");
  const std::string marker = "// Drivetrain added by the Tarvex garage";
  CarSpec car;
  car.Drivetrain = DefaultDrivetrain();
  std::string out = generated(car, text);
  EXPECT_EQ(count(out, marker), 1u);
  EXPECT_TRUE(out.ends_with(DrivetrainCall(*parsed(text), car)));

  // A car on the stand leaves an engine file's own block alone.
  std::string withBlock = out;
  CarSpec stand;
  EXPECT_EQ(count(generated(stand, withBlock), marker), 1u);
  // A car with a drivetrain replaces it.
  car.Drivetrain->Values["drivetrain/rear_gear"] = 4.1;
  std::string replaced = generated(car, withBlock);
  EXPECT_EQ(count(replaced, marker), 1u);
  EXPECT_NE(replaced.find("rear_gear: 4.1))\n"), std::string::npos);
}

// The 350 fixture's own geometry sizes the block: 350 cubic inches, 400 lb-ft.
TEST(DrivetrainCallForACar, SmallBlockThreeSpeed) {
  ScriptRef sc = parsed(fixtureText("small_block_350.mr"));
  CarSpec car;
  EXPECT_EQ(engineTorque(*sc, car), 400);
  EXPECT_EQ(Redline(*sc, car), 6000);
  EXPECT_EQ(DrivetrainCall(*sc, car), "");
  car.Drivetrain = DefaultDrivetrain();
  EXPECT_EQ(DrivetrainCall(*sc, car),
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
  car.Induction = "turbo";
  EXPECT_EQ(engineTorque(*sc, car), 680);
  car.Induction.clear();

  setGearbox(*car.Drivetrain, "lenco4");
  std::string lenco = DrivetrainCall(*sc, car);
  EXPECT_NE(lenco.find("        gearbox: gearbox(type: \"clutchless\", shift_torque: 2500.0 * dt_units.lb_ft, "
                       "auto_shift: false)\n"
                       "            .gear(2.59)\n"
                       "            .gear(1.7)\n"
                       "            .gear(1.3)\n"
                       "            .gear(1.0),\n"
                       "        clutch: clutch(torque: 2000.0 * dt_units.lb_ft, base_torque: 550.0 * dt_units.lb_ft, "
                       "release_time: 0.7 * dt_units.sec, centrifugal_torque: 600.0 * dt_units.lb_ft),\n"),
            std::string::npos)
      << lenco;
  // An engine without a geometry is sized as 450 lb-ft.
  EXPECT_EQ(engineTorque(*parsed("units units()\npublic node e {\n    engine engine(name: \"x\")\n}\n"), CarSpec{}),
            450);
}

// One generated script, checked the way the car load relies on it.
void checkGenerated(const CarSpec& car, const std::string& text, const std::string& what) {
  auto first = GenerateMR(car, text);
  ASSERT_TRUE(first) << what << ": " << first.error().msg;
  auto again = ParseScript(*first);
  ASSERT_TRUE(again) << what << ": " << again.error().msg << "\n" << *first;
  EXPECT_TRUE((*again)->CallsMain || !(*again)->Nodes.contains("main")) << what;
  if (car.Drivetrain) {
    EXPECT_EQ(count(*first, "\n// Drivetrain added by the Tarvex garage"), 1u) << what;
  }
  auto second = GenerateMR(car, text);
  ASSERT_TRUE(second) << what;
  EXPECT_EQ(*first, *second) << what;
}

TEST(GenerateMR, FixtureMatrix) {
  const std::vector<std::string> engines = {"big_block_v8.mr", "small_block_350.mr", "pro_stock.mr", "dragster.mr",
                                            "linked_labels.mr"};
  const std::vector<std::string> fuels = {"", "pump87", "nitro", "e85", "topfuel"};
  std::vector<std::string> layouts = {""};
  for (const auto& t : parts::ExhaustTypes()) layouts.push_back(t.Key);
  struct adder {
    const char* kind;
    const char* size;
    const char* level;
  };
  const std::vector<adder> adders = {{"", "", ""},
                                     {"none", "", ""},
                                     {"roots", "", "mild"},
                                     {"roots", "14-71", "high"},
                                     {"twin_screw", "4.0L", ""},
                                     {"twin_screw", "promod", "high"},
                                     {"centrifugal", "race", "mild"},
                                     {"turbo", "76mm", ""},
                                     {"twin_turbo", "88mm", "high"}};
  std::vector<std::string> kits = {"", "none"};
  for (const auto& k : parts::nitrousKits()) kits.push_back(k.Key);
  const std::vector<std::shared_ptr<const PipeChoice>> pipes = {
      nullptr, std::make_shared<PipeChoice>(PipeChoice{"long_tube", "straight", "x", "tailpipe", 30, 24, 0.8}),
      std::make_shared<PipeChoice>(PipeChoice{"", "open", "none", "", 0, 0, 0})};

  int n = 0;
  for (const std::string& engine : engines) {
    const std::string text = fixtureText(engine);
    // Every layout meets every power adder; fuels, kits and pipes cycle through them.
    for (size_t l = 0; l < layouts.size(); l++)
      for (size_t a = 0; a < adders.size(); a++, n++) {
        CarSpec car;
        car.Engine = "orvel:" + engine;
        car.PartsExhaust = layouts[l];
        car.Induction = adders[a].kind;
        car.InductionSize = adders[a].size;
        car.InductionLevel = adders[a].level;
        car.Fuel = fuels[size_t(n) % fuels.size()];
        car.NitrousKit = kits[size_t(n * 3 + int(l)) % kits.size()];
        car.NitrousShot = double((n % 4) * 100);
        car.Pipes = pipes[size_t(n / 2 + int(a)) % pipes.size()];
        car.ExhaustSound = n % 5 == 0 ? "recorded" : "";
        if (n % 3 != 0) {
          car.Drivetrain = DefaultDrivetrain();
          setGearbox(*car.Drivetrain, n % 2 ? "lenco4" : "powerglide");
        }
        if (engine == "dragster.mr")
          car.Overrides = {{"hemi_dragster:engine/+jitter", "0.3"}, {"hemi_dragster:engine/+noise", "0.5"}};
        checkGenerated(car, text,
                       engine + " " + car.Fuel + "/" + car.PartsExhaust + "/" + car.Induction + " " +
                           car.InductionSize + " " + car.InductionLevel + "/" + car.NitrousKit);
      }
  }
  EXPECT_EQ(n, int(engines.size() * layouts.size() * adders.size()));
}

TEST(GenerateMR, EveryCatalogCar) {
  namespace fs = std::filesystem;
  const fs::path engines = fs::path(VANTORY_SOURCE_DIR) / "engines";
  int generatedCars = 0;
  for (const CarModel& model : Catalog()) {
    auto path = SourcePath(engines, model.Engine);
    ASSERT_TRUE(path) << model.Name;
    std::error_code ec;
    if (!fs::is_regular_file(*path, ec)) continue;
    CarSpec car = model.NewCar();
    checkGenerated(car, testing::readBytes(*path), model.Name);
    generatedCars++;
  }
  EXPECT_GT(generatedCars, 0) << "no catalog engine scripts under " << engines;
}

}  // namespace
}  // namespace vuveru
