// The car around the engine on the stand and the strip: its tank, coolant and oil stepped with
// the simulator, what they do to the engine sent as queued commands, their warnings, the gauges,
// the crew's service between rounds and the flip.
#include <fmt/format.h>

#include <cmath>

#include "app/app.h"
#include "tracks/tracks.h"
#include "vuveru/catalog.h"
#include "vuveru/fuels.h"

namespace app {

namespace {

// Below this the tank counts as empty.
constexpr double emptyGal = 0.001;
// What the simulator gets from an empty or starving system: the engine dies for want of fuel.
constexpr double starvedKgs = 1e-7;

int degreesF(double c) { return int(std::lround(32 + 9 * c / 5)); }

}  // namespace

std::string oneDec(double x) { return ecu::trim(x); }

void App::setupChassis() {
  ch = chassisState{};
  vuveru::DrivetrainSpec fallback = vuveru::DefaultDrivetrain();
  const vuveru::DrivetrainSpec& dt = spec && spec->Drivetrain ? *spec->Drivetrain : fallback;
  auto value = [&](std::string_view key) { return dt.Value(key).value_or(0); };

  std::string fuelID = spec ? spec->Fuel : "";
  ch.fuel.LHV = vuveru::fuelLHV(fuelID);
  ch.fuel.Density = vuveru::fuelDensity(fuelID);
  ch.fuel.TankGal = value("fuel/tank_size");
  ch.fuel.Pos = value("fuel/tank_position") / 100;
  ch.startGal = ch.fuel.Gal = value("fuel/fill") * ch.fuel.TankGal / 100;
  ch.fullLb = value("car/mass");
  ch.fullRear = value("car/rear_weight") / 100;
  ch.pumpLbHr = value("fuel/pump_flow");
  ch.injLbHr = value("fuel/injector_size");
  ch.ambientC = value("drivetrain/ambient_temperature");
  // A real venue has its own air; the test track keeps the car's.
  if (tracks::Found v = tracks::Find(strip.venue); !v.track.City.empty()) ch.ambientC = (v.track.TempF - 32) / 1.8;

  ch.cool.TempC = ch.ambientC;
  ch.cool.Radiator = dt.String("cooling/radiator");
  ch.cool.Fan = value("cooling/fan") != 0;
  ch.cool.CoolantGal = value("cooling/coolant");
  ch.cool.ThermostatC = 5 * (value("cooling/thermostat") - 32) / 9;
  ch.cool.EngineL = last.Litres;

  ch.oil.Pump = dt.String("oil/pump");
  ch.oil.TempC = ch.ambientC;
  ch.oil.Psi = 0;
  ch.oil.Litres = last.Litres;

  ch.lastUsedKg = -1;
  ch.sentKnock = 1;
}

void App::chassisAir(double tempC) {
  ch.ambientC = tempC;
  // A stopped engine has stood in that air; a running one keeps its own heat.
  if (!running) ch.cool.TempC = ch.oil.TempC = tempC;
}

void App::setupChassisSend() {
  ch.sentSupply = -1;
  ch.sentKg = ch.sentRear = 0;
  doCmd([](pista::Sim& s) { s.SetKnockFactor(1); });
}

void App::chassisTick(double dt) {
  const pista::Readings r = last;
  const pista::ExtReadings x = lastExt;
  const pista::DrivetrainReadings d = lastDT;
  if (!ch.ok) {
    ch.ok = true;
    setupChassisSend();
  }

  // The simulator burns its own fuel; the tank gives the same energy of the car's.
  double burned = 0;
  if (ch.lastUsedKg >= 0 && x.FuelUsedKg >= ch.lastUsedKg && running && r.RPM > 300) burned = x.FuelUsedKg - ch.lastUsedKg;
  ch.lastUsedKg = x.FuelUsedKg;
  double fuelW = 0;
  if (x.FuelMJkg > 0) {
    ch.fuel.Burn(burned, x.FuelMJkg);
    fuelW = burned / dt * x.FuelMJkg * 1e6;
  }

  double supply = chassis::SupplyPZKgs(r.Cylinders, ch.pumpLbHr, ch.injLbHr, ch.fuel.LHV, x.FuelMJkg);
  bool empty = ch.fuel.Gal <= emptyGal;
  // Hard acceleration either way throws the last of the fuel away from the pickup.
  bool starving = !empty && ch.fuel.Fraction() < 0.08 && std::abs(d.AccelG) > 1;
  if (empty || starving) supply = starvedKgs;
  bool changed = supply != ch.sentSupply &&
                 (supply == 0 || ch.sentSupply == 0 || std::abs(supply - ch.sentSupply) > 0.01 * ch.sentSupply);
  if (ch.sentSupply < 0 || changed) {
    ch.sentSupply = supply;
    doCmd([supply](pista::Sim& s) { s.SetFuelSupply(supply); });
  }
  if (empty && !ch.emptySaid && running) {
    ch.emptySaid = true;
    say("Out of fuel! The engine is starving. Shift W refuels with the engine off.");
  }
  if (starving && !ch.starveSaid) {
    ch.starveSaid = true;
    say("The fuel is so low the pickup sucked air on the launch. Carry more fuel: Fuel at the start, in the editor.");
  }

  if (simHasDT && ch.fullLb > 0) {
    auto [kg, rear] = ch.fuel.Weight(ch.fullLb, ch.fullRear);
    if (std::abs(kg - ch.sentKg) > 0.25 || std::abs(rear - ch.sentRear) > 0.0005) {
      ch.sentKg = kg;
      ch.sentRear = rear;
      doCmd([kg, rear](pista::Sim& s) { s.SetMass(kg, rear); });
    }
  }

  if (ch.cool.EngineL == 0 && r.Litres > 0) ch.cool.EngineL = r.Litres;
  bool runs = running && r.RPM > 300;
  ch.cool.Step(runs, dt, fuelW, r.Throttle, d.SpeedMph, ch.ambientC);
  double knock = ch.cool.KnockFactor();
  if (std::abs(knock - ch.sentKnock) > 0.02) {
    ch.sentKnock = knock;
    doCmd([knock](pista::Sim& s) { s.SetKnockFactor(knock); });
  }

  if (ch.oil.Litres == 0 && r.Litres > 0) ch.oil.Litres = r.Litres;
  ch.oil.Step(runs, dt, r.RPM, r.Throttle, ch.cool.TempC);
  double shortfall = ch.oil.Shortfall(r.RPM);
  if (runs) {
    ch.damage += ch.cool.DamagePerSec() * dt;
    ch.damage += 0.15 * shortfall * shortfall * dt;
  }
  if (runs && shortfall > 0.1) {
    ch.oilLowT += dt;
    if (ch.oilLowT > 0.4 && !ch.oilSaid) {
      ch.oilSaid = true;
      say(fmt::format("Oil pressure low! {} psi at {} RPM; the engine needs about {}. The bearings are being damaged. "
                        "A high-pressure oil pump or a dry sump, in the upgrade shop, fixes that.",
                        std::lround(ch.oil.Psi), std::lround(r.RPM / 100) * 100, std::lround(7 * r.RPM / 1000)));
    }
  } else {
    ch.oilLowT = 0;
  }
  // Damage reaches the simulator in portions, not as a command every tick.
  if (ch.damage > 0.002) {
    double amount = ch.damage;
    ch.damage = 0;
    doCmd([amount](pista::Sim& s) { s.AddDamage(amount); });
  }

  int stage = ch.cool.Stage();
  if (stage > ch.heatSaid && runs) {
    ch.heatSaid = stage;
    std::string temp = fmt::format("{} degrees", degreesF(ch.cool.TempC));
    if (stage == 1)
      say("Water temperature " + temp + ": the engine is getting hot.");
    else if (stage == 2)
      say("Overheating! Water " + temp + ". A hot engine knocks sooner. Shut it off and cool it down: Shift W.");
    else
      say("The engine is boiling over at " + temp + " and it's being damaged. Shut it off now.");
  } else if (stage < ch.heatSaid) {
    // A warning comes again only after a real cool-down, not a degree's wobble around its mark.
    constexpr double rearmC[] = {0, 100, 112, 120};
    if (ch.cool.TempC < rearmC[ch.heatSaid]) ch.heatSaid = stage;
  }

  if (d.Flipped && !ch.flipSaid) {
    ch.flipSaid = true;
    flipCrash();
  }
}

void App::flipCrash() {
  running = false;
  gas = 0;
  doCmd([](pista::Sim& s) {
    s.SetIgnition(false);
    s.SetStarter(false);
    s.SetNitrous(false);
    s.SetThrottle(0);
  });
  if (cue) cue->noise(false, 0.8, 1.0);
  event("car went over backwards");
  if (run.open()) run.log.run->Events.push_back({lastDT.RunTimer, "The car went over backwards"});
  say(
      "The car stood up and went over backwards! The run is over. A wheelie bar, less anti-squat, stiffer front "
      "shocks or a softer launch keep the front down. Backspace puts the car back on the line.");
}

std::string App::gaugeWords() {
  std::string s = fmt::format("Water {} degrees", degreesF(ch.cool.TempC));
  if (running && ch.cool.TempC < ch.cool.ThermostatC - 25) s += ", still warming up";
  if (running) {
    s += fmt::format(". Oil pressure {} psi", std::lround(ch.oil.Psi));
    if (ch.oil.Shortfall(last.RPM) > 0) s += ", too low for this RPM";
  } else {
    s += ". No oil pressure, the engine is off";
  }
  s += fmt::format(". Fuel {} of {} gallons", oneDec(ch.fuel.Gal), oneDec(ch.fuel.TankGal));
  double supply = lastExt.FuelSupply;
  if (supply > 0 && supply < 0.97 && running)
    s += fmt::format(". The fuel system is only keeping up with {} percent", int(100 * supply));
  if (simHasDT && ch.fullLb > 0)
    s += fmt::format(". The car weighs {} pounds",
                     std::lround(ch.fuel.Weight(ch.fullLb, ch.fullRear).first * chassis::lbPerKg));
  return s + ".";
}

void App::betweenRounds() {
  if (running) {
    say("Turn the engine off first: the crew can't work on a running car.");
    return;
  }
  ch.fuel.Gal = ch.startGal;
  double t = std::min(ch.cool.TempC, ch.ambientC + 15);
  ch.cool.TempC = ch.oil.TempC = t;
  ch.heatSaid = 0;
  ch.emptySaid = ch.starveSaid = ch.oilSaid = false;
  careerRefuel();
  say(fmt::format("Between rounds: refueled to {} gallons, and the engine cooled to {} degrees.", oneDec(ch.fuel.Gal),
                  degreesF(t)));
}

void App::pitCoolDown() {
  if (!drv.started) return;
  double limit = std::max(ch.cool.ThermostatC, ch.ambientC + 15);
  if (ch.cool.TempC > limit) {
    ch.cool.TempC = limit;
    ch.oil.TempC = std::min(ch.oil.TempC, limit);
    ch.heatSaid = 0;
  }
}

}  // namespace app
