// The other lane's record and thread: which car the strip settings put there, its loader, its 60 Hz
// loop, the driving of a computer racer and the tracking of where the car is.
#include "app/lane.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <random>

#include "app/app.h"
#include "app/files.h"
#include "vuveru/car_profile.h"
#include "vuveru/engine_list.h"
#include "vuveru/file_replace.h"
#include "vuveru/generate.h"
#include "vuveru/script.h"

namespace app {

namespace {

constexpr double laneStep = 1.0 / 60;
constexpr auto lanePeriod = std::chrono::nanoseconds(16'666'666);

std::string dropLeadingZero(std::string s) {
  if (s.rfind("0", 0) == 0) s.erase(0, 1);
  return s;
}


}  // namespace

int laneHz(int baseHz) { return std::max(baseHz / 2, 4000); }

std::string fmt3(double x) { return dropLeadingZero(fmt::format("{:.3f}", x)); }
std::string fmt2(double x) { return dropLeadingZero(fmt::format("{:.2f}", x)); }

std::string rtWordsN(int kind, double x) {
  if (x <= -1) return "Red light, left before the tree. ";
  const std::string v = fmt3(std::fabs(kind == 1 ? x + 0.5 : x));
  if (x >= 0) return "Reaction time " + v + ". ";
  return kind == 1 ? "Red light, reaction time " + v + ". " : "Red light, minus " + v + ". ";
}

std::expected<std::string, std::string> laneEnginePath(const std::filesystem::path& enginesDir, std::string_view id) {
  const size_t colon = id.find(':');
  std::string_view rest = colon == std::string_view::npos ? id : id.substr(colon + 1);
  const bool driveLetter = rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':';
  const bool network = rest.find('\\') != std::string_view::npos || rest.starts_with("//");
  if (driveLetter || network) return std::unexpected(fmt::format("bad engine \"{}\"", id));
  auto path = vuveru::SourcePath(enginesDir, id);
  if (!path) return std::unexpected(path.error().msg);
  // Through links too, the file stays inside its source folder of the engines folder.
  std::error_code ec;
  auto root = std::filesystem::weakly_canonical(enginesDir / std::string(id.substr(0, colon)), ec);
  auto full = std::filesystem::weakly_canonical(*path, ec);
  auto rel = full.lexically_relative(root);
  if (ec || rel.empty() || *rel.begin() == "..") return std::unexpected(fmt::format("bad engine \"{}\"", id));
  return *path;
}

// --- the lane's threads ---

void laneThreads::start(std::shared_ptr<opponent> op, std::function<void()> body) {
  std::lock_guard l(mu);
  all.push_back({op, std::thread([op, body = std::move(body)] {
                   body();
                   op->ended.store(true);
                 })});
}

void laneThreads::reap() {
  std::vector<entry> finished;
  {
    std::lock_guard l(mu);
    for (auto it = all.begin(); it != all.end();) {
      if (it->op->ended.load()) {
        finished.push_back(std::move(*it));
        it = all.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& e : finished) e.th.join();
}

laneThreads::~laneThreads() {
  std::vector<entry> taken;
  {
    std::lock_guard l(mu);
    taken.swap(all);
  }
  for (auto& e : taken) e.op->close();
  for (auto& e : taken) e.th.join();
}

// --- the record ---

double opponent::nowSec() { return a->clock->wallSeconds(); }

void opponent::close() {
  {
    std::lock_guard l(stop.mu);
    if (stop.stopped) return;
    stop.stopped = true;
  }
  stop.cv.notify_all();
}

bool opponent::closed() {
  std::lock_guard l(stop.mu);
  return stop.stopped;
}

std::pair<oppLane, oppRace> opponent::snapshot() {
  std::lock_guard l(mu);
  return {lane, race};
}

void opponent::fail(const std::string& text) {
  {
    std::lock_guard l(mu);
    failed = text;
  }
  std::lock_guard l(a->mu);
  a->say("The other lane's car could not be loaded. " + text);
}

void opponent::loadAndRun(std::filesystem::path enginesDir, std::filesystem::path workDir, std::filesystem::path prog,
                          std::shared_ptr<const vuveru::CarSpec> car, double volume, uint64_t generation) {
  // 1. A computer racer's car: the first engine in the list that is its file.
  if (!car) {
    const std::string file(racing::racers[size_t(rc)].engine);
    std::optional<vuveru::EngineInfo> found;
    for (const auto& e : vuveru::Engines(enginesDir))
      if (e.ID.ends_with("/" + file) || e.ID.ends_with(":" + file)) {
        found = e;
        break;
      }
    if (!found) return fail("Its engine file " + file + " is missing.");
    auto c = std::make_shared<vuveru::CarSpec>(vuveru::NewCar(name, found->ID));
    c->Version = 4;
    c->Runtime = {1, 1, 8, 2000, 30000, 1.9};
    car = c;
  }
  // 2.
  auto path = laneEnginePath(enginesDir, car->Engine);
  if (!path) return fail(path.error());
  auto text = vuveru::ReadWholeFile(*path);
  if (!text) return fail("Its engine file is missing.");
  // 3.
  if (!car->Drivetrain) {
    auto parsed = vuveru::ParseScript(*text);
    if (!parsed) return fail(firstLine(parsed.error().msg));
    auto c = std::make_shared<vuveru::CarSpec>(car->Clone());
    c->Drivetrain = vuveru::ClassDrivetrainFor(**parsed, car->Engine);
    car = c;
  }
  // 4-5. Each lane load writes a file of its own, so two loaders never share one.
  auto generated = vuveru::GenerateMR(*car, *text);
  if (!generated) return fail(firstLine(generated.error().msg));
  const std::filesystem::path file =
      workDir / fmt::format("{} {}.mr", script.empty() ? "other lane" : script, generation);
  if (auto w = vuveru::ReplaceFile(file, *generated); !w) return fail(w.error().msg);
  // 6.
  std::filesystem::path folders[3] = {prog, prog / "pz", std::filesystem::path(*path).parent_path()};
  auto made = pista::New(file, folders);
  std::error_code ec;
  std::filesystem::remove(file, ec);  // the library has read it
  if (!made) return fail(firstLine(made.error().msg));
  std::shared_ptr<pista::Sim> s = std::move(*made);
  // 7.
  if (closed()) {
    s->Close();
    return;
  }
  // 8.
  vuveru::RuntimeSpec rt = car->Runtime.Volume == 0 ? vuveru::RuntimeSpec{1, 1, 8, 2000, 30000, 1.9} : car->Runtime;
  s->SetVolume(0.7 * rt.Volume * volume);
  s->SetAudio(1, rt.Convolution);
  s->SetAudio(6, rt.AirNoiseCutoff);
  s->SetAudio(7, rt.LevelerTarget);
  s->SetAudio(8, rt.LevelerMaxGain);
  if (rt.FluidSteps > 0) s->SetFluidSteps(double(int64_t(rt.FluidSteps)));
  // 9. A second full simulation beside the player's runs at half the library's detail.
  ai.baseHz = s->SimulationFrequency();
  ai.hz = laneHz(ai.baseHz);
  if (ai.baseHz > ai.hz) s->SetSimulationFrequency(ai.hz);
  // 10.
  ai.box = pista::Resolved("pz_dt_get_readings") ? s->GearboxType() : -1;
  ai.features = s->Features();
  ai.launchRPM = car->Drivetrain ? car->Drivetrain->Value("drivetrain/launch_rpm").value_or(0) : 0;
  // 11.
  if (kind == 1) {
    if (ai.box != 0) {
      s->SetAutoShift(true);
      auto ratios = car->Drivetrain->Ratios();
      for (int64_t i = 0; i <= int64_t(ratios.size()) - 2; i++) {
        double rpmAt = size_t(i) < car->Drivetrain->ShiftRPM.size() ? car->Drivetrain->ShiftRPM[size_t(i)] : 0;
        if (rpmAt > 0) s->SetShiftRPM(int(i), rpmAt);
      }
    }
    if (ai.launchRPM <= 0 && ai.box != 1) ai.launchRPM = 0.55 * s->Read().Redline;
    if (ai.launchRPM > 0) s->SetLaunchRPM(ai.launchRPM);
  } else {
    s->SetLaunchRPM(0);
  }
  // 12.
  spec = car;
  sim = s;
  resetCar(*s);
  s->SetIgnition(true);
  s->SetStarter(true);
  ai.cranking = 0.001;
  cur.store(s);
  ready.store(true);
  // 13. A lane replaced meanwhile never becomes the one heard.
  if (!replay) {
    std::lock_guard l(a->mu);
    if (a->opp.get() == this && !closed()) a->oppAudio.store(a->opp);
  }
  // 14.
  if (a->log)
    a->log->event(a->now(), fmt::format("other lane loaded: {} ({}), simulation {} of {} Hz", name, car->Engine, ai.hz,
                                        ai.baseHz));
  // 15.
  run();
}

bool opponent::waitStep(std::chrono::steady_clock::time_point next) {
  std::unique_lock l(stop.mu);
  if (handStepped) {
    stop.cv.wait(l, [&] { return stop.stopped || stop.asked > stop.taken; });
  } else {
    stop.cv.wait_until(l, next, [&] { return stop.stopped; });
  }
  return !stop.stopped;
}

void opponent::run() {
  platform::FullSpeedThread();
  auto next = std::chrono::steady_clock::now() + lanePeriod;
  while (waitStep(next)) {
    auto t = std::chrono::steady_clock::now();
    next += lanePeriod;
    if (next <= t) next = t + lanePeriod;  // a late step does not make up the ones it missed
    step();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    stepTimes[size_t(std::clamp(ms / 0.05, 0.0, double(stepTimes.size() - 1)))].fetch_add(1, std::memory_order_relaxed);
    if (handStepped) {
      {
        std::lock_guard l(stop.mu);
        stop.taken++;
      }
      stop.cv.notify_all();
    }
  }
  cur.store(nullptr);
  // Readers that took the pointer just before have had their moment; they keep the object alive.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  sim->Close();
}

void opponent::stepOnce() {
  if (!ready.load() || !handStepped) return;
  std::unique_lock l(stop.mu);
  if (stop.stopped) return;
  const int64_t want = ++stop.asked;
  stop.cv.notify_all();
  stop.cv.wait_for(l, std::chrono::seconds(10), [&] { return stop.stopped || stop.taken >= want; });
}

bool opponent::step() {
  oppRace rc;
  {
    std::lock_guard l(mu);
    rc = race;
  }
  pista::Sim& s = *sim;
  pista::Readings r = s.Read();
  pista::DrivetrainReadings d = s.Drivetrain();
  if (rc.reset != ai.reset) {
    ai.reset = rc.reset;
    resetCar(s);
    std::lock_guard l(mu);
    lane = {};
  }
  if (kind == 2)
    ghostTick(rc, laneStep, r);
  else
    driveTick(rc, laneStep, r, d);
  s.Update(laneStep);
  r = s.Read();
  d = s.Drivetrain();
  track(rc, r, d);
  detail(r);
  return true;
}

void opponent::resetCar(pista::Sim& s) {
  ai.releaseAt = ai.released = 0;
  ai.spin = {};
  ai.shift = {};
  ai.chute = false;
  ai.maxMph = ai.readyFor = ai.throttle = 0;
  ai.nitrous = ai.parked = ai.flipped = false;
  s.SetNitrous(false);
  s.SetTransbrake(false);
  s.SetLineLock(false);
  s.SetBrake(1.0);
  s.SetClutch(0);
  s.ResetRun(0.0);
  if (kind == 2) {
    s.RequestGear(-1);
    s.SetDyno(false, false, 0);
    ai.clutch = 1;
  } else {
    // Neutral until the engine runs: a start's flare in gear drives the car through its brake and out
    // of the beams. First goes in at the next step that finds it running.
    s.RequestGear(-1);
    ai.geared = false;
    ai.clutch = ai.box == 1 ? 1 : 0;
  }
}

void opponent::track(const oppRace& rc, const pista::Readings& r, const pista::DrivetrainReadings& d) {
  const double now = nowSec();
  std::lock_guard l(mu);
  if (kind == 2) {
    if (rc.greenAt == 0) return;
    const double t = now - rc.greenAt;
    racing::ghostRow row = ghost.at(t);
    lane.ft = row.ft;
    lane.speed = row.mph;
    rpm = row.rpm;
    thr = row.thr;
    if (!lane.launched && t >= ghost.rtn) {
      lane.launched = true;
      lane.startAt = rc.greenAt + ghost.rtn;
      lane.rtn = ghost.rtn;
    }
    if (lane.launched && !lane.finished && t >= ghost.rtn + ghost.et) {
      lane.finished = true;
      lane.finishAt = lane.startAt + ghost.et;
      lane.et = ghost.et;
      lane.mph = ghost.mph;
    }
    if (lane.finished && row.mph < 1) lane.done = true;
    return;
  }
  lane.ft = d.DistanceFt;
  lane.speed = d.SpeedMph;
  rpm = r.RPM;
  thr = r.Throttle;
  if (!lane.launched && d.RunTimer > 0) {
    lane.launched = true;
    lane.startAt = now - d.RunTimer;
    lane.rtn = rc.greenAt > 0 ? lane.startAt - rc.greenAt : -1;
    if (ai.released > 0) {
      const double lagNow = lane.startAt - ai.released;
      ai.lag = racing::LearnLag(ai.lag, lagNow);
    }
  }
  if (lane.launched && !lane.finished && d.DistanceFt >= rc.finish) {
    double et = 0, mph = 0;
    switch (std::clamp(rc.track, 0, 2)) {
      case 0:
        et = d.T1320, mph = d.Trap1320;
        break;
      case 1:
        et = d.T1000, mph = d.SpeedMph;
        break;
      default:
        et = d.T660, mph = d.Trap660;
        break;
    }
    if (et > 0) {
      lane.finished = true;
      lane.et = et;
      lane.mph = mph;
      lane.finishAt = lane.startAt + et;
      lane.t60 = d.T60;
      lane.t330 = d.T330;
      lane.t660 = d.T660;
      lane.trap660 = d.Trap660;
      lane.t1000 = d.T1000;
    }
  }
  if (lane.launched && d.SpeedMph < 0.5 && d.RunTimer > 2) lane.done = true;
  if (lane.launched && d.Flipped) lane.flipped = true;
  lane.stalled = !ai.running && ai.cranking == 0;
}

void opponent::detail(const pista::Readings& r) {
  ai.load = 0.97 * ai.load + 0.03 * (r.PhysicsTime / laneStep);
  ai.over = ai.load > 0.9 ? ai.over + 1 : 0;
  if (ai.over >= 121 && ai.hz > 3000) {
    ai.hz = std::max(3000, ai.hz * 85 / 100);
    sim->SetSimulationFrequency(ai.hz);
    ai.over = 0;
    ai.load = 0.7;
    if (a->log) a->log->event(a->now(), fmt::format("other lane: simulation lowered to {} Hz", ai.hz));
  }
}

void opponent::startEngine(double dt, const pista::Readings& r) {
  pista::Sim& s = *sim;
  if (ai.cranking > 0) {
    ai.cranking += dt;
    ai.catchTicks = r.RPM > 550 ? ai.catchTicks + 1 : 0;
    if (ai.catchTicks >= 18 || ai.cranking > 10) {
      s.SetStarter(false);
      ai.cranking = 0;
      ai.running = r.RPM > 300;
    }
    return;
  }
  if (r.RPM < 200 && ai.released == 0) {
    ai.running = false;
    s.SetIgnition(true);
    s.SetStarter(true);
    ai.cranking = 0.001;
    ai.catchTicks = 0;
  }
  if (!ai.running && r.RPM > 300) ai.running = true;
}

void opponent::driveTick(const oppRace& rc, double dt, const pista::Readings& r, const pista::DrivetrainReadings& d) {
  pista::Sim& s = *sim;
  const double now = nowSec();
  // A car on its roof is out, as the player's is: engine off, nothing sent until the next run.
  if (ai.flipped || (d.Flipped && ai.released > 0)) {
    if (!ai.flipped) {
      ai.flipped = true;
      s.SetNitrous(false);
      s.SetThrottle(0);
      s.SetIgnition(false);
      s.SetStarter(false);
    }
    return;
  }
  startEngine(dt, r);
  double target = 0, brake = 1;
  bool tb = false;
  bool launched = ai.released > 0;
  if (!ai.geared && ai.running && ai.cranking == 0 && !launched) {
    s.RequestGear(0);
    ai.geared = true;
  }
  const vuveru::DrivetrainSpec* dtSpec = spec && spec->Drivetrain ? &*spec->Drivetrain : nullptr;
  if (launched) {
    brake = 0;
  } else {
    if (rc.armed && ai.running && ai.geared) {
      bool street = false;
      if (dtSpec) {
        double stall = dtSpec->Value("converter/stall_speed").value_or(0);
        street = (dtSpec->Gearbox == "th400" || dtSpec->Gearbox == "od4") && stall > 0 && stall < 4000;
      }
      if (ai.box == 1 && street) {
        brake = 1, target = 0.25;
      } else if (ai.box == 1) {
        // The foot brake holds until the transbrake reports it has the car, or it rolls out.
        brake = d.Transbrake ? 0 : 1, tb = true, target = 1;
      } else {
        ai.clutch = 0;
        brake = 1;
        target = ai.launchRPM > 0 ? 1.0 : 0.45;
      }
      ai.readyFor += dt;
      if (ai.readyFor > 0.6) {
        std::lock_guard l(mu);
        lane.ready = true;
      }
    }
    if (d.SpeedMph > 0.05) ai.creep = 0.5;
    if (ai.creep > 0) {
      ai.creep = std::max(0.0, ai.creep - dt);
      target = std::min(target, 0.08);
      if (ai.box != 1) ai.clutch = 0;
      brake = 1, tb = false;
    }
    if (rc.greenAt > 0 && ai.releaseAt == 0) {
      ai.rtn = racing::DrawReaction(dice, sk.rtMean, sk.rtSD);
      double lagNow;
      {
        std::lock_guard l(mu);
        lagNow = ai.lag;
      }
      ai.releaseAt = racing::ReleaseTime(rc.greenAt, ai.rtn, lagNow);
    }
    if (ai.releaseAt > 0 && now >= ai.releaseAt && rc.armed) {
      ai.released = now;
      if (ai.features & 4) {
        s.SetNitrous(true);
        ai.nitrous = true;
      }
    }
  }
  if (launched) {
    if (ai.box != 1 && ai.shift.state == 0)
      ai.clutch = std::min(1.0, ai.clutch + (ai.box == 0 ? 1 / 0.3 : 1 / 0.12) * dt);
    target = ai.spin.Tick(d.Wheelspin, d.SpeedMph > 3 && d.DistanceFt < rc.finish, dt,
                          {sk.lift, sk.liftFor, sk.stayIn}, dice);
    if (ai.box == 0 && dtSpec) {
      racing::ManualShift::In in{d.Gear, int(dtSpec->Ratios().size()), d.Shifting, r.RPM, r.Redline,
                                 d.DistanceFt < rc.finish, dtSpec->ShiftRPM};
      std::optional<int> want;
      target = ai.shift.Tick(in, dt, sk.shiftTime, target, ai.clutch, want);
      if (want) s.RequestGear(*want);
    }
    ai.maxMph = std::max(ai.maxMph, d.SpeedMph);
    if (d.DistanceFt >= rc.finish) {
      if (ai.nitrous) {
        s.SetNitrous(false);
        ai.nitrous = false;
      }
      const double p = d.DistanceFt - rc.finish;
      if (p > 60 && !ai.chute && ai.maxMph >= 150) {
        ai.chute = true;
        s.SetParachuteArea(ai.maxMph >= 200 ? 5 : 3);
        s.SetParachute(true);
      }
      if (p > 1500 || (d.SpeedMph < 40 && p > 300))
        brake = 1;
      else if (p > 250)
        brake = 0.45;
      else
        brake = 0;
      if (d.SpeedMph < 1) {
        if (!ai.parked) s.RequestGear(-1);
        ai.parked = true;
        brake = 1;
      }
      target = 0;
    }
  }
  if (ai.cranking > 0) target = std::max(target, 0.25);
  if ((!launched || ai.parked) && target == 0 && r.RPM > 150 && r.RPM < 850)
    target = std::min(0.12, (850 - r.RPM) / 850 * 0.3);
  if (target > ai.throttle)
    ai.throttle = std::min(target, ai.throttle + 8 * dt);
  else
    ai.throttle = std::max(target, ai.throttle - 6 * dt);
  s.SetThrottle(ai.throttle);
  s.SetBrake(brake);
  s.SetTransbrake(tb);
  s.SetClutch(ai.clutch);
}

// --- the application's side ---

double App::myBestET() {
  if (!spec) return 0;
  const int feet = laneFeet[std::clamp(strip.track, 0, 2)];
  if (auto g = ghostFor(spec->Name, feet)) return g->et;
  auto it = lastET.find(fmt::format("{}|{}", spec->Name, feet));
  return it == lastET.end() ? 0 : it->second;
}

double App::racerET(int i) {
  const int track = std::clamp(strip.track, 0, 2);
  const racing::racer& r = racing::racers[size_t(std::clamp(i, 0, 11))];
  double remembered = racing.oppET(r.name, laneFeet[track]);
  return remembered > 0 ? remembered : r.qtr * racing::etScale[size_t(track)];
}

int App::racerIdx() {
  if (strip.racer >= 0 && strip.racer <= 11) return strip.racer;
  const double b = myBestET();
  if (b <= 0) return 6;
  int best = 0;
  for (int i = 1; i < 12; i++)
    if (std::fabs(racerET(i) - b) < std::fabs(racerET(best) - b)) best = i;
  return best;
}

std::string App::opponentKey() {
  if (solo) return "";
  if (strip.other == 1) return "computer:" + std::string(racing::racers[size_t(racerIdx())].name);
  if (strip.other == 2 && spec) return fmt::format("ghost:{}:{}", spec->Name, laneFeet[std::clamp(strip.track, 0, 2)]);
  return "";
}

void App::syncOpponent() {
  lanes.reap();
  const std::string want = drv.on ? opponentKey() : "";
  if (!want.empty() && opp && opp->key == want) return;
  if (opp) {
    opp->close();
    opp.reset();
    oppAudio.store(nullptr);
  }
  if (want.empty()) return;

  auto op = std::make_shared<opponent>();
  const int track = std::clamp(strip.track, 0, 2);
  op->a = this;
  op->key = want;
  op->pan = strip.lane == 1 ? -1 : 1;
  op->race.finish = laneFeet[track];
  op->race.track = track;
  op->src = spatial::New(44100);
  op->handStepped = clock->manual;  // a clock moved by hand moves the lane too
  std::shared_ptr<const vuveru::CarSpec> car;
  if (strip.other == 1) {
    op->kind = 1;
    op->rc = racerIdx();
    const racing::racer& r = racing::racers[size_t(op->rc)];
    op->name = std::string(r.name);
    op->sk = racing::skills[size_t(std::clamp(strip.skill, 0, 2))];
    op->ai.lag = racing.lag(r.name);
    op->dice = racing::Dice(rng());
    op->words = fmt::format("{}, {}, {} driver", r.name, r.carClass, op->sk.name);
  } else {
    auto g = spec ? ghostFor(spec->Name, laneFeet[track]) : std::nullopt;
    if (!g) {
      op->kind = 0;
      opp = op;
      return;
    }
    op->kind = 2;
    op->ghost = std::move(*g);
    op->name = "your ghost";
    op->words = ghostWords(op->ghost);
    car = std::make_shared<const vuveru::CarSpec>(spec->Clone());
  }
  opp = op;
  const uint64_t generation = lanes.generation.fetch_add(1) + 1;
  lanes.start(op, [op, e = enginesDir, w = workDir, p = prog, car, v = volume, generation] {
    op->loadAndRun(e, w, p, car, v, generation);
  });
}

bool App::oppPresent() { return opp && opp->kind != 0; }
bool App::oppLoaded() { return oppPresent() && opp->ready.load(); }
bool App::oppReady() { return !oppLoaded() || opp->snapshot().first.ready; }

void App::oppForget() {
  if (opp) opp->key.clear();
}

void App::armOpponent(double greenAt) {
  if (!oppLoaded()) return;
  std::lock_guard l(opp->mu);
  opp->race.greenAt = greenAt;
}

void App::oppReset() {
  saveReplay();
  race = raceState{};
  if (!opp) return;
  const int track = std::clamp(strip.track, 0, 2);
  {
    std::lock_guard l(opp->mu);
    opp->race.reset++;
    opp->race.armed = false;
    opp->race.greenAt = 0;
    opp->race.finish = laneFeet[track];
    opp->race.track = track;
  }
  if (oppLoaded() && cue) {
    const double gain = treeVolumeGain();
    auto* c = cue.get();
    const double pan = 0.8 * opp->pan;
    timers.after(std::chrono::milliseconds(1500), [c, gain, pan] { c->beepPan(660, 0.06, 0.09 * gain, pan); });
    timers.after(std::chrono::milliseconds(1850), [c, gain, pan] { c->beepPan(880, 0.06, 0.09 * gain, pan); });
  }
}

void App::oppTick(const pista::Readings& r, const pista::DrivetrainReadings& d) {
  const double now = clock->wallSeconds();
  // The rows of the pass, for the ghost and the replay.
  if ((tree.phase == 1 || tree.phase == 2) && tree.kind != 2 && race.rec.size() < 2400 && !race.atFinish) {
    race.rec.push_back({0, d.DistanceFt, d.SpeedMph, r.RPM, r.Throttle});
    race.recAbs.push_back(now);
    racing::ghostRow other{};
    if (oppLoaded()) {
      std::lock_guard l(opp->mu);
      other = {0, opp->lane.ft, opp->lane.speed, opp->rpm, opp->thr};
    }
    race.oppRec.push_back(other);
  }
  if (!oppLoaded()) return;
  auto [ln, rc] = opp->snapshot();
  if (opp->src) opp->src->SetPosition(ln.ft - d.DistanceFt, 25 * opp->pan);
  const bool intent = strip.burnout || strip.selfStage || gas >= 0.3 || ctl.last.Gas >= 0.3 || tree.phase >= 1;
  if (!rc.armed && d.Staged && !drv.started && intent) {
    std::lock_guard l(opp->mu);
    opp->race.armed = true;
  }
  raceStep(d, ln);
}

// The race's spoken parts with the other lane; the race flow adds its decision to them.
std::string App::raceIntro() {
  if (!opp) return "";
  const char* otherSide = strip.lane == 1 ? "left" : "right";
  if (opp->kind == 0)
    return strip.other == 2 ? "No ghost yet for this car at this length: make a clean pass with the tree on and it "
                              "becomes your ghost. "
                            : "";
  if (!opp->ready.load()) return "Loading " + opp->words + " in the " + otherSide + " lane; you'll hear its engine start. ";
  return std::string("In the ") + otherSide + " lane: " + opp->name + ". " +
         (strip.raceType == ::racing::Bracket ? dialWords() : std::string("Heads-up. "));
}

std::string App::otherLaneWords() {
  if (!opp || opp->kind == 0) {
    if (strip.other == 2) return "No ghost yet for this car at this length. Make a clean pass with the tree on.";
    return "The other lane is empty. Settings, Drag strip, Other lane, puts a computer racer or your ghost there.";
  }
  std::string failedText;
  {
    std::lock_guard l(opp->mu);
    failedText = opp->failed;
  }
  if (!failedText.empty()) return "The other lane's car could not be loaded. " + failedText;
  std::string s = "Other lane: " + opp->words + ". ";
  if (!race.slip.empty()) s += race.slip + " ";
  if (racing.wins + racing.losses > 0) s += fmt::format("Your record: {} wins, {} losses.", racing.wins, racing.losses);
  return s;
}

}  // namespace app
