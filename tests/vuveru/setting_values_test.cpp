/*
 * Checks how a setting's number, unit and spoken words pass between a parsed script, a car's map
 * of overrides and the script text written from them. Tests parse a short script, find a setting
 * by its identifier, change it through a CarSpec and look at both the stored text and the value
 * read back. The last two tests go further: they write each changed setting into the source, parse
 * it again and compare. A parsed script is never edited by these helpers; a car's changes live in
 * its CarSpec, so one script can serve several cars.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "vuveru/car_spec.h"
#include "vuveru/runtime_settings.h"
#include "vuveru/script.h"

using namespace vuveru;

namespace {

// A file that can't be opened gives an empty string and no error, so callers must check for it.
// Binary mode keeps line endings as they are on disk.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A parse failure is recorded without stopping the test, and an empty script is returned so that
// callers can still dereference the result.
ScriptRef mustParse(std::string_view text) {
  auto sc = ParseScript(text);
  EXPECT_TRUE(sc) << (sc ? "" : sc.error().msg);
  return sc ? *sc : std::make_shared<Script>();
}

// The fallback is static because the function returns a reference, which must stay valid after the
// call. The test is already marked as failed by then.
const Setting& byID(const Script& sc, const std::string& id) {
  auto it = sc.byID.find(id);
  if (it == sc.byID.end()) {
    ADD_FAILURE() << "no setting " << id;
    static Setting none;
    return none;
  }
  return *it->second;
}

// Writes a car's overrides of script text into the script, as generation does: each is the
// replacement of its setting's span; an inserted one adds its parameter to the call.
std::string withOverrides(const Script& sc, const CarSpec& car) {
  // Offsets into sc.Src, with end exclusive; at equal to end inserts text without removing any.
  struct edit {
    int64_t at, end;
    std::string text;
  };
  std::vector<edit> edits;
  for (const auto& [id, text] : car.Overrides) {
    auto it = sc.byID.find(id);
    // Identifiers this script doesn't have, and virtual settings, lead to no edit.
    if (it == sc.byID.end() || it->second->isVirtual) continue;
    const Setting& s = *it->second;
    // With insName "jitter" and text "2", the inserted text is ", jitter: 2", or "jitter: 2" when
    // insFirst says that no argument comes before it.
    if (s.insert)
      edits.push_back({s.start, s.start, (s.insFirst ? "" : ", ") + s.insName + ": " + text});
    else
      edits.push_back({s.start, s.end, text});
  }
  // Edits run from the back of the source to the front, so a replacement of another length can't
  // shift the offsets of those still to come.
  std::sort(edits.begin(), edits.end(), [](const edit& a, const edit& b) { return a.at > b.at; });
  std::string src = sc.Src;
  for (const auto& e : edits) src.replace(size_t(e.at), size_t(e.end - e.at), e.text);
  return src;
}

}  // namespace

TEST(SettingValues, WordsAndScriptTexts) {
  // The units object is named u here, and the expressions expected from bore below use that name.
  // The script must outlive bore, which keeps a plain pointer to it.
  auto sc = mustParse("units u()\nengine e(redline: 6500 * u.rpm)\nx(a: 1)\n");
  Setting inch;
  inch.Unit = "inch";
  inch.Decimals = 2;
  EXPECT_EQ(inch.WithUnit(1), "1 inch");
  EXPECT_EQ(inch.WithUnit(2), "2 inches");
  // Only exactly 1 takes the singular, so minus 1 is spoken with the plural.
  EXPECT_EQ(inch.WithUnit(-1), "minus 1 inches");
  Setting flow;
  flow.Unit = "k_28inH2O";
  EXPECT_EQ(flow.WithUnit(250), "250");
  inch.Min = 0.5;
  inch.Max = 10;
  EXPECT_EQ(inch.RangeText(), "from 0.5 to 10 inches");

  Setting lit;
  // A precision of 0 still writes "5.0" unless intOnly is set, and intOnly doesn't drop a fraction
  // that the precision asks for.
  EXPECT_EQ(lit.formatPrec(0, 5), "5.0");
  lit.intOnly = true;
  EXPECT_EQ(lit.formatPrec(0, 5), "5");
  EXPECT_EQ(lit.formatPrec(1, -2.5), "-2.5");

  Setting carb;
  carb.wrapper = "k_carb";
  carb.Unit = "k_carb";
  // A wrapper turns the number into a call instead of a product with a unit.
  EXPECT_EQ(carb.numberExprPrec(0, 750), "k_carb(750.0)");
  Setting bore;
  bore.sc = sc.get();
  bore.Unit = "inch";
  EXPECT_EQ(bore.numberExprPrec(2, 4.25), "4.25 * u.inch");
  // exprUnit takes precedence over Unit when the expression is written.
  bore.exprUnit = "mm";
  EXPECT_EQ(bore.numberExprPrec(1, 108), "108.0 * u.mm");

  Setting c;
  c.Min = 1;
  c.Max = 10;
  c.Decimals = 1;
  // Clamping also rounds to Decimals: 5.55 becomes 5.6, while 10.06 would round to 10.1 and is
  // held at 10.
  EXPECT_DOUBLE_EQ(c.clamp(0.96), 1);
  EXPECT_DOUBLE_EQ(c.clamp(10.04), 10);
  EXPECT_DOUBLE_EQ(c.clamp(10.06), 10);
  EXPECT_DOUBLE_EQ(c.clamp(5.55), 5.6);
}

TEST(SettingValues, ReadSpeakAndWriteBack) {
  auto sc = mustParse(
      "units units()\n"
      "label bore(4.25 * units.inch)\n"
      "node n {\n"
      "  engine e(redline: 6500 * units.rpm, starter_torque: 200 * units.lb_ft, jitter: bore * 2)\n"
      "  pipe_exhaust_sound p(header: \"long_tube\", muffler: \"loud\")\n"
      "}\n");
  CarSpec car;
  const Setting& redline = byID(*sc, "n:e/redline");
  EXPECT_EQ(redline.kind, KindLiteral);
  EXPECT_EQ(redline.Display(car), "6500 RPM");
  EXPECT_TRUE(redline.steppable(car));
  // The override holds the number alone, without the units.rpm factor, and the empty return means
  // there is nothing to remark on.
  EXPECT_EQ(redline.SetValue(car, 7000), "");
  EXPECT_EQ(car.Overrides.at("n:e/redline"), "7000");
  EXPECT_DOUBLE_EQ(redline.Value(car).first, 7000);
  redline.SetValue(car, 6500);
  EXPECT_EQ(car.Overrides.count("n:e/redline"), 0u) << "the engine's own text is no override";

  const Setting& label = byID(*sc, "_:label:bore");
  EXPECT_NEAR(label.Value(car).first, 4.25, 1e-12);
  label.SetValue(car, 4.5);
  EXPECT_NEAR(label.Value(car).first, 4.5, 1e-12);
  const Setting& jitter = byID(*sc, "n:e/jitter");
  EXPECT_EQ(jitter.kind, KindFormula);
  // The label's own value is in inches, but the formula's result is in metres: 2 * 4.5 * 0.0254 =
  // 0.2286.
  EXPECT_NEAR(jitter.Value(car).first, 2 * 4.5 * 0.0254, 1e-12) << "a formula reads through the car's label";
  // The phrase is 20 characters long, so finding it at size minus 20 means the display ends with
  // it.
  EXPECT_EQ(jitter.Display(car).find("formula bore times 2"), jitter.Display(car).size() - 20);
  EXPECT_FALSE(jitter.steppable(car));

  const Setting& header = byID(*sc, "n:p/header");
  EXPECT_EQ(header.Display(car), "Long tube headers");
  // Overrides are script text, so a chosen string is stored with its quotes.
  header.SetChoice(car, 0);
  EXPECT_EQ(car.Overrides.at("n:p/header"), "\"auto\"");
  header.SetChoice(car, 99);
  EXPECT_EQ(car.Overrides.at("n:p/header"), "\"auto\"") << "an index out of range changes nothing";
  const Setting& muffler = byID(*sc, "n:p/muffler");
  EXPECT_EQ(muffler.Display(car), "loud") << "a text matching no choice is spoken as words";

  CarSpec broken;
  // A name that can't be resolved leaves no number to speak, so the formula's words are the whole
  // display.
  broken.Overrides["n:e/jitter"] = "mystery * 2";
  EXPECT_EQ(jitter.Display(broken), "formula mystery times 2");
}

TEST(SettingValues, InsertedParameterKeepsItsOverride) {
  auto sc = mustParse("node n { engine e(redline: 6500 * units.rpm) }\n");
  CarSpec car;
  // Settings also lists parameters that the call could take but doesn't name; these carry the
  // insert flag.
  auto it = std::find_if(sc->Settings.begin(), sc->Settings.end(),
                         [](const auto& s) { return s->insert && s->insName == "jitter"; });
  ASSERT_NE(it, sc->Settings.end());
  const Setting& jitter = **it;
  double stock = jitter.Value(car).first;
  jitter.SetValue(car, stock);
  EXPECT_EQ(car.Overrides.count(jitter.ID), 1u) << "an inserted parameter is stored even at its default";
}

TEST(SettingValues, FuelTypeAndSoundRuntimeSettings) {
  auto sc = mustParse("engine e()\n");
  auto fuel = fuelSetting(**&sc);
  CarSpec car;
  EXPECT_EQ(fuel->Display(car), "As written in the engine file");
  // An unknown fuel name falls back to the first choice.
  car.Fuel = "no_such_fuel";
  EXPECT_EQ(fuel->choiceIndex(car), 0);
  // Zero also serves as "not found", since the first choice is the engine file's own fuel.
  size_t nitro = 0;
  for (size_t i = 0; i < fuel->Choices.size(); i++)
    if (fuel->Choices[i].Name == "Nitromethane") nitro = i;
  ASSERT_GT(nitro, 0u);
  std::string remark = fuel->SetChoice(car, int64_t(nitro));
  EXPECT_EQ(car.Fuel, "nitro");
  EXPECT_EQ(remark, " " + fuel->Choices[nitro].Help);
  fuel->SetChoice(car, 0);
  EXPECT_EQ(car.Fuel, "");

  // These settings write to car.Runtime, not to Overrides. The test picks them by position, so
  // reordering the list breaks it.
  auto runtime = runtimeSettings();
  ASSERT_EQ(runtime.size(), 6u);
  car.Runtime = DefaultRuntime();
  EXPECT_EQ(runtime[1]->Display(car), "100 percent");
  // Percentages are stored as fractions and held to the range: 150 is cut to 100 and stored as
  // 1.0, 85 as 0.85.
  runtime[1]->SetValue(car, 150);
  EXPECT_DOUBLE_EQ(car.Runtime.Convolution, 1.0);
  runtime[1]->SetValue(car, 85);
  EXPECT_DOUBLE_EQ(car.Runtime.Convolution, 0.85);
  runtime[4]->SetValue(car, 40000);
  EXPECT_DOUBLE_EQ(car.Runtime.LevelerTarget, 32767);
  CarSpec zero;
  EXPECT_DOUBLE_EQ(runtime[0]->Value(zero).first, 0) << "no defaults here";
}

// Every steppable setting of an engine: a new value, written into the script and read again, is
// that value, and nothing else moved; the stock value leaves no override.
void roundTripEverySetting(const std::string& name, const std::string& text) {
  // A failed ASSERT below leaves only this function, so the caller goes on to its next engine.
  SCOPED_TRACE(name);
  auto sc = mustParse(text);
  const CarSpec stock;
  int stepped = 0;
  for (const auto& sp : sc->Settings) {
    const Setting& s = *sp;
    if (s.isVirtual || s.kind == KindChoice || s.kind == KindReadOnly || !s.steppable(stock)) continue;
    auto [before, known] = s.Value(stock);
    if (!known || s.Max <= s.Min) continue;
    // The step is at least one unit of the last decimal, or rounding in clamp could swallow it:
    // with Step 0.1 and Decimals 0 it moves by 1. At the top of the range it steps down instead.
    double want = s.clamp(before + std::max(s.Step, std::pow(10.0, -double(s.Decimals))));
    if (want == s.clamp(before)) want = s.clamp(before - std::max(s.Step, std::pow(10.0, -double(s.Decimals))));
    if (want == s.clamp(before)) continue;
    CarSpec car;
    s.SetValue(car, want);
    ASSERT_EQ(car.Overrides.size(), 1u) << s.ID;
    auto again = ParseScript(withOverrides(*sc, car));
    ASSERT_TRUE(again) << s.ID << ": " << again.error().msg;
    const Script& re = **again;
    // Once written, an inserted parameter is the call's own argument.
    std::string id = s.insert ? s.ID.substr(0, s.ID.rfind("/+")) + "/" + s.insName : s.ID;
    // An inserted identifier such as "n:e/+jitter" is looked up as "n:e/jitter" after the rewrite.
    auto it = re.byID.find(id);
    ASSERT_NE(it, re.byID.end()) << id;
    // An empty CarSpec makes the value come from the new text, not from an override.
    auto [got, ok] = it->second->Value(CarSpec{});
    ASSERT_TRUE(ok) << s.ID;
    // Allows half a unit of the last decimal for rounding: 0.005 with two decimals.
    EXPECT_NEAR(got, want, 0.5 * std::pow(10.0, -double(s.Decimals)) + 1e-9) << s.ID;
    for (const auto& other : sc->Settings) {
      if (other->ID == s.ID || other->insert || other->isVirtual) continue;
      auto o = re.byID.find(other->ID);
      if (o == re.byID.end()) continue;  // an inserted parameter of the same call now has a new place
      // Compares orig and not Value, because a formula that reads a changed label gets a new value
      // without being edited itself.
      EXPECT_EQ(o->second->orig, other->orig) << "changing " << s.ID << " moved " << other->ID;
    }
    s.SetValue(car, s.clamp(before));
    // Inserted parameters are exempt, as they stay stored even at their default.
    if (!s.insert) {
      EXPECT_TRUE(car.Overrides.empty()) << s.ID << " back to stock left " << car.Overrides.begin()->second;
    }
    stepped++;
  }
  // Guards against a run that passes because nearly everything was skipped.
  EXPECT_GT(stepped, 10);
}

TEST(SettingValues, EverySteppableSettingRoundTripsThroughTheScript) {
  std::string text = readFile(VANTORY_FIXTURES "/big_block_v8.mr");
  ASSERT_FALSE(text.empty());
  roundTripEverySetting("big_block_v8.mr", text);
}

TEST(SettingValues, EveryShippedEngineRoundTrips) {
  namespace fs = std::filesystem;
  fs::path engines = fs::path(VANTORY_SOURCE_DIR) / "engines";
  int n = 0;
  // With the error code, a missing folder leaves n at zero and fails the last check instead of
  // throwing.
  std::error_code ec;
  if (fs::is_directory(engines, ec))
    for (const auto& e : fs::recursive_directory_iterator(engines, ec))
      if (e.is_regular_file() && e.path().extension() == ".mr") {
        roundTripEverySetting(e.path().string(), readFile(e.path().string()));
        n++;
      }
  EXPECT_GT(n, 0) << "no engines under " << engines;
}
