/*
 * Builds the settings whose values are kept in the CarSpec itself: the fuel type and the sound
 * values of its Runtime. Each setting carries a pair of closures, one reading the car and one
 * writing it, so the same Setting works for whichever car is passed in. The closures hold copies
 * of what they need and stay usable after the building function returns.
 */
#include "vuveru/runtime_settings.h"

#include "vuveru/car_spec.h"
#include "vuveru/fuels.h"
#include "vuveru/script.h"

namespace vuveru {

std::shared_ptr<Setting> fuelSetting(const Script& sc) {
  auto s = std::make_shared<Setting>();
  s->ID = "fuel:type";
  s->Category = "Fuel";
  s->Name = "Fuel type";
  s->Help =
      "Switches the fuel's chemistry and the intake mixture together: molecular mass, energy, density and "
      "stoichiometric ratio. Burn tuning like chop stays as it is. Each value can still be changed by hand.";
  s->kind = KindChoice;
  s->isVirtual = true;
  // Only the address is kept, so this does not keep the script alive.
  s->sc = &sc;
  // The as-written entry must stay at index 0, because getC falls back to it. The fuel at position
  // k of fuelTypes() therefore has choice index k + 1.
  s->Choices.push_back({"", "As written in the engine file", "Uses the fuel values written in the engine file."});
  for (const auto& f : fuelTypes()) s->Choices.push_back({f.ID, f.Name, f.Help});
  // The closures get their own copy of the list. Capturing the shared pointer instead would make
  // the setting own itself and never be freed.
  std::vector<Choice> choices = s->Choices;
  // The car stores the fuel's ID rather than an index, so reordering the fuels does not change a
  // stored car. An ID that is not in the list reads as index 0.
  s->getC = [choices](const CarSpec& car) -> int64_t {
    for (size_t i = 0; i < choices.size(); i++)
      if (choices[i].ID == car.Fuel) return int64_t(i);
    return 0;
  };
  // The index must lie within Choices, as it is used without a range check.
  s->setC = [choices](CarSpec& car, int64_t i) -> std::string {
    car.Fuel = choices[size_t(i)].ID;
    return " " + choices[size_t(i)].Help;
  };
  return s;
}

std::vector<std::shared_ptr<Setting>> runtimeSettings() {
  // The pointer to member lets one loop serve all rows. The range, steps and decimals are in the
  // unit shown to the player; scale is how many shown units make one stored unit.
  struct row {
    const char* id;
    const char* name;
    double RuntimeSpec::*field;
    const char* unit;
    double min, max, step, big;
    int64_t dec;
    double scale;
    const char* help;
  };
  static const row rows[] = {
      {"runtime:volume", "Master volume", &RuntimeSpec::Volume, "", 0, 10, 0.1, 1, 1, 1,
       "Overall loudness of the engine, 1 is Pistara's normal level."},
      {"runtime:convolution", "Exhaust sound mix", &RuntimeSpec::Convolution, "percent", 0, 100, 5, 20, 0, 100,
       "How much of the recorded pipe sound is mixed in. 100 percent is the full exhaust sound; lower lets the raw, "
       "buzzy pulses through."},
      {"runtime:fluid_steps", "Gas flow steps", &RuntimeSpec::FluidSteps, "", 1, 64, 1, 8, 0, 1,
       "Gas flow calculations per physics step, normally 8. More is more accurate intake and exhaust flow but uses "
       "more processor time."},
      {"runtime:air_noise_cutoff", "Air noise tone", &RuntimeSpec::AirNoiseCutoff, "Hz", 100, 20000, 100, 1000, 0, 1,
       "Highest pitch of the air noise, normally 2000 hertz. Higher makes the noise hissier."},
      {"runtime:leveler_target", "Leveler target", &RuntimeSpec::LevelerTarget, "", 1000, 32767, 500, 5000, 0, 1,
       "Loudness the automatic leveler aims for, normally 30000."},
      {"runtime:leveler_max_gain", "Leveler maximum boost", &RuntimeSpec::LevelerMaxGain, "", 0.1, 10, 0.1, 1, 1, 1,
       "How much the leveler may boost quiet sounds, normally 1.9. Lower keeps idle quieter compared to full "
       "throttle."},
  };
  std::vector<std::shared_ptr<Setting>> out;
  for (const auto& r : rows) {
    auto s = std::make_shared<Setting>();
    s->ID = r.id;
    s->Category = "Sound engine";
    s->Name = r.name;
    s->Help = r.help;
    s->kind = KindFormula;
    s->isVirtual = true;
    s->factor = 1;
    s->Unit = r.unit;
    s->Min = r.min;
    s->Max = r.max;
    s->Step = r.step;
    s->BigStep = r.big;
    s->Decimals = r.dec;
    auto field = r.field;
    double scale = r.scale;
    // With scale 100, a stored Convolution of 0.35 reads as 35 percent, and setting 35 stores 0.35
    // again. Both closures must use the same scale or a value would drift with every read and
    // write.
    s->get = [field, scale](const CarSpec& car) { return std::pair<double, bool>{car.Runtime.*field * scale, true}; };
    s->set = [field, scale](CarSpec& car, double v) {
      car.Runtime.*field = v / scale;
      return std::string();
    };
    out.push_back(s);
  }
  return out;
}

}  // namespace vuveru
