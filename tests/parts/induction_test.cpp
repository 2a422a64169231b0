#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parts/induction.h"
#include "parts/nitrous.h"
#include "test_util.h"
#include "vuveru/script.h"

using namespace parts;
using namespace testutil;

// gcc 12 takes the string member of a designated options record in a table of cases
// for uninitialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

// A node small enough to read every inserted byte.
const std::string tinyEngine =
    "public node tiny {\n"
    "    engine engine(name: \"tiny\")\n"
    "    crankshaft c0(throw: 1)\n"
    "    engine.add_crankshaft(c0)\n"
    "    engine.add_ignition_module(x)\n"
    "}\n";

std::string applied(std::string_view src, std::string_view kind, InductionOptions opts = {}) {
  auto r = ApplyInduction(src, kind, opts);
  EXPECT_TRUE(r.has_value()) << kind << ": " << (r ? "" : r.error().msg);
  return r ? *r : std::string();
}

std::string withNitrous(std::string_view src, std::string_view kit, double shot) {
  auto r = ApplyNitrous(src, kit, shot);
  EXPECT_TRUE(r.has_value()) << kit << ": " << (r ? "" : r.error().msg);
  return r ? *r : std::string();
}

// The value text of a parameter in a written call ("name: value," or "name: value)").
std::string param(std::string_view text, std::string_view name) {
  std::string key = std::string(name) + ": ";
  size_t a = text.find(key);
  if (a == std::string_view::npos) return "-";
  a += key.size();
  size_t b = text.find_first_of(",)\n", a);
  return std::string(text.substr(a, b - a));
}

std::string errorOf(const Result<std::string>& r) { return r ? "no error" : r.error().msg; }

void expectParses(const std::string& text, const std::string& what) {
  auto parsed = vuveru::ParseScript(text);
  EXPECT_TRUE(parsed.has_value()) << what << ": " << (parsed ? "" : parsed.error().msg) << "\n" << text;
}

}  // namespace

// The whole block, byte for byte: marker and method call at the crankshaft's
// indentation, the library call eight spaces deeper, its lines at twelve.
TEST(Induction, RootsBlockFollowsTheCrankshaft) {
  EXPECT_EQ(applied(tinyEngine, "roots", {.Size = "8-71"}),
            "public node tiny {\n"
            "    engine engine(name: \"tiny\")\n"
            "    crankshaft c0(throw: 1)\n"
            "    engine.add_crankshaft(c0)\n"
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
            "    engine.add_ignition_module(x)\n"
            "}\n");
}

TEST(Induction, TurboCallsAreWrittenInFull) {
  auto one = turboCall("turbo", {.Volume = 1});
  EXPECT_EQ(one,
            "turbocharger(\n"
            "            count: 1,\n"
            "            compressor_inducer: 76.0 * units.mm,\n"
            "            turbine_wheel: 82.0 * units.mm,\n"
            "            turbine_ar: 0.96,\n"
            "            wastegate_spring: 12.0 * units.psi_lbf,\n"
            "            wastegate_diameter: 46.0 * units.mm,\n"
            "            blow_off_valve: true,\n"
            "            intercooler_effectiveness: 0.0,\n"
            "            whistle_volume: 1.0,\n"
            "            bov_volume: 1.0)");
  auto twin = turboCall("twin_turbo", {.Volume = 1});
  EXPECT_EQ(twin,
            "turbocharger(\n"
            "            count: 2,\n"
            "            compressor_inducer: 88.0 * units.mm,\n"
            "            turbine_wheel: 95.0 * units.mm,\n"
            "            turbine_ar: 1.15,\n"
            "            wastegate_spring: 12.0 * units.psi_lbf,\n"
            "            wastegate_diameter: 77.0 * units.mm,\n"
            "            blow_off_valve: true,\n"
            "            intercooler_effectiveness: 0.0,\n"
            "            whistle_volume: 1.0,\n"
            "            bov_volume: 1.0)");
}

