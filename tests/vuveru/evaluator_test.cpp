/*
 * Runs expression text through the evaluator and the unit helpers and compares results with fixed
 * numbers. Most cases build an env from a script, optional overrides and a nesting depth, then
 * call eval with the text and the node in whose scope names are looked up, an empty node meaning
 * file scope. eval returns a value and a flag, and the flag is what tells a computed 0 from a
 * failure. Scripts are parsed, or put together by hand when a lookup should not depend on the
 * parser.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vuveru/evaluator.h"
#include "vuveru/script.h"
#include "vuveru/units.h"

using namespace vuveru;

namespace {

// Starts from a new env with no overrides and depth 0, so one case cannot affect the next. With a
// null script the built-in units, constants and functions still resolve, but a bare label name
// does not.
std::pair<double, bool> evalText(std::string_view text, const Script* sc = nullptr) {
  env e{sc, nullptr, 0};
  return e.eval(text, "");
}

// A script with hand-made label settings, so lookups can be tested on their own.
std::shared_ptr<Script> withLabels(std::vector<std::pair<std::string, std::string>> labels) {
  auto sc = std::make_shared<Script>();
  sc->toks = *lex("");
  for (auto& [id, text] : labels) {
    auto s = std::make_shared<Setting>();
    // The ID has the form node:kind:name, with _ as the node for file scope. Lookups depend on
    // this spelling.
    s->ID = id;
    s->orig = text;
    // A plain pointer back to the script, so the settings must not be used after the returned
    // script is gone.
    s->sc = sc.get();
    sc->Settings.push_back(s);
    sc->byID[id] = s;
  }
  return sc;
}

}  // namespace

TEST(Evaluator, ValuesAndFailures) {
  const double nan = std::nan("");
  // Two rows are easy to misread. In disk_moment_of_inertia(mass: 2, 3) the unnamed 3 does not
  // fill the radius, so nothing is computed; with (mass: 2, 5, 3) the 5 has no effect and the
  // result is 0.5 * 2 * 3 * 3 = 9. The row of 26 nines shows that an integer too long for 64 bits
  // is read as a double, while 1e999 and 1e308 * 10 overflow and fail.
  struct Case {
    std::string text;
    double want;  // NaN: not computed
  } cases[] = {
      {"4.25 * units.inch", 4.25 * 0.0254},
      {"2 + 3 * 4", 14},
      {"(2 + 3) * 4", 20},
      {"10 - 4 - 3", 3},
      {"8 / 4 / 2", 1},
      {"-(2)", -2},
      {"--2", 2},
      {"+-+3", -3},
      {"1 / 0", nan},
      {"0 / 0", nan},
      {"5 % 2", nan},
      {"1 2", nan},
      {"!1", nan},
      {"\"text\"", nan},
      {"", nan},
      {"1.2.3", nan},
      {"1e999", nan},
      {"1e308 * 10", nan},
      {"99999999999999999999999999", 1e26},
      {".5", 0.5},
      {"2e3", 2000},
      {"units.kg / units.L", 1.0 / 0.001},
      {"units.psi", 703.0695796391593},
      {"units.psi_lbf", 6894.757},
      {"units.furlong", nan},
      {"units.inch.x", nan},
      {"constants.pi", 3.141592653589793},
      {"constants.e", nan},
      {"other.inch", nan},
      {"unknown_label", nan},
      {"circle_area(1)", 3.141592653589793},
      {"circle_area(radius: 1)", 3.141592653589793},
      {"circle_area(radius: 2,)", 4 * 3.141592653589793},
      {"circle_area()", nan},
      {"circle_area(1 2)", nan},
      {"circle_area(1).x", nan},
      {"rod_moment_of_inertia(2, 3)", 1.5},
      {"rod_moment_of_inertia(length: 3, mass: 2)", 1.5},
      {"disk_moment_of_inertia(mass: 2, 3)", nan},
      {"disk_moment_of_inertia(mass: 2, 5, 3)", 0.5 * 2 * 3 * 3},
      {"k_carb(600)", 600},
      {"k_28inH2O(flow: 250 * units.scfm)", 250 * 0.019965624152833334},
      {"sqrt(4)", nan},
      {"(1", nan},
      {"/* open", nan},
  };
  for (const auto& c : cases) {
    auto [v, ok] = evalText(c.text);
    // NaN is unequal to itself, so the marker has to be tested with isnan and not with ==.
    if (std::isnan(c.want)) {
      EXPECT_FALSE(ok) << c.text;
      // A failure must also give 0, not a partial result.
      EXPECT_EQ(v, 0) << c.text;
    } else {
      EXPECT_TRUE(ok) << c.text;
      EXPECT_DOUBLE_EQ(v, c.want) << c.text;
    }
  }
}

TEST(Evaluator, InstancesOfUnitsAndConstantsByName) {
  auto sc = ParseScript("units u()\nconstants k()\n");
  ASSERT_TRUE(sc);
  EXPECT_DOUBLE_EQ(evalText("3 * u.mm", sc->get()).first, 0.003);
  EXPECT_DOUBLE_EQ(evalText("k.pi", sc->get()).first, 3.141592653589793);
  // An instance reaches its own table alone: u is a units instance, so it has no pi.
  EXPECT_FALSE(evalText("u.pi", sc->get()).second);
}

TEST(Evaluator, DeepNestingIsNotComputed) {
  std::string text(100000, '(');
  EXPECT_FALSE(evalText(text).second);
  // Unlike the unclosed parentheses above, this text is well formed, since --2 evaluates to 2. Its
  // depth is therefore the sole reason to refuse it, and it must be refused before recursion uses
  // up the stack.
  std::string minus(100000, '-');
  EXPECT_FALSE(evalText(minus + "1").second);
}

TEST(Evaluator, LabelLookups) {
  // ring refers to itself and a and b refer to each other, so both lookups would go on forever
  // without a limit.
  auto sc = withLabels({{"_:label:bore", "4 * units.inch"},
                        {"_:label:half", "bore / 2"},
                        {"_:label:ring", "ring + 1"},
                        {"_:label:a", "b"},
                        {"_:label:b", "a"},
                        {"head:label:bore", "100 * units.mm"},
                        {"head:input:flow", "250"}});
  env e{sc.get(), nullptr, 0};
  EXPECT_DOUBLE_EQ(e.eval("half", "").first, 2 * 0.0254);
  EXPECT_DOUBLE_EQ(e.eval("bore", "head").first, 0.1) << "the node's own label comes first";
  // head has no half, so the file's half is used and its bore is the file's 4 inches. Taking
  // head's 100 mm bore instead would give 0.05.
  EXPECT_DOUBLE_EQ(e.eval("half", "head").first, 2 * 0.0254) << "evaluated in the scope where it was found";
  EXPECT_DOUBLE_EQ(e.eval("flow * 2", "head").first, 500);
  EXPECT_FALSE(e.eval("flow", "").second) << "inputs only resolve inside their node";
  EXPECT_FALSE(e.eval("ring", "").second);
  EXPECT_FALSE(e.eval("a", "").second);
  // The same env served all the lookups above, including the failed ones. Depth left behind by a
  // failure would add up and make later good lookups fail.
  EXPECT_EQ(e.depth, 0);

  // Overrides use the setting's ID as key and replace its text: half becomes 5 inches / 2. The env
  // holds a pointer to the map, so the map must outlive it.
  Overrides ov{{"_:label:bore", "5 * units.inch"}};
  env withCar{sc.get(), &ov, 0};
  EXPECT_DOUBLE_EQ(withCar.eval("half", "").first, 2.5 * 0.0254);
}

TEST(Evaluator, OverrideIsSetIntoItsWholeExpression) {
  auto sc = std::make_shared<Script>();
  sc->Src = "label bore(4.25 * units.inch)";
  sc->toks = *lex(sc->Src);
  auto s = std::make_shared<Setting>();
  s->ID = "_:label:bore";
  s->sc = sc.get();
  // Offsets count characters of Src with the end excluded. "label bore(" is 11 long and "4.25 *
  // units.inch" is 17, which gives 11 to 28; the editable number alone is 11 to 15.
  s->exprStart = 11;
  s->exprEnd = 28;
  s->start = 11;
  s->end = 15;
  s->orig = "4.25";
  sc->byID[s->ID] = s;
  EXPECT_EQ(s->fullText({}), "4.25 * units.inch");
  EXPECT_EQ(s->fullText({{"_:label:bore", "4.5"}}), "4.5 * units.inch");
  env e{sc.get(), nullptr, 0};
  // orig holds just the number, so evaluating it alone would give 4.25. The label has to be read
  // through its whole expression to come out in metres.
  EXPECT_DOUBLE_EQ(e.eval("bore", "").first, 4.25 * 0.0254);
}

TEST(Units, FactorsAndSpokenNames) {
  EXPECT_EQ(unitTable().size(), 55u);
  EXPECT_EQ(spokenUnits().size(), 51u);
  // An unknown unit gives factor 0 with known false. An empty name counts as factor 1, and so does
  // the empty part after the star in "inch*", but "*inch" is refused.
  struct Case {
    std::string unit;
    double factor;
    bool known;
  } cases[] = {
      {"", 1, true},
      {"inch", 0.0254, true},
      {"lb_ft/deg", 1.355817456 / 0.017453292519943295, true},
      {"kg*m2", 1, true},
      {"kJ/kg", 1000, true},
      {"ft/s", 0, false},
      {"percent", 0.01, true},
      {"k_carb", 1, true},
      {"cfm", 1, true},
      {"k_28inH2O", 1, true},
      {"inch*", 0.0254, true},
      {"*inch", 0, false},
      {"rpm", 0.104719755, true},
      {"kmol", 0.001, true},
  };
  for (const auto& c : cases) {
    auto [f, known] = unitFactor(c.unit);
    EXPECT_EQ(known, c.known) << c.unit;
    EXPECT_DOUBLE_EQ(f, c.factor) << c.unit;
  }
  // lb/inch is spoken word by word with the plural in both forms, while lb_ft/deg has a singular
  // of its own. An unknown word such as furlong is kept as written.
  struct Spoken {
    std::string unit, plural, singular;
  } spoken[] = {
      {"inch", "inches", "inch"},
      {"k_28inH2O", "", ""},
      {"", "", ""},
      {"lb/inch", "pounds per inches", "pounds per inches"},
      {"lb_ft/deg", "pound feet per degree", "pound foot per degree"},
      {"kg*m2", "kilogram square meters", "kilogram square meter"},
      {"N*m", "newtons meters", "newtons meters"},
      {"furlong/sec", "furlong per seconds", "furlong per seconds"},
  };
  for (const auto& c : spoken) {
    auto s = unitSpoken(c.unit);
    EXPECT_EQ(s.plural, c.plural) << c.unit;
    EXPECT_EQ(s.singular, c.singular) << c.unit;
  }
  EXPECT_EQ(replaceWord("lb*lb/inch", "lb", "pounds"), "pounds*pounds/inch");
}
