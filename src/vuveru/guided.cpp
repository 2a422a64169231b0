/*
 * Turns a script into the list of guided steps, works out which option a car is on, and answers
 * Guided mode's keys. An option is recognised by replay: it is applied to a clone of the car, and
 * the result is compared through the step's key or, without one, through sameCar. Keys enter at
 * guidedKey, which brings `gi` into range before the move and apply helpers index `steps` with it;
 * `bi` is the place in the option list while `browsing` is set. Choices reach the car through
 * applyOption, which records the old state before it changes anything.
 */
#include "vuveru/guided.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <set>

#include "vuveru/adder_step.h"
#include "vuveru/cam_step.h"
#include "vuveru/drivetrain_steps.h"
#include "vuveru/editor.h"
#include "vuveru/exhaust_step.h"
#include "vuveru/intake_step.h"
#include "vuveru/script.h"
#include "vuveru/script_lexer.h"
#include "vuveru/setting.h"
#include "vuveru/size_step.h"

namespace vuveru {

// Two things must hold: i is StockIdx, and that option's name reads as a stock one. A step whose
// StockIdx option is named "Ported" therefore gives false for every index.
bool GuideStep::Stock(int64_t i) const {
  if (i != StockIdx || i < 0 || i >= int64_t(Options.size())) return false;
  const std::string& n = Options[size_t(i)].Name;
  return n.starts_with("As the ") || n.starts_with("Stock") || n == "None" || n == "As built";
}

// Built once, on the first call. Reordering the list changes the step numbers that stepLine
// speaks.
const std::vector<stepBuilder>& stepBuilders() {
  static const std::vector<stepBuilder> builders = {
      camStep,      sizeStep,      compressionStep, fuelStep,      intakeStep,     headsStep,
      exhaustStep,  mufflerStep,   crossoverStep,   pipeLengthStep, pipeAmountStep, powerStep,
      boostStep,    nitrousStep,   timingStep,      volumeStep,
  };
  return builders;
}

// A step with a single option leaves nothing to choose, so it is dropped. The intake step's
// options keep a pointer to the script and pointers to its settings, so `sc` must outlive the
// returned steps.
std::vector<std::shared_ptr<GuideStep>> buildGuide(const Script& sc) {
  std::vector<std::shared_ptr<GuideStep>> out;
  for (const stepBuilder& build : stepBuilders())
    if (auto st = build(sc); st && st->Options.size() > 1) out.push_back(std::make_shared<GuideStep>(std::move(*st)));
  for (GuideStep& st : drivetrainSteps(sc))
    if (st.Options.size() > 1) out.push_back(std::make_shared<GuideStep>(std::move(st)));
  return out;
}

namespace {

// The number must use up the whole text: "1.5" gives 1.5, while "1.5x", an empty text or a value
// out of range gives none.
std::optional<double> decimal(const std::string& s) {
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// A car with no pipe choice stands as the default choice, so sameCar finds it equal to a car that
// holds the default explicitly.
const parts::PipeChoice& pipesOf(const CarSpec& c) {
  static const parts::PipeChoice none;
  return c.Pipes ? *c.Pipes : none;
}

}  // namespace

// Identical texts match even when they cannot be lexed. Otherwise both must lex to the same number
// of tokens, compared pair by pair, which is what makes spacing irrelevant.
bool textsClose(std::string_view a, std::string_view b) {
  if (a == b) return true;
  auto ta = lex(a), tb = lex(b);
  if (!ta || !tb || ta->size() != tb->size()) return false;
  for (size_t i = 0; i < ta->size(); i++) {
    const token &x = (*ta)[i], &y = (*tb)[i];
    if (x.kind == tokNumber && y.kind == tokNumber) {
      auto u = decimal(x.s), v = decimal(y.s);
      // A number token that decimal cannot read is compared by its spelling instead.
      if (!u || !v) {
        if (x.s != y.s) return false;
        continue;
      }
      // The tolerance is relative to the larger number: for 650 against 650.0005 the limit is
      // about 0.00065, so they match, while 650.001 does not. The 1e-9 floor keeps the limit above
      // zero when both numbers are zero or tiny.
      if (std::abs(*u - *v) > std::max({1e-9, std::abs(*u), std::abs(*v)}) * 1e-6) return false;
    } else if (x.s != y.s) {
      return false;
    }
  }
  return true;
}

bool sameCar(const Script& sc, const CarSpec& a, const CarSpec& b) {
  if (a.Fuel != b.Fuel || a.StrokeMode != b.StrokeMode || !(a.Runtime == b.Runtime) ||
      a.PartsExhaust != b.PartsExhaust || !(pipesOf(a) == pipesOf(b)) || a.ExhaustSound != b.ExhaustSound ||
      a.Induction != b.Induction || a.InductionSize != b.InductionSize || a.InductionLevel != b.InductionLevel ||
      a.NitrousKit != b.NitrousKit)
    return false;
  if (a.NitrousShot != b.NitrousShot) return false;
  if (!sameDrivetrain(a.Drivetrain ? &*a.Drivetrain : nullptr, b.Drivetrain ? &*b.Drivetrain : nullptr)) return false;
  std::set<std::string> skip;
  if (sc.camDecl) {
    auto [ga, oka] = effectiveCam(sc, a);
    auto [gb, okb] = effectiveCam(sc, b);
    if (oka != okb || (oka && !sameGrind(ga, gb))) return false;
    // The cam is compared as a grind, however it is written.
    skip.insert(sc.camDecl->ID);
    if (sc.camPart) skip.insert(sc.camPart->ID);
  }
  // The union of both cars' overrides is walked, so an id set in just one car is still compared
  // with the other car's value.
  std::set<std::string> ids;
  for (const auto& [id, text] : a.Overrides) ids.insert(id);
  for (const auto& [id, text] : b.Overrides) ids.insert(id);
  for (const std::string& id : ids) {
    if (skip.count(id)) continue;
    if (auto it = sc.byID.find(id); it != sc.byID.end()) {
      // Comparing the resulting texts, not the presence of an override, lets a car that restates
      // the file's own value match one that leaves it alone.
      if (!textsClose(it->second->Text(a), it->second->Text(b))) return false;
      continue;
    }
    // An id the script has no setting for is compared exactly, and a missing entry counts as an
    // empty text.
    auto ia = a.Overrides.find(id), ib = b.Overrides.find(id);
    std::string_view ta = ia == a.Overrides.end() ? "" : std::string_view(ia->second);
    std::string_view tb = ib == b.Overrides.end() ? "" : std::string_view(ib->second);
    if (ta != tb) return false;
  }
  return true;
}

// An empty result lets optionName go on to the recognised option; the text also makes applyOption
// apply a choice that already matches.
std::string noDT(const Editor& e) { return e.spec && e.spec->Drivetrain ? "" : "No transmission yet"; }

// The first match wins, so when two options give the same car the earlier one is reported; -1
// means none fits. Without a key the whole car is compared, so an option is recognised only if
// applying it again changes nothing.
int64_t Editor::currentOption(const GuideStep& st) const {
  if (st.key) {
    const std::string k = st.key(*spec);
    for (size_t i = 0; i < st.Options.size(); i++) {
      CarSpec copy = spec->Clone();
      st.Options[i].apply(copy);
      if (st.key(copy) == k) return int64_t(i);
    }
    return -1;
  }
  for (size_t i = 0; i < st.Options.size(); i++) {
    CarSpec copy = spec->Clone();
    st.Options[i].apply(copy);
    if (sameCar(*sc, copy, *spec)) return int64_t(i);
  }
  return -1;
}

std::string Editor::optionName(const GuideStep& st) const {
  if (st.emptyName)
    if (std::string name = st.emptyName(*this); !name.empty()) return name;
  int64_t i = currentOption(st);
  return i >= 0 ? st.Options[size_t(i)].Name : "Custom";
}

std::string Editor::stepLine() const {
  if (gi < 0 || gi >= int64_t(steps.size())) return "";
  const GuideStep& st = *steps[size_t(gi)];
  return fmt::format("{}, {}, step {} of {}", st.Name, optionName(st), gi + 1, steps.size());
}

std::string Editor::guidedWhere() const { return "Guided mode. " + stepLine() + "."; }

std::string Editor::browseLine() const {
  if (gi < 0 || gi >= int64_t(steps.size())) return "";
  const GuideStep& st = *steps[size_t(gi)];
  if (bi < 0 || bi >= int64_t(st.Options.size())) return "";
  const GuideOption& o = st.Options[size_t(bi)];
  return fmt::format("{}{}. {} {} of {}", o.Name, currentOption(st) == bi ? ", chosen" : "", o.Desc, bi + 1,
                     st.Options.size());
}

// Costly next to stepLine: it looks up the option of each step, and every lookup clones the car
// once per option tried.
std::string Editor::GuidedSummary() const {
  std::string text = Summary() + " ";
  for (size_t i = 0; i < steps.size(); i++)
    text += (i ? ". " : "") + steps[i]->Name + ": " + optionName(*steps[i]);
  return text + ".";
}

// `i` must be a valid index. An option that already matches returns early, leaving the undo state
// untouched, unless emptyName has a text.
keyResult Editor::applyOption(const GuideStep& st, int64_t i) {
  const bool forced = st.emptyName && !st.emptyName(*this).empty();
  const GuideOption& o = st.Options[size_t(i)];
  if (!forced && currentOption(st) == i) return {o.Name + ", already chosen."};
  // The geometry and the clone must be taken before apply runs, since the headline compares
  // against the old engine and `prev` holds the old car.
  geometry before(*sc, *spec);
  prev = std::make_shared<CarSpec>(spec->Clone());
  remember(st.Name);
  o.apply(*spec);
  changedNow();
  keyResult r{o.Name + ". " + o.Desc};
  if (st.headline)
    if (std::string extra = st.headline(*this, before); !extra.empty()) r.text += " " + extra;
  r.changedNow = true;
  return r;
}

// A car on no known option goes to option 0 in either direction. The ends do not wrap: with 4
// options, +1 from index 3 gives 4 and just names the last choice.
keyResult Editor::guidedMove(int direction) {
  const GuideStep& st = *steps[size_t(gi)];
  const int64_t n = int64_t(st.Options.size());
  const int64_t c = currentOption(st);
  const int64_t target = c < 0 ? 0 : c + direction;
  if (target < 0) return {"First choice, " + st.Options.front().Name};
  if (target >= n) return {"Last choice, " + st.Options.back().Name};
  return applyOption(st, target);
}

// The text is replaced only after a real change, so "already chosen" still gets through.
keyResult Editor::guidedStock() {
  const GuideStep& st = *steps[size_t(gi)];
  keyResult r = applyOption(st, st.StockIdx);
  if (r.changedNow) r.text = st.Name + " back to " + st.Options[size_t(st.StockIdx)].Name + ".";
  return r;
}

keyResult Editor::guidedKey(int64_t code) {
  if (steps.empty()) return fullKey(code);
  if (gi < 0 || gi >= int64_t(steps.size())) gi = 0;
  const GuideStep& st = *steps[size_t(gi)];
  const int64_t n = int64_t(st.Options.size());
  if (browsing) {
    switch (code) {
      case edUp:
      case edDown:
        // Adding n - 1 steps back without going negative: with 4 options, Up from 0 gives 3.
        bi = (bi + (code == edDown ? 1 : n - 1)) % n;
        return {browseLine()};
      case edEnter:
        browsing = false;
        return applyOption(st, bi);
      case edEscape:
        browsing = false;
        return {"Back to steps. " + stepLine()};
      case edHelp: return {st.Options[size_t(bi)].Desc};
      default:
        // Any other key closes the list and does what it does there.
        browsing = false;
        break;
    }
  }
  const int64_t count = int64_t(steps.size());
  switch (code) {
    case edUp:
    case edBackTab:
      gi = (gi + count - 1) % count;
      return {stepLine()};
    case edDown:
    case edTab:
      gi = (gi + 1) % count;
      return {stepLine()};
    // These change the car at once, without opening the list, and the big and page keys move by
    // one option too.
    case edLeft:
    case edBigLeft:
    case edPageDown: return guidedMove(-1);
    case edRight:
    case edBigRight:
    case edPageUp: return guidedMove(+1);
    case edHome: return applyOption(st, 0);
    case edEnd: return applyOption(st, n - 1);
    case edEnter: {
      // A car on no known option gives -1, so its list opens at the first option.
      bi = std::max<int64_t>(0, currentOption(st));
      browsing = true;
      return {st.Name + " choices. Up and Down to hear them, Enter to choose, Escape to go back. " + browseLine()};
    }
    case edEscape: {
      keyResult r;
      r.leave = true;
      r.changedSince = changed;
      return r;
    }
    case edHelp: return {st.Help};
    case edUndo: return undoLast();
    case edSave: {
      keyResult r;
      r.save = true;
      return r;
    }
    case edGuided: return {guidedWhere()};
    case edWhere:
      mode = 1;
      return {"Full editor. " + Where()};
    case edSum: return {GuidedSummary()};
    case edReset: return guidedStock();
    default: return {};
  }
}

}  // namespace vuveru
