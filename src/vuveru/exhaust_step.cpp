/*
 * Builds the guided steps that change a car's exhaust; each returns options whose actions edit the
 * CarSpec when picked, or nothing when the engine lacks the settings it needs. exhaustStep
 * overrides the engine's exhaust settings, picks a parts layout or restores the original, and sets
 * header, muffler and outlet to match. The other four steps change their own fields of the same
 * PipeChoice through editPipes. Order matters: an exhaust option picked later overwrites the
 * muffler chosen earlier, while crossover, lengths and amount stay.
 */
#include "vuveru/exhaust_step.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "parts/exhaust.h"
#include "vuveru/cam_step.h"
#include "vuveru/script.h"
#include "vuveru/setting.h"
#include "vuveru/shortcuts.h"
#include "vuveru/step_settings.h"

namespace vuveru {

namespace {

using namespace steps;

// Metres in an inch: the package tables hold lengths in inches, the settings take metres.
constexpr double inch = 0.0254;

// The script's exhaust settings, grouped by what a package changes. The lists hold pointers to
// settings and the actions keep copies of the lists, so the settings must outlive the steps.
struct exhaustLists {
  list primaryLengths, primaryFlows, outletFlows, pipeLengths, volumes;
  explicit exhaustLists(const Script& sc)
      : primaryLengths(byArg(sc, "primary_tube_length")),
        primaryFlows(byArg(sc, "primary_flow_rate")),
        outletFlows(byArg(sc, "outlet_flow_rate")),
        pipeLengths(select(sc,
                           [](const Setting& s) {
                             return s.argName == "length" && s.metaKind == "exhaust" &&
                                    s.Category.starts_with("Exhaust ");
                           })),
        volumes(byArg(sc, "audio_volume")) {}

