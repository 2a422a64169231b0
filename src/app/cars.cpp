// The car list, the start car, and loading a car into a new simulator instance.
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <set>

#include "app/app.h"
#include "app/trimmed.h"
#include "app/files.h"
#include "vuveru/car_file.h"
#include "vuveru/catalog.h"
#include "vuveru/drivetrain_call.h"
#include "vuveru/engine_list.h"
#include "vuveru/file_replace.h"
#include "vuveru/generate.h"
#include "vuveru/script.h"

namespace app {

namespace {

// "Mar 4, 2025 9:07 PM".
std::string errorTime() {
  std::tm tm = fmt::localtime(std::time(nullptr));
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  return fmt::format("{} {}, {} {}:{:02} {}", months[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900, hour, tm.tm_min,
                     tm.tm_hour < 12 ? "AM" : "PM");
}

// Lets go of a held lock for a stretch of work and takes it again, also when the work throws.
struct unlocked {
  std::mutex& m;
  explicit unlocked(std::mutex& mu) : m(mu) { m.unlock(); }
  ~unlocked() { m.lock(); }
  unlocked(const unlocked&) = delete;
  unlocked& operator=(const unlocked&) = delete;
};

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  for (size_t i = 0; (i = s.find(from, i)) != std::string::npos; i += to.size()) s.replace(i, from.size(), to);
  return s;
}

}  // namespace

carChoices App::carList() const {
  carChoices out;
  auto& cars = out.cars;
  auto engines = vuveru::Engines(enginesDir);
  std::set<std::string> ids, used;
  for (const auto& e : engines) ids.insert(e.ID);
  for (const auto& m : vuveru::Catalog()) {
    if (!ids.count(m.Engine)) continue;
    cars.push_back(std::make_shared<vuveru::CarSpec>(m.NewCar()));
    used.insert(m.Engine);
  }
  for (const auto& e : engines)
    if (!used.count(e.ID)) cars.push_back(std::make_shared<vuveru::CarSpec>(vuveru::NewCar(e.Name, e.ID)));
  out.fresh = int64_t(cars.size());
  for (const auto& path : vuveru::ListCars(carsDir))
    if (auto car = vuveru::LoadCar(path)) cars.push_back(std::make_shared<vuveru::CarSpec>(std::move(*car)));
  return out;
}

carChoices App::carListUnlocked() {
  carChoices c;
  {
    unlocked free(mu);
    c = carList();
  }
  nFresh = c.fresh;
  return c;
}

int64_t App::lastCarIndex(const carChoices& c) {
  const auto& cars = c.cars;
  if (auto name = vuveru::ReadWholeFile(carsDir / "last car.txt")) {
    std::string want = trimmed(*name);
    for (size_t i = cars.size(); i-- > 0;)
      if (cars[i]->Name == want) return int64_t(i);
  }
  for (size_t i = 0; i < cars.size(); i++)
    if (cars[i]->Engine == "orvel:454_race_cam.mr") return int64_t(i);
  return 0;
}

void App::loadFirstCar() {
  carChoices c = carListUnlocked();
  if (c.cars.empty()) fatal("No engines found in the engines folder.");
  const int64_t n = int64_t(c.cars.size());
  const int64_t first = lastCarIndex(c);
  // Printed as well as spoken, so a sighted helper or a test sees what is loading.
  say("Vantory. Loading " + c.cars[size_t(first)]->Name + ".");
  // One broken engine file must not keep the game from starting: the next car that loads is
  // taken, and the player is told which file failed.
  std::string firstError;
  for (int64_t k = 0; k < n; k++) {
    const int64_t i = (first + k) % n;
    auto car = c.cars[size_t(i)];
    auto r = load(car);
    if (r) {
      carIdx = i;
      if (k > 0) {
        startNote = fmt::format("{} would not load, engine file {}: {}. {} is loaded instead.",
                                c.cars[size_t(first)]->Name, engineFileName(*c.cars[size_t(first)]), firstError,
                                car->Name);
        platform::ConsoleLine(startNote);
      }
      return;
    }
    if (k == 0) firstError = firstLine(r.error());
    event(fmt::format("start car {} did not load: {}", car->Name, r.error()));
  }
  fatal(fmt::format("No car would load. {} would not, with its engine file {}: {}", c.cars[size_t(first)]->Name,
                    engineFileName(*c.cars[size_t(first)]), firstError));
}

// "orvel:454_race_cam.mr" is the file orvel/454_race_cam.mr of the engines folder.
std::string App::engineFileName(const vuveru::CarSpec& car) const {
  std::string id = car.Engine;
  if (size_t colon = id.find(':'); colon != std::string::npos) id[colon] = '/';
  return id;
}

void App::save() {
  if (!spec) return;
  // The record as it is now, written without the lock so the sound never waits for the disk.
  auto copy = std::make_shared<vuveru::CarSpec>(spec->Clone());
  vuveru::Result<void> r;
  {
    unlocked free(mu);
    r = vuveru::SaveCar(carsDir, copy.get());
  }
  if (!r) {
    // The warnings stay armed: the next car change or quit still says the edits are not saved.
    say("Could not save. " + r.error().msg);
    return;
  }
  spec->Version = copy->Version;
  dtChanged = false;
  unsavedEdit = false;
  rememberCar();
  say("Saved " + spec->Name + ".");
}

void App::rememberCar() {
  if (spec) saveLater({(carsDir / "last car.txt").string(), spec->Name, false});
}

void App::applyRuntime(pista::Sim& s, const vuveru::CarSpec& car, double gameVolume) {
  vuveru::RuntimeSpec rt = car.Runtime.Volume == 0 ? vuveru::DefaultRuntime() : car.Runtime;
  s.SetVolume(0.7 * rt.Volume * gameVolume);
  s.SetAudio(1, rt.Convolution);
  s.SetAudio(6, rt.AirNoiseCutoff);
  s.SetAudio(7, rt.LevelerTarget);
  s.SetAudio(8, rt.LevelerMaxGain);
  if (rt.FluidSteps > 0) s.SetFluidSteps(rt.FluidSteps);
}

std::expected<void, std::string> App::load(std::shared_ptr<vuveru::CarSpec> car) {
  // The files, the script and the new instance are made without the application lock: the tick
  // waits for that lock, and while it waits the engine makes no sound.
  std::string text;
  vuveru::ScriptRef parsed;
  std::optional<std::expected<std::unique_ptr<pista::Sim>, pista::Error>> made;
  std::string early;
  loading = true;
  {
    unlocked free(mu);
    auto path = vuveru::SourcePath(enginesDir, car->Engine);
    std::optional<std::string> read;
    std::expected<std::string, vuveru::Error> script = std::unexpected(vuveru::Error{""});
    std::filesystem::path enginePath = workDir / "engine.mr";
    if (!path) {
      early = path.error().msg;
    } else if (!(read = vuveru::ReadWholeFile(*path))) {
      early = fmt::format("the engine file {} is missing", std::filesystem::path(*path).filename().string());
    } else if (!(script = vuveru::GenerateMR(*car, *read))) {
      early = script.error().msg;
    } else if (auto w = vuveru::ReplaceFile(enginePath, *script); !w) {
      early = w.error().msg;
    } else {
      if (auto sc = vuveru::ParseScript(*read)) parsed = std::move(*sc);
      text = std::move(*read);
      std::filesystem::path folders[3] = {prog, prog / "pz", std::filesystem::path(*path).parent_path()};
      made = pista::New(enginePath, folders);
    }
  }
  loading = false;
  if (!made) return std::unexpected(early);
  // Keys that arrived while this load held the lock are stale: they were pressed before the
  // new engine was there.
  staleKeys = keyq ? int64_t(keyq->Size()) : 0;
  staleSpoken = false;

  if (!*made) {
    const std::string& full = made->error().msg;
    std::string file = errorTime() + ", " + car->Name + "\r\n" + replaceAll(full, "\n", "\r\n") + "\r\n";
    saveLater({(dir / "last error.txt").string(), file, false});
    event("load failed: " + replaceAll(full, "\n", " | "));
    platform::ConsoleLine(full);
    return std::unexpected(firstLine(full) + " The full message is in the file last error.txt");
  }

  std::unique_ptr<pista::Sim> fresh = std::move(**made);
  applyRuntime(*fresh, *car, volume);
  bool hasDT = fresh->HasDrivetrain();
  int box = fresh->GearboxType();
  if (hasDT) {
    fresh->SetBrake(1);
    fresh->RequestGear(-1);
  }
  int feats = fresh->Features();
  int hz = fresh->SimulationFrequency();

  {
    std::lock_guard l(simMu);
    pista::Sim* old = sim;
    sim = fresh.get();
    cur.store(sim);
    if (old) old->Close();
    instances.push_back(std::move(fresh));
  }

  spec = car;
  source = std::move(text);
  script = std::move(parsed);
  dirty = false;
  last = {};
  lastExt = {};
  features = feats;
  endRun();
  loadTune();
  setupChassis();
  applyVenue();
  timing = 0;
  enrich = 1;
  boost = 0;
  locks = 0;
  knockSeen = 0;
  knockWarned = damageWarned = false;
  holding = false;
  baseHz = curHz = hz;
  loadedAt = clock->now();
  dynoCarLoaded();
  if (log) {
    log->start(car->Name);
    event(fmt::format("loaded {} (engine file {}), simulation {} Hz, features {}", car->Name, car->Engine, baseHz,
                      features));
  }
  rememberCar();
  simHasDT = hasDT;
  simBox = box;
  dtChanged = false;
  careerCarLoaded();
  if (drv.on) {
    if (hasDT) {
      event("drivetrain: " + vuveru::DrivetrainSummary(spec->Drivetrain ? &*spec->Drivetrain : nullptr));
      setupCar();
      resetToLine(true);
    } else {
      drv.on = false;
      const char* words = "This car has no transmission now, so it is back on the engine stand.";
      // Held like the start-line words, so the reload's own outcome does not cut it off.
      if (holdLineWords)
        heldLineWords = words;
      else
        speak(words);
    }
  }
  return {};
}

std::expected<void, std::string> App::reload(std::shared_ptr<vuveru::CarSpec> car, std::string& lineWords) {
  bool wasRunning = running;
  holdLineWords = true;
  heldLineWords.clear();
  auto r = load(std::move(car));
  holdLineWords = false;
  lineWords = std::move(heldLineWords);
  heldLineWords.clear();
  if (!r) return r;
  dyno = false;
  running = false;
  if (wasRunning) start();
  return {};
}

void App::apply(const std::string& lead) {
  // A copy whose own records are its own: a later edit cannot change an undo copy.
  auto copy = std::make_shared<vuveru::CarSpec>(spec->Clone());
  // Speech interrupts: what led to the change is said with the outcome, in one line, so the load's
  // outcome cannot cut it off a moment after it began.
  if (lead.empty())
    speak("Applying.");
  else
    platform::ConsoleLine(lead);
  auto withLead = [&](const std::string& text) { return lead.empty() ? text : lead + " " + text; };
  std::string lineWords;
  if (auto r = reload(copy, lineWords); !r) {
    speak(withLead("That engine would not load, so the old one is still running. " + firstLine(r.error())));
    return;
  }
  unsavedEdit = true;
  if (ed) {
    // The editor goes on over the reloaded record, at the same setting, so F5 loses no place.
    auto e = script ? vuveru::NewEditor(spec, script) : vuveru::NewEditor(spec, source);
    if (e) {
      (*e)->basicOnly = ed->basicOnly;
      (*e)->regroup();
      (*e)->ci = ed->ci;
      (*e)->si = ed->si;
      (*e)->regroup();
      ed = std::move(*e);
    } else {
      ed.reset();
    }
  }
  std::string outcome = withLead("Applied. Control S saves the car.");
  if (!lineWords.empty()) {
    platform::ConsoleLine(lineWords);
    outcome += " " + lineWords;
  }
  speak(outcome);
}

}  // namespace app