TEST(Induction, CallValuesByKindSizeAndOptions) {
  struct Case {
    std::string kind;
    std::string size;
    InductionOptions opts;
    std::vector<std::pair<std::string, std::string>> want;
  };
  static const Case cases[] = {
      {"roots", "8-71", {}, {{"displacement", "548.0 * units.cubic_inches"}, {"drive_ratio", "1.1"},
                                   {"efficiency", "0.55"}, {"gear_teeth", "34"}, {"bypass_valve", "true"},
                                   {"whine_volume", "1.0"}}},
      // Big blowers at high overdrive lose the bypass valve.
      {"roots", "14-71", {.Overdrive = 25}, {{"displacement", "959.0 * units.cubic_inches"},
                                                     {"drive_ratio", "1.25"}, {"efficiency", "0.58"},
                                                     {"gear_teeth", "40"}, {"bypass_valve", "false"}}},
      {"roots", "12-71", {.Overdrive = 10}, {{"bypass_valve", "true"}, {"gear_teeth", "40"}}},
      {"roots", "", {.NoBypass = true, .Volume = 0.5}, {{"displacement", "411.0 * units.cubic_inches"},
                                                    {"bypass_valve", "false"}, {"whine_volume", "0.5"}}},
      {"twin_screw", "", {}, {{"type", "\"twin_screw\""}, {"displacement", "2.9 * units.L"}, {"drive_ratio", "2.6"},
                          {"efficiency", "0.7"}, {"lobes", "4"}, {"gear_teeth", "40"}, {"bypass_valve", "true"},
                          {"intercooler_effectiveness", "0.6"}}},
      {"twin_screw", "4.0L", {.Overdrive = 20}, {{"drive_ratio", "2.52"}}},
      {"twin_screw", "promod", {}, {{"displacement", "16.4 * units.L"}, {"drive_ratio", "1.0"},
                                          {"efficiency", "0.68"}, {"lobes", "5"}, {"bypass_valve", "false"},
                                          {"intercooler_effectiveness", "0.0"}}},
      {"twin_screw", "promod", {.Intercooler = true}, {{"intercooler_effectiveness", "0.6"},
                                                               {"bypass_valve", "false"}}},
      {"centrifugal", "", {}, {{"type", "\"centrifugal\""}, {"impeller_diameter", "100.0 * units.mm"},
                           {"drive_ratio", "10.5"}, {"efficiency", "0.74"}, {"max_boost", "12.0 * units.psi_lbf"},
                           {"intercooler_effectiveness", "0.0"}, {"whine_volume", "1.0"}}},
      {"centrifugal", "race", {.Overdrive = 10, .Boost = 22, .Intercooler = true},
       {{"impeller_diameter", "135.0 * units.mm"}, {"drive_ratio", "11.55"}, {"efficiency", "0.76"},
        {"max_boost", "22.0 * units.psi_lbf"}, {"intercooler_effectiveness", "0.7"}}},
      {"turbo", "88mm", {.Inducer = 88, .Boost = 22, .Intercooler = true, .NoBlowOff = true},
       {{"count", "1"}, {"compressor_inducer", "88.0 * units.mm"}, {"turbine_wheel", "95.0 * units.mm"},
        {"turbine_ar", "1.15"}, {"wastegate_spring", "22.0 * units.psi_lbf"}, {"wastegate_diameter", "57.0 * units.mm"},
        {"blow_off_valve", "false"}, {"intercooler_effectiveness", "0.7"}}},
  };
  for (const auto& c : cases) {
    InductionOptions opts = c.opts;
    opts.Size = c.size;
    std::string text = applied(tinyEngine, c.kind, opts);
    for (const auto& [name, value] : c.want) EXPECT_EQ(param(text, name), value) << c.kind << " " << name;
  }
}

TEST(Induction, MarkerLineNamesKindAndSizeAsGiven) {
  EXPECT_NE(applied(tinyEngine, "roots").find("    // parts: induction roots \n"), std::string::npos);
  EXPECT_NE(applied(tinyEngine, "twin_turbo", {.Size = "gt45"}).find("    // parts: induction twin_turbo gt45\n"),
            std::string::npos);
}

