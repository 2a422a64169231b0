/*
 * Turns key codes and typed characters into changes on one car record and answers each with a
 * sentence to speak. Key hands a code to guided mode or to fullKey, which acts on the setting at
 * the cursor, ci for the category and si within it. A change first goes through remember, then
 * writes to spec, then calls changedNow, so undo holds the car from before the change. The full
 * list of settings stays in all, and regroup builds the visible categories from it. Typing gathers
 * in buf until Enter commits it, Escape drops it or another command ends it.
 */
#include "vuveru/editor.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

#include "vuveru/build_settings.h"
#include "vuveru/drivetrain_call.h"
#include "vuveru/drivetrain_settings.h"
#include "vuveru/format_number.h"
#include "vuveru/fuels.h"
#include "vuveru/geometry.h"
#include "vuveru/guided.h"
#include "vuveru/runtime_settings.h"
#include "vuveru/units.h"

namespace vuveru {

namespace {

// The guided mode's key help is said once a run of the game, not at every opening.
std::atomic<bool> guidedHelpSaid{false};

std::string trimmed(std::string s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

bool isNumber(const Setting& s) { return s.kind == KindLiteral || s.kind == KindFormula; }

}  // namespace

// The whole text must be used up, so "1-2" is refused although it starts with a number. The fixed
// format takes no exponent, which leaves "1e5" unread past the 1 and refuses it too.
std::optional<double> typedNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || p != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

namespace {

bool hasEngineCall(const Script& sc) {
  return std::any_of(sc.Calls.begin(), sc.Calls.end(), [](const Call& c) { return c.Callee == "engine" && !c.Method; });
}

// The engine's own name: the first engine call's name argument, when it is one quoted text.
std::string engineName(const Script& sc) {
  for (const Call& c : sc.Calls) {
    if (c.Callee != "engine") continue;
    for (const Arg& a : c.Args) {
      if (a.Name != "name") continue;
      // The argument must span exactly one token, so a name put together by an expression gives no
      // name here. The substr below takes off the quotes at both ends.
      if (a.End - a.Start != 1) return "";
      const token& t = sc.tok(a.Start);
      if (t.kind != tokText || t.s.size() < 2) return "";
      return t.s.substr(1, t.s.size() - 2);
    }
  }
  return "";
}

double factorOf(std::string_view unit) { return unitFactor(unit).first; }

}  // namespace

// Asked once, when the editor is made, to decide whether the first change may add " custom" to the
// car's name. Runtime values are not looked at.
bool cleanCar(const CarSpec& car) {
  return car.Overrides.empty() && car.Fuel.empty() && car.PartsExhaust.empty() && car.ExhaustSound.empty() &&
         car.Induction.empty() && car.NitrousKit.empty() && !car.Pipes && !car.Drivetrain;
}

Result<std::unique_ptr<Editor>> NewEditor(std::shared_ptr<CarSpec> car, std::string_view source) {
  auto parsed = ParseScript(source);
  if (!parsed) return std::unexpected(parsed.error());
  return NewEditor(std::move(car), *parsed);
}

// Builds the list of settings first, since regroup sorts it into categories and the check for an
// empty editor reads those. The guide comes last and decides the opening mode. The caller's record
// may get default runtime values here, even before a key is pressed.
Result<std::unique_ptr<Editor>> NewEditor(std::shared_ptr<CarSpec> car, ScriptRef script) {
  if (!car || !script) return fail("no car");
  auto e = std::make_unique<Editor>();
  e->spec = std::move(car);
  e->sc = std::move(script);
  CarSpec& spec = *e->spec;
  const RuntimeSpec& rt = spec.Runtime;
  // Defaults go in only when all six are 0. One value that is set keeps the whole record as it is,
  // zeros included.
  if (rt.Volume == 0 && rt.Convolution == 0 && rt.FluidSteps == 0 && rt.AirNoiseCutoff == 0 && rt.LevelerTarget == 0 &&
      rt.LevelerMaxGain == 0)
    spec.Runtime = DefaultRuntime();

  const Script& sc = *e->sc;
  // This order matters to FindValue, which takes the first match in the list.
  for (auto& s : buildCategory(sc)) e->all.push_back(s);
  if (hasEngineCall(sc)) e->all.push_back(fuelSetting(sc));
  for (auto& s : sc.Settings) e->all.push_back(s);
  for (auto& s : drivetrainSettings(sc)) e->all.push_back(s);
  for (auto& s : runtimeSettings()) e->all.push_back(s);

  e->regroup();
  e->clean = cleanCar(spec);
  if (e->cats.empty()) return fail("no settings found in this engine");
  e->steps = buildGuide(sc);
  e->mode = e->steps.empty() ? 1 : 0;
  return e;
}

// Must run after basicOnly changes. The settings themselves are shared with all, so a pointer to
// one stays valid when the categories are rebuilt.
void Editor::regroup() {
  std::vector<std::shared_ptr<Setting>> shown;
  hiddenCount = 0;
  for (const auto& s : all) {
    int64_t level = settingLevel(*s);
    // Counted whether or not the expert settings are being shown, so the number does not depend on
    // the current view.
    if (!s->Hidden && level >= levelExpert) hiddenCount++;
    if (!basicOnly || level < levelExpert) shown.push_back(s);
  }
  cats = groupCategories(shown);
  // The new view may have fewer categories or shorter ones. A cursor past the end goes back to the
  // first entry, and one that still fits keeps its numbers, though it may now stand on another
  // setting.
  if (ci >= int64_t(cats.size())) ci = 0;
  if (!cats.empty() && si >= int64_t(cats[size_t(ci)].Settings.size())) si = 0;
}

// Checks both indexes, so an empty editor gives null and callers need to test only the pointer.
const Setting* Editor::current() const {
  if (ci < 0 || ci >= int64_t(cats.size())) return nullptr;
  const auto& list = cats[size_t(ci)].Settings;
  if (si < 0 || si >= int64_t(list.size())) return nullptr;
  return list[size_t(si)].get();
}

std::string Editor::valueText(const Setting& s) const {
  if (s.kind == KindChoice) {
    // A negative index means that the car's value matches none of the choices; Display then words
    // it.
    int64_t i = s.choiceIndex(*spec);
    if (i >= 0 && i < int64_t(s.Choices.size())) return s.Choices[size_t(i)].Name;
  }
  return s.Display(*spec);
}

std::string Editor::settingLine() const {
  const Setting* s = current();
  if (!s) return "";
  std::string text = s->Name + ", " + valueText(*s);
  if (s->kind == KindReadOnly) text += ", read only";
  return fmt::format("{}, {} of {}", text, si + 1, cats[size_t(ci)].Settings.size());
}

std::string Editor::categoryLine() const {
  if (cats.empty()) return "";
  size_t n = cats[size_t(ci)].Settings.size();
  return fmt::format("{}, category {} of {}, {} {}", cats[size_t(ci)].Name, ci + 1, cats.size(), n,
                     n == 1 ? "setting" : "settings");
}

std::string Editor::Where() const {
  if (mode == 0 && !steps.empty()) return guidedWhere();
  return categoryLine() + ". " + settingLine() + ".";
}

std::string Editor::Opening() {
  // The mode is tested first, so opening in the full editor does not use up the one-time help.
  // exchange reads and sets the flag in one step, so two editors opening together cannot both say
  // it.
  if (mode == 0 && !guidedHelpSaid.exchange(true))
    return "Up and Down pick a step, Left and Right change it, Enter lists the choices, F1 explains, S sums up, F "
           "opens the full editor. " +
           Where();
  return Where();
}

keyResult Editor::Key(int64_t code) {
  if (mode == 0 && !steps.empty()) return guidedKey(code);
  return fullKey(code);
}

// While typing, Enter, Escape and Backspace act on the typed text instead of their usual commands.
// Other codes fall through to the switch with the typing ended.
keyResult Editor::fullKey(int64_t code) {
  const Setting* s = current();
  if (typing) {
    if (code == edEnter) return commitTyping();
    if (code == edEscape) {
      typing = false;
      buf.clear();
      return {"Cancelled. " + (s ? valueText(*s) : std::string())};
    }
    if (code == edBackspace) {
      if (!buf.empty()) buf.pop_back();
      // Typing stays on with nothing left, so the next digit starts the number again.
      if (buf.empty()) return {"Blank"};
      std::string words = buf;
      // The sign is spoken as a word: "-12" is read as "minus 12".
      if (size_t minus = words.find('-'); minus != std::string::npos) words.replace(minus, 1, "minus ");
      return {words};
    }
    // Any other key ends the typing and does what it does.
    typing = false;
    buf.clear();
  }
  switch (code) {
    case edUp:
    case edDown: {
      if (!s) return {};
      int64_t n = int64_t(cats[size_t(ci)].Settings.size());
      // Going up adds n - 1 rather than taking 1 away, which keeps the index from going negative:
      // with 5 settings, up from 0 gives 4 % 5, the last one. A current setting exists here, so n
      // is at least 1.
      si = (si + (code == edDown ? 1 : n - 1)) % n;
      return {settingLine()};
    }
    case edTab:
    case edBackTab: {
      if (cats.empty()) return {};
      int64_t n = int64_t(cats.size());
      ci = (ci + (code == edTab ? 1 : n - 1)) % n;
      // The old position belongs to another category and could lie past the end of this one.
      si = 0;
      return {categoryLine() + ". " + settingLine()};
    }
    case edLeft: return step(-1, false);
    case edRight: return step(+1, false);
    case edBigLeft:
    case edPageDown: return step(-1, true);
    case edBigRight:
    case edPageUp: return step(+1, true);
    case edHome: return limit(false);
    case edEnd: return limit(true);
    case edEnter: {
      if (!s) return {};
      if (s->kind == KindReadOnly) return {"Read only, " + valueText(*s)};
      if (s->kind == KindChoice) return {valueText(*s) + ". Use left and right arrows to choose."};
      typing = true;
      buf.clear();
      return {"Type a value " + s->RangeText() + ", then Enter"};
    }
    // Reached only when nothing is being typed. The editor does not close itself: it asks the
    // caller to, and passes on whether the car was changed.
    case edEscape: {
      keyResult r;
      r.leave = true;
      r.changedSince = changed;
      return r;
    }
    case edHelp: return {help()};
    case edUndo: return undoLast();
    case edSave: {
      keyResult r;
      r.save = true;
      return r;
    }
    case edEngine: return {"Engines are chosen outside the editor."};
    case edGuided:
      if (steps.empty()) return {"Guided mode is not available for this engine."};
      mode = 0;
      // Guided mode starts at its step line, not in a list of choices left open earlier.
      browsing = false;
      return {guidedWhere()};
    case edWhere: return {Where()};
    case edSum: return {steps.empty() ? Summary() : GuidedSummary()};
    case edBasic: return toggleBasic();
    case edReset: return reset();
    default: return {};
  }
}

// The maximum is tested first, so a setting whose limits are equal speaks of its maximum.
std::string Editor::limitWords(const Setting& s, double v) const {
  if (v >= s.Max) return "maximum, " + s.WithUnit(v);
  if (v <= s.Min) return "minimum, " + s.WithUnit(v);
  return s.WithUnit(v);
}

std::string Editor::formulaWords(const Setting& s) const {
  return "Formula, " + speakable(s.Text(*spec)) + ". Press Enter to type a number instead.";
}

// Choices wrap around, while numbers stop at their limits. The refusals come before setNumber or
// setChoice, so a refused key leaves no undo entry.
keyResult Editor::step(int direction, bool big) {
  const Setting* s = current();
  if (!s) return {};
  if (s->kind == KindChoice) {
    int64_t n = int64_t(s->Choices.size());
    if (n == 0) return {};
    int64_t at = s->choiceIndex(*spec);
    // An unknown choice moves to the first one in either direction. Otherwise n is added before
    // the remainder: left from 0 of 4 gives (4 + 0 - 1) % 4, which is 3.
    int64_t i = at < 0 ? 0 : (n + at + direction) % n;
    return setChoice(*s, i);
  }
  if (s->kind == KindReadOnly) return {"Read only, " + valueText(*s)};
  // A value the car's fuel type sets is the fuel's, not the player's, until the fuel is the file's.
  if (!s->fuelParam.empty() && s->fuelParam != "intake_afr" && !spec->Fuel.empty()) {
    const fuelNode* node = fuelNodeByID(spec->Fuel);
    // The fuel's inputs list names the parameters that stay open to change under that fuel. A fuel
    // identifier that is not found keeps none, so the setting is locked.
    bool kept = node && std::find(node->inputs.begin(), node->inputs.end(), s->fuelParam) != node->inputs.end();
    if (!kept)
      return {"Set by the fuel type. Choose As written in the engine file under Fuel type to change it by hand."};
  }
  if (s->steppable(*spec)) {
    auto [v, known] = s->Value(*spec);
    if (!known) return {"This value is not known. Press Enter to type a number."};
    double by = big ? s->BigStep : s->Step;
    // Only a step further outward is stopped here. A step that would pass the limit goes on and is
    // clamped: 95 plus 10 with a maximum of 100 gives 100.
    if ((direction > 0 && v >= s->Max) || (direction < 0 && v <= s->Min)) return {limitWords(*s, v)};
    return setNumber(*s, v + by * direction);
  }
  return {formulaWords(*s)};
}

// For a choice, the ends are the first and last entries of its list. A formula that cannot be
// stepped is not replaced by its limit; it has to be typed over.
keyResult Editor::limit(bool top) {
  const Setting* s = current();
  if (!s) return {};
  if (s->kind == KindChoice) {
    if (s->Choices.empty()) return {};
    return setChoice(*s, top ? int64_t(s->Choices.size()) - 1 : 0);
  }
  if (s->kind == KindReadOnly) return {"Read only, " + valueText(*s)};
  if (s->steppable(*spec)) return setNumber(*s, top ? s->Max : s->Min);
  return {formulaWords(*s)};
}

// The snapshot must be taken before SetValue, or undo would bring back the new value. The answer
// speaks the value read back from the car, and the clamped number only when that is unknown.
keyResult Editor::setNumber(const Setting& s, double x) {
  remember(s.Name);
  double v = s.clamp(x);
  std::string remark = s.SetValue(*spec, v);
  changedNow();
  auto [back, known] = s.Value(*spec);
  keyResult r{trimmed(limitWords(s, known ? back : v) + "." + remark)};
  r.changedNow = true;
  return r;
}

keyResult Editor::setChoice(const Setting& s, int64_t i) {
  // Choosing what is already chosen makes no undo entry and does not mark the car as changed, as
  // with a single-choice list that wraps onto itself.
  if (i == s.choiceIndex(*spec)) return {s.Choices[size_t(i)].Name};
  remember(s.Name);
  std::string remark = s.SetChoice(*spec, i);
  changedNow();
  keyResult r{fmt::format("{}, {} of {}.{}", s.Choices[size_t(i)].Name, i + 1, s.Choices.size(), remark)};
  r.changedNow = true;
  return r;
}

// The first character opens the entry by itself, with no need for Enter. An empty answer means
// there is nothing to speak, not that the character was refused.
std::string Editor::typeChar(char c) {
  if (mode == 0) return "";
  if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) return "";
  const Setting* s = current();
  if (!s) return "";
  if (!typing) {
    if (s->kind == KindChoice || s->kind == KindReadOnly) return "Read only.";
    typing = true;
    buf.clear();
  }
  // Characters past the limit are dropped and the earlier ones kept.
  if (buf.size() < typedLimit) buf += c;
  return "";
}

keyResult Editor::commitTyping() {
  typing = false;
  const Setting* s = current();
  std::string typed = std::move(buf);
  // A string that was moved from holds no certain content, so it is cleared before the next entry.
  buf.clear();
  if (!s) return {};
  auto x = typedNumber(typed);
  if (!x) return {"Not a number. Still " + valueText(*s)};
  // Typing outside the range is refused, unlike a step, which is clamped. The car and the undo
  // list stay as they were.
  if (*x < s->Min || *x > s->Max) return {"Out of range, " + s->RangeText() + ". Still " + valueText(*s)};
  if (s->kind == KindLiteral || s->isVirtual) return setNumber(*s, *x);
  // A typed number takes the place of a formula, in the setting's unit.
  remember(s->Name);
  double v = roundTo(s->Decimals, *x);
  std::string text = s->numberExprPrec(s->Decimals, v);
  // Typing the file's own text back removes the override, so Summary no longer counts it as a
  // change. A setting marked insert always keeps its override.
  if (text == s->orig && !s->insert)
    spec->Overrides.erase(s->ID);
  else
    spec->Overrides[s->ID] = text;
  changedNow();
  keyResult r{s->WithUnit(v)};
  r.changedNow = true;
  return r;
}

keyResult Editor::reset() {
  const Setting* s = current();
  if (!s) return {};
  // Only overrides can be reset. Virtual settings are turned away, as are those still at the
  // engine file's value, before an undo entry is made.
  if (s->isVirtual || !spec->Overrides.count(s->ID)) return {"Nothing to reset here."};
  remember(s->Name);
  spec->Overrides.erase(s->ID);
  changedNow();
  keyResult r{"Back to the engine's value, " + valueText(*s)};
  r.changedNow = true;
  return r;
}

// Call this before touching the car. It keeps a clone of the whole record, not just the one value,
// so undo also brings back the name and any side effects of a change. The 201st entry pushes out
// the oldest.
void Editor::remember(const std::string& what) {
  undo.push_back(undoEntry{spec->Clone(), ci, si, gi, what});
  if (undo.size() > undoLimit) undo.pop_front();
}

void Editor::changedNow() {
  changed = true;
  const std::string ending = " custom";
  // Only a car that opened clean gets the ending, and just at its first change: "Road car" becomes
  // "Road car custom". A name that already ends so is left alone.
  if (clean && !renamed && !spec->Name.ends_with(ending)) spec->Name += ending;
  renamed = true;
}

keyResult Editor::undoLast() {
  if (undo.empty()) return {"Nothing to undo."};
  undoEntry e = std::move(undo.back());
  undo.pop_back();
  // In place: every holder of the car record sees the car as it was, its name too.
  *spec = std::move(e.spec);
  changed = true;
  keyResult r;
  r.changedNow = true;
  if (mode == 0 && !steps.empty()) {
    // The guided step is brought back only if it still lies within the list.
    gi = e.gi >= 0 && e.gi < int64_t(steps.size()) ? e.gi : 0;
    r.text = "Undone. " + stepLine();
    return r;
  }
  ci = e.ci;
  si = e.si;
  // The entry may come from before a switch between basic and all settings, when the categories
  // had other lengths. A position that no longer fits goes to the first setting.
  if (ci < 0 || ci >= int64_t(cats.size()) || si < 0 || si >= int64_t(cats[size_t(ci)].Settings.size())) ci = si = 0;
  const Setting* s = current();
  r.text = "Undone. " + (s ? s->Name + ", " + valueText(*s) : std::string());
  return r;
}

keyResult Editor::toggleBasic() {
  const Setting* was = current();
  basicOnly = !basicOnly;
  regroup();
  // Finds the same setting by its address in the new categories. If it is now hidden, the cursor
  // stays where regroup left it.
  if (was)
    for (size_t c = 0; c < cats.size(); c++)
      for (size_t i = 0; i < cats[c].Settings.size(); i++)
        if (cats[c].Settings[i].get() == was) {
          ci = int64_t(c);
          si = int64_t(i);
        }
  if (basicOnly) return {fmt::format("Basic settings only, {} expert settings hidden. {}", hiddenCount, settingLine())};
  return {"All settings shown. " + settingLine()};
}

std::string Editor::help() const {
  const Setting* s = current();
  if (!s) return "";
  std::string text = s->Help.empty() ? "No help for this setting." : s->Help;
  if (isNumber(*s) && s->Max > s->Min) text += " Range " + s->RangeText() + ".";
  if (s->kind == KindFormula && !s->isVirtual && !s->steppable(*spec))
    text += " This value is a formula: " + speakable(s->Text(*spec)) + ". Press Enter to type a number instead.";
  if (s->kind == KindChoice) {
    int64_t i = s->choiceIndex(*spec);
    if (i >= 0 && i < int64_t(s->Choices.size()) && !s->Choices[size_t(i)].Help.empty())
      text += " " + s->Choices[size_t(i)].Name + ": " + s->Choices[size_t(i)].Help;
  }
  return text;
}

// Collects whole sentences and joins them with spaces. Facts that are not known are left out
// rather than spoken as 0, and the car is not changed.
std::string Editor::Summary() const {
  const CarSpec& car = *spec;
  const Script& script = *sc;
  std::vector<std::string> out;
  out.push_back(car.Name + ".");
  if (std::string name = engineName(script); !name.empty() && name != car.Name) out.push_back("Engine " + name + ".");
  geometry g(script, car);
  if (g.cylinders > 0) out.push_back(fmt::format("{} cylinders.", g.cylinders));
  if (g.ok) {
    // Dividing by a unit's factor converts to that unit; one displacement is spoken in two, such
    // as 454 cubic inches and 7.4 liters.
    std::string size = FormatNumber(g.displacement() / factorOf("cubic_inches"), 0) + " cubic inches, " +
                       FormatNumber(g.displacement() / factorOf("L"), 1) + " liters";
    if (double cr = g.compression(); cr > 0) size += ", compression " + FormatNumber(cr, 1) + " to 1";
    out.push_back(size + ".");
  }
  if (g.redline > 0) out.push_back("Redline " + FormatNumber(g.redline / factorOf("rpm"), 0) + " RPM.");
  for (const auto& s : script.Settings)
    if (s->Name.starts_with("Intake duration") && isNumber(*s)) {
      out.push_back("Intake cam duration " + s->Display(car) + ".");
      break;
    }
  if (auto fuel = fuelTypeByID(car.Fuel)) out.push_back("Fuel " + fuel->Name + ".");
  // Stops at whichever comes first in the script, the exhaust choice or the muffler of a pipes
  // call, so the exhaust is spoken once.
  for (const auto& s : script.Settings) {
    if (s->kind == KindChoice && s->Name == "Exhaust sound") {
      out.push_back("Exhaust sound " + valueText(*s) + ".");
      break;
    }
    if (s->metaKind == "pipes" && s->argName == "muffler") {
      out.push_back(car.ExhaustSound == "recorded" ? "Exhaust sound: Pistara's recording."
                                                   : "Exhaust sound built from the pipes, " + valueText(*s) + ".");
      break;
    }
  }
  if (car.Drivetrain) out.push_back(DrivetrainSummary(&*car.Drivetrain));
  int64_t changes = int64_t(car.Overrides.size());
  // Each of these counts as one change when set, as do the pipes. Two overrides and a chosen fuel
  // make 3.
  for (const std::string* f : {&car.Fuel, &car.PartsExhaust, &car.Induction, &car.NitrousKit, &car.ExhaustSound})
    changes += !f->empty();
  changes += car.Pipes != nullptr;
  if (changes == 0)
    out.push_back("No changes from the engine file.");
  else if (changes == 1)
    out.push_back("1 change from the engine file.");
  else
    out.push_back(fmt::format("{} changes from the engine file.", changes));
  std::string text;
  for (const auto& s : out) text += (text.empty() ? "" : " ") + s;
  return text;
}

// Searches all, not the visible categories, so expert settings are found in the basic view too.
// With no match it gives 0 and false.
std::pair<double, bool> Editor::FindValue(std::string_view suffix) const {
  for (const auto& s : all)
    if (s->ID.ends_with(suffix)) return s->Value(*spec);
  return {0, false};
}

}  // namespace vuveru
