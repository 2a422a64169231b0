#include "vuveru/build_settings.h"

#include <cmath>
#include <set>
#include <string>

#include "vuveru/car_spec.h"
#include "vuveru/format_number.h"
#include "vuveru/geometry.h"
#include "vuveru/script.h"
#include "vuveru/shortcuts.h"
#include "vuveru/units.h"

namespace vuveru {

namespace {

constexpr double inch = 0.0254;

double unitSI(std::string_view name) {
  const auto& table = unitTable();
  auto it = table.find(name);
  return it == table.end() ? 1 : it->second;
}

struct buildValue {
  const char* id;
  const char* name;
  const char* kind;
  const char* arg;
  double scale;  // the crank carries half the stroke
  const char* help;
};

const buildValue buildValues[] = {
    {"build:bore", "Bore", "bank", "bore", 1,
     "Cylinder width, changed on every cylinder bank together. A bigger bore adds displacement and power and gives a "
     "deeper, fatter sound."},
    {"build:stroke", "Stroke", "crankshaft", "throw", 2,
     "How far each piston travels; this rewrites the crank throw, which is half the stroke. A longer stroke adds "
     "displacement and low-end torque but the engine revs less freely. What happens to the deck height is set by the "
     "next setting."},
    {"build:rod", "Rod length", "rod", "length", 1,
     "Connecting rod length, center to center. A longer rod moves the piston up, which raises compression unless the "
     "deck height grows too."},
    {"build:deck", "Deck height", "bank", "deck_height", 1,
     "Height of the block from the crank center to the head. Taller lowers compression; too short and the piston hits "
     "the head."},
    {"build:ch", "Compression height", "piston", "compression_height", 1,
     "Distance from the wrist pin to the top of the piston. Taller raises compression for a sharper bark and more "
     "power."},
};

std::shared_ptr<Setting> virtualSetting(const Script& sc, std::string id, std::string name, Kind kind,
                                        std::string help) {
  auto s = std::make_shared<Setting>();
  s->ID = std::move(id);
  s->Category = "Build";
  s->Name = std::move(name);
  s->Help = std::move(help);
  s->kind = kind;
  s->isVirtual = true;
  s->sc = &sc;
  return s;
}

// A read-only value worked out from the car's geometry.
std::shared_ptr<Setting> derived(const Script& sc, std::string id, std::string name, std::string help,
                                 std::string (*words)(const geometry&)) {
  auto s = virtualSetting(sc, std::move(id), std::move(name), KindReadOnly, std::move(help));
  const Script* script = &sc;
  s->textF = [script, words](const CarSpec& car) -> std::string {
    geometry g(*script, car);
    if (!g.ok) return "not known for this engine";
    return words(g);
  };
  return s;
}

}  // namespace

const std::vector<Choice>& strokeModes() {
  static const std::vector<Choice> modes = {
      {"", "Adjust deck height to keep the compression ratio", ""},
      {"clearance", "Adjust deck height to keep the piston at the same place", ""},
      {"deck", "Keep deck height", ""},
  };
  return modes;
}

void adjustDeck(const Script& sc, CarSpec& car, const geometry& before) {
  geometry after(sc, car);
  double target = 0;
  double keepPlace = after.crankThrow - before.crankThrow + before.deck;
  if (car.StrokeMode == "deck") {
    target = before.deck;
  } else if (car.StrokeMode == "clearance") {
    target = keepPlace;
  } else {
    double r = before.clearance() > 0 ? before.compression() : 0;
    if (r <= 1)
      target = keepPlace;
    else
      target = (after.area() * after.stroke() / (r - 1) - after.chamber + after.pdisp) / after.area() +
               after.crankThrow + after.rod + after.ch;
  }
  if (!(std::fabs(target - after.deck) > 1e-9)) return;
  std::set<std::string> written;
  for (const Setting* s : group(sc, "bank", "deck_height")) setLinked(car, *s, written, target);
}

std::vector<std::shared_ptr<Setting>> buildCategory(const Script& sc) {
  std::vector<std::shared_ptr<Setting>> out;
  const Script* script = &sc;
  bool bore = false;
  for (const buildValue& b : buildValues) {
    std::vector<const Setting*> members = group(sc, b.kind, b.arg);
    if (members.empty()) continue;
    double scale = b.scale;
    auto getter = [members, scale](const CarSpec& car) -> std::pair<double, bool> {
      auto [v, known] = firstSI(car, members);
      if (!known) return {0, false};
      return {v * scale / inch, true};
    };
    auto [stock, known] = getter(stockSpec());
    if (!known) continue;
    auto s = virtualSetting(sc, b.id, b.name, KindFormula, b.help);
    s->Unit = "inch";
    s->factor = inch;
    s->Step = 0.01;
    s->BigStep = 0.1;
    s->Decimals = 3;
    s->Min = std::max(0.1, roundTo(2, stock / 2));
    s->Max = roundTo(2, stock * 2);
    s->get = getter;
    bool isStroke = std::string_view(b.id) == "build:stroke";
    s->set = [script, members, scale, isStroke](CarSpec& car, double v) -> std::string {
      geometry before(*script, car);
      std::set<std::string> written;
      for (const Setting* m : members) setLinked(car, *m, written, v * inch / scale);
      if (isStroke && before.ok) adjustDeck(*script, car, before);
      return report(*script, car);
    };
    out.push_back(std::move(s));
    bore = bore || std::string_view(b.id) == "build:bore";
    if (isStroke && bore) {
      {
        auto mode = virtualSetting(sc, "build:stroke_mode", "When stroke changes", KindChoice,
                                   "What happens to the deck height when you change the stroke. Keeping the "
                                   "compression ratio is what an engine builder usually aims for.");
        mode->Choices = strokeModes();
        mode->getC = [](const CarSpec& car) -> int64_t {
          const auto& modes = strokeModes();
          for (size_t i = 0; i < modes.size(); i++)
            if (modes[i].ID == car.StrokeMode) return int64_t(i);
          return 0;
        };
        mode->setC = [](CarSpec& car, int64_t i) -> std::string {
          car.StrokeMode = strokeModes()[size_t(i)].ID;
          return "";
        };
        out.push_back(std::move(mode));
      }
    }
  }
  if (out.empty()) return out;

  out.push_back(derived(sc, "build:displacement", "Displacement",
                        "Engine size, worked out from bore, stroke and the number of cylinders.",
                        [](const geometry& g) {
                          return FormatNumber(g.displacement() / unitSI("cubic_inches"), 0) + " cubic inches, " +
                                 FormatNumber(g.displacement() / unitSI("L"), 2) + " liters";
                        }));
  out.push_back(derived(sc, "build:compression", "Compression ratio",
                        "Worked out the way Pistara builds the cylinder: swept volume, head chamber volume, piston "
                        "dome volume and the gap between piston and deck. Higher gives more power and a sharper sound.",
                        [](const geometry& g) -> std::string {
                          double cr = g.compression();
                          if (cr == 0) return "not possible, the piston hits the head";
                          return FormatNumber(cr, 1) + " to 1";
                        }));
  out.push_back(derived(sc, "build:bore_stroke", "Bore to stroke ratio",
                        "Bore divided by stroke. Above 1 is oversquare and likes to rev; below 1 is undersquare and "
                        "favors torque.",
                        [](const geometry& g) { return FormatNumber(g.bore / g.stroke(), 2); }));
  out.push_back(derived(sc, "build:piston_speed", "Piston speed at redline",
                        "Average piston speed at the redline. Street engines stay under about 80 feet per second; race "
                        "engines run up to about 100.",
                        [](const geometry& g) -> std::string {
                          if (g.redline == 0) return "redline not known";
                          double fps = 2 * g.stroke() * (g.redline / unitSI("rpm")) / 60 / unitSI("foot");
                          return FormatNumber(fps, 0) + " feet per second";
                        }));
  return out;
}

}  // namespace vuveru
