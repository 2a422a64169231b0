// The parachute, and the spoken states of the controls a player holds but cannot see. Both run
// with the application lock held.
#include <fmt/format.h>

#include "app/app.h"

namespace app {

namespace {
constexpr uint16_t vkShift = 16, vkDown = 40, vkB = 0x42, vkN = 0x4E, vkV = 0x56, vkX = 0x58, vkZ = 0x5A;
}

bool App::hasChute() {
  double area = spec && spec->Drivetrain ? spec->Drivetrain->Value("car/parachute_drag_area").value_or(0) : 0;
  return area > 0 || tree.maxMph >= 150;
}

void App::parachute() {
  if (lastDT.Parachute || tree.chute) {
    say("The parachute is already out. Backspace repacks it with the car back on the line.");
    return;
  }
  double area = spec && spec->Drivetrain ? spec->Drivetrain->Value("car/parachute_drag_area").value_or(0) : 0;
  bool twin = false;
  if (area <= 0) {
    if (tree.maxMph < 150) {
      say("This car has no parachute: they are fitted to cars that run over 150 miles an hour. B brakes.");
      return;
    }
    // A fast car without one of its own gets the standard chute.
    twin = tree.maxMph >= 200;
    area = twin ? 5 : 3;
  }
  if (lastDT.SpeedMph < 20) {
    say("Too slow for the parachute to do anything. B brakes.");
    return;
  }
  tree.chute = true;
  if (cue) cue->noise(true, 0.22, 0.35);
  // A drag area is in square metres, as the car's script and its settings have it.
  doCmd([sqFt = area / pista::sqFtToSqM](pista::Sim& s) { s.SetParachuteArea(sqFt); });
  say(twin ? "CO2. Twin parachutes out." : "CO2. Parachute out.");

  // The canopy opens a moment later, on the same pass only: a car sent back to the line or off
  // the strip in the meantime has had its parachute packed.
  const uint64_t mine = pass.load();
  timers.after(std::chrono::milliseconds(150), [this, mine] {
    std::lock_guard l(mu);
    if (pass.load() != mine || !drv.on || !tree.chute) return;
    if (cue) cue->noise(false, 0.25, 0.5);
    doCmd([](pista::Sim& s) { s.SetParachute(true); });
  });
}

void App::keyStates(const heldKeys& keys, double gas, const pista::DrivetrainReadings& d) {
  auto down = [&](uint16_t vk) {
    auto it = keys.find(vk);
    return it != keys.end() && it->second;
  };
  // Letting go is the launch itself when the revs are up on the line.
  const bool revving = gas >= 0.5 && d.SpeedMph < 2;
  const bool slow = d.SpeedMph <= 5;
  struct watched {
    uint16_t vk;
    bool when;
    std::string pressed, released;
  };
  const watched rows[] = {
      {vkX, drv.box == 1, "Transbrake on.", revving ? "" : "Transbrake off."},
      {vkV, true, "Line lock on.", "Line lock off."},
      {vkDown, true, slow ? "Brake." : "", revving || drv.brakeOn || !slow ? "" : "Brake off."},
      {vkB, true, slow ? "Brake." : "", revving || drv.brakeOn || !slow ? "" : "Brake off."},
      {vkZ, drv.box == 0, "Clutch in.", revving ? "" : "Clutch out."},
      {vkN, (features & 4) != 0, "Nitrous.", "Nitrous off."},
  };
  for (const watched& w : rows) {
    // Shift with Z is the automatic clutch's switch, not the clutch.
    bool now = down(w.vk) && !(w.vk == vkZ && down(vkShift));
    bool before = tree.prev[w.vk];
    if (w.when && now && !before && !w.pressed.empty()) say(w.pressed);
    if (w.when && !now && before && !w.released.empty()) say(w.released);
    tree.prev[w.vk] = now;
  }
  for (int i = 0; i <= 9; i++) {
    uint16_t vk = uint16_t('0' + i);
    bool now = down(vk);
    if (drv.box != 1 && now && !tree.prev[vk]) say(fmt::format("Clutch {} percent.", i * 10));
    tree.prev[vk] = now;
  }
}

}  // namespace app
