// The Cam step of guided mode and the cam model it shares: six cam levels, each with the idle,
// burn randomness, redline and rev limiter that suit it; reading and writing a car's cam grind;
// and the idle plate model that keeps the idle air when the carburetor changes.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vuveru/guided.h"

namespace vuveru {

struct Script;
struct CarSpec;
struct Setting;

// Durations and lobe centres in degrees, lifts and base circle in thou.
struct camGrind {
  double idur = 0, edur = 0, ilift = 0, elift = 0, icl = 0, ecl = 0, adv = 0, base = 0;
};
// Every field within 0.01.
bool sameGrind(const camGrind& a, const camGrind& b);

// One big-block level: an absolute grind and the engine settings that suit it. A lope, base or
// governor of 0 keeps the engine file's own.
struct bbcAnchor {
  camGrind cam;
  double redline, rev, chop, ip, lope, base, air, governor;
};

// One generic level: offsets and factors on the engine file's own cam settings.
struct camLevel {
  double dur, lift, sep, red, chop, plate, lsa, chopMin, lope, base, air, governor;
};

struct camOption {
  std::string_view name, desc;
};

const std::array<camOption, 6>& camOptions();
const std::array<bbcAnchor, 6>& bbcAnchors();
const std::array<camLevel, 6>& camLevels();
struct namedGrind {
  std::string_view part;
  camGrind cam;
};
const std::array<namedGrind, 3>& namedCamGrinds();

// The Cam step, or none when the engine has no cam it can change.
std::optional<GuideStep> camStep(const Script& sc);
// The engine is a big block whose cam is a named part of the script library.
bool isBBC(const Script& sc);

// The grind the car gives the engine, and whether it could be read.
std::pair<camGrind, bool> effectiveCam(const Script& sc, const CarSpec& car);
// Writes the grind as the file's own cam, a named cam part or a generated declaration.
void setBBCCam(const Script& sc, CarSpec& car, const camGrind& g);
// The camshaft declaration of a grind, in the layout effectiveCam reads back.
std::string camText(const Script& sc, const camGrind& g);

struct idleLists {
  std::vector<const Setting*> carbs;
  std::vector<const Setting*> plates;
};
idleLists idleParts(const Script& sc);
// The car's carburetor flow over the engine file's; 1 when it cannot be told.
double flowRatio(const Script& sc, const CarSpec& car);
// The plate position that keeps the idle air of position p with r times the file's flow.
double plateFor(double p, double r);
// The setting's plate position taken back to the file's carburetor flow.
double basePlate(const Script& sc, const CarSpec& car, const Setting& s);
// Writes every plate as plateFor(fn(stock plate), flowRatio(car)).
void setPlates(const Script& sc, CarSpec& car, const std::vector<const Setting*>& plates,
               const std::function<double(double)>& fn);
// The plate position that lets a times the idle air of position p through.
double idleAir(double p, double a);

}  // namespace vuveru
