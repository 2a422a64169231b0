// The tuning overlay: a spoken menu tree of its own over whatever the player was doing, in which
// the car's tunes are chosen, started and copied and their settings stepped. Every change is made
// to the running tune and saved at once.
#include <fmt/format.h>

#include <cmath>

#include "app/app.h"
#include "ecu/tune_file.h"
#include "vuveru/drivetrain_call.h"

namespace app {

namespace {

// Shared by tuneGuard, which speaks it, and by the change handlers, which return it as their words
// when there is nothing to change.
constexpr const char* noTuneYet = "No tune yet. New tune starts one.";
// The longest a key press is held up while the background writer catches up. Reading the tune
// folder goes on after that, whether or not the queue is empty.
constexpr auto flushWait = std::chrono::seconds(1);

std::string trimNum(double x) { return ecu::trim(x); }

// Zero is not spoken as a pressure, because a zero boost leaves the car's own setting in force.
std::string psiWords(double x) { return x == 0 ? "the car's own" : trimNum(x) + " psi"; }

// The sign becomes a word and the number is spoken without it, so -4 is heard as "minus 4
// degrees". Zero gets its own phrase since it adds nothing to the engine's timing.
std::string degWords(double x) {
  if (x > 0) return "plus " + trimNum(x) + " degrees";
  if (x < 0) return "minus " + trimNum(-x) + " degrees";
  return "no change";
}

// The words for a value with a fixed unit after it.
std::function<std::string(double)> withUnit(const char* unit) {
  // Only the pointer is captured, not the text, so the unit must outlive the menu item. The
  // callers pass string literals, which do.
  return [unit](double x) { return trimNum(x) + unit; };
}

}  // namespace

// Needs a loaded car, since the menu and the tune folder go by its name. The navigator gets a
// function that builds the menu rather than a finished menu, so the tree can be built again when
// the tunes change.
void App::openTuning() {
  if (!spec) return;
  // Starting from a fresh state drops the navigator and any table left from an earlier opening, so
  // the overlay begins at the top.
  tun = tuningState{};
  tun.open = true;
  tun.nav = std::make_unique<menu::Nav>(
      menu::New([this] { return tuningMenu(); }, [this](const std::string& text) { say(text); }));
  tun.nav->Announce();
}

void App::closeTuning() {
  // This destroys the navigator and the table editor, so a caller must not touch tun.nav
  // afterwards without checking it.
  tun = tuningState{};
  say("Tuning closed.");
  if (inMenu && nav) nav->Announce();
}

// Returns whether the overlay took the key. An open table gets every key first; otherwise
// navigation codes and plain letters go to the navigator, and Back at the point where the
// navigator can't go back closes the overlay.
bool App::tuningKey(const platform::KeyPress& k) {
  if (!tun.open || !tun.nav) return false;
  if (tun.grid) {
    gridKey(k);
    return true;
  }
  if (auto code = menu::navCode(k.VK)) {
    // Back is handled apart from the other codes because its result matters: false means there is
    // no level left to leave.
    if (*code != menu::CodeBack)
      tun.nav->Key(*code);
    else if (!tun.nav->Back())
      closeTuning();
  } else if (!k.Ctrl && k.VK >= 'A' && k.VK <= 'Z') {
    tun.nav->Letter(char32_t(k.VK));
  }
  // Keys that did nothing here, such as Ctrl with a letter, are still reported as taken, so they
  // don't act on whatever lies under the overlay.
  return true;
}

// Refusing has a side effect: it speaks. Call it just before using ecu.tune, which may be null at
// any time the car runs as built.
bool App::tuneGuard() {
  if (ecu.tune) return true;
  say(noTuneYet);
  return false;
}

// The item functions look up ecu.tune when they run, not when the menu is built, so they follow a
// change of tune. The list of items itself is fixed at build time.
menu::Menu App::tuningMenu() {
  menu::Menu m;
  m.Title = "Tuning, " + (spec ? spec->Name : std::string());
  m.Intro = "Escape closes. Changes are saved as you make them.";
  m.Items.push_back({.Label = "Tune",
                     .Help = "The tune this car runs, or none: the engine as built. Left and Right go through the "
                             "saved tunes and none.",
                     .Value = [this] { return ecu.tune ? ecu.tune->Name : std::string("none, the engine as built"); },
                     .Change = [this](int d) { return cycleTune(d); }});
  m.Items.push_back({.Label = "New tune",
                     .Help = "Starts a new tune that changes nothing yet (every table zero), and the car runs it.",
                     .Do = [this] { newTune(); }});
  // Decided when the menu is built, which is why newTune refreshes the navigator after starting a
  // tune.
  if (ecu.tune)
    m.Items.push_back({.Label = "Copy this tune",
                       .Help = "Saves a copy of this tune under a new name and runs the copy, so you can try changes "
                               "and go back.",
                       .Do = [this] { copyTune(); }});
  m.Items.push_back({.Label = "Timing table",
                     .Help = "Degrees added to the engine's own timing, by RPM across and boost down. More timing is "
                             "more power until it knocks.",
                     .Do = [this] {
                       // The guard has to come first: the table is reached through the tune
                       // pointer.
                       if (tuneGuard()) openGrid(ecu.tune->Timing, "Timing", "degrees", 0.5, -20, 20);
                     }});
  m.Items.push_back({.Label = "Fuel table",
                     .Help = "Percent more or less fuel, by RPM across and boost down. Richer runs cooler and resists "
                             "knock, too rich and cylinders drop.",
                     .Do = [this] {
                       if (tuneGuard()) openGrid(ecu.tune->Fuel, "Fuel", "percent", 1, -30, 50);
                     }});
  m.Items.push_back({.Label = "Boost by gear",
                     .Help = "Turbo cars: the boost in each gear. Zero is the car's own wastegate setting.",
                     .Open = [this] { return boostGearMenu(); }});
  m.Items.push_back({.Label = "Boost by time",
                     .Help = "Turbo cars: a boost limit for the first seconds after the launch, so the tires can take "
                             "it. Zero at a point is no limit there.",
                     .Open = [this] { return boostTimeMenu(); }});
  m.Items.push_back({.Label = "Launch control",
                     .Help = "The two-step RPM, timing and boost while you wait on the line.",
                     .Open = [this] { return launchMenu(); }});
  m.Items.push_back({.Label = "Traction control",
                     .Help = "Pulls timing, then cuts throttle, when the rear tires spin more than the target.",
                     .Open = [this] { return tcMenu(); }});
  m.Items.push_back({.Label = "Data logger",
                     .Help = "Every pass of this car is logged. The last run's summary, earlier runs, and the "
                             "spreadsheet files.",
                     .Open = [this] { return loggerMenu(); }});
  return m;
}

// Gives a one-item menu explaining why the real one can't be shown, or nullopt when it can. After
// nullopt the caller may use ecu.tune without a check, and for a boost menu the car has a turbo.
std::optional<menu::Menu> App::tuneMenuStub(const std::string& title, bool boostMenu, const std::string& noTurbo) {
  std::string only;
  // Bit 2 of features marks a turbo. This is tested before the tune, so a car without a turbo
  // hears that reason and tuneGuard stays silent.
  if (boostMenu && !(features & 2))
    only = noTurbo;
  else if (!tuneGuard())
    only = "No tune yet. Escape, then New tune.";
  else
    return std::nullopt;
  menu::Menu m;
  m.Title = title;
  // Its help is its own words, so F1 does not read them with a second period.
  m.Items.push_back({.Label = only, .Help = only});
  return m;
}

// Builds an item that steps one number of the running tune. The limits, the step and the words are
// in spoken units, and the stored number is the spoken one divided by scale. With scale 100 and
// step 5, a stored 0.25 is spoken as 25, steps up to 30 and is stored as 0.3.
menu::Item App::adj(const std::string& label, const std::string& help, double lo, double hi, double step,
                    std::function<std::string(double)> words, std::function<double*(ecu::Tune&)> field,
                    double scale) {
  // The field is found in the running tune at each use, never kept from when the menu was built.
  auto value = [this, field, scale]() -> std::optional<double> {
    // Null comes from having no tune, or from a field function whose index is past the end of this
    // tune's list. Both give an empty value, so nothing is read through a null pointer.
    double* f = ecu.tune ? field(*ecu.tune) : nullptr;
    return f ? std::optional(*f * scale) : std::nullopt;
  };
  return {.Label = label,
          .Help = help,
          .Value = [value, words] { return value() ? words(*value()) : std::string(); },
          .Change = [this, value, words, field, lo, hi, step, scale](int d) -> std::string {
            auto cur = value();
            // This check also protects the write below, which calls the field function again and
            // uses its pointer unchecked.
            if (!cur) return noTuneYet;
            // The limits are applied after the snap, so the result can't leave them. Timing pulled
            // at 0.1 stepped down by 0.1 would reach 0 and is held at its lowest, 0.1.
            double v = std::max(lo, std::min(hi, ecu::snap(*cur + d * step, step)));
            *field(*ecu.tune) = v / scale;
            // The change is already live, as the engine computer points at this same tune. Saving
            // queues a copy, so a held key doesn't wait for the disk.
            saveTune();
            return words(v);
          }};
}

menu::Menu App::boostGearMenu() {
  const std::string title = "Boost by gear";
  if (auto stub = tuneMenuStub(title, true,
                               "This car has no turbo: a blower's boost follows the RPM, so there's nothing to set "
                               "by gear."))
    return *stub;
  menu::Menu m;
  m.Title = title;
  // The number of rows comes from the tune running now. Another tune with fewer gears may be
  // running when a row is used, so each row checks its index again.
  for (size_t i = 0; i < ecu.tune->BoostByGear.size(); i++)
    m.Items.push_back(adj(vuveru::GearWords(int64_t(i)) + " gear",
                          "Boost in this gear; zero is the car's own wastegate setting.", 0, 80, 1, psiWords,
                          [i](ecu::Tune& t) { return i < t.BoostByGear.size() ? &t.BoostByGear[i] : nullptr; }));
  return m;
}

menu::Menu App::boostTimeMenu() {
  const std::string title = "Boost by time";
  if (auto stub = tuneMenuStub(title, true, "This car has no turbo.")) return *stub;
  menu::Menu m;
  m.Title = title;
  auto words = [](double x) { return x == 0 ? std::string("no limit") : trimNum(x) + " psi"; };
  // The time is read once, for the label, and stepping a row changes only its pressure.
  for (size_t i = 0; i < ecu.tune->BoostByTime.size(); i++)
    m.Items.push_back(adj(fmt::format("{} seconds after the launch", trimNum(ecu.tune->BoostByTime[i].T)),
                          "The most boost at this moment of the run; between points it goes in a straight line. "
                          "Zero is no limit here.",
                          0, 80, 1, words, [i](ecu::Tune& t) {
                            return i < t.BoostByTime.size() ? &t.BoostByTime[i].Psi : nullptr;
                          }));
  return m;
}

menu::Menu App::launchMenu() {
  const std::string title = "Launch control";
  // Passing false lets cars without a turbo in; only the boost row below depends on one.
  if (auto stub = tuneMenuStub(title, false, "")) return *stub;
  menu::Menu m;
  m.Title = title;
  m.Items.push_back(adj(
      "Two-step RPM",
      "The engine is held at this RPM while you wait on the line. Zero uses the car's own launch limiter.", 0, 12000,
      100, [](double x) { return x == 0 ? std::string("the car's own") : fmt::format("{} RPM", std::lround(x)); },
      [](ecu::Tune& t) { return &t.TwoStepRPM; }));
  m.Items.push_back(adj("Timing on the line",
                        "Degrees of timing while waiting on the line; taking timing out builds heat and boost "
                        "(anti-lag) and makes the two-step crackle.",
                        -30, 10, 1, degWords, [](ecu::Tune& t) { return &t.LaunchTiming; }));
  if (features & 2)
    m.Items.push_back(adj("Boost on the line", "Turbo cars: the boost to build while waiting on the line. Zero is off.",
                          0, 60, 1, [](double x) { return x == 0 ? std::string("off") : trimNum(x) + " psi"; },
                          [](ecu::Tune& t) { return &t.LaunchBoost; }));
  return m;
}

menu::Menu App::tcMenu() {
  const std::string title = "Traction control";
  if (auto stub = tuneMenuStub(title, false, "")) return *stub;
  menu::Menu m;
  m.Title = title;
  // Reads the switch at each call, so the change handler can flip it first and then speak the new
  // state with the same function.
  auto onOff = [this] { return std::string(ecu.tune && ecu.tune->TCOn ? "on" : "off"); };
  m.Items.push_back({.Label = "Traction control",
                     .Help = "On: when the tires spin past the target, timing comes out, and past twice the target "
                             "the throttle is cut.",
                     .Value = onOff,
                     .Change = [this, onOff](int) -> std::string {
                       if (!ecu.tune) return noTuneYet;
                       // The direction is ignored: Left and Right both flip the switch.
                       ecu.tune->TCOn = !ecu.tune->TCOn;
                       saveTune();
                       return "Traction control " + onOff() + ".";
                     }});
  m.Items.push_back(adj("Slip target",
                        "How much faster the rear tires may turn than the car is going before it acts. Drag slicks "
                        "pull hardest at about 10 to 15 percent; it's measured against at least 10 miles an hour, so "
                        "the launch counts too.",
                        2, 60, 1, withUnit(" percent"), [](ecu::Tune& t) { return &t.SlipTarget; }));
  m.Items.push_back(adj("Timing pulled", "Degrees taken out for each percent of slip over the target.", 0.1, 3, 0.1,
                        withUnit(" degrees per percent"), [](ecu::Tune& t) { return &t.PullPerPct; }));
  m.Items.push_back(adj("Most timing pulled", "The most timing it takes out.", 1, 30, 1, withUnit(" degrees"),
                        [](ecu::Tune& t) { return &t.MaxPull; }));
  // The cut is stored as a fraction and stepped as a percentage, hence the scale of 100: a spoken
  // 80 is stored as 0.8.
  m.Items.push_back(adj("Throttle cut",
                        "How much throttle it takes away when the slip is past twice the target. Zero never cuts.", 0,
                        80, 5, withUnit(" percent"), [](ecu::Tune& t) { return &t.Cut; }, 100));
  return m;
}

// Steps through the saved tunes with "none" as one extra place, numbered -1, and returns the words
// to speak. With three tunes, Right from the last goes 2, 3, then wraps to -1, and Left from none
// goes to -2, then wraps to 2.
std::string App::cycleTune(int direction) {
  if (!spec) return noTuneYet;
  // Saves asked a moment ago belong in the ring; they touch no state of the game.
  ecu.writer.flush(flushWait);
  const std::filesystem::path tunes = dir / "tunes";
  std::vector<ecu::Tune> ring;
  // A file that doesn't load is left out of the ring, so it can't be landed on.
  for (const auto& path : ecu::List(tunes, spec->Name))
    if (auto t = ecu::Load(path)) ring.push_back(std::move(*t));
  if (ring.empty()) return "No saved tunes yet. New tune starts one.";
  // The place stays -1 with no tune running, and also when the running one is not among those
  // loaded; Right then goes to the first.
  int64_t n = int64_t(ring.size()), at = -1;
  if (ecu.tune)
    for (int64_t i = 0; i < n; i++)
      if (ring[size_t(i)].Name == ecu.tune->Name) at = i;
  int64_t next = at + direction;
  if (next < -1) next = n - 1;
  if (next >= n) next = -1;
  std::string car = spec->Name;
  if (next == -1) {
    // What was last sent is kept, so the next ecuTick sees it and puts the car's own values back.
    useTune(nullptr);
    // The job carries its own copies of the folder and the car's name, because the car may have
    // changed by the time it runs.
    ecu.writer.post([tunes, car] { ecu::SetActive(tunes, car, ""); });
    return "None, the engine as built.";
  }
  useTune(std::make_shared<ecu::Tune>(std::move(ring[size_t(next)])));
  // Timing pulled under the previous tune must not carry over into this one.
  ecu.computer.tcPull = 0;
  // Read from the running tune, since the entry in the ring has been moved from.
  std::string name = ecu.tune->Name;
  ecu.writer.post([tunes, car, name] { ecu::SetActive(tunes, car, name); });
  return name + ".";
}

// Finds the lowest number from 1 that gives an unused file name. With files for Tune 1 and Tune 3,
// the base "Tune" gives "Tune 2".
std::string App::freeTuneName(const std::string& base) {
  std::set<std::string> used;
  if (spec) {
    // A tune made a moment ago is on disk before its name is counted free.
    ecu.writer.flush(flushWait);
    for (const auto& path : ecu::List(dir / "tunes", spec->Name)) used.insert(path.stem().string());
  }
  for (int64_t n = 1;; n++) {
    std::string name = fmt::format("{} {}", base.empty() ? "Tune" : base, n);
    // The names collected are file stems, so the candidate is put through SafeName before
    // comparing.
    if (!used.count(ecu::SafeName(name))) return name;
  }
}

// The order matters: the name is settled before the tune runs and is saved, because saving files
// it and marks it active under that name.
void App::newTune() {
  ecuFigures f = ecuCar();
  auto t = std::make_shared<ecu::Tune>(ecu::Default(f.idleRPM, f.redlineRPM, f.gears, f.turbo, f.blower, f.boostPsi));
  t->Name = freeTuneName("Tune");
  useTune(t);
  ecu.computer.tcPull = 0;
  saveTune();
  say(t->Name + " started: it changes nothing until you do. The car runs it now.");
  if (tun.nav) tun.nav->Refresh();
}

// The running tune is duplicated in memory, so later steps change the copy and leave the first
// tune's file alone.
void App::copyTune() {
  if (!tuneGuard()) return;
  auto copy = std::make_shared<ecu::Tune>(*ecu.tune);
  // The old number is taken off, so copying "Tune 2" tries "Tune 1" upward instead of making "Tune
  // 2 1". A name of digits alone ends up empty, and freeTuneName then uses "Tune".
  std::string base = copy->Name;
  while (!base.empty() && base.back() >= '0' && base.back() <= '9') base.pop_back();
  while (!base.empty() && base.back() == ' ') base.pop_back();
  copy->Name = freeTuneName(base);
  // The copy asks what the tune asked, so what was sent stands.
  useTune(copy, false);
  ecu.computer.tcPull = 0;
  saveTune();
  say("Copied as " + copy->Name + ". The car runs the copy now.");
  if (tun.nav) tun.nav->Refresh();
}

}  // namespace app
