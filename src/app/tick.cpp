// The simulation tick: sixty times a second, the throttle, one step of the player's simulator and
// everything that runs on its readings. Only the tick calls the player's instance (apart from the
// car load and the sound thread's audio read); everyone else queues commands.
#include <fmt/format.h>

#include <cmath>

#include "app/app.h"
#include "app/files.h"
#include "vuveru/format_number.h"

namespace app {

namespace {

constexpr double tickSeconds = 0.016666666666666666;
constexpr auto tickPeriod = std::chrono::nanoseconds(16'666'666);
// After the throttle closes, the revs of a blip, a crank or a dyno pull take a couple of seconds
// to come back down to idle: until then the engine is not idling.
constexpr auto revsSettle = std::chrono::seconds(3);

LoggedReadings logged(const pista::Readings& r, const pista::ExtReadings& x, const pista::DrivetrainReadings& d) {
  LoggedReadings l;
  l.engine = {r.RPM, r.ManifoldKPa, r.DynoTorqueNm, r.SpeedKmh, r.Throttle, r.Gear, r.Latency, r.Ignition, r.Starter,
              r.Dyno};
  auto& e = l.ext;
  e.BoostPsi = x.BoostPsi;
  e.CompressorOutPsi = x.CompressorOutPsi;
  e.TurboRPM = x.TurboRPM;
  e.BlowerRPM = x.BlowerRPM;
  e.Wastegate = x.Wastegate;
  e.Knock = x.Knock;
  e.KnockCount = x.KnockCount;
  e.ChargeTempC = x.ChargeTempC;
  e.BlowerDragNm = x.BlowerDragNm;
  e.NitrousOn = x.NitrousOn;
  e.NitrousGps = x.NitrousGps;
  e.NitrousLeftKg = x.NitrousLeftKg;
  e.BlowOff = x.BlowOff;
  e.Surge = x.Surge;
  e.PressureRatio = x.PressureRatio;
  e.CompressorEff = x.CompressorEff;
  e.Damage = x.Damage;
  e.BackPressurePsi = x.BackPressurePsi;
  e.AirFlowKgs = x.AirFlowKgs;
  e.Misfires = x.Misfires;
  e.HydraulicLocks = x.HydraulicLocks;
  e.DeadCylinders = x.DeadCylinders;
  e.Enrichment = x.Enrichment;
  e.TimingOffset = x.TimingOffset;
  auto& t = l.dt;
  t.SpeedMph = d.SpeedMph;
  t.DistanceFt = d.DistanceFt;
  t.AccelG = d.AccelG;
  t.WheelMph = d.WheelMph;
  t.Slip = d.Slip;
  t.RearLoad = d.RearLoad;
  t.ConverterSlip = d.ConverterSlip;
  t.TurbineRPM = d.TurbineRPM;
  t.InputRPM = d.InputRPM;
  t.Gear = d.Gear;
  t.Shifting = d.Shifting;
  t.ClutchSlipRPM = d.ClutchSlipRPM;
  t.RunTimer = d.RunTimer;
  t.TireTempC = d.TireTempC;
  t.ClutchTempC = d.ClutchTempC;
  t.ConverterTempC = d.ConverterTempC;
  t.Wheelie = d.Wheelie;
  t.TractionUsed = d.TractionUsed;
  t.AxleTorqueNm = d.AxleTorqueNm;
  t.IgnitionCut = d.IgnitionCut;
  t.Transbrake = d.Transbrake;
  t.LineLock = d.LineLock;
  t.GearGrind = d.GearGrind;
  t.OverallRatio = d.OverallRatio;
  t.TireRadiusIn = d.TireRadiusIn;
  t.Lockup = d.Lockup;
  t.Wheelspin = d.Wheelspin;
  t.ConverterMult = d.ConverterMult;
  return l;
}

}  // namespace

void App::doCmd(Command c) { cmds.push_back(std::move(c)); }

bool App::start() {
  if (spec && blown.count(spec->Name)) {
    speak("This engine is blown and won't turn over. Shift K rebuilds it.");
    return false;
  }
  running = true;
  cranking = clock->now();
  caught = 0;
  doCmd([](pista::Sim& s) {
    s.SetIgnition(true);
    s.SetStarter(true);
  });
  return true;
}

void App::loop() {
  platform::FullSpeedThread();
  // At most one tick is ever pending: a late tick does not make up the ones it missed.
  auto next = clock->now() + tickPeriod;
  while (!stopping.load()) {
    clock->sleepUntil(next);
    if (stopping.load()) return;
    auto t = clock->now();
    next += tickPeriod;
    if (next <= t) next = t + tickPeriod;
    tick();
  }
}

void App::tick() {
  heartbeat.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count());
  lastBeatSteady.store(std::chrono::steady_clock::now());
  // A clock moved by hand moves the other lane too: one of its steps per tick, before the lock.
  if (clock->manual) {
    std::shared_ptr<opponent> o;
    std::shared_ptr<app::replay> r;
    {
      std::lock_guard l(mu);
      o = opp;
      r = replay;
    }
    if (o) o->stepOnce();
    if (r)
      for (const auto& lane : r->lanes)
        if (lane) lane->stepOnce();
  }
  std::vector<Command> taken;
  double target = 0;
  bool adaptAllowed = false;
  int copiedCur = 0, copiedBase = 0;
  pista::Sim* copiedSim = nullptr;
  {
    std::unique_lock l(mu);
    taken.swap(cmds);

    // Crank watch on the previous tick's readings.
    if (cranking != time_point{}) {
      double rpm = last.RPM;
      caught = rpm > 550 ? caught + 1 : 0;
      if (caught >= 18 || clock->now() - cranking > std::chrono::seconds(10)) {
        cranking = time_point{};
        taken.push_back([](pista::Sim& s) { s.SetStarter(false); });
        if (rpm < 300) {
          speak("It won't start. Press Enter to try again.");
          running = false;
          taken.push_back([](pista::Sim& s) { s.SetIgnition(false); });
        }
      }
    }

    target = std::max(gas, ctl.last.Gas);
    if (cranking != time_point{}) target = std::max(target, 0.25);
    if (auto [takes, throttle] = pullTick(last); takes) target = throttle;
    if (drv.on) {
      if (ecuScale < 1) target *= ecuScale;
      if (cranking == time_point{} && target < drv.idleFloor) target = drv.idleFloor;
      if (lastDT.Gear == -2) target = std::min(target, 0.04);
      if (burn.creep) target = std::min(target, 0.02);
      // Parked in gear, full gas would push the car through its brakes, unheard: the revs are
      // for neutral.
      if (stripParked() && lastDT.Gear != -1 && cranking == time_point{}) target = std::min(target, drv.idleFloor);
      if (burn.gasLock) target = 0;
    }
    adaptAllowed = clock->now() - loadedAt > std::chrono::seconds(3) && cranking == time_point{};
    copiedCur = curHz;
    copiedBase = baseHz;
    copiedSim = sim;
  }