// The turbo size is not checked against a table; whatever it holds stays inside the
// marker comment.
TEST(Induction, TurboSizeCannotAddScriptLines) {
  const std::string hostile = "big\nengine.add_crankshaft(c9)\r\x0b// x\x7f";
  std::string once = applied(tinyEngine, "turbo", {.Size = hostile});
  EXPECT_EQ(countOf(once, "\n"), countOf(tinyEngine, "\n") + 13);
  auto sc = parseScript(once);
  ASSERT_TRUE(sc.has_value());
  int crankshafts = 0;
  for (const auto& t : sc->toks) crankshafts += t.isIdent() && t.s == "add_crankshaft";
  EXPECT_EQ(crankshafts, 1);
  EXPECT_NE(once.find("    // parts: induction turbo big engine.add_crankshaft(c9)  // x \n"), std::string::npos);
  for (char c : once) EXPECT_TRUE(c == '\n' || (unsigned char)c >= 0x20) << int(c);
  expectParses(once, "hostile size");
  // And the next run still finds and removes the whole block.
  EXPECT_EQ(applied(once, "none"), tinyEngine);
}

TEST(Induction, ReapplyingReplacesTheBlock) {
  for (std::string kind : {"roots", "twin_screw", "centrifugal", "turbo", "twin_turbo"}) {
    std::string once = applied(tinyEngine, kind);
    std::string twice = applied(once, kind);
    EXPECT_EQ(once, twice) << kind;
    std::string other = applied(once, kind == "turbo" ? "roots" : "turbo");
    EXPECT_EQ(countOf(other, "// parts: induction"), 1) << kind;
    EXPECT_EQ(countOf(other, "add_supercharger(") + countOf(other, "add_turbocharger("), 1) << kind;
    EXPECT_EQ(applied(other, "none"), tinyEngine) << kind;
    EXPECT_EQ(applied(other, ""), tinyEngine) << kind;
  }
}

TEST(Induction, EnginesOwnPowerAdderGoesWithAnyKind) {
  const std::string own =
      "public node e {\n"
      "    engine.add_crankshaft(c0)\n"
      "    engine.add_supercharger(\n"
      "        supercharger(type: \"roots\"))\n"
      "    engine.add_turbocharger(turbocharger(count: 1)) // stock turbo\n"
      "    // parts: induction roots 6-71 (left from an old run)\n"
      "    engine.add_ignition_module(x)\n"
      "}\n";
  const std::string bare =
      "public node e {\n"
      "    engine.add_crankshaft(c0)\n"
      "    engine.add_ignition_module(x)\n"
      "}\n";
  EXPECT_EQ(applied(own, "none"), bare);
  std::string centrifugal = applied(own, "centrifugal");
  EXPECT_EQ(countOf(centrifugal, "add_supercharger"), 1);
  EXPECT_EQ(countOf(centrifugal, "add_turbocharger"), 0);
  EXPECT_EQ(countOf(centrifugal, "roots"), 0);
}

TEST(Induction, ReceiversThatAreNoPlainNameStay) {
  // A chained call is not the library's own block, so it is left alone.
  const std::string chained =
      "public node e {\n"
      "    engine.add_crankshaft(c0)\n"
      "    make().add_supercharger(s)\n"
      "}\n";
  EXPECT_EQ(applied(chained, "none"), chained);
  auto twoOnALine = ApplyInduction("e.add_supercharger(a) e.add_turbocharger(b)\n", "none", {});
  EXPECT_EQ(errorOf(twoOnALine), "overlapping edits at byte 0");
}

TEST(Induction, Failures) {
  struct Case {
    std::string kind;
    std::string size;
    InductionOptions opts;
    std::string src;
    std::string want;
  };
  static const Case cases[] = {
      {"blower", "", {}, tinyEngine, "unknown induction \"blower\""},
      {"roots", "4-71", {}, tinyEngine, "unknown roots blower size \"4-71\" (6-71 .. 14-71)"},
      {"twin_screw", "2.3L", {}, tinyEngine, "unknown twin-screw size \"2.3L\" (2.9L, 4.0L, 4.5L, promod)"},
      {"centrifugal", "huge", {}, tinyEngine, "unknown centrifugal size \"huge\" (small, medium, large, race)"},
      {"turbo", "", {}, "public node e {\n    engine engine()\n}\n",
       "no add_crankshaft found to attach the add_turbocharger to"},
      {"roots", "", {}, "x /* open", "comment not closed at byte 2"},
      {"none", "", {}, "e.add_supercharger(a\n", "add_supercharger call not closed at byte 2"},
      {"roots", "", {}, "e.add_crankshaft(c0\n", "add_crankshaft call not closed at byte 2"},
  };
  for (const auto& c : cases) {
    InductionOptions opts = c.opts;
    opts.Size = c.size;
    EXPECT_EQ(errorOf(ApplyInduction(c.src, c.kind, opts)), c.want) << c.kind;
  }
}

