/*
 * Builds the guided steps for engine size and compression. Each step measures the stock engine
 * when it is made and gives its options functions that later write to whatever car they receive. A
 * size option notes the car's compression, writes bore, throw, piston height and rod, and then
 * calls setCompression, which measures the car again and solves for the old ratio. The headlines
 * also measure the car when called, so they belong after an option has been applied. Options keep
 * a pointer to the script, which must outlive the steps.
 */
#include "vuveru/size_step.h"

#include <cmath>
#include <vector>

#include "vuveru/car_spec.h"
#include "vuveru/editor.h"
#include "vuveru/format_number.h"
#include "vuveru/geometry.h"
#include "vuveru/script.h"
#include "vuveru/setting.h"
#include "vuveru/shortcuts.h"
#include "vuveru/step_settings.h"

namespace vuveru {

namespace {

using namespace steps;

constexpr double inch = 0.0254;

// The settings a size package writes, looked up once and copied into the options. The pointers
// belong to the script.
struct sizeLists {
  list bores, throws, heights, rods, pistons, decks;
  explicit sizeLists(const Script& sc)
      : bores(group(sc, "bank", "bore")),
        throws(group(sc, "crankshaft", "throw")),
        heights(group(sc, "piston", "compression_height")),
        rods(group(sc, "rod", "length")),
        pistons(group(sc, "piston", "displacement")),
        decks(group(sc, "bank", "deck_height")) {}
};

void resetAll(CarSpec& car, const list& settings) {
  for (const Setting* s : settings) resetLinked(car, *s);
}

// The stroke rounded to the 0.005 inch a crank grinder works to.
double roundedStroke(double metres) { return std::round(metres / inch / 0.005) * 0.005 * inch; }

void applySize(const Script& sc, const sizeLists& l, const geometry& stock, const engineSize& row, CarSpec& car) {
  // Measured before anything is written, because this is the ratio to restore at the end.
  const double before = geometry(sc, car).compression();
  // The stock row removes overrides instead of writing stock numbers, so the dimensions are the
  // file's own again.
  if (row.bore == 0 && row.p == 0) {
    for (const list* g : {&l.bores, &l.throws, &l.heights, &l.rods}) resetAll(car, *g);
  } else {
    // Counted from the stock bore, so choosing 30 over and then 60 over gives 60, not 90.
    setEach(car, l.bores, setAbs(stock.bore + row.bore * inch));
    // A 3.5 inch stroke with p = 0.0625 comes to 3.71875, is rounded to 3.72 and gives a throw of
    // 1.86 inches.
    const double newThrow = roundedStroke((1 + row.p) * stock.stroke()) / 2;
    setEach(car, l.throws, setAbs(newThrow));
    // The pin moves up by what the throw grew, so the piston still reaches the deck; past a point
    // the piston gets too short and the rod gives up the rest.
    const double height = stock.ch - (newThrow - stock.crankThrow);
    const double least = 0.55 * stock.ch;
    // With a stock height of 1 inch and a throw grown by 0.5, the height would be 0.5, below the
    // least of 0.55. The piston stays at 0.55 and the rod loses 0.05, so throw, rod and height
    // still add up to the same. Without rod settings the height takes the whole change.
    if (height < least && !l.rods.empty()) {
      setEach(car, l.heights, setAbs(least));
      setEach(car, l.rods, setAbs(stock.rod - (least - height)));
    } else {
      setEach(car, l.heights, setAbs(height));
      // An earlier package may have shortened the rods.
      resetAll(car, l.rods);
    }
  }
  // Has to come last, since it solves for the geometry just written.
  if (before > 1) setCompression(sc, car, before);
}

std::string ratioWords(double cr) { return FormatNumber(cr, 1) + " to 1"; }

// A limit of 0 stands for a fuel that gets no knock warning.
struct knockLimit {
  std::string_view id, words;
  double limit;
};

const char* const sizeHelp =
    "Makes the engine bigger. Boring widens the cylinders a little; a stroker crank makes each piston travel "
    "further. Bigger engines make more torque and a deeper, heavier sound. Compression is kept the same.";
const char* const compressionHelp =
    "How hard the pistons squeeze the air and fuel. Higher compression gives more power and a sharper, harder "
    "bark, but real engines need better fuel for it or they knock. It is set with the piston top.";

}  // namespace

// The stock row must stay first: sizeStep marks index 0 as stock, and applySize knows the row by
// its two zeros.
const std::array<engineSize, 7>& engineSizes() {
  static const std::array<engineSize, 7> t = {{
      {"Stock", "The engine as it came from the factory.", 0, 0},
      {"Bored 30 over", "Cylinders bored 30 thousandths of an inch wider: a little more power, same character.", 0.03,
       0},
      {"Bored 60 over", "Cylinders bored 60 thousandths wider: a bit more power and torque.", 0.06, 0},
      {"Short stroker", "A longer-throw crank: more torque everywhere and a deeper sound.", 0, 0.0625},
      {"Medium stroker", "A bigger stroker crank: lots more torque and a heavy, deep rumble.", 0, 0.09375},
      {"Long stroker", "The longest stroker crank: huge torque, a thundering sound, and it revs a little slower.", 0,
       0.125},
      {"Big-bore stroker", "Bored 60 over with the long stroker crank: the biggest engine you can build here.", 0.06,
       0.125},
  }};
  return t;
}

const std::array<compressionRatio, 5>& compressionRatios() {
  static const std::array<compressionRatio, 5> t = {{
      {"Low, 8.5 to 1", "Low compression, happy on pump gas: a softer sound and a little less power.", 8.5},
      {"Street, 9.5 to 1", "A good street engine on pump gas: crisp and lively.", 9.5},
      {"High, 11 to 1", "High compression for premium gas: more power and a harder bark.", 11},
      {"Race, 13 to 1", "Race compression for race gas or E85: a sharp, cracking sound and big power.", 13},
      {"Alcohol, 15 to 1", "Very high compression, only for methanol: maximum power and a violent sound.", 15},
  }};
  return t;
}

void setCompression(const Script& sc, CarSpec& car, double cr) {
  const geometry g(sc, car);
  // A ratio of 1 would divide by zero below, and a smaller one would ask for a negative volume.
  if (!g.ok || cr <= 1) return;
  // The volume left above the piston at the top of its travel: 500 cc swept at 11 to 1 leaves 500
  // / 10 = 50 cc.
  const double wanted = g.area() * g.stroke() / (cr - 1);
  const list pistons = group(sc, "piston", "displacement");
  if (!pistons.empty()) {
    // The gap under the deck plus the chamber, less the wanted volume, is what the piston top must
    // fill. A 4 cc gap and a 60 cc chamber with 50 cc wanted need a 14 cc dome; with 70 cc wanted
    // the result is -6, which adds room instead.
    const double dome = g.area() * (g.deck - g.crankThrow - g.rod - g.ch) + g.chamber - wanted;
    // Nine decimals of a cubic metre are steps of 0.001 cc.
    setEach(car, pistons, setAbs(roundTo(9, dome)));
    return;
  }
  const list decks = group(sc, "bank", "deck_height");
  // The same equation solved for the deck height, with the piston top left as it is.
  setEach(car, decks, setAbs((wanted - g.chamber + g.pdisp) / g.area() + g.crankThrow + g.rod + g.ch));
}

std::string dispWords(const geometry& g) {
  const double d = g.displacement();
  const double ci = d / unit("cubic_inches");
  // 150 cubic inches is still spoken as such, while 149 becomes "2.44 liters".
  if (ci >= 150) return FormatNumber(ci, 0) + " cubic inches";
  return FormatNumber(d / unit("L"), 2) + " liters";
}

std::string fuelWarning(const Script& sc, const CarSpec& car) {
  static const knockLimit limits[] = {
      {"premium93", "premium gas", 11.5}, {"race110", "race gas", 14}, {"e85", "E85", 14},
      {"nitro", "nitromethane", 9},       {"methanol", "", 0},         {"topfuel", "", 0},
  };
  // These values also stay for a fuel that is not in the table. At 12 to 1, premium93 warns
  // because its limit is 11.5, and e85 is silent up to 14.
  std::string_view words = "pump gas";
  double limit = 10.5;
  for (const knockLimit& k : limits)
    if (k.id == car.Fuel) words = k.words, limit = k.limit;
  // Alcohols do not knock at any ratio the steps offer.
  if (limit == 0) return "";
  if (geometry(sc, car).compression() <= limit) return "";
  if (car.Fuel.empty())
    return "A real engine would knock on pump gas at this compression; pick a fuel type to hear knock in the game.";
  return "Expect knock on " + std::string(words) + " at this compression: use a better fuel or less timing.";
}

std::optional<GuideStep> sizeStep(const Script& sc) {
  const geometry stock(sc, stockSpec());
  const sizeLists lists(sc);
  // Rod settings are not required, since applySize can do without them.
  if (!stock.ok || lists.bores.empty() || lists.throws.empty() || lists.heights.empty()) return std::nullopt;
  GuideStep st;
  st.Name = "Engine size";
  st.Help = sizeHelp;
  st.StockIdx = 0;
  st.headline = [](const Editor& e, const geometry& before) {
    return dispWords(before) + " becomes " + dispWords(geometry(*e.sc, *e.spec)) + ".";
  };
  const Script* script = &sc;
  for (const engineSize& row : engineSizes())
    st.Options.push_back({std::string(row.name), std::string(row.desc), [script, lists, stock, row](CarSpec& car) {
                            applySize(*script, lists, stock, row, car);
                          }});
  return st;
}

std::optional<GuideStep> compressionStep(const Script& sc) {
  const geometry stock(sc, stockSpec());
  if (!stock.ok) return std::nullopt;
  const double cr = stock.compression();
  if (cr <= 1) return std::nullopt;
  // One of the two is needed, because setCompression has nothing else to write.
  if (group(sc, "piston", "displacement").empty() && group(sc, "bank", "deck_height").empty()) return std::nullopt;
  GuideStep st;
  st.Name = "Compression";
  st.Help = compressionHelp;
  st.StockIdx = 0;
  st.headline = [](const Editor& e, const geometry&) {
    std::string out = "Compression " + ratioWords(geometry(*e.sc, *e.spec).compression()) + ".";
    if (std::string w = fuelWarning(*e.sc, *e.spec); !w.empty()) out += " " + w;
    return out;
  };
  const Script* script = &sc;
  // Solves for the stock ratio instead of resetting the piston tops, which would give another
  // ratio once bore or stroke has changed.
  st.Options.push_back({"Stock, " + ratioWords(cr), "The compression the engine came with.",
                        [script, cr](CarSpec& car) { setCompression(*script, car, cr); }});
  for (const compressionRatio& row : compressionRatios())
    st.Options.push_back({std::string(row.name), std::string(row.desc),
                          [script, row](CarSpec& car) { setCompression(*script, car, row.ratio); }});
  return st;
}

}  // namespace vuveru
