/*
 * Turns a lexed script into the list of values a user can edit, tied to byte spans of the source.
 * A walk takes shared labels first, then node inputs, then calls, and expressions are classified
 * before a setting with unit, range and step is built from them. Token marks left by formulas keep
 * later calls inside them from being offered separately. Finished settings go into both the
 * script's ordered list and its ID map, where the call stage looks up inputs added earlier, so the
 * stages must keep their order. Repeated display names are numbered at the end.
 */
#include "vuveru/setting_discovery.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include <fmt/format.h>

#include "vuveru/categories.h"
#include "vuveru/display_words.h"
#include "vuveru/evaluator.h"
#include "vuveru/format_number.h"
#include "vuveru/part_kinds.h"
#include "vuveru/units.h"

namespace vuveru {

namespace {

// A number text read as the script writes it; whitespace between a sign and its
// digits does not count.
double readNumber(std::string_view text) {
  // Packing turns "- 5" into "-5", which from_chars can read in one go; it would stop at the inner
  // space.
  std::string packed;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') packed += c;
  double v = 0;
  auto [p, ec] = std::from_chars(packed.data(), packed.data() + packed.size(), v);
  // Text left over after the number, an out-of-range value and an infinity all count as unreadable
  // and give 0, the same result as a written zero.
  if (ec != std::errc() || p != packed.data() + packed.size() || !std::isfinite(v)) return 0;
  return v;
}

// Takes byte offsets, not token indexes. The view points into sc.Src, so it must be copied before
// that text changes; a span outside the text gives an empty view.
std::string_view srcSpan(const Script& sc, int64_t start, int64_t end) {
  if (start < 0 || end < start || end > int64_t(sc.Src.size())) return {};
  return std::string_view(sc.Src).substr(size_t(start), size_t(end - start));
}

bool hasNumberToken(const Script& sc, int64_t start, int64_t end) {
  for (int64_t i = start; i < end; i++)
    if (sc.tok(i).kind == tokNumber) return true;
  return false;
}

// The first unit written in the range, as "units.inch" or through the script's own units instance.
std::string firstUnitRef(const Script& sc, int64_t start, int64_t end) {
  const auto& units = unitTable();
  // A reference takes three tokens (instance, dot, unit name), so the loop stops while all three
  // still fit before end. "4.25 * units.inch" gives "inch"; a name that is missing from the unit
  // table is passed over and the search goes on.
  for (int64_t i = start; i + 2 < end; i++) {
    const token& t = sc.tok(i);
    if (t.kind != tokIdent) continue;
    bool unitsInst = t.s == "units";
    if (!unitsInst) {
      auto it = sc.TopInsts.find(t.s);
      unitsInst = it != sc.TopInsts.end() && it->second == "units";
    }
    if (unitsInst && sc.tok(i + 1).is(".") && sc.tok(i + 2).kind == tokIdent && units.contains(sc.tok(i + 2).s))
      return sc.tok(i + 2).s;
  }
  return "";
}

// Inserted defaults are read as if in a script whose only instance is units.
const Script& insertScope() {
  static Script scope;
  // The static initialiser fills the scope once, on the first call; later calls return the same
  // object, which callers can only read.
  static const bool ready = (scope.TopInsts["units"] = "units", true);
  (void)ready;
  return scope;
}

// Adds the script's own cams to the stock ones: nodes that call the camshaft builder. Nodes with
// inputs are left out, since picking a cam replaces just the called name and supplies no
// arguments.
std::vector<Choice> camChoices(const Script& sc) {
  std::vector<Choice> cams = stockCams();
  std::set<std::string> builders;
  for (const auto& c : sc.Calls)
    if (c.Callee == "chevy_bbc_camshaft_builder") builders.insert(c.Node);
  for (const auto& n : sc.NodeList)
    if (n.Inputs.empty() && builders.contains(n.Name)) cams.push_back({n.Name, friendly(n.Name), ""});
  return cams;
}

// Offers a swap of the called part by putting another name over the callee token, so the arguments
// stay as written. Returns null for method calls and for callees found in no list. A null cams
// pointer makes it build the cam list itself.
std::shared_ptr<Setting> partChoiceWith(Script& sc, const Call& c, std::string_view categoryTitle,
                                        const std::vector<Choice>* cams) {
  if (c.Method) return nullptr;
  auto choice = [&](const std::vector<Choice>& list) {
    auto s = std::make_shared<Setting>();
    s->ID = c.Path + "/part";
    s->sc = &sc;
    s->node = c.Node;
    s->kind = KindChoice;
    s->Choices = list;
    const token& callee = sc.tok(c.CalleeTok);
    s->start = callee.start;
    s->end = callee.end;
    s->orig = callee.s;
    s->Category = std::string(categoryTitle);
    return s;
  };
  const auto& families = partFamilies();
  for (size_t f = 0; f < families.size(); f++) {
    const auto& family = families[f];
    if (std::none_of(family.begin(), family.end(), [&](const Choice& ch) { return ch.ID == c.Callee; })) continue;
    // The position in partFamilies() decides the wording: entry 0 is described as heads and any
    // other entry as an intake manifold, so reordering or extending that table means changing this
    // branch too.
    auto s = choice(family);
    // Named by its family: not every head's function name says "head".
    if (f == 0) {
      s->Name = "Head type";
      s->Help =
          "Cylinder heads from Pistara's part library. Peanut port heads are small stock heads with strong low-end "
          "torque; rectangle port heads flow much more air for top-end power and a harder sound.";
    } else {
      s->Name = "Intake manifold";
      s->Help =
          "Intake manifold from the part library. The performance intake has freer-flowing runners for more "
          "top-end power and a livelier intake sound.";
    }
    return s;
  }
  // A cam can be swapped only where the call creates a named instance and passes no arguments, so
  // nothing written for one cam is handed to another.
  if (c.Inst.empty() || !c.Args.empty()) return nullptr;
  std::vector<Choice> built;
  if (!cams) {
    built = camChoices(sc);
    cams = &built;
  }
  if (std::none_of(cams->begin(), cams->end(), [&](const Choice& ch) { return ch.ID == c.Callee; })) return nullptr;
  auto s = choice(*cams);
  s->Name = "Cam choice";
  s->Help =
      "Which camshaft the engine uses: the stock 454 cam, catalog cams from the part library, or cams written in "
      "this file. Bigger cams give more lope and top-end power.";
  s->Category = "Camshaft";
  return s;
}

bool oneOf(std::string_view s, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

// Walks the script once; the state lives only while one script is discovered.
struct discovery {
  // The members initialise in this order from the script as it stands at construction. The
  // reference means the script must outlive the walk.
  Script& sc;
  partNumbers numbers;
  std::vector<Choice> cams;
  std::vector<char> inFormula;  // per token: inside an expression that is edited whole
  std::map<std::string, int64_t> gears;

  explicit discovery(Script& s) : sc(s), numbers(numberParts(s)), cams(camChoices(s)), inFormula(s.toks.size(), 0) {}

  // Marks the tokens of a formula so that call() skips the calls written inside it; otherwise the
  // same text could be edited both as a whole and in pieces. Other expression classes leave no
  // mark. It runs before newSetting, so a formula that yields no setting still hides its calls.
  void formulaSpan(const exprClass& cls, int64_t start, int64_t end) {
    if (cls.cls != exprFormula) return;
    for (int64_t i = std::max<int64_t>(start, 0); i < end && i < int64_t(inFormula.size()); i++) inFormula[i] = 1;
  }

  void labels() {
    for (const auto& l : sc.Labels) {
      exprClass cls = classify(sc, l.Start, l.End);
      formulaSpan(cls, l.Start, l.End);
      // File-level labels have no node and take "_" in its place, which keeps their IDs apart from
      // those of labels inside nodes.
      std::string scope = l.Node.empty() ? "_" : l.Node;
      auto s = newSetting(sc, scope + ":label:" + l.Name, l.Node, l.Start, l.End, "", cls, l.Name);
      if (!s) continue;
      s->Name = labelName(l.Name);
      s->Category = "Shared values";
      if (!l.Node.empty())
        if (auto title = kindTitle(nameKind(l.Node)); !title.empty()) s->Category = std::string(title);
      const auto& meta = paramMeta();
      if (auto it = meta.find(std::string_view(l.Name)); it != meta.end() && !it->second->Help.empty())
        s->Help = std::string(it->second->Help);
      else
        s->Help = "A value named " + friendly(l.Name) +
                  " that is used in several places in this engine. Changing it changes all of them.";
      // Angles and cycle lengths place the parts; they are spoken, never changed.
      if (l.Name.find("angle") != std::string::npos || l.Name == "cycle" || l.Name.starts_with("rot")) {
        s->kind = KindReadOnly;
        s->Hidden = true;
      }
      add(sc, s);
    }
  }

  // The ID pattern node:input:name is looked up again by namedArg, so both places must change
  // together.
  void inputs() {
    for (const auto& in : sc.Inputs) {
      exprClass cls = classify(sc, in.Start, in.End);
      formulaSpan(cls, in.Start, in.End);
      std::string kind = nameKind(in.Node);
      auto s = newSetting(sc, in.Node + ":input:" + in.Name, in.Node, in.Start, in.End, kind, cls, in.Name);
      if (!s) continue;
      auto title = kindTitle(kind);
      s->Category = kind.empty() || title.empty() ? "Parts in this file" : std::string(title);
      s->Name = s->Name + ", " + friendly(in.Node) + " default";
      if (s->Help.empty())
        s->Help = "Default used by the part " + friendly(in.Node) +
                  " defined in this file, unless the engine passes its own value.";
      add(sc, s);
    }
  }

  void namedArg(const Call& c, const Arg& a, const std::string& kind, const std::string& cat,
                const std::string& qualifier) {
    // Leaving before formulaSpan matters: newSetting would reject a hidden parameter as well, but
    // by then its tokens would be marked and the calls inside it lost.
    if (const Meta* row = knownParam(kind, a.Name); row && row->Hide) return;
    exprClass cls = classify(sc, a.Start, a.End);
    formulaSpan(cls, a.Start, a.End);
    auto s = newSetting(sc, c.Path + "/" + a.Name, c.Node, a.Start, a.End, kind, cls, a.Name);
    if (!s) return;
    if (!qualifier.empty() && !s->Name.starts_with(qualifier)) {
      std::string rest = s->Name;
      // Lowers the first letter for mid-phrase use: qualifier "Intake" and name "Lift" give
      // "Intake lift". Only A to Z are changed.
      if (!rest.empty() && rest[0] >= 'A' && rest[0] <= 'Z') rest[0] = char(rest[0] - 'A' + 'a');
      s->Name = qualifier + " " + rest;
    }
    s->Category = cat;
    if (kind == "engine" && oneOf(a.Name, {"simulation_frequency", "hf_gain", "jitter", "noise"}))
      s->Category = "Sound engine";
    if (kind == "fuel" && c.Callee == "fuel") s->fuelParam = a.Name;
    if (kind == "intake" && c.Callee == "intake" && a.Name == "molecular_afr") s->fuelParam = "intake_afr";
    // add() receives its own copy of the pointer, so s stays usable below.
    add(sc, s);
    // A node input passed straight into a part takes that part's words.
    if (s->Hidden && a.End - a.Start == 1 && sc.tok(a.Start).kind == tokIdent) {
      auto it = sc.byID.find(c.Node + ":input:" + sc.tok(a.Start).s);
      // The moved flag lets the first part that receives the input name it; later uses leave those
      // words alone. The input must already be in byID, which is why inputs() runs before the
      // calls.
      if (it != sc.byID.end() && !it->second->moved) {
        Setting& in = *it->second;
        in.moved = true;
        in.Category = s->Category;
        in.Name = s->Name;
        in.Help = s->Help;
        if (!s->fuelParam.empty()) in.fuelParam = s->fuelParam;
      }
    }
  }

  // Makes a setting for the second argument of a sample call and names it after the first. The
  // caller has checked that there are at least two arguments, so reading Args[0] is valid.
  std::shared_ptr<Setting> curvePoint(const Call& c, const Arg& a, const std::string& kind) {
    exprClass cls = classify(sc, a.Start, a.End);
    formulaSpan(cls, a.Start, a.End);
    auto s = newSetting(sc, c.Path + "/@1", c.Node, a.Start, a.End, kind, cls, "");
    if (!s) return nullptr;
    const Arg& x = c.Args[0];
    std::string xText(sc.text(x.Start, x.End));
    if (kind == "timing") {
      env e{&sc, nullptr, 0};
      auto [rpm, ok] = e.eval(xText, c.Node);
      // The evaluated position is divided by the rpm factor to get back to the shown unit, so
      // "2000 * units.rpm" reads as "2000". If it cannot be evaluated, its source text is spoken
      // instead.
      std::string at = ok ? FormatNumber(rpm / unitFactor("rpm").first, 0) : speakable(xText);
      s->Name = "Timing at " + at + " RPM";
      // at() throws when the key is absent, so the parameter table must keep the rows that are
      // fetched this way.
      s->Help = std::string(paramMeta().at("timing")->Help);
      return s;
    }
    // A sample added to the node itself is named after the node; one added to a named object is
    // named after that object.
    bool ownerIsNode = c.Receiver.empty() || c.Receiver == "function" || c.Receiver == "this";
    std::string owner = friendly(ownerIsNode ? c.Node : c.Receiver);
    if (c.Callee == "add_flow_sample" || c.Receiver.find("flow") != std::string::npos) {
      s->Name = owner + " at " + firstNumber(sc, x.Start, x.End) + " thousandths lift";
      s->Help = std::string(paramMeta().at("flow_sample")->Help);
    } else {
      s->Name = owner + " at " + speakable(xText);
      s->Help = "One point of the " + friendly(c.Receiver) + " curve.";
    }
    return s;
  }

  std::shared_ptr<Setting> gearRatio(const Call& c, const Arg& a) {
    exprClass cls = classify(sc, a.Start, a.End);  // a formula here hides no calls
    auto s = newSetting(sc, c.Path + "/@0", c.Node, a.Start, a.End, "transmission", cls, "gear");
    if (!s) return nullptr;
    // Counts per node and receiver in call order, so two gearboxes each start at gear 1. The count
    // rises after the null check, so a gear without a setting takes no number.
    int64_t n = ++gears[c.Node + c.Receiver];
    s->Name = fmt::format("Gear {} ratio", n);
    return s;
  }

  // Offers parameters the call could take but does not name, showing their defaults. Nothing is
  // added for a callee that has no entry in the table.
  void inserted(const Call& c, const std::string& kind, const std::string& cat) {
    const auto& table = insertableParams();
    auto entry = table.find(c.Callee);
    if (entry == table.end()) return;
    for (const auto& def : entry->second) {
      if (std::any_of(c.Args.begin(), c.Args.end(), [&](const Arg& a) { return a.Name == def.name; })) continue;
      auto s = insertSetting(sc, c, def.name, def.value, kind, cat);
      if (!s) continue;
      if (c.Callee == "fuel") s->fuelParam = def.name;
      if (c.Callee == "intake") s->fuelParam = "intake_afr";
      if (oneOf(def.name, {"noise", "jitter", "hf_gain", "idle_lope", "sound_body", "sound_crack", "intake_sound",
                           "knock_volume", "idle_lope_base", "sound_brightness", "power_adder_volume",
                           "sound_leveler_time", "simulation_frequency"}))
        s->Category = "Sound engine";
      add(sc, s);
    }
  }

  void call(const Call& c) {
    // The mark on the opening parenthesis stands for the whole call. Arguments are marked as their
    // own call is handled, so this affects calls that come later in sc.Calls.
    if (inFormula[size_t(std::clamp<int64_t>(c.Open, 0, int64_t(inFormula.size()) - 1))]) return;
    std::string kind = callKind(sc, c);
    std::string cat = category(sc, c, numbers);
    if (auto part = partChoiceWith(sc, c, cat, &cams)) {
      add(sc, part);
      // The name set by partChoiceWith is the test here, so the two strings must stay equal. The
      // first cam call that passes becomes the script's camshaft; the camDecl check keeps later
      // ones from replacing it.
      if (part->Name == "Cam choice" && !sc.camDecl) {
        auto decl = std::make_shared<Setting>();
        decl->ID = c.Path + "/decl";
        decl->sc = &sc;
        decl->node = c.Node;
        decl->kind = KindFormula;
        decl->Hidden = true;
        // Spans from the callee to the closing parenthesis, so the whole call can be replaced and
        // not just its name, which is what the part setting covers.
        decl->start = sc.tok(c.CalleeTok).start;
        decl->end = sc.tok(c.Close).end;
        decl->orig = std::string(srcSpan(sc, decl->start, decl->end));
        decl->Category = "Camshaft";
        decl->Name = "Camshaft declaration";
        sc.camDecl = decl;
        sc.camPart = part;
        sc.camInst = c.Inst;
        add(sc, decl);
      }
    }
    std::string qualifier = lobeQualifier(sc, c);
    // Named arguments get a setting by name. Of the positional ones, just the second argument of a
    // sample and the first of add_gear are offered; the rest are skipped.
    for (const auto& a : c.Args) {
      if (!a.Name.empty()) {
        namedArg(c, a, kind, cat, qualifier);
        continue;
      }
      std::shared_ptr<Setting> s;
      if (c.Method && a.Pos == 1 && c.Args.size() >= 2 && (c.Callee == "add_sample" || c.Callee == "add_flow_sample"))
        s = curvePoint(c, a, kind);
      else if (c.Method && a.Pos == 0 && c.Callee == "add_gear")
        s = gearRatio(c, a);
      if (!s) continue;
      s->Category = cat;
      add(sc, s);
    }
    if (!c.Method) inserted(c, kind, cat);
  }

  // Clears the results of an earlier run first, since leftover IDs would make add() put suffixes
  // on the new ones. dedupeNames comes last because namedArg can still rename an input while the
  // calls are handled.
  void run() {
    sc.Settings.clear();
    sc.byID.clear();
    sc.camDecl.reset();
    sc.camPart.reset();
    sc.camInst.clear();
    labels();
    inputs();
    for (const auto& c : sc.Calls) call(c);
    dedupeNames(sc);
  }
};

}  // namespace

// Counts the written digits after the point, trailing zeros included: "4.250" gives 3, "5" gives
// 0. Exponent forms give 0.
int64_t decimalsOf(std::string_view text) {
  size_t dot = text.find('.');
  if (dot == std::string_view::npos || text.find_first_of("eE") != std::string_view::npos) return 0;
  return int64_t(text.size() - dot - 1);
}

// Sets the step one power of ten below the value's leading digit: 4.25 gives step 0.1 and big step
// 1, 750 gives 10 and 100. A zero has no logarithm and takes 0.01. With one to four decimals
// written, the step is never finer than the last of them, so 0.05 with d = 1 steps by 0.1.
void autoStep(Setting& s, int64_t d, double v) {
  double step = v != 0 ? std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 1) : 0.01;
  if (d >= 1 && d <= 4) step = std::max(step, std::pow(10.0, double(-d)));
  s.Step = step;
  s.BigStep = step * 10;
  // The small offset keeps a logarithm that lands just under a whole number from being floored one
  // lower, which would add a decimal.
  s.Decimals = std::clamp<int64_t>(int64_t(-std::floor(std::log10(step) + 0.000000001)), 0, 6);
}

// Picks the range in order of preference: the row's own if the units match, the row's converted if
// both units are plain factors, else one derived from the value. A row whose Min and Max are both
// 0 counts as having no range.
void setRange(Setting& s, const Meta* row, int64_t d, double v) {
  bool done = false;
  if (row && (row->Min != 0 || row->Max != 0)) {
    if (row->Unit == s.Unit) {
      s.Min = row->Min;
      s.Max = row->Max;
      s.Step = row->Step;
      s.BigStep = row->Big;
      s.Decimals = row->Dec;
      done = true;
    } else if (auto [rowFactor, known] = unitFactor(row->Unit); known && !row->Unit.empty() && !s.Unit.empty() &&
                                                                 row->Unit != "k_carb" && s.Unit != "k_carb" &&
                                                                 s.factor != 0) {
      // Goes through the base unit: a row of 3 to 5 inches for a setting in millimetres gives 3 *
      // 0.0254 / 0.001 = 76.2 up to 127. The row's step would not suit the new unit, so autoStep
      // makes one.
      s.Min = row->Min * rowFactor / s.factor;
      s.Max = row->Max * rowFactor / s.factor;
      autoStep(s, d, v);
      done = true;
    }
  }
  if (!done) {
    // Runs from a quarter to four times the value: 4 gives 1 to 16. For negatives the factors swap
    // so that Min stays below Max: -4 gives -16 to -1.
    if (v > 0) {
      s.Min = v * 0.25;
      s.Max = v * 4;
    } else if (v < 0) {
      s.Min = v * 4;
      s.Max = v * 0.25;
    } else {
      s.Min = 0;
      s.Max = 1;
    }
    autoStep(s, d, v);
    if (row && row->Step != 0 && row->Unit == s.Unit) {
      s.Step = row->Step;
      s.BigStep = row->Big;
      s.Decimals = row->Dec;
    }
  }
  // Keeps the digits already written visible: 4.25 has one decimal from autoStep and is raised to
  // two here.
  if (s.Decimals < d && d <= 4) s.Decimals = d;
  // Whole units of the last kept decimal, so every step lands on a written number.
  double scale = std::pow(10.0, double(s.Decimals));
  // Rounds the limits outward: with two decimals, 1.0625 becomes 1.06 and 17 stays 17. The offset
  // stops rounding noise from moving a limit that is already exact.
  s.Min = std::floor(s.Min * scale + 0.000000001) / scale;
  s.Max = std::ceil(s.Max * scale - 0.000000001) / scale;
  // Widens the range to take in the current value, so a script that goes beyond the table's limits
  // is not clamped away from its own number.
  s.Min = std::min(s.Min, v);
  s.Max = std::max(s.Max, v);
  if (s.intOnly) {
    s.Decimals = 0;
    if (s.Step < 1) {
      s.Step = 1;
      s.BigStep = 10;
    }
  }
}

// The start and end parameters are token indexes, while the positions stored in the setting are
// bytes. Returns null when the expression offers nothing to edit, so callers must check. The
// result has no category and is not registered; the caller sets the one and calls add() for the
// other.
std::shared_ptr<Setting> newSetting(Script& sc, std::string id, std::string_view node, int64_t start, int64_t end,
                                    std::string_view kind, const exprClass& cls, std::string_view param) {
  auto s = std::make_shared<Setting>();
  s->ID = std::move(id);
  s->sc = &sc;
  s->node = std::string(node);
  s->metaKind = std::string(kind);
  s->argName = std::string(param);
  // An empty token range leaves both expression bounds at 0, which fullText takes to mean there is
  // no surrounding expression.
  if (start < end) {
    s->exprStart = sc.tok(start).start;
    s->exprEnd = sc.tok(end - 1).end;
  }
  const Meta* row = knownParam(kind, param);
  if (row && row->Hide) return nullptr;
  s->Name = friendly(param);
  if (row) {
    s->Name = std::string(row->Name);
    s->Help = std::string(row->Help);
  }
  switch (cls.cls) {
    case exprNotEditable: {
      // Text is editable only as one token with a list of alternatives under "kind/param";
      // anything else in this class gives no setting.
      const auto& choices = paramChoices();
      auto it = choices.find(std::string(kind) + "/" + std::string(param));
      if (it == choices.end() || end - start != 1 || sc.tok(start).kind != tokText) return nullptr;
      const token& t = sc.tok(start);
      s->kind = KindChoice;
      s->start = t.start;
      s->end = t.end;
      s->orig = t.s;
      s->Choices = it->second;
      return s;
    }
    case exprNumber: {
      s->kind = KindLiteral;
      s->literal = true;
      // Just the number is replaced. The unit expression around it stays in the source and is
      // joined on again by fullText.
      s->start = sc.tok(cls.numStart).start;
      s->end = sc.tok(cls.numEnd - 1).end;
      s->orig = std::string(srcSpan(sc, s->start, s->end));
      s->intOnly = cls.whole;
      s->Unit = cls.unit;
      if (s->Unit.empty() && row && !row->Unit.empty() && cls.wrapper.empty() && row->Unit != "k_carb") {
        // A bare number is in SI units; only a row unit that is SI (or a flow rating) describes it.
        auto [f, known] = unitFactor(row->Unit);
        if ((known && f == 1) || row->Unit == "cfm") s->Unit = std::string(row->Unit);
      }
      s->factor = unitFactor(s->Unit).first;
      double v = readNumber(s->orig);
      setRange(*s, row, decimalsOf(s->orig), v);
      break;
    }
    case exprFormula: {
      s->kind = KindFormula;
      s->start = s->exprStart;
      s->end = s->exprEnd;
      s->orig = std::string(srcSpan(sc, s->start, s->end));
      // The row's unit wins, then "moment" in the name, then the first unit written in the formula
      // itself.
      std::string unit;
      if (row && !row->Unit.empty())
        unit = std::string(row->Unit);
      else if (param.find("moment") != std::string_view::npos)
        unit = "kg*m2";
      else
        unit = firstUnitRef(sc, start, end);
      const token& first = sc.tok(start);
      // The closing parenthesis must be the last token: "k_carb(750.0)" is a wrapped rating,
      // "k_carb(750.0) * 2" is not.
      if (first.kind == tokIdent && (first.s == "k_carb" || first.s == "k_28inH2O") && sc.tok(start + 1).is("(") &&
          closingParen(sc.toks, start + 1, end) == end - 1) {
        s->wrapper = first.s;
        unit = first.s;
      }
      if (unit == "k_carb" && s->wrapper.empty()) unit.clear();
      s->Unit = unit;
      s->exprUnit = unit;
      auto [f, known] = unitFactor(unit);
      s->factor = f;
      // An unknown unit is dropped and the factor set to 1, so the value is shown as evaluated.
      if (!known) {
        s->Unit.clear();
        s->exprUnit.clear();
        s->factor = 1;
      }
      env e{&sc, nullptr, 0};
      auto [value, ok] = e.eval(s->orig, node);
      bool single = end - start == 1 && first.kind == tokIdent;
      if (single) {
        // A bare label or input name: its own setting is the one to edit.
        if (!ok) return nullptr;
        // Hidden but still returned, because namedArg uses this flag to find the input behind the
        // name and hand it the part's words.
        s->Hidden = true;
      }
      // A formula that cannot be evaluated is still worth editing if it contains a number; without
      // one there is nothing to change.
      if (!ok && !hasNumberToken(sc, start, end)) return nullptr;
      double v = 0;
      // Converts to the shown unit: 0.1016 with the inch factor 0.0254 gives 4. Wrapped ratings
      // are not divided.
      if (ok) v = s->wrapper.empty() && s->factor != 0 ? value / s->factor : value;
      int64_t d = 3;
      if (row && (row->Min != 0 || row->Max != 0 || row->Dec != 0))
        d = row->Dec;
      else if (v != 0)
        d = std::clamp<int64_t>(3 - int64_t(std::floor(std::log10(std::fabs(v)))), 0, 8);
      setRange(*s, row, d, v);
      break;
    }
    case exprRecording: {
      s->kind = KindChoice;
      s->start = s->exprStart;
      s->end = s->exprEnd;
      s->orig = std::string(srcSpan(sc, s->start, s->end));
      // The first token is the script's own name for the library, so the alternatives are built
      // with that prefix and can be compared with the source text.
      const std::string& lib = sc.tok(start).s;
      bool known = false;
      for (const auto& r : impulseResponses()) {
        Choice ch{lib + "." + std::string(r.member), std::string(r.name), ""};
        known = known || ch.ID == s->orig;
        s->Choices.push_back(std::move(ch));
      }
      // A recording outside the table is added as an extra choice, so the current value can still
      // be shown and picked.
      if (!known) s->Choices.push_back({s->orig, friendly(sc.tok(start + 2).s), ""});
      const auto& meta = paramMeta();
      if (kind == "pipes") {
        s->Name = "Recorded exhaust";
        s->Help = std::string(meta.at("pipes/legacy")->Help);
      } else {
        s->Name = "Exhaust sound";
        s->Help = std::string(meta.at("impulse_response")->Help);
      }
      return s;
    }
    case exprOnOff: {
      const token& t = sc.tok(start);
      s->kind = KindChoice;
      s->start = t.start;
      s->end = t.end;
      s->orig = t.s;
      s->Choices = {{"true", "On", ""}, {"false", "Off", ""}};
      return s;
    }
    default:
      return nullptr;
  }
  // Layout values can be read but not changed. Numbers and formulas reach this line; the choice
  // cases have returned by now.
  if (row && row->Layout) s->kind = KindReadOnly;
  return s;
}

// Builds a setting for a parameter the call does not contain. Its start and end are equal, marking
// a place to write and not text to replace, and the "+" in the ID separates it from written
// arguments. Returns null if the default cannot be lexed or is neither a number nor a listed
// choice.
std::shared_ptr<Setting> insertSetting(Script& sc, const Call& c, std::string_view param, std::string_view def,
                                       std::string_view kind, std::string_view categoryTitle) {
  auto toks = lex(def);
  if (!toks) return nullptr;
  // Leaves out the last token, so n == 1 below means the default is a single token.
  int64_t n = int64_t(toks->size()) - 1;
  exprClass cls = classifyTokens(insertScope(), *toks, 0, n);
  const Meta* row = knownParam(kind, param);
  auto s = std::make_shared<Setting>();
  s->ID = c.Path + "/+" + std::string(param);
  s->sc = &sc;
  s->node = c.Node;
  s->insert = true;
  s->insName = std::string(param);
  s->argName = std::string(param);
  s->metaKind = std::string(kind);
  s->Category = std::string(categoryTitle);
  s->Name = friendly(param);
  if (row) {
    s->Name = std::string(row->Name);
    s->Help = std::string(row->Help);
  }
  const auto& choices = paramChoices();
  auto list = choices.find(std::string(kind) + "/" + std::string(param));
  if (list != choices.end() && n == 1 && (*toks)[0].kind == tokText) {
    s->kind = KindChoice;
    s->Choices = list->second;
    s->orig = std::string(def);
    s->insDef = std::string(def);
  } else {
    if (cls.cls != exprNumber) return nullptr;
    s->kind = KindFormula;
    s->Unit = cls.unit;
    s->exprUnit = cls.unit;
    s->intOnly = cls.whole;
    s->factor = unitFactor(cls.unit).first;
    // These offsets count from the start of def, not of the script, so they must not be used with
    // srcSpan.
    int64_t from = (*toks)[size_t(cls.numStart)].start, to = (*toks)[size_t(cls.numEnd - 1)].end;
    std::string number(def.substr(size_t(from), size_t(to - from)));
    // The unit is written anew for this script instead of copied from def, whose "units" name is
    // only assumed by insertScope.
    s->insDef = number + unitExpr(sc, cls.unit);
    setRange(*s, row, decimalsOf(number), readNumber(number));
    s->Help += s->Help.empty() ? "Not written in this engine file; the default is used until you change it."
                               : " Not written in this engine file; the default is used until you change it.";
  }
  // Script generation writes the parameter after the last argument, or alone before ")".
  if (!c.Args.empty()) {
    s->start = s->end = sc.tok(c.Args.back().End - 1).end;
  } else {
    s->insFirst = true;
    s->start = s->end = sc.tok(c.Close).start;
  }
  return s;
}

std::shared_ptr<Setting> partChoice(Script& sc, const Call& c, std::string_view categoryTitle) {
  return partChoiceWith(sc, c, categoryTitle, nullptr);
}

// Keeps IDs unique: the first holder keeps the plain ID and repeats become "id~2", "id~3".
// Overrides are keyed by ID, so a change in the order of discovery can move a stored value to a
// different setting.
void add(Script& sc, std::shared_ptr<Setting> s) {
  if (sc.byID.contains(s->ID)) {
    for (int64_t n = 2;; n++) {
      std::string id = fmt::format("{}~{}", s->ID, n);
      if (!sc.byID.contains(id)) {
        s->ID = std::move(id);
        break;
      }
    }
  }
  // The map entry comes first because the next line moves s away and leaves it null.
  sc.byID[s->ID] = s;
  sc.Settings.push_back(std::move(s));
}

void dedupeNames(Script& sc) {
  std::map<std::string, int64_t> seen;
  for (auto& s : sc.Settings) {
    // Counts names within a category, so a second "Bore" there becomes "Bore 2" while one in
    // another category stays as it is. IDs are not touched.
    int64_t n = ++seen[s->Category + "|" + s->Name];
    if (n >= 2) s->Name = fmt::format("{} {}", s->Name, n);
  }
}

void buildSettings(Script& sc) { discovery(sc).run(); }

}  // namespace vuveru