// The last line carries no line feed: the block must still get lines of its own.
TEST(Induction, CrankshaftOnTheLastLine) {
  std::string text = applied("engine.add_crankshaft(c0)", "roots");
  EXPECT_TRUE(text.starts_with("engine.add_crankshaft(c0)\n// parts: induction roots \nengine.add_supercharger(\n"));
  EXPECT_EQ(applied(text, "none"), "engine.add_crankshaft(c0)\n");
}

// A crankshaft added at the end of a chain: the block goes on the chain's instance.
TEST(Induction, ChainedCrankshaft) {
  const std::string chained =
      "public node e {\n"
      "    engine.add_cylinder_bank(b0)\n"
      "        .add_crankshaft(c0)\n"
      "}\n";
  std::string text = applied(chained, "turbo");
  EXPECT_NE(text.find("        .add_crankshaft(c0)\n    // parts: induction turbo \n    engine.add_turbocharger(\n"),
            std::string::npos)
      << text;
  expectParses(text, "chained");
  EXPECT_EQ(applied(text, "none"), chained);
  EXPECT_EQ(errorOf(ApplyNitrous("make().add_crankshaft(c0)\n", "dry", 0)),
            "no engine found to attach the add_nitrous to");
}

TEST(Nitrous, KitsInOrder) {
  std::vector<std::string> keys;
  for (const auto& k : nitrousKits()) keys.push_back(k.Key);
  EXPECT_EQ(keys, (std::vector<std::string>{"dry", "wet", "plate", "fogger", "multi_stage"}));
  EXPECT_EQ(nitrousKits()[4].Name, "Multi-stage race nitrous");
  EXPECT_EQ(nitrousKits()[3].MinShot, 300);
  EXPECT_EQ(nitrousKits()[3].MaxShot, 1200);
}

TEST(Nitrous, WetKitBlock) {
  EXPECT_EQ(withNitrous(tinyEngine, "wet", 150),
            "public node tiny {\n"
            "    engine engine(name: \"tiny\")\n"
            "    crankshaft c0(throw: 1)\n"
            "    engine.add_crankshaft(c0)\n"
            "    // parts: nitrous wet 150.0 hp\n"
            "    engine.add_nitrous(\n"
            "            nitrous(\n"
            "            kit: \"wet\",\n"
            "            shot: 150.0 * units.hp,\n"
            "            min_rpm: 3000.0 * units.rpm,\n"
            "            timing_retard: 4.0 * units.deg,\n"
            "            arm_throttle: 0.9))\n"
            "    engine.add_ignition_module(x)\n"
            "}\n");
}