  double& sent = tk.sentThrottle;
  if (target > sent)
    sent = std::min(target, sent + 0.13333333333333333);
  else
    sent = std::max(target, sent - 0.1);
  if (sent > 0) tk.openAt = clock->now();

  pista::Readings r;
  pista::ExtReadings x;
  pista::DrivetrainReadings d;
  pista::Sim* stepped = nullptr;
  int newHz = 0;
  {
    std::lock_guard l(simMu);
    stepped = sim;
    if (stepped) {
      for (auto& c : taken) c(*stepped);
      stepped->SetThrottle(sent);
      if (!replayOn.load()) stepped->Update(tickSeconds);
      r = stepped->Read();
      x = stepped->Ext();
      d = stepped->Drivetrain();
    }
    tk.loadAverage = 0.97 * tk.loadAverage + 0.03 * (r.PhysicsTime / tickSeconds);

    if (adaptAllowed && copiedCur != 0) {
      if (tk.loadAverage > 0.95) {
        tk.highLoad++;
        tk.lowLoad = 0;
        int floor = std::max(copiedBase / 2, 6000);
        if (tk.highLoad > 120 && copiedCur > floor) newHz = std::max(copiedCur * 85 / 100, floor);
      } else if (tk.loadAverage < 0.55 && copiedCur < copiedBase) {
        tk.lowLoad++;
        tk.highLoad = 0;
        if (tk.lowLoad > 600) newHz = std::min(copiedCur * 110 / 100, copiedBase);
      } else {
        tk.highLoad = tk.lowLoad = 0;
      }
    } else {
      tk.highLoad = tk.lowLoad = 0;
    }
    if (stepped != copiedSim) newHz = 0;
    if (newHz != 0 && newHz != copiedCur && stepped) {
      stepped->SetSimulationFrequency(newHz);
      tk.highLoad = tk.lowLoad = 0;
      tk.loadAverage = 0.75;
    } else {
      newHz = 0;
    }
  }

  if (newHz != 0) {
    std::lock_guard l(mu);
    if (sim == stepped) {
      int old = curHz;
      curHz = newHz;
      event(fmt::format("automatic detail: simulation {} Hz to {} Hz", old, newHz));
      if (newHz < old)
        speak(fmt::format("Your computer can't keep up with this engine, so I lowered its detail to {} steps a second.",
                          thousands(newHz)));
    }
  }

  std::lock_guard l(mu);
  last = r;
  lastExt = x;
  lastDT = d;

  if (!r.Ignition && !r.Starter && r.RPM > 150) {
    settleArmed = true;
  } else if (r.Ignition || r.Starter) {
    settleArmed = false;
  } else if (settleArmed && r.RPM < 60) {
    settleArmed = false;
    if (cue) cue->settle(volume * 0.9);
  }

  controls c = readControls();
  replayTick();

  if (sim == stepped) {
    ticks++;
    if (drv.on) driveTick(tickSeconds, r, d, c);
    ecuTick(tickSeconds);
    dynoTwoStep();
    chassisTick(tickSeconds);
    if (drv.on || run.open()) {
      logTick();
    } else if (running && cranking == time_point{} && gas == 0 && !r.Dyno && r.RPM > 300 &&
               clock->now() - loadedAt > std::chrono::seconds(5) && clock->now() - tk.openAt > revsSettle) {
      idleRPM += (r.RPM - idleRPM) * 0.01;
    }
    if (ticks % 3 == 0 && log) {
      LoggedTick lt{now(), drv.brake, drv.pedal, tk.loadAverage, curHz, gas, audioGaps.load()};
      log->row(lt, logged(r, x, d));
    }
    dynoStep(r, x);
  }

  if (ticks % 60 == 0) {
    int64_t fresh = x.KnockCount - knockSeen;
    knockSeen = x.KnockCount;
    if (fresh >= 15 && !knockWarned) {
      knockWarned = true;
      speak(
          "The engine is knocking: that ticking is detonation, the fuel going off before the spark. It breaks real "
          "engines. Comma retards the timing, or lower the boost or the compression in the editor. K for damage.");
    }
    careerDamage(x.Damage);
    if (x.Damage >= 1 && spec && !blown.count(spec->Name) && running) blowUp();
  }

  if (x.HydraulicLocks > locks) {
    if (locks == 0)
      speak("Hydraulic lock! A cylinder filled with liquid fuel. In a real engine that bends a rod. Press K for damage.");
    locks = x.HydraulicLocks;
  }
}

}  // namespace app
