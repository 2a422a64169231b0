// The engine computer on the car: which tune runs, its background saves, and each tick's step
// with what it asks of the simulator sent through the command queue.
#include <cmath>

#include "app/app.h"
#include "ecu/tune_file.h"

namespace app {

namespace {

// Changes smaller than these are not worth a command.
constexpr double timingBandDeg = 0.05, fuelBand = 0.002, boostBandPsi = 0.1;

}  // namespace

tuneWriter::~tuneWriter() {
  if (!worker.joinable()) return;
  worker.request_stop();
  wake.notify_all();
  worker.join();
}

void tuneWriter::post(std::function<void()> job) {
  std::lock_guard l(mu);
  jobs.push_back(std::move(job));
  if (!worker.joinable()) worker = std::jthread([this](std::stop_token st) { run(st); });
  wake.notify_one();
}

bool tuneWriter::flush(std::chrono::milliseconds timeout) {
  std::unique_lock l(mu);
  return idle.wait_for(l, timeout, [&] { return jobs.empty() && !busy; });
}

void tuneWriter::run(std::stop_token stop) {
  std::unique_lock l(mu);
  for (;;) {
    wake.wait(l, stop, [&] { return !jobs.empty(); });
    // What was asked before the game closed is still written.
    if (jobs.empty()) return;
    auto job = std::move(jobs.front());
    jobs.pop_front();
    busy = true;
    l.unlock();
    try {
      job();
    } catch (...) {
      // A failed save leaves the running tune as it is; the next save tries again.
    }
    l.lock();
    busy = false;
    if (jobs.empty()) idle.notify_all();
  }
}

void App::loadTune() {
  ecu.tune.reset();
  ecu.computer.tune = nullptr;
  ecu.computer.tcPull = 0;
  ecu.sent = ecuSent{};
  ecu.carSpring = springCache{};
  if (!spec) return;
  std::string active = ecu::Active(dir / "tunes", spec->Name);
  if (active.empty()) return;
  for (const auto& path : ecu::List(dir / "tunes", spec->Name)) {
    auto t = ecu::Load(path);
    if (!t || t->Name != active) continue;
    useTune(std::make_shared<ecu::Tune>(std::move(*t)));
    return;
  }
}

void App::useTune(std::shared_ptr<ecu::Tune> t, bool resend) {
  ecu.tune = std::move(t);
  ecu.computer.tune = ecu.tune.get();
  // A new tune sends everything at the next tick; a dropped one keeps what was sent, so that
  // tick knows to put the car's own values back.
  if (ecu.tune && resend) ecu.sent.ok = false;
}

void App::saveTune() {
  if (!ecu.tune || !spec) return;
  // The background save gets its own copy: the overlay goes on changing the running tune.
  auto copy = std::make_shared<const ecu::Tune>(*ecu.tune);
  std::filesystem::path tunes = dir / "tunes";
  std::string car = spec->Name;
  ecu.writer.post([copy, tunes, car] {
    if (ecu::Save(tunes, car, *copy)) ecu::SetActive(tunes, car, copy->Name);
  });
}

double App::carBoost() {
  if (!ecu.carSpring.looked) {
    ecu.carSpring.looked = true;
    // Building an editor parses the whole script: once per car load, whatever it finds.
    if (auto e = readingEditor())
      if (auto [psi, found] = e->FindValue("/wastegate_spring"); found) ecu.carSpring.psi = psi;
  }
  double psi = ecu.carSpring.psi.value_or(0);
  return std::isfinite(psi) && psi > 0 ? psi : 0;
}

ecuFigures App::ecuCar() {
  ecuFigures f;
  f.boostPsi = carBoost();
  f.idleRPM = idleRPM;
  f.redlineRPM = last.Redline < 2000 ? 7000 : last.Redline;
  f.gears = spec && spec->Drivetrain ? int64_t(spec->Drivetrain->Ratios().size()) : 0;
  f.turbo = (features & 2) != 0;
  f.blower = (features & 1) != 0;
  if (f.boostPsi == 0 && (f.turbo || f.blower)) f.boostPsi = std::max(15.0, lastExt.BoostPsi);
  return f;
}

void App::ecuTick(double dt) {
  const bool turbo = (features & 2) != 0;
  const double carLaunchRPM = spec && spec->Drivetrain ? spec->Drivetrain->LaunchRPM() : 0;
  if (!ecu.tune) {
    if (ecu.sent.ok) {
      // The tune was dropped after it had sent: the car's own values go back, once.
      double boostPsi = boost != 0 ? boost : carBoost();
      // A target the tune raised is taken back even when the car's own is the spring (0).
      bool sendBoost = turbo && (boostPsi > 0 || ecu.sent.boost > 0);
      ecu.sent = ecuSent{};
      doCmd([t = timing, f = enrich, boostPsi, sendBoost, carLaunchRPM](pista::Sim& s) {
        s.SetTimingOffset(t);
        s.SetFuelEnrichment(f);
        if (sendBoost) s.SetBoostTarget(boostPsi);
        s.SetLaunchRPM(carLaunchRPM);
      });
    }
    ecu.out = ecu::Outputs{};
    ecuScale = 1;
    return;
  }

  const pista::DrivetrainReadings& d = lastDT;
  double slip = (d.WheelMph - d.SpeedMph) / std::max(d.SpeedMph, 10.0) * 100;
  bool started = false, launching = false;
  if (drv.on) {
    started = drv.started;
    launching = !started && d.SpeedMph < 0.5 && burn.phase == 0 &&
                (d.Transbrake || d.Brake > 0.5 || d.ClutchPedal < 0.5);
  }
  ecu::Outputs o = ecu.computer.Step(dt, last.RPM, lastExt.BoostPsi, d.Gear, d.SinceLaunch, launching, started, slip);
  ecu.out = o;
  ecuScale = o.Throttle;

  double wantTiming = timing + o.TimingDeg;
  double wantFuel = enrich * (1 + o.FuelPct / 100);
  double wantBoost = o.BoostTarget ? o.BoostPsi : boost != 0 ? boost : carBoost();
  double wantLaunch = o.TwoStepRPM != 0 ? o.TwoStepRPM : carLaunchRPM;

  ecuSent& s = ecu.sent;
  bool all = !s.ok;
  if (all || std::fabs(wantTiming - s.timing) > timingBandDeg) {
    s.timing = wantTiming;
    doCmd([v = wantTiming](pista::Sim& sim) { sim.SetTimingOffset(v); });
  }
  if (all || std::fabs(wantFuel - s.fuel) > fuelBand) {
    s.fuel = wantFuel;
    doCmd([v = wantFuel](pista::Sim& sim) { sim.SetFuelEnrichment(v); });
  }
  // A target that falls to nothing (a gear without one on a car whose spring is unknown) is sent
  // as 0, the car's own wastegate, rather than left at the last target.
  if (turbo && (wantBoost > 0 || s.boost > 0) && (all || std::fabs(wantBoost - s.boost) > boostBandPsi)) {
    s.boost = wantBoost;
    doCmd([v = wantBoost](pista::Sim& sim) { sim.SetBoostTarget(v); });
  }
  if (drv.on && (all || wantLaunch != s.twoStep)) {
    s.twoStep = wantLaunch;
    doCmd([v = wantLaunch](pista::Sim& sim) { sim.SetLaunchRPM(v); });
  }
  s.ok = true;
}

}  // namespace app