TEST(Nitrous, EveryKitAndShot) {
  struct Case {
    std::string kit;
    double shot;
    std::string marker, kind, shotText, minRPM, retard;
  };
  const std::vector<Case> cases = {
      {"dry", 0, "dry 50.0 hp", "\"dry\"", "50.0 * units.hp", "3000.0 * units.rpm", "3.0 * units.deg"},
      {"dry", 125, "dry 125.0 hp", "\"dry\"", "125.0 * units.hp", "3000.0 * units.rpm", "3.0 * units.deg"},
      {"wet", 0, "wet 75.0 hp", "\"wet\"", "75.0 * units.hp", "3000.0 * units.rpm", "3.0 * units.deg"},
      {"wet", 150, "wet 150.0 hp", "\"wet\"", "150.0 * units.hp", "3000.0 * units.rpm", "4.0 * units.deg"},
      {"plate", -5, "plate 150.0 hp", "\"wet\"", "150.0 * units.hp", "3000.0 * units.rpm", "4.0 * units.deg"},
      {"fogger", 0, "fogger 300.0 hp", "\"wet\"", "300.0 * units.hp", "3000.0 * units.rpm", "5.0 * units.deg"},
      {"fogger", 499.5, "fogger 499.5 hp", "\"wet\"", "499.5 * units.hp", "3000.0 * units.rpm", "7.0 * units.deg"},
      {"multi_stage", 0, "multi_stage 500.0 hp", "\"wet\"", "500.0 * units.hp", "4500.0 * units.rpm",
       "7.0 * units.deg"},
      {"multi_stage", 1400, "multi_stage 1400.0 hp", "\"wet\"", "1400.0 * units.hp", "4500.0 * units.rpm",
       "16.0 * units.deg"},
      {"multi_stage", 2000, "multi_stage 2000.0 hp", "\"wet\"", "2000.0 * units.hp", "4500.0 * units.rpm",
       "16.0 * units.deg"},
  };
  for (const auto& c : cases) {
    std::string text = withNitrous(tinyEngine, c.kit, c.shot);
    EXPECT_NE(text.find("    // parts: nitrous " + c.marker + "\n"), std::string::npos) << c.kit << " " << c.shot;
    EXPECT_EQ(param(text, "kit"), c.kind) << c.kit;
    EXPECT_EQ(param(text, "shot"), c.shotText) << c.kit << " " << c.shot;
    EXPECT_EQ(param(text, "min_rpm"), c.minRPM) << c.kit << " " << c.shot;
    EXPECT_EQ(param(text, "timing_retard"), c.retard) << c.kit << " " << c.shot;
    EXPECT_EQ(param(text, "arm_throttle"), "0.9");
  }
}

TEST(Nitrous, ReapplyAndRemove) {
  std::string once = withNitrous(tinyEngine, "plate", 200);
  std::string swapped = withNitrous(once, "dry", 0);
  EXPECT_EQ(countOf(swapped, "add_nitrous"), 1);
  EXPECT_EQ(countOf(swapped, "// parts: nitrous"), 1);
  EXPECT_NE(swapped.find("// parts: nitrous dry 50.0 hp"), std::string::npos);
  EXPECT_EQ(withNitrous(swapped, "none", 0), tinyEngine);
  EXPECT_EQ(withNitrous(swapped, "", 100), tinyEngine);
  // Nitrous and the power adder keep out of each other's way.
  std::string both = withNitrous(applied(tinyEngine, "turbo"), "wet", 100);
  EXPECT_EQ(applied(both, "none"), withNitrous(tinyEngine, "wet", 100));
  EXPECT_EQ(withNitrous(both, "none", 0), applied(tinyEngine, "turbo"));
}

TEST(Nitrous, Failures) {
  EXPECT_EQ(errorOf(ApplyNitrous(tinyEngine, "laughing_gas", 100)), "unknown nitrous kit \"laughing_gas\"");
  EXPECT_EQ(errorOf(ApplyNitrous("node e {\n}\n", "dry", 0)), "no add_crankshaft found to attach the add_nitrous to");
  EXPECT_EQ(errorOf(ApplyNitrous("\"open", "dry", 0)), "string not closed at byte 0");
}

// Every kind and kit on every fixture engine gives a script the engine reader accepts.
TEST(PowerAdders, FixtureEnginesStillParse) {
  const std::vector<std::string> kinds = {"roots", "twin_screw", "centrifugal", "turbo", "twin_turbo", "none"};
  const std::vector<InductionOptions> options = {{}, {.Size = "", .Overdrive = 25, .Boost = 22, .Intercooler = true}};
  for (const auto& name : fixtureEngines()) {
    const std::string src = fixture(name);
    for (const auto& kind : kinds) {
      for (const auto& opts : options) {
        std::string text = applied(src, kind, opts);
        expectParses(text, name + " " + kind);
        for (const auto& kit : nitrousKits()) {
          std::string both = withNitrous(text, kit.Key, 0);
          expectParses(both, name + " " + kind + " " + kit.Key);
          EXPECT_EQ(countOf(both, "add_nitrous("), 1);
        }
      }
    }
  }
}