  void reset(CarSpec& car) const {
    for (const list* l : {&primaryLengths, &primaryFlows, &outletFlows, &pipeLengths, &volumes})
      for (const Setting* s : *l) resetLinked(car, *s);
  }
};

// Replaces all three fields at once, an empty string clearing its field, so nothing of an earlier
// package's set remains. The other fields of PipeChoice are kept.
void setHeader(CarSpec& car, const std::string& header, const std::string& muffler, const std::string& outlet) {
  editPipes(car, [&](PipeChoice& p) {
    p.Header = header;
    p.Muffler = muffler;
    p.Outlet = outlet;
  });
}

// Undoes both ways of changing the exhaust, a package's overrides and a parts layout. A muffler
// picked in its own step goes too, since setHeader clears that field.
void restore(const exhaustLists& l, CarSpec& car) {
  l.reset(car);
  car.PartsExhaust.clear();
  setHeader(car, "", "", "");
}

// Writes the row's numbers as they are, without a reset first, because each of the five lists gets
// new values. The row's pipe factor is not read.
void bigBlockPackage(const exhaustLists& l, const exhaustPackage& r, CarSpec& car) {
  car.PartsExhaust.clear();
  setHeader(car, r.header, r.muffler, r.outlet);
  setEach(car, l.primaryLengths, setAbs(r.plen * inch));
  setEach(car, l.primaryFlows, setAbs(r.pflow));
  setEach(car, l.outletFlows, setAbs(r.out));
  setEach(car, l.volumes, setAbs(r.vol));
  // Left and right pipes alternate in the file.
  for (size_t i = 0; i < l.pipeLengths.size(); i++)
    setEach(car, {l.pipeLengths[i]}, setAbs((i % 2 == 0 ? r.left : r.right) * inch));
}

// Works from x, the value setEach passes in for a setting, so one table suits engines of different
// sizes. The row's left and right are not read.
void genericPackage(const exhaustLists& l, const exhaustPackage& r, CarSpec& car) {
  car.PartsExhaust.clear();
  setHeader(car, r.header, r.muffler, r.outlet);
  // The tube length is a minimum, not a target: with 28 inches, 0.7112 m, a tube of 0.5 m grows to
  // 0.7112 m and one of 0.9 m stays.
  setEach(car, l.primaryLengths, [&](bool, double x) { return std::max(x, r.plen * inch); });
  // Flows are rounded to whole numbers after scaling: 333 with a factor of 2.2 gives 732.6, stored
  // as 733.
  setEach(car, l.primaryFlows, [&](bool, double x) { return std::round(x * r.pflow); });
  setEach(car, l.outletFlows, [&](bool, double x) { return std::round(x * r.out); });
  setEach(car, l.volumes, [&](bool, double x) { return x * r.vol; });
  // A shortened pipe keeps at least 24 inches, 0.6096 m: a factor of 0.15 takes 6 m to 0.9 m, but
  // 2 m only to 0.6096 m.
  setEach(car, l.pipeLengths, [&](bool, double x) { return std::max(x * r.pipe, 24 * inch); });
}

// Resets the package overrides before naming the layout, so that none stay set beside it. Packages
// in turn clear PartsExhaust, which keeps the two ways apart.
void layout(const exhaustLists& l, const std::string& key, CarSpec& car) {
  l.reset(car);
  car.PartsExhaust = key;
  setHeader(car, "", "", "");
}

// The edit is stored in the action and runs when the option is picked, so it must capture copies,
// not references to the caller's loop variables.
GuideOption pipesOption(std::string name, std::string desc, std::function<void(PipeChoice&)> edit) {
  return {std::move(name), std::move(desc), [edit](CarSpec& car) { editPipes(car, edit); }};
}

const char* const asCame = "As the exhaust came";

}  // namespace

// After the texts a row gives the primary tube length in inches, primary flow, outlet flow,
// volume, pipe factor, left and right pipe lengths in inches, then the three part keys. The pipe
// factor is 0 throughout, as bigBlockPackage does not use it.
const std::vector<exhaustPackage>& bigBlockExhausts() {
  static const std::vector<exhaustPackage> t = {
      {"Stock manifolds and mufflers", "Cast iron manifolds and factory mufflers: quiet and smooth.", 10, 100, 550, 5.5,
       0, 252, 180, "manifold", "stock", ""},
      {"Headers and mufflers",
       "Long tube headers with chambered mufflers: a raspier, stronger sound that is still street legal.", 30, 250,
       700, 5.5, 0, 252, 180, "long_tube", "chambered", ""},
      {"Headers with straight-through mufflers", "Headers and glasspack style mufflers: loud, raspy and crackly.", 30,
       300, 850, 5.5, 0, 252, 180, "long_tube", "straight", ""},
      {"Open headers",
       "Long tube headers with no mufflers at all: very loud and raw, like Orvel's race-header 454.", 32, 350, 1000,
       5.0, 0, 76, 72, "long_tube", "open", "open_collector"},
      {"Short open headers", "Short headers dumped right behind the engine: the loudest, sharpest bark.", 16, 350,
       1200, 5.0, 0, 30, 30, "shorty", "open", "open_collector"},
  };
  return t;
}

// Here flows, volume and pipe are factors, and the tube length is a minimum in inches. exhaustStep
// gives the first row the restore action instead of its numbers, so that row must stay first.
const std::vector<exhaustPackage>& genericExhausts() {
  static const std::vector<exhaustPackage> t = {
      {"Stock", "The exhaust the engine came with.", 0, 1.0, 1.0, 1.0, 1.0, 0, 0, "", "", ""},
      {"Headers and mufflers", "Long tube headers with chambered mufflers: a raspier, stronger sound.", 28, 2.0, 1.2,
       1.0, 1.0, 0, 0, "long_tube", "chambered", ""},
      {"Headers with straight-through mufflers", "Headers and glasspack style mufflers: loud, raspy and crackly.", 28,
       2.2, 1.6, 1.1, 1.0, 0, 0, "long_tube", "straight", ""},
      {"Open headers", "Headers with no mufflers: very loud and raw.", 30, 2.5, 2.0, 1.0, 0.35, 0, 0, "long_tube",
       "open", "open_collector"},
      {"Short open headers", "Short headers dumped right behind the engine: the loudest, sharpest bark.", 16, 2.5, 2.4,
       1.0, 0.15, 0, 0, "shorty", "open", "open_collector"},
  };
  return t;
}

// A car without a pipe choice starts from a default one. The edit runs before this returns, so it
// may refer to the caller's variables.
void editPipes(CarSpec& car, const std::function<void(PipeChoice&)>& edit) {
  PipeChoice p = car.Pipes ? *car.Pipes : PipeChoice{};
  edit(p);
  if (p.empty())
    car.Pipes.reset();
  else
    car.Pipes = std::make_shared<const PipeChoice>(std::move(p));
}

// "Loud. Raw." gives "Loud.", while a text without a stop followed by a space, or with one at its
// very start, comes back whole.
std::string firstSentence(std::string_view text) {
  const size_t at = text.find(". ");
  if (at == std::string_view::npos || at == 0) return std::string(text);
  return std::string(text.substr(0, at + 1));
}

// One setting of kind pipes is enough; the four steps after exhaustStep are offered only then.
bool hasPipes(const Script& sc) {
  return std::any_of(sc.Settings.begin(), sc.Settings.end(), [](const auto& s) { return s->metaKind == "pipes"; });
}

std::optional<GuideStep> exhaustStep(const Script& sc) {
  const exhaustLists l(sc);
  if (l.primaryFlows.empty() && l.outletFlows.empty()) return std::nullopt;
  GuideStep st;
  st.Name = "Exhaust";
  st.Help =
      "Headers and mufflers. Headers let each cylinder breathe out freely for a raspier sound and more power; "
      "mufflers quiet it down. Open headers are as loud and raw as it gets.";
  // Index 0 must hold the restore action: for a big block that is the extra first option,
  // otherwise the Stock row.
  st.StockIdx = 0;
  const bool big = isBBC(sc);
  auto restoreAction = [l](CarSpec& car) { restore(l, car); };
  if (big) st.Options.push_back({"As the engine came", "The exhaust written in the engine file.", restoreAction});
  const auto& rows = big ? bigBlockExhausts() : genericExhausts();
  for (size_t k = 0; k < rows.size(); k++) {
    const exhaustPackage r = rows[k];
    if (big)
      st.Options.push_back({r.name, r.desc, [l, r](CarSpec& car) { bigBlockPackage(l, r, car); }});
    else if (k == 0)
      st.Options.push_back({r.name, r.desc, restoreAction});
    else
      st.Options.push_back({r.name, r.desc, [l, r](CarSpec& car) { genericPackage(l, r, car); }});
  }
  for (const parts::ExhaustType& t : parts::ExhaustTypes()) {
    // The open long tubes are the Open headers package already.
    if (t.Key == "open_headers") continue;
    const std::string key = t.Key;
    st.Options.push_back({t.Name, firstSentence(t.Help), [l, key](CarSpec& car) { layout(l, key, car); }});
  }
  return st;
}

std::optional<GuideStep> mufflerStep(const Script& sc) {
  if (!hasPipes(sc)) return std::nullopt;
  GuideStep st;
  st.Name = "Mufflers";
  st.Help =
      "The mufflers the exhaust sound passes through, built from real muffler shapes: chambers, baffles and packing. "
      "It changes the sound; with a swapped header part it also changes how freely it flows.";
  st.StockIdx = 0;
  struct row {
    const char *name, *desc, *key;
  };
  const row rows[] = {
      {asCame, "The mufflers of the exhaust chosen in the Exhaust step, or of the engine file.", ""},
      {"Factory mufflers", "Quiet and smooth: several chambers and packing, as on a stock car.", "stock"},
      {"Turbo mufflers", "Aftermarket turbo mufflers: deep and fairly quiet.", "turbo"},
      {"Chambered mufflers", "Race chambered mufflers with baffles and no packing: a deep, choppy bark.", "chambered"},
      {"Glasspacks", "Straight-through glasspacks: loud, raspy and crackly.", "straight"},
      {"No mufflers", "Open pipes: as loud and raw as it gets.", "open"},
  };
  for (const row& r : rows) {
    const std::string key = r.key;
    // Clearing ExhaustSound drops the recording set by the last option, which would otherwise stay
    // set beside the new muffler.
    st.Options.push_back({r.name, r.desc, [key](CarSpec& car) {
                            car.ExhaustSound.clear();
                            editPipes(car, [&](PipeChoice& p) { p.Muffler = key; });
                          }});
  }
  st.Options.push_back({"Pistara's recording",
                        "The old exhaust sound: one of Pistara's recorded pipes, not built from these parts. F8 "
                        "compares old and new at any time.",
                        [](CarSpec& car) {
                          // Picking the recording drops the muffler key; header, outlet and the
                          // other pipe choices stay.
                          editPipes(car, [](PipeChoice& p) { p.Muffler.clear(); });
                          car.ExhaustSound = "recorded";
                        }});
  return st;
}

std::optional<GuideStep> crossoverStep(const Script& sc) {
  if (!hasPipes(sc)) return std::nullopt;
  // Counts cylinder_bank calls that have an Inst. With fewer than two there is no second side to
  // join, so the step is left out.
  const auto banks = std::count_if(sc.Calls.begin(), sc.Calls.end(),
                                   [](const Call& c) { return c.Callee == "cylinder_bank" && !c.Inst.empty(); });
  if (banks < 2) return std::nullopt;
  GuideStep st;
  st.Name = "Crossover pipe";
  st.Help =
      "A pipe joining the two sides of a dual exhaust, built into the sound. An X-pipe merges both banks: smoother "
      "and raspier, the modern sound. An H-pipe is a balance tube: deeper and more uneven, the classic muscle car "
      "sound.";
  st.StockIdx = 0;
  struct row {
    const char *name, *desc, *key;
  };
  // An empty key clears the choice, while "none" is stored as a choice of its own.
  const row rows[] = {
      {asCame, "The crossover of the exhaust chosen in the Exhaust step, or of the engine file.", ""},
      {"None", "True dual exhaust: each bank on its own.", "none"},
      {"H-pipe", "A balance tube between the pipes: deeper and more uneven.", "h"},
      {"X-pipe", "Both banks merge and split again: smoother and raspier.", "x"},
  };
  for (const row& r : rows) {
    const std::string key = r.key;
    st.Options.push_back(pipesOption(r.name, r.desc, [key](PipeChoice& p) { p.Crossover = key; }));
  }
  return st;
}

std::optional<GuideStep> pipeLengthStep(const Script& sc) {
  if (!hasPipes(sc)) return std::nullopt;
  GuideStep st;
  st.Name = "Pipe length";
  st.Help =
      "How long the exhaust pipes are, for the tone. Every length of pipe rings at its own notes: long pipes give a "
      "deeper, rounder drone, short ones a higher, sharper bark. It changes the sound only. With mufflers, the first "
      "number is the pipe to the muffler and the second the tailpipe after it; with open pipes, the first is the "
      "whole open pipe.";
  st.StockIdx = 0;
  struct row {
    const char *name, *desc;
    double pipe, tail;
  };
  // Lengths are in inches, the pipe first and the tailpipe second: 84 and 48 are the 7 and 4 feet
  // of Long. They are stored in inches, without the conversion to metres that packages need.
  const row rows[] = {
      {asCame, "The pipe lengths of the exhaust chosen in the Exhaust step, or of the engine file.", 0, 0},
      {"Very short",
       "1 foot to the muffler, 6 inches of tailpipe: open pipes are just stubs. The highest, sharpest bark.", 12, 6},
      {"Short", "2 feet to the muffler, 1 foot of tailpipe: a crisp, punchy tone.", 24, 12},
      {"Medium", "4 feet to the muffler, 3 feet of tailpipe, like most street cars.", 48, 36},
      {"Long", "7 feet to the muffler, 4 feet of tailpipe: deeper and rounder.", 84, 48},
      {"Very long", "10 feet to the muffler, 6 feet of tailpipe: the deepest drone.", 120, 72},
  };
  for (const row& r : rows) {
    const double pipe = r.pipe, tail = r.tail;
    st.Options.push_back(pipesOption(r.name, r.desc, [pipe, tail](PipeChoice& p) {
      p.PipeLength = pipe;
      p.TailLength = tail;
    }));
  }
  return st;
}

std::optional<GuideStep> pipeAmountStep(const Script& sc) {
  if (!hasPipes(sc)) return std::nullopt;
  GuideStep st;
  st.Name = "Pipe sound amount";
  st.Help =
      "How much of the pipes' own ringing you hear on top of the engine's raw pulses. Less is drier and closer to "
      "the bare engine; more makes the pipes' tone stronger. The loudness stays the same.";
  // The rows run by amount and Half, the standard, is the second, so this index must move if a row
  // goes in before it.
  st.StockIdx = 1;
  struct row {
    const char *name, *desc;
    double amount;
  };
  // Half stores nothing: the engine script keeps its own amount.
  const row rows[] = {
      {"A quarter", "Mostly the bare engine pulses, with a little pipe tone.", 0.25},
      {"Half", "Half pipe tone, half bare pulses: the standard.", 0},
      {"Three quarters", "More pipe tone than standard.", 0.75},
      {"Full", "All of the pipes' sound.", 1.0},
      {"More", "The pipes' ringing a quarter stronger than built.", 1.25},
      {"Much more", "The pipes' ringing half again stronger: a strong pipe tone.", 1.5},
      {"Most", "The pipes' ringing as strong as it goes.", 1.75},
  };
  for (const row& r : rows) {
    const double amount = r.amount;
    st.Options.push_back(pipesOption(r.name, r.desc, [amount](PipeChoice& p) { p.Amount = amount; }));
  }
  return st;
}

}  // namespace vuveru
