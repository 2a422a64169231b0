/*
 * Checks which editable settings are found in a script, and the identifier, name, category, unit,
 * range and source span each one gets. Most tests parse a short script with parse(), look settings
 * up by identifier with find() and compare their fields. Golden and consistency tests use
 * ParseScript() instead, which converts recorded exhausts first, and print every setting through
 * describe(). Written settings must match the text at their span, while settings for unwritten
 * parameters are empty spans that mark where new text would go. The closing tests apply the span
 * rules to shipped engines and to damaged text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "vuveru/evaluator.h"
#include "vuveru/script.h"
#include "vuveru/setting_discovery.h"
#include "vuveru/setting_levels.h"

using namespace vuveru;

namespace {

// A file that cannot be opened gives empty text, which is why the tests on the big fixture first
// assert that the text is not empty.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Discovery on the text as written: the recorded-exhaust conversion of a normal read
// would rename the exhaust settings these tests look at.
ScriptRef parse(std::string_view text) {
  auto sc = parseScriptText(text);
  if (!sc) {
    // ASSERT macros return nothing and so cannot be used in a function with a result. The failure
    // is recorded here, and the empty script lets the caller carry on to its own checks.
    ADD_FAILURE() << sc.error().msg;
    return std::make_shared<Script>();
  }
  return *sc;
}

// Returns null for an unknown identifier. The pointer belongs to the script and is valid only
// while sc keeps it alive.
const Setting* find(const ScriptRef& sc, const std::string& id) {
  auto it = sc->byID.find(id);
  return it == sc->byID.end() ? nullptr : it->second.get();
}

std::vector<std::string> ids(const ScriptRef& sc) {
  std::vector<std::string> out;
  for (const auto& s : sc->Settings) out.push_back(s->ID);
  return out;
}

// Everything discovery decides about one setting, on one line.
std::string describe(const Setting& s) {
  // Texts are printed in quoted, escaped form so that a newline or quote inside a default or help
  // text cannot break the layout. The golden file holds this exact output, so any change to the
  // format means regenerating it.
  std::string choices;
  for (const auto& c : s.Choices) choices += (choices.empty() ? "" : ",") + c.ID + "=" + c.Name;
  return fmt::format(
      "{}\n  {} | {} | kind {}{}{} | unit {} x{} | {}..{} step {} big {} dec {}{} | [{},{}) expr [{},{}) {:?}"
      "{}{}{}{}{}{}\n  help {:?}{}\n",
      s.ID, s.Category, s.Name, int(s.kind), s.Hidden ? " hidden" : "", s.moved ? " moved" : "", s.Unit, s.factor,
      s.Min, s.Max, s.Step, s.BigStep, s.Decimals, s.intOnly ? " int" : "", s.start, s.end, s.exprStart, s.exprEnd,
      s.orig, s.literal ? " literal" : "", s.insert ? fmt::format(" insert {} {:?}{}", s.insName, s.insDef,
                                                                  s.insFirst ? " first" : "")
                                                    : "",
      s.wrapper.empty() ? "" : " wrapper " + s.wrapper, s.exprUnit.empty() ? "" : " exprUnit " + s.exprUnit,
      s.fuelParam.empty() ? "" : " fuel " + s.fuelParam, fmt::format(" level {} meta {:?} arg {:?}", settingLevel(s),
                                                                     s.metaKind, s.argName),
      s.Help, choices.empty() ? "" : "\n  choices " + choices);
}

std::string describeAll(const Script& sc) {
  std::string out;
  for (const auto& s : sc.Settings) out += describe(*s);
  // Category sizes are added because hidden settings are printed above but are left out of the
  // groups.
  out += "categories:\n";
  for (const auto& c : groupCategories(sc.Settings)) out += fmt::format("  {} ({})\n", c.Name, c.Settings.size());
  return out;
}

// The same text read twice gives the same settings; every span is the text it
// claims; identifiers are unique.
void checkDeterminismAndSpans(const std::string& text, const std::string& what) {
  // The two parses share nothing, so a result that depended on addresses or on the order of an
  // unordered container would show up as a difference. A failed ASSERT here leaves only this
  // helper, not the test that called it.
  auto a = ParseScript(text);
  auto b = ParseScript(text);
  ASSERT_TRUE(a) << what << ": " << a.error().msg;
  ASSERT_TRUE(b);
  EXPECT_EQ(describeAll(**a), describeAll(**b)) << what;
  const Script& sc = **a;
  // Two settings with one identifier would share a single map entry and make byID smaller than
  // Settings.
  EXPECT_EQ(sc.byID.size(), sc.Settings.size()) << what << ": identifiers are unique";
  for (const auto& s : sc.Settings) {
    // Each setting points back to the script that owns it, so it must not outlive that script.
    EXPECT_EQ(s->sc, &sc);
    EXPECT_EQ(sc.byID.at(s->ID), s);
    ASSERT_LE(0, s->start) << s->ID;
    ASSERT_LE(s->start, s->end) << s->ID;
    ASSERT_LE(s->end, int64_t(sc.Src.size())) << s->ID;
    // An inserted parameter has no text in the file. Its orig holds a default, so comparing it
    // with the empty span would fail.
    if (s->insert) {
      EXPECT_EQ(s->start, s->end) << s->ID;
      continue;
    }
    // Spans are offsets into sc.Src, the text kept by the script.
    EXPECT_EQ(s->orig, sc.Src.substr(size_t(s->start), size_t(s->end - s->start))) << what << ": " << s->ID;
    // An empty expression range means that none was recorded. Otherwise it must enclose the part
    // that gets replaced.
    if (s->exprStart < s->exprEnd) {
      EXPECT_LE(s->exprStart, s->start) << s->ID;
      EXPECT_LE(s->end, s->exprEnd) << s->ID;
    }
  }
}

}  // namespace

TEST(Discovery, RangesFromValuesRowsAndUnits) {
  struct Case {
    std::string call, want;  // want: unit min..max step big decimals
  } cases[] = {
      // No known row, no unit: the range comes from the value alone.
      {"x(v: 2.5)", " 0.6..10 0.1 1 1"},
      {"x(v: 400)", " 100..1600 10 100 0"},
      {"x(v: 0)", " 0..1 1 10 0"},
      {"x(v: -0.75)", " -3..-0.18 0.01 0.1 2"},
      {"x(v: 0.0125)", " 0.0031..0.05 0.001 0.01 4"},
      // A value outside its row's range widens the range.
      {"engine(redline: 25000 * units.rpm)", "rpm 1000..25000 100 500 0"},
      // A bare number is in SI units: lb_ft does not describe it, kg and sec do.
      {"engine(starter_torque: 200)", " 50..800 10 100 0"},
      {"vehicle(mass: 1500)", "kg 50..5000 10 100 0"},
      {"ignition_module(limiter_duration: 0.1)", "sec 0.01..2 0.01 0.1 2"},
      {"crankshaft(moment_of_inertia: 0.25)", "kg*m2 0.06..1 0.01 0.1 2"},
      // The row's range converted into the unit the script writes.
      {"intake(runner_length: 25.0 * units.mm)", "mm 12.7..1016 1 10 1"},
      {"intake(runner_length: 2.5 * units.mm)", "mm 2.5..1016 0.1 1 1"},
      {"intake(intake_flow_rate: k_carb(600))", "k_carb 10..5000 10 100 0"},
      {"intake(carburetor_cfm: 750)", "cfm 100..5000 25 100 0"},
      // Formulas: the row's unit, else the first unit written.
      {"intake(runner_length: 2 * 3.5 * units.inch)", "inch 0.5..40 0.5 2 1"},
      {"x(v: 2 * 3.5 * units.inch)", "inch 1.75..28 0.1 1 3"},
      {"x(moment_of_inertia: 2 * 0.5)", "kg*m2 0.25..4 0.1 1 3"},
      {"intake(intake_flow_rate: k_carb(600 * 2))", "k_carb 10..5000 10 100 0"},
      {"x(v: 2 * 1 / 0)", " 0..1 0.01 0.1 3"},
  };
  for (const auto& c : cases) {
    auto sc = parse(c.call);
    // Calls such as engine() also gain settings for parameters that are not written. Those come
    // after the written ones, so index 0 is the argument under test.
    ASSERT_FALSE(sc->Settings.empty()) << c.call;
    const Setting& s = *sc->Settings[0];
    // A setting without a unit prints nothing before the first space, hence the leading space in
    // some expected texts.
    EXPECT_EQ(fmt::format("{} {}..{} {} {} {}", s.Unit, s.Min, s.Max, s.Step, s.BigStep, s.Decimals), c.want) << c.call;
  }
}

TEST(Discovery, LiteralsFormulasAndChoices) {
  auto sc = parse(
      "impulse_response_library lib()\n"
      "node n {\n"
      "  intake intake(intake_flow_rate: k_carb(600), runner_length: 2.5 * units.inch * 2, molecular_afr: 12.5)\n"
      "  exhaust_system ex(impulse_response: lib.default_0, audio_volume: -1.5)\n"
      "  exhaust_system ex2(impulse_response: lib.racing_straight_pipe)\n"
      "  pipe_exhaust_sound pipes(legacy: lib.sharp_0, header: \"zoomie\", muffler: \"loud\")\n"
      "  vehicle v(simulate_flex: false)\n"
      "  crankshaft c(tdc: 45 + 90, rod: other())\n"
      "}\n");
  const Setting* flow = find(sc, "n:intake/intake_flow_rate");
  ASSERT_TRUE(flow);
  EXPECT_EQ(flow->kind, KindLiteral);
  // k_carb(600) counts as a plain number with a unit. Only 600 is replaced, so the call around it
  // survives an edit.
  EXPECT_EQ(flow->orig, "600");
  EXPECT_EQ(flow->Unit, "k_carb");
  EXPECT_TRUE(flow->wrapper.empty()) << "only the digits are replaced";

  const Setting* runner = find(sc, "n:intake/runner_length");
  EXPECT_EQ(runner->kind, KindFormula);
  // A formula is replaced as a whole, unlike a literal, so its span covers the entire expression
  // and its unit is kept apart in exprUnit.
  EXPECT_EQ(runner->orig, "2.5 * units.inch * 2");
  EXPECT_EQ(runner->exprUnit, "inch");
  EXPECT_EQ(find(sc, "n:intake/molecular_afr")->fuelParam, "intake_afr");
  EXPECT_EQ(find(sc, "n:ex/audio_volume")->orig, "-1.5") << "the minus is part of the number";

  const Setting* ir = find(sc, "n:ex/impulse_response");
  ASSERT_TRUE(ir);
  EXPECT_EQ(ir->kind, KindChoice);
  EXPECT_EQ(ir->Name, "Exhaust sound");
  ASSERT_EQ(ir->Choices.size(), 10u);
  // Choice identifiers carry the name of the script's own library instance, here lib, so they can
  // be written back as they are.
  EXPECT_EQ(ir->Choices[0].ID, "lib.default_0");
  EXPECT_EQ(ir->Choices[0].Name, "Smooth 39");
  const Setting* unknown = find(sc, "n:ex2/impulse_response");
  ASSERT_TRUE(unknown);
  // A recording missing from the ten known ones is added at the end, with a name made from its
  // identifier, so that the current value can always be shown.
  ASSERT_EQ(unknown->Choices.size(), 11u);
  EXPECT_EQ(unknown->Choices[10].ID, "lib.racing_straight_pipe");
  EXPECT_EQ(unknown->Choices[10].Name, "Racing straight pipe");
  const Setting* legacy = find(sc, "n:pipes/legacy");
  EXPECT_EQ(legacy->Name, "Recorded exhaust");
  EXPECT_TRUE(legacy->Help.starts_with("Pistara's recorded exhaust sound"));

  const Setting* header = find(sc, "n:pipes/header");
  EXPECT_EQ(header->kind, KindChoice);
  EXPECT_EQ(header->orig, "\"zoomie\"");
  EXPECT_EQ(header->Choices.size(), 9u);
  // A quoted word is offered as a choice even when the script's word is not in the list.
  EXPECT_EQ(find(sc, "n:pipes/muffler")->orig, "\"loud\"");

  const Setting* flex = find(sc, "n:v/simulate_flex");
  EXPECT_EQ(flex->kind, KindChoice);
  EXPECT_EQ(flex->orig, "false");
  // On comes first and Off second, even though the script's current value is false.
  EXPECT_EQ(flex->Choices[0].Name, "On");
  EXPECT_EQ(flex->Choices[1].Name, "Off");

  EXPECT_EQ(find(sc, "n:c/tdc")->kind, KindReadOnly) << "layout rows are spoken, never changed";
  EXPECT_FALSE(find(sc, "n:c/rod")) << "another part's call is not editable";
}

TEST(Discovery, IdentifiersAndNamesMadeUnique) {
  auto sc = parse(
      "label a(1)\nlabel a(2)\nlabel a(3)\n"
      "f(lift: 1, lift: 2)\n"
      "camshaft(lift: 1, lift: 2)\n"
      "intake(lift: 3)\n");
  // A repeated identifier gets ~2, ~3 and so on in source order. Adding an equal call or argument
  // earlier in a script therefore shifts the identifiers of later ones. A plus sign marks a
  // parameter that is not written in the script.
  EXPECT_EQ(ids(sc), (std::vector<std::string>{"_:label:a", "_:label:a~2", "_:label:a~3", "_:f/lift", "_:f/lift~2",
                                               "_:camshaft/lift", "_:camshaft/lift~2", "_:intake/lift",
                                               "_:intake/+molecular_afr"}));
  std::vector<std::string> names;
  for (const auto& s : sc->Settings) names.push_back(s->Category + ": " + s->Name);
  // Display names are numbered within their category only. Lift appears under Other, Camshaft and
  // Intake without a clash, and only the second one inside a category becomes Lift 2.
  EXPECT_EQ(names, (std::vector<std::string>{"Shared values: A", "Shared values: A 2", "Shared values: A 3",
                                             "Other: Lift", "Other: Lift 2", "Camshaft: Lift", "Camshaft: Lift 2",
                                             "Intake: Lift", "Intake: Mixture"}));
}

TEST(Discovery, HiddenRowsLayoutAndCallsInFormulas) {
  auto sc = parse(
      "node n {\n"
      "  crankshaft c(position_x: frame(mass: 3), throw: circle_area(radius: 2 * units.inch))\n"
      "  intake i(intake_flow_rate: k_carb(600) * 2)\n"
      "  piston p(offset: 0.1, slave_throw: 1 * units.inch)\n"
      "}\n");
  EXPECT_FALSE(find(sc, "n:c/position_x")) << "a hidden row makes no setting";
  EXPECT_TRUE(find(sc, "n:c/position_x/frame/mass")) << "nor does it hide the calls nested in it";
  EXPECT_TRUE(find(sc, "n:c/throw"));
  EXPECT_FALSE(find(sc, "n:c/throw/circle_area/radius")) << "a call inside a formula belongs to the formula";
  EXPECT_TRUE(find(sc, "n:i/intake_flow_rate"));
  // Unit wrappers such as k_carb are part of the value, even inside a formula, and must not show
  // up as calls with settings of their own.
  for (const auto& s : sc->Settings) EXPECT_EQ(s->ID.find("k_carb"), std::string::npos) << s->ID;
  EXPECT_EQ(find(sc, "n:p/offset")->kind, KindReadOnly);
  EXPECT_EQ(find(sc, "n:p/slave_throw")->kind, KindReadOnly);
  EXPECT_EQ(find(sc, "n:p/slave_throw")->Unit, "inch");

  auto inFormula = parse("label l(circle_area(radius: 2 * units.inch) * 2)\nx(v: l * fuel_area(3))");
  // The label is the only setting. Arguments inside its formula give none, and neither does v,
  // which mixes the label with a call.
  EXPECT_EQ(ids(inFormula), (std::vector<std::string>{"_:label:l"}));
}

TEST(Discovery, LabelsAndInputs) {
  auto sc = parse(
      "label rot_y(90 * units.deg)\n"
      "label crank_angle(45 * units.deg)\n"
      "label cycle(720 * units.deg)\n"
      "label half_stroke(2 * units.inch)\n"
      "label timing(30 * units.deg)\n"
      "label twice(half_stroke * 2)\n"
      "node my_intake {\n"
      "  label runner(5 * units.inch)\n"
      "  input scale: 2;\n"
      "}\n"
      "node my_fuel {\n"
      "  input energy: 44 * units.kJ / units.g;\n"
      "  input plain: 3;\n"
      "  fuel(energy_density: energy)\n"
      "}\n"
      "crankshaft(throw: half_stroke)\n");
  // These names describe angles of the layout, so their labels are read-only and also hidden from
  // the editor.
  for (auto id : {"_:label:rot_y", "_:label:crank_angle", "_:label:cycle"}) {
    const Setting* s = find(sc, id);
    ASSERT_TRUE(s) << id;
    EXPECT_EQ(s->kind, KindReadOnly) << id;
    EXPECT_TRUE(s->Hidden) << id;
  }
  const Setting* half = find(sc, "_:label:half_stroke");
  EXPECT_EQ(half->Category, "Shared values");
  EXPECT_EQ(half->Help,
            "A value named Half stroke that is used in several places in this engine. Changing it changes all of "
            "them.");
  // A label whose name is recognised, such as timing, takes specific help in place of the general
  // text for shared values.
  EXPECT_EQ(find(sc, "_:label:timing")->Help.substr(0, 26), "Spark advance at this RPM.");
  EXPECT_EQ(settingLevel(*find(sc, "_:label:twice")), levelExpert) << "a label holding a formula is for experts";
  // The category comes from the name of the enclosing node: my_intake leads to Intake.
  EXPECT_EQ(find(sc, "my_intake:label:runner")->Category, "Intake");

  const Setting* scale = find(sc, "my_intake:input:scale");
  EXPECT_EQ(scale->Name, "Scale, My intake default");
  EXPECT_EQ(scale->Category, "Intake");
  EXPECT_EQ(scale->Help,
            "Default used by the part My intake defined in this file, unless the engine passes its own value.");

  // An input passed straight into a part takes that part's words.
  const Setting* energy = find(sc, "my_fuel:input:energy");
  // moved marks an input that has taken over the name, category and unit of the parameter it
  // feeds. The argument it was passed to is then hidden, so the same value is not offered twice.
  EXPECT_TRUE(energy->moved);
  EXPECT_EQ(energy->Name, "Fuel energy");
  EXPECT_EQ(energy->Category, "Fuel");
  EXPECT_EQ(energy->fuelParam, "energy_density");
  EXPECT_EQ(energy->Unit, "kJ/g");
  EXPECT_TRUE(find(sc, "my_fuel:fuel/energy_density")->Hidden);
  EXPECT_FALSE(find(sc, "my_fuel:input:plain")->moved);
  EXPECT_EQ(find(sc, "my_fuel:input:plain")->Category, "Parts in this file") << "only a node named fuel is a fuel";

  // A label's reference stays editable through the label; the reference itself is hidden.
  const Setting* ref = find(sc, "_:crankshaft/throw");
  // A hidden reference still gets a full range in inches, the unit of the label it points to.
  EXPECT_TRUE(ref->Hidden);
  EXPECT_DOUBLE_EQ(ref->Min, 0.5);
  EXPECT_DOUBLE_EQ(ref->Max, 8);
}

TEST(Discovery, EvaluationsResolveLabelsAndInputs) {
  auto sc = parse(
      "label half_stroke(2 * units.inch)\n"
      "label twice(half_stroke * 2)\n"
      "node n { input scale: 3; label local(scale * 2) }\n");
  // The environment holds plain pointers to the script and the overrides, so both must outlive it.
  // The second argument of eval names the node whose labels and inputs are in scope, with an empty
  // name for the top level.
  env e{sc.get(), nullptr, 0};
  // Results are in SI units: 2 inches doubled is 4 inches, or 0.1016 m.
  EXPECT_DOUBLE_EQ(e.eval("twice", "").first, 4 * 0.0254);
  EXPECT_DOUBLE_EQ(e.eval("scale * 2", "n").first, 6);
  EXPECT_DOUBLE_EQ(e.eval("local", "n").first, 6);
  // The second member of the result tells whether the expression could be worked out. A label of
  // node n cannot be seen from the top level.
  EXPECT_FALSE(e.eval("local", "").second);
  // Overrides are keyed by setting identifier and hold replacement text. Here 2.5 takes the place
  // of the 2 in "2 * units.inch", so twice gives 5 inches, and scale 5 makes local 10.
  Overrides ov{{"_:label:half_stroke", "2.5"}, {"n:input:scale", "5"}};
  env car{sc.get(), &ov, 0};
  EXPECT_DOUBLE_EQ(car.eval("twice", "").first, 5 * 0.0254) << "the override sits inside the label's expression";
  EXPECT_DOUBLE_EQ(car.eval("local", "n").first, 10);
}

TEST(Discovery, InsertedParameters) {
  auto empty = parse("units u()\nengine e()\n");
  // Calls[0] is units u() and Calls[1] is engine e(). With no arguments present, new text goes
  // just before the closing bracket.
  int64_t close = empty->toks[empty->Calls[1].Close].start;
  std::vector<const Setting*> inserted;
  for (const auto& s : empty->Settings)
    if (s->insert) inserted.push_back(s.get());
  ASSERT_EQ(inserted.size(), 21u);
  for (const Setting* s : inserted) {
    // insFirst means that no argument comes before the new one, so no separating comma is needed.
    EXPECT_TRUE(s->insFirst) << s->ID;
    EXPECT_EQ(s->start, close) << s->ID;
    EXPECT_EQ(s->end, close) << s->ID;
    EXPECT_TRUE(s->Help.ends_with(" Not written in this engine file; the default is used until you change it."));
  }
  const Setting* speed = find(empty, "_:e/+starter_speed");
  // The script names its units instance u, so the default uses that name. Scripts below that
  // create no such instance get units.
  EXPECT_EQ(speed->insDef, "200 * u.rpm") << "the default is written with the script's own units";
  EXPECT_EQ(speed->Unit, "rpm");
  EXPECT_TRUE(speed->intOnly);
  EXPECT_EQ(find(empty, "_:e/+noise")->Category, "Sound engine");
  EXPECT_EQ(find(empty, "_:e/+fuel_enrichment")->Category, "Engine");

  auto written = parse("engine e(starter_speed: 150 * units.rpm, noise: 0.5)\n");
  int64_t count = 0;
  for (const auto& s : written->Settings) count += s->insert;
  // Writing two of the 21 parameters leaves 19 to insert.
  EXPECT_EQ(count, 19);
  const Setting* gamma = find(written, "_:e/+throttle_gamma");
  EXPECT_FALSE(gamma->insFirst);
  // When arguments exist, the new one goes right after the last of them and not before the
  // bracket. End is one past the argument's last token, so End - 1 is the token whose end offset
  // is needed.
  EXPECT_EQ(gamma->start, written->toks[written->Calls[0].Args.back().End - 1].end);
  EXPECT_FALSE(find(written, "_:e/+starter_speed"));

  auto fuel = parse("node f { fuel(max_turbulence_effect: 2) }\nx.fuel()\n");
  std::vector<std::string> fuelParams;
  for (const auto& s : fuel->Settings)
    if (s->insert) fuelParams.push_back(s->fuelParam);
  EXPECT_EQ(fuelParams.size(), 11u) << "the twelve less the one written; a method call gets none";
  EXPECT_EQ(fuelParams.front(), "molecular_mass");
  auto bare = parse("fuel()");
  // With nothing written, all twelve fuel parameters are offered.
  EXPECT_EQ(bare->Settings.size(), 12u);
  const Setting* density = find(fuel, "f:fuel/+density");
  EXPECT_EQ(density->Unit, "kg/L");
  EXPECT_EQ(density->insDef, "0.755 * units.kg / units.L");
  EXPECT_EQ(density->Min, 0.3);

  auto pipes = parse("pipe_exhaust_sound p(pipe_length: 40 * units.inch)\nintake()\n");
  const Setting* header = find(pipes, "_:p/+header");
  ASSERT_TRUE(header);
  EXPECT_EQ(header->kind, KindChoice);
  EXPECT_EQ(header->orig, "\"auto\"");
  EXPECT_EQ(header->insDef, "\"auto\"");
  // Header defaults to the word auto, and its help leaves out the sentence about unwritten values
  // that the numeric parameters carry.
  EXPECT_EQ(header->Help.find("Not written"), std::string::npos);
  const Setting* tail = find(pipes, "_:p/+tail_length");
  EXPECT_EQ(tail->kind, KindFormula);
  EXPECT_EQ(tail->insDef, "0 * units.inch");
  EXPECT_TRUE(tail->Help.ends_with("until you change it."));
  EXPECT_FALSE(find(pipes, "_:p/+pipe_length"));
  EXPECT_EQ(find(pipes, "_:intake/+molecular_afr")->fuelParam, "intake_afr");
}

// A node counts as a cam when it holds a camshaft builder and takes no inputs, because swapping
// the part only replaces a name and could not supply arguments. The cams defined in the script
// follow the known ones in the list.
TEST(Discovery, PartAndCamChoices) {
  auto sc = parse(
      "node flat_tappet { chevy_bbc_camshaft_builder c(lift: 500 * units.thou) }\n"
      "node takes_input { input x: 1; chevy_bbc_camshaft_builder c(lift: 500 * units.thou) }\n"
      "node e {\n"
      "  flat_tappet cam()\n"
      "  comp_cams_magnum_11_450_8 other_cam()\n"
      "  chevy_bbc_stock_intake intake(x: 1)\n"
      "  b.set_head(edelbrock_6055_rectangle_port())\n"
      "  takes_input third()\n"
      "}\n");
  const Setting* cam = find(sc, "e:cam/part");
  ASSERT_TRUE(cam);
  EXPECT_EQ(cam->Name, "Cam choice");
  EXPECT_EQ(cam->orig, "flat_tappet");
  // Three known cams come first, then flat_tappet from this script. The node takes_input is
  // missing because it has an input.
  ASSERT_EQ(cam->Choices.size(), 4u);
  EXPECT_EQ(cam->Choices[3].ID, "flat_tappet");
  EXPECT_EQ(cam->Choices[3].Name, "Flat tappet");
  ASSERT_TRUE(sc->camDecl);
  EXPECT_EQ(sc->camDecl->ID, "e:cam/decl");
  // The part setting covers only the node name, while the declaration setting covers the whole of
  // "flat_tappet cam()".
  EXPECT_EQ(sc->camDecl->orig, "flat_tappet cam()");
  EXPECT_TRUE(sc->camDecl->Hidden);
  // camPart is the same object as the setting in the list, not a copy, so both views stay in step.
  EXPECT_EQ(sc->camPart.get(), cam);
  EXPECT_EQ(sc->camInst, "cam");
  EXPECT_TRUE(find(sc, "e:other_cam/part"));
  EXPECT_FALSE(find(sc, "e:other_cam/decl")) << "only the first cam choice has a declaration";
  EXPECT_FALSE(find(sc, "e:third/part")) << "a cam node with inputs is not offered";

  const Setting* intake = find(sc, "e:intake/part");
  ASSERT_TRUE(intake);
  EXPECT_EQ(intake->Name, "Intake manifold");
  EXPECT_EQ(intake->Choices.size(), 2u);
  // The head is made inside an argument of a method call, so its identifier follows the nested
  // call path.
  const Setting* head = find(sc, "e:b.set_head[0]/#0/edelbrock_6055_rectangle_port/part");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->Name, "Head type");
  EXPECT_EQ(head->orig, "edelbrock_6055_rectangle_port");
}

TEST(Discovery, CurvePointsAndGears) {
  auto sc = parse(
      "node n {\n"
      "  function timing_curve(1000 * units.rpm)\n"
      "  timing_curve.add_sample(2500 * units.rpm, 30 * units.deg).add_sample(x, 31 * units.deg)\n"
      "  flow.add_flow_sample(0.25, 100)\n"
      "  boost_curve.add_sample(2, 5)\n"
      "  this.add_sample(3, 4)\n"
      "  g.add_gear(2.5) g.add_gear(1.5) h.add_gear(3)\n"
      "  g.add_sample(1)\n"
      "}\n");
  std::vector<std::string> got;
  for (const auto& s : sc->Settings) got.push_back(s->ID + " " + s->Category + ": " + s->Name);
  // The number after @ is the position of the argument that can be changed: 1 for the value of a
  // sample and 0 for a gear ratio. The sample's first argument goes into the name, as written when
  // it is not a number, as with x. g.add_sample(1) has no second argument and gives nothing. Gears
  // are counted for each gearbox, so the first gear of h repeats a name and gets the suffix 2.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "n:timing_curve.add_sample[0]/@1 Timing curve: Timing at 2500 RPM",
                     "n:timing_curve.add_sample[1]/@1 Timing curve: Timing at x RPM",
                     "n:flow.add_flow_sample[0]/@1 Cylinder head: Flow at 0.25 thousandths lift",
                     "n:boost_curve.add_sample[0]/@1 Other: Boost curve at 2",
                     "n:this.add_sample[0]/@1 Other: N at 3",
                     "n:g.add_gear[0]/@0 Transmission: Gear 1 ratio",
                     "n:g.add_gear[1]/@0 Transmission: Gear 2 ratio",
                     "n:h.add_gear[0]/@0 Transmission: Gear 1 ratio 2",
                 }));
  EXPECT_EQ(find(sc, "n:boost_curve.add_sample[0]/@1")->Help, "One point of the Boost curve curve.");
  EXPECT_EQ(settingLevel(*find(sc, "n:timing_curve.add_sample[0]/@1")), levelBasic);
  EXPECT_EQ(settingLevel(*find(sc, "n:flow.add_flow_sample[0]/@1")), levelExpert);
  EXPECT_EQ(find(sc, "n:g.add_gear[0]/@0")->Min, 0.2);
}

// A V8 with labels, node inputs, a cam with lobes, flow and timing curves,
// recordings and a drivetrain, against the checked-in discovery.
TEST(Discovery, BigBlockGolden) {
  std::string text = readFile(VANTORY_FIXTURES "/big_block_v8.mr");
  ASSERT_FALSE(text.empty());
  // As the game reads it: its recorded exhausts become pipe sound first.
  auto read = ParseScript(text);
  ASSERT_TRUE(read) << read.error().msg;
  std::string got = describeAll(**read);
  std::string want = readFile(VANTORY_FIXTURES "/big_block_v8.golden");
  if (got != want) {
    // The result is saved only on a mismatch, ready to be compared with the golden file or to
    // replace it after an intended change.
    std::ofstream(VANTORY_BUILD_DIR "/big_block_v8.got") << got;
    FAIL() << "discovery differs from fixtures/big_block_v8.golden; this run's is in the build folder as "
              "big_block_v8.got";
  }
}

TEST(Discovery, SameTextSameSettings) {
  for (auto name : {"big_block_v8.mr", "calls.mr"})
    checkDeterminismAndSpans(readFile(std::filesystem::path(VANTORY_FIXTURES) / name), name);
}

// Every engine script shipped with the game reads the same way twice.
TEST(Discovery, EveryShippedEngine) {
  std::filesystem::path root = std::filesystem::path(VANTORY_SOURCE_DIR) / "engines";
  int64_t checked = 0;
  // A missing folder is accepted, since the directory iterator would otherwise throw.
  if (std::filesystem::is_directory(root)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".mr") continue;
      checkDeterminismAndSpans(readFile(entry.path()), entry.path().string());
      checked++;
    }
  }
  // Until the engine folders are filled there is nothing to check.
  if (checked == 0) std::cout << "note: no engine scripts under " << root.string() << " yet\n";
  // The count goes into the test report, so that a run that checked no engines can be told from
  // one that checked many.
  RecordProperty("engines", std::to_string(checked));
}

// Damaged copies of the big fixture either fail to parse or give settings whose
// spans all lie inside their text.
TEST(Discovery, DamagedScriptsKeepSpansInside) {
  const std::string base = readFile(VANTORY_FIXTURES "/big_block_v8.mr");
  ASSERT_FALSE(base.empty());
  std::mt19937_64 rng(77);
  // The replacements are characters that scripts commonly use, so many damaged copies still parse
  // and reach the span checks.
  const std::string alphabet = "()*/-+.,:\"0123456789 _abcdefghijklmnopqrstuvwxyz\n";
  int parsed = 0;
  for (int i = 0; i < 1500; i++) {
    std::string text = base;
    // A third of the 1500 copies are cut at a random length and the rest have three characters
    // overwritten.
    if (i % 3 == 0) {
      text = text.substr(0, rng() % (text.size() + 1));
    } else {
      for (int k = 0; k < 3; k++) text[rng() % text.size()] = alphabet[rng() % alphabet.size()];
    }
    auto r = ParseScript(text);
    // Refusing a damaged script is a valid outcome; only the accepted ones have spans to check.
    if (!r) continue;
    parsed++;
    const Script& sc = **r;
    ASSERT_EQ(sc.byID.size(), sc.Settings.size());
    for (const auto& s : sc.Settings) {
      ASSERT_LE(0, s->start) << s->ID;
      ASSERT_LE(s->start, s->end) << s->ID;
      ASSERT_LE(s->end, int64_t(sc.Src.size())) << s->ID;
      if (!s->insert) {
        ASSERT_EQ(s->orig, sc.Src.substr(size_t(s->start), size_t(s->end - s->start))) << s->ID;
      }
    }
  }
  // Guards against a test that passes because nearly every copy was refused.
  EXPECT_GT(parsed, 100);
}
