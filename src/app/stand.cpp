// The engine stand's own keys: the keys no open mode took, and what they say.
#include <fmt/format.h>

#include <cmath>

#include "app/app.h"
#include "app/files.h"
#include "vuveru/format_number.h"

namespace app {

namespace {

int64_t rounded(double v) { return int64_t(vuveru::roundTo(0, v)); }
int64_t to10(double rpm) { return rounded(rpm / 10) * 10; }

constexpr const char* standHelp[] = {
    "Vantory, version 0.25.2. You are at the engine stand. The engine is simulated by Pistara, so every part you "
    "change is heard the way the real part would sound.",
    "Hold Space or Up Arrow for full gas. Hold Down Arrow for light gas.",
    "Enter turns the engine on or off.",
    "M holds the engine at an RPM you type, with the dyno: the gas adds load, M again lets go. Shift M sets the idle "
    "speed and Control M the rev limiter, by typing the RPM; 0 puts either back as built.",
    "E opens the car editor, where every engine and exhaust setting can be changed.",
    "Page Down and Page Up go to the next or previous car, through every car in the game and then the cars you saved "
    "(not in a career).",
    "D turns the dyno on or off. On the dyno the engine is loaded, like a car in gear. Shift D makes an automatic "
    "full-throttle pull to the redline and reads the dyno sheet.",
    "R says RPM and vacuum or boost. T says torque and horsepower on the dyno.",
    "Hold N for nitrous, on engines that have a kit. B tells you about the blower or turbo. K tells you about knock, "
    "misfires and engine damage.",
    "U opens Tuning: the fuel and timing tables, boost by gear and time, launch and traction control, and the data "
    "logger. Comma and Period take away or add a degree of ignition timing. Shift with Comma or Period makes the fuel "
    "leaner or richer. Left and Right brackets lower or raise the turbo boost.",
    "W says the water temperature, the fuel left and the car's weight. Shift W, with the engine off, is between "
    "rounds: the crew refuels the car and cools the engine.",
    "I tells you about this car. P says how hard the computer is working to run the engine.",
    "A changes where you're listening: open drag strip, pit area, garage, dyno cell, street, or dry. Shift A goes "
    "back.",
    "Plus and Minus change the volume. F9 and F10 turn the treble down or up, F11 and F12 the bass, anywhere in the "
    "game.",
    "Control S saves this car.",
    "G takes the car to the drag strip, and back. At the strip, press H for the strip keys.",
    "C sets up a game controller: a wheel, pedals or an Xbox controller. Shift C changes the clutch settings.",
    "K tells you about knock, misfires and damage; Shift K rebuilds the engine. F8 plays the sound test versions.",
    "H or F1 says this help again. Escape goes back to the menu, and turns the engine off.",
};

}  // namespace

std::string pressureWords(double kPa) {
  if (kPa <= 101.325) return fmt::format("{} inches of vacuum", rounded((101.325 - kPa) * 0.2953));
  return fmt::format("{} pounds of boost", rounded((kPa - 101.325) * 0.145));
}

std::string App::adderWords() {
  const pista::ExtReadings x = lastExt;
  std::vector<std::string> parts;
  if (features & 1)
    parts.push_back(fmt::format("Blower turning {} RPM, taking {} horsepower to drive", rounded(x.BlowerRPM / 100) * 100,
                                rounded(0.7376 * x.BlowerDragNm * last.RPM / 5252)));
  if (features & 2)
    parts.push_back(fmt::format("Turbo spinning {} thousand RPM, wastegate {} percent open, {} psi of back pressure",
                                rounded(x.TurboRPM / 1000), rounded(x.Wastegate * 100), rounded(x.BackPressurePsi)));
  if (features & 3)
    parts.push_back(fmt::format("{} psi of boost, intake air {} degrees Fahrenheit", rounded(x.BoostPsi),
                                rounded(x.ChargeTempC * 9 / 5 + 32)));
  else
    parts.push_back("No blower or turbo on this engine");
  if (features & 4) {
    if (x.NitrousLeftKg > 0)
      parts.push_back(fmt::format("Nitrous bottle {:.1f} pounds left", 2.2046 * x.NitrousLeftKg));
    else
      parts.push_back("Nitrous kit ready, hold N");
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ". ") + p;
  return out + ".";
}

void App::changeCar(int direction) {
  if (unsavedEdit) {
    unsavedEdit = false;
    say(spec->Name + " has changes that aren't saved, and they'll be lost. Control S saves it; press again to change "
                     "cars anyway.");
    return;
  }
  if (dtChanged) {
    dtChanged = false;
    say("Strip settings for this car were changed but not saved. Control S saves.");
    return;
  }
  auto cars = carListUnlocked().cars;
  int64_t n = int64_t(cars.size());
  if (n == 0) return;
  carIdx = direction > 0 ? (carIdx + 1) % n : (n + carIdx - 1) % n;
  auto car = cars[size_t(carIdx)];
  std::string which = fmt::format("Car {} of {}, {}.", carIdx + 1, n, car->Name);
  say(which + " Loading.");
  std::string lineWords;
  if (auto r = reload(car, lineWords); !r) {
    say("That car would not load. " + firstLine(r.error()));
    return;
  }
  shopForget();
  // At the strip the start-line words cut off the loading line, so they say which car it is too.
  if (!lineWords.empty()) say(which + " " + lineWords);
}

void App::key(const platform::KeyPress& k) {
  const uint16_t vk = k.VK;
  const bool shift = k.Shift, ctrl = k.Ctrl;
  switch (vk) {
    case 13:  // Enter
      if (running) {
        running = false;
        cranking = time_point{};
        doCmd([](pista::Sim& s) {
          s.SetStarter(false);
          s.SetIgnition(false);
        });
        say("Engine off.");
      } else if (spec && blown.count(spec->Name)) {
        start();  // refuses and says why
      } else {
        start();
        say("Starting the engine.");
      }
      return;
    case 0x47:  // G
      toggleStrip();
      return;
    case 0x43:  // C
      if (shift)
        openClutchSettings();
      else
        startWizard();
      return;
    case 0x45:  // E
      if (cr.on) return say("In your career, parts come from the upgrade shop: Career menu, Vuveru, Upgrade shop.");
      openEditor();
      return;
    case 0x21:  // Page Up
    case 0x22:  // Page Down
      if (cr.on) return say("In your career you drive " + spec->Name + ".");
      changeCar(vk == 0x22 ? 1 : -1);
      return;
    case 0x44:  // D
      if (shift) return startPull();
      dyno = !dyno;
      doCmd([on = dyno](pista::Sim& s) { s.SetDyno(on, false, 0); });
      event(fmt::format("dyno {}", dyno));
      say(dyno ? "Dyno on. The engine is loaded like a car in gear." : "Dyno off. Free revving.");
      return;
    case 0x52: {  // R
      pista::Readings r = last;
      if (!running && r.RPM < 100) return say("Engine off.");
      std::string s = fmt::format("{} RPM, {}", to10(r.RPM), pressureWords(r.ManifoldKPa));
      if (lastExt.NitrousOn) s += ", nitrous on";
      if (lastExt.Knock > 0.2) s += ", knocking";
      return say(s + ".");
    }
    case 0x55:  // U
      if (!ctrl) openTuning();
      return;
    case 0x57:  // W
      if (shift) return betweenRounds();
      return say(gaugeWords());
    case 0x54: {  // T
      if (!dyno) return say("Torque and power are measured on the dyno. Press D first.");
      pista::Readings r = last;
      double lbft = 0.7376 * r.DynoTorqueNm;
      return say(fmt::format("{} pound feet, {} horsepower, at {} RPM.", rounded(lbft), rounded(r.RPM * lbft / 5252),
                             to10(r.RPM)));
    }
    case 0x49:  // I
      return say(carSummary());
    case 0x50: {  // P
      double t = last.PhysicsTime;
      if (t <= 0) return say("Not measured yet.");
      std::string s = fmt::format("Running the engine takes about {} percent of one processor core, at {} simulation "
                                  "steps a second",
                                  rounded(t * 60 * 100), thousands(curHz));
      if (curHz < baseHz) s += fmt::format(", lowered from {} so the sound keeps up", thousands(baseHz));
      return say(s + ". Over 100 percent, the sound stutters.");
    }
    case 0xBB:
    case 0x6B:
      return say(changeVolume(+1));
    case 0xBD:
    case 0x6D:
      return say(changeVolume(-1));
    case 0x42:  // B
      return say(adderWords());
    case 0x41:  // A
      return say(changeSpace(shift ? -1 : 1));
    case 0x4D:  // M
      return rpmKey(k);
    case 0x4B:  // K
      if (shift) {
        if (cr.on) return say("In your career, rebuilding costs money: Career menu, Vuveru, Repairs: " + repairWords() + ".");
        doCmd([](pista::Sim& s) { s.ResetDamage(); });
        locks = 0;
        knockWarned = false;
        if (spec && blown.erase(spec->Name)) return say("Engine rebuilt, counters cleared. Enter starts it.");
        return say("Knock, misfire and damage counters cleared.");
      } else {
        pista::ExtReadings x = lastExt;
        std::string s = fmt::format("{} knock events, {} misfires", x.KnockCount, x.Misfires);
        if (x.DeadCylinders > 0) s += fmt::format(", {} cylinders dead right now", x.DeadCylinders);
        if (x.HydraulicLocks > 0) s += fmt::format(", {} hydraulic locks", x.HydraulicLocks);
        if (spec && blown.count(spec->Name))
          s += ". The engine is blown: Shift K rebuilds it";
        else if (x.Damage >= 1)
          s += ". Damage is past the limit";
        else if (x.Damage > 0.01)
          s += fmt::format(". Damage {} percent", rounded(x.Damage * 100));
        else
          s += ". No damage";
        return say(s + ". Shift K rebuilds the engine and clears the counters.");
      }
    case 0xBC:  // Comma
    case 0xBE:  // Period
      if (shift) {
        enrich = vk == 0xBE ? std::min(enrich + 0.05, 2.5) : std::max(enrich - 0.05, 0.5);
        enrich = vuveru::roundTo(2, enrich);
        doCmd([e = enrich](pista::Sim& s) { s.SetFuelEnrichment(e); });
        return say(fmt::format("Fuel {} percent.", rounded(enrich * 100)));
      } else {
        timing = vk == 0xBE ? std::min(timing + 1, 20.0) : std::max(timing - 1, -20.0);
        doCmd([t = timing](pista::Sim& s) { s.SetTimingOffset(t); });
        if (timing > 0) return say(fmt::format("Timing plus {} degrees.", rounded(timing)));
        if (timing < 0) return say(fmt::format("Timing minus {} degrees.", rounded(-timing)));
        return say("Timing as built.");
      }
    case 0xDB:  // [
    case 0xDD:  // ]
      if (!(features & 2))
        return say("Boost can only be set on a turbo engine. A blower's boost comes from its size and pulley.");
      if (boost == 0) boost = std::max<double>(5, double(rounded(lastExt.BoostPsi)));
      boost = vk == 0xDD ? std::min(boost + 1, 60.0) : std::max(boost - 1, 1.0);
      doCmd([b = boost](pista::Sim& s) { s.SetBoostTarget(b); });
      return say(fmt::format("Boost target {} psi.", rounded(boost)));
    case 0x53:  // S
      if (ctrl) save();
      return;
    case 0x48:  // H
    case 0x70: {  // F1
      return say(standHelpText());
    }
    case 0x1B:  // Escape
      return toMenu();
    default:
      return;
  }
}

std::string standHelpText() {
  std::string text;
  for (const char* line : standHelp) text += (text.empty() ? "" : "\n") + std::string(line);
  return text;
}

}  // namespace app
