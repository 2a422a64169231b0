/*
 * Checks how script source is turned into what an editor shows: the class of an expression, the
 * kind of part a call makes, the words for a name, and the category and number a part is listed
 * under. Each case parses a small script and hands the script together with a token range or a
 * Call to the function tested. Results are gathered in the order of Calls, where an outer call
 * comes before the calls nested in its arguments, so the expected lists depend on that order.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "vuveru/categories.h"
#include "vuveru/display_words.h"
#include "vuveru/expression_classes.h"
#include "vuveru/part_kinds.h"
#include "vuveru/script.h"

using namespace vuveru;

namespace {

// A script that gives the expression its names: a units instance "u", an
// impulse-response library "lib", a label "ratio" and a node input "scale".
ScriptRef scopeScript() {
  auto sc = ParseScript(
      "units u()\n"
      "impulse_response_library lib()\n"
      "label ratio(2)\n"
      "node part { input scale: 1; }\n");
  // The streamed message is evaluated only when the check fails, so error() is not called on a
  // script that parsed.
  EXPECT_TRUE(sc) << sc.error().msg;
  return *sc;
}

// Class, number text, unit, wrapper and whole flag of an expression in the scope script.
std::string describe(std::string_view expr) {
  // Parses the scope text again with the expression as an argument of a call to x, so that names
  // in it resolve against u, lib, ratio and scale. A parse failure is returned as text and can be
  // a table row like any other.
  auto base = scopeScript();
  std::string text = std::string(base->Src) + "x(v: " + std::string(expr) + ")\n";
  auto sc = ParseScript(text);
  if (!sc) return "parse error: " + sc.error().msg;
  const Call* x = nullptr;
  for (const auto& c : (*sc)->Calls)
    if (c.Callee == "x" && !x) x = &c;
  const Arg& a = x->Args.at(0);
  exprClass k = classify(**sc, a.Start, a.End);
  // Classes other than a number print as their bare value: in the table 0 is a string or a part
  // call, 2 a formula, 3 a library sound and 4 a boolean.
  if (k.cls != exprNumber) return fmt::format("{}", k.cls);
  // An empty unit or wrapper still leaves its space, so a plain -3 reads "1 [-3]", three spaces,
  // "whole". Those spaces count in the expected text.
  return fmt::format("1 [{}] {} {} {}", (*sc)->text(k.numStart, k.numEnd), k.unit, k.wrapper,
                     k.whole ? "whole" : "fraction");
}

}  // namespace

TEST(Classify, ExpressionsTable) {
  // Order matters for a number: 0.5 * scale is one because scale is a node input, but scale * 0.5
  // is a formula, and so is 0.5 * ratio, as ratio is a label. Units may multiply in front, yet 2.5
  // / units.sec is a formula. Whole is judged by the spelling, so 200.0 and 2e3 are fractions
  // although their values are whole.
  struct Case {
    std::string expr, want;
  } cases[] = {
      {"\"auto\"", "0"},
      {"true", "4"},
      {"false", "4"},
      {"lib.default_0", "3"},
      {"lib.anything", "3"},
      {"other.default_0", "2"},
      {"k_carb(600)", "1 [600] k_carb k_carb whole"},
      {"k_28inH2O(2.5)", "1 [2.5] k_28inH2O k_28inH2O fraction"},
      {"k_carb(600) * 2", "2"},
      {"k_carb(600 * units.scfm)", "2"},
      {"circle_area(2 * units.inch)", "2"},
      {"intake_parameters(plenum_volume: 1)", "0"},
      {"2 * sqrt(4)", "0"},
      {"2 * \"x\"", "0"},
      {"-3", "1 [-3]   whole"},
      {"(-3)", "1 [-3]   whole"},
      {"2 * -3", "2"},
      {"2.5 * units.inch", "1 [2.5] inch  fraction"},
      {"units.inch * 2.5", "1 [2.5] inch  fraction"},
      {"2.5 * u.inch", "1 [2.5] inch  fraction"},
      {"0.755 * units.kg / units.L", "1 [0.755] kg/L  fraction"},
      {"48.1 * units.kJ / units.g", "1 [48.1] kJ/g  fraction"},
      {"0.5 * scale", "1 [0.5]   fraction"},
      {"0.5 * ratio", "2"},
      {"scale * 0.5", "2"},
      {"0.5 * scale.x", "2"},
      {"2 - 3", "2"},
      {"2.5 / units.sec", "2"},
      {"units.sec / 2.5", "2"},
      {"x / 5", "2"},
      {"1 + 2", "2"},
      {"2 3", "parse error: line 5: expected , or ) in call to x, found \"3\""},
      {"2 * units.furlong", "2"},
      {"200", "1 [200]   whole"},
      {"200.0", "1 [200.0]   fraction"},
      {"2e3", "1 [2e3]   fraction"},
      {"2E3", "1 [2E3]   fraction"},
      {"bore", "2"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.expr), c.want) << c.expr;
}

TEST(Classify, EmptyRangeAndTwoNumbers) {
  auto sc = ParseScript("f(2, 3)");
  ASSERT_TRUE(sc);
  // Tokens are f ( 2 , 3 ) with indexes 0 to 5, and a range excludes its end. From 2 to 2 is
  // therefore empty, and that is answered with a class, not an error.
  EXPECT_EQ(classify(**sc, 2, 2).cls, exprNotEditable);
  // The tokens 2 , 3 hold two numbers.
  EXPECT_EQ(simpleNumber(**sc, 2, 5).cls, exprNotEditable);
  // formulaClass does not look for a plain number, so even the lone 2 is a formula to it.
  EXPECT_EQ(formulaClass(**sc, 2, 3).cls, exprFormula);
}

TEST(Classify, StillAPlainNumber) {
  auto sc = scopeScript();
  // The text here comes without a parsed call around it. Empty text and an unclosed string must
  // give false, not an error.
  struct Case {
    std::string text;
    bool want;
  } cases[] = {
      {"", false},           {"k_carb(600)", true},  {"600 * units.rpm", true}, {"600 * units.rpm + 1", false},
      {"-2.5 * u.inch", true}, {"\"open", false},     {"0.5 * scale", true},     {"0.5 * ratio", false},
      {"k_carb(1) * 2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSimpleNumber(*sc, c.text), c.want) << c.text;
}

TEST(PartKinds, CallsAndNames) {
  auto sc = ParseScript(
      "node n {\n"
      "  timing_curve.add_sample(1, 2)\n"
      "  flow_table.add_sample(1, 2)\n"
      "  turbulence_to_flame_ratio.add_sample(1, 2)\n"
      "  other.add_sample(1, 2)\n"
      "  bank.add_cylinder()\n"
      "  gearbox.add_gear(1)\n"
      "  head.add_flow_sample(1, 2)\n"
      "  x.engine()\n"
      "  function timing_fn(1)\n"
      "  function other_fn(1)\n"
      "  gasoline_93()\n"
      "  blower_8_71()\n"
      "  my_zoomie_headers()\n"
      "  unknown_part()\n"
      "}\n");
  ASSERT_TRUE(sc) << sc.error().msg;
  // For add_sample the object's name decides, so timing_curve gives timing and other gives
  // nothing. add_cylinder and add_gear are known by the method itself. Calls that match nothing
  // keep an empty string, so the list stays in step with Calls.
  std::vector<std::string> kinds;
  for (const auto& c : (*sc)->Calls) kinds.push_back(callKind(**sc, c));
  EXPECT_EQ(kinds, (std::vector<std::string>{"timing", "head", "fuel", "", "cylinder", "transmission", "head", "",
                                             "timing", "", "fuel", "supercharger", "exhaust", ""}));

  // A name can match several words, and which one wins is fixed: intake_header is exhaust, not
  // intake, and camshaft_heads is head, not cam. fuel counts just as the whole name, so
  // fuel_system has no kind.
  struct Case {
    std::string name, want;
  } names[] = {{"intake_header", "exhaust"}, {"camshaft_heads", "head"}, {"fuel_system", ""},
               {"fuel", "fuel"},             {"magneto", "ignition"},  {"flame_speed", "fuel"},
               {"lobe", "cam"},              {"my_intake", "intake"},  {"transmission_2", "transmission"},
               {"", ""}};
  for (const auto& c : names) EXPECT_EQ(nameKind(c.name), c.want) << c.name;
  EXPECT_EQ(kindTitle("rod_journal"), "Crankshaft");
  EXPECT_EQ(kindTitle("governor"), "Engine");
  EXPECT_EQ(kindTitle("pipes"), "");
  EXPECT_EQ(kindTitle("cylinder"), "");
}

TEST(PartKinds, LobeQualifiers) {
  auto sc = ParseScript(
      "harmonic_cam_lobe vtec_intake_lobe()\n"
      "harmonic_cam_lobe vtec_exhaust_lobe()\n"
      "harmonic_cam_lobe int_lobe()\n"
      "harmonic_cam_lobe ex_lobe()\n"
      "harmonic_cam_lobe lobe()\n"
      "camshaft(exhaust_lobe_profile: harmonic_cam_lobe())\n"
      "camshaft_parameters intake_params()\n");
  ASSERT_TRUE(sc) << sc.error().msg;
  std::vector<std::string> got;
  for (const auto& c : (*sc)->Calls) got.push_back(lobeQualifier(**sc, c));
  // Seven lines make eight calls. The nested lobe has no name of its own and takes Exhaust from
  // the argument it is passed to, while its camshaft gets nothing. The last call has intake in its
  // name but is not a lobe, so it stays empty.
  EXPECT_EQ(got, (std::vector<std::string>{"VTEC intake", "VTEC exhaust", "Intake", "Exhaust", "", "", "Exhaust", ""}));
}

TEST(DisplayWords, FriendlyAndLabelNames) {
  // Underscores, dots, slashes and hyphens all become spaces, and those at the ends are dropped.
  // Known abbreviations are matched in any case, so Rpm becomes RPM.
  struct Case {
    std::string name, want;
  } cases[] = {{"max_rpm", "Max RPM"},
               {"intake_lobe_center", "Intake lobe center"},
               {"hf_gain", "HF gain"},
               {"vtec_intake_lobe_center", "VTEC intake lobe center"},
               {"__x__", "X"},
               {"Rpm", "RPM"},
               {"", ""},
               {"a.b/c-d", "A b c d"},
               {"ir_lib", "IR lib"}};
  for (const auto& c : cases) EXPECT_EQ(friendly(c.name), c.want) << c.name;
  EXPECT_EQ(labelName("bore"), "Bore");          // from bank/bore
  EXPECT_EQ(labelName("mass"), "Rod mass");      // rod/ comes before piston/
  EXPECT_EQ(labelName("timing"), "Timing");      // the bare row
  EXPECT_EQ(labelName("throw"), "Crank throw");  // crankshaft/throw
  EXPECT_EQ(labelName("my_value"), "My value");
}

TEST(DisplayWords, FirstNumber) {
  auto sc = ParseScript("f(0.2505 * units.inch, units.inch, 3)");
  ASSERT_TRUE(sc);
  const Call& c = (*sc)->Calls[0];
  // 0.2505 is rounded to three decimals. An argument without a number falls back to its unit in
  // words, and an empty range gives an empty string.
  EXPECT_EQ(firstNumber(**sc, c.Args[0].Start, c.Args[0].End), "0.251");
  EXPECT_EQ(firstNumber(**sc, c.Args[1].Start, c.Args[1].End), "inches");
  EXPECT_EQ(firstNumber(**sc, 0, 0), "");
}

TEST(Categories, RankOfTitles) {
  struct Case {
    std::string title;
    // pos is the title's place in the listing and sub orders titles that share it. sub is the last
    // number in the title, so Cylinder 1 3 gives 3, and 0 if there is none. Cylinder bank 2 must
    // land at 8 and not be taken for a Cylinder at 18.
    int64_t pos, sub;
  } cases[] = {{"Build", 0, 0},
               {"Cylinder 12", 18, 12},
               {"Cylinder bank 2", 8, 2},
               {"Exhaust 2", 12, 2},
               {"Cylinder 1 3", 18, 3},
               {"Cylinder 12b", 18, 12},
               {"Fuel system and cooling", 1, 0},
               {"Suspension", 19, 0},
               {"Parts in this file", 19, 0},
               {"Other", 20, 0},
               {"Sound engine", 30, 0},
               {"Gearbox", 21, 0},
               {"Cylinder", 18, 0},
               {"Cylinder x", 18, 0},
               {"", 19, 0}};
  for (const auto& c : cases) EXPECT_EQ(categoryRank(c.title), std::make_pair(c.pos, c.sub)) << c.title;
  EXPECT_EQ(categoryOrder().size(), 31u);
}

TEST(Categories, CylindersBanksAndExhausts) {
  auto sc = ParseScript(
      "node v8 {\n"
      "  cylinder_bank b0(angle: 1)\n"
      "  cylinder_bank b1(angle: 1)\n"
      "  cylinder_bank b0(angle: 1)\n"
      "  cylinder_bank(angle: 1)\n"
      "  exhaust_system ex_a(audio_volume: 1)\n"
      "  b0.add_cylinder(ignition_wire: wires.wire3, piston: piston(mass: 1))\n"
      "  b0.add_cylinder(ignition_wire: wires.wire12b)\n"
      "  b0.add_cylinder(ignition_wire: wires.wire3)\n"
      "  b0.add_cylinder(ignition_wire: wire)\n"
      "  intake_thing()\n"
      "  mystery()\n"
      "}\n");
  ASSERT_TRUE(sc) << sc.error().msg;
  // Numbering needs the whole script first, because a repeated name changes the number that its
  // earlier call shows: both b0 calls end up as bank 3.
  auto numbers = numberParts(**sc);
  std::vector<std::string> got;
  for (const auto& c : (*sc)->Calls) got.push_back(category(**sc, c, numbers));
  // The repeated b0 takes the number a new name would get; a repeated wire label
  // gets the cylinder's ordinal; a nested call falls in its cylinder's category.
  EXPECT_EQ(got, (std::vector<std::string>{"Cylinder bank 3", "Cylinder bank 2", "Cylinder bank 3", "Cylinder banks",
                                           "Exhaust 1", "Cylinder 3", "Cylinder 3", "Cylinder 12b", "Cylinder 3 3",
                                           "Cylinder 4", "Intake", "Other"}));
}
