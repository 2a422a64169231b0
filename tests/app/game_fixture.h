#pragma once
// The game in-process through the headless backend, with a program folder and a home of its own.
#include <dlfcn.h>
#include <algorithm>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sstream>
#include <thread>

#include "../pista/fake_pistara.h"
#include "app/app.h"
#include "controls/sdl_source.h"
#include "platform/headless.h"
#include "../support/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A sanitizer build runs the game's own simulation library many times slower than real time: its
// passes, races and measurements are the release build's, and the stand-in library's tests take
// the checkers through the same code.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitizedBuild = true;
#else
inline constexpr bool sanitizedBuild = false;
#endif

// Skips the rest of the test in a sanitizer build, for the reason given. The empty branch keeps
// an else written after it from joining the skip's if.
#define RELEASE_ONLY(reason) \
  if (!sanitizedBuild) {     \
  } else                     \
    GTEST_SKIP() << (reason)

// Raw drivetrain reading slots of the stand-in.
enum dtSlot {
  dtSpeed = 0,
  dtDistance = 1,
  dtWheelMph = 3,
  dtSlip = 4,
  dtGear = 9,
  dtRunTimer = 12,
  dtT60 = 13,
  dtT330 = 14,
  dtT660 = 15,
  dtTrap660 = 16,
  dtT1000 = 17,
  dtT1320 = 18,
  dtTrap1320 = 19,
  dtTireTemp = 20,
  dtFinished = 21,
  dtSinceLaunch = 24,
  dtPreStaged = 25,
  dtStaged = 26,
  dtTransbrake = 31,
  dtLineLock = 32,
  dtBrake = 33,
  dtParachute = 34,
  dtGears = 35,
  dtGrind = 37,
  dtRatio = 38,
  dtTireRadius = 39,
  dtClutchPedal = 41,
  dtWheelspin = 42,
  dtPeakAccel = 43,
};

// Waits for something another thread does; false once the time is up.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds most = 30s) {
  auto until = std::chrono::steady_clock::now() + most;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Ten seconds of a ghost's rows from half a second before its green, launching at .500.
inline racing::ghostRun syntheticGhost(const std::string& car, int feet, double et) {
  racing::ghostRun g;
  g.car = car;
  g.feet = feet;
  g.rtn = 0.5;
  g.et = et;
  g.mph = 150;
  g.date = "Jan 1, 2026 1:00 AM";
  for (int i = 0; i < 600; i++) {
    double t = -0.5 + i / 60.0;
    double run = std::max(0.0, t - g.rtn);
    g.rows.push_back({t, 8 * run * run, 20 * run, 4000 + 300 * run, 1});
  }
  return g;
}

// A program folder with a stand-in library and one engine, and a home of its own.
struct Game {
  TempDir tmp;
  fs::path prog, home;
  std::shared_ptr<app::Clock> clock = std::make_shared<app::Clock>(app::Clock::manualClock());
  std::unique_ptr<app::App> a;
  FakeState* fake = nullptr;

  // With sound, the sound thread runs on the headless output, which mixes a block only when the
  // test pulls one (so cue start actions run then), and keeps a WAV file of what it mixed.
  bool sound = false;
  // While set, the output mixes nothing: cues wait unheard, as on a sound card that fell behind.
  bool holdAudio = false;
  // The strip's random generator; none: seeded at random.
  std::optional<uint64_t> seed;
  // The game's own tick thread on the steady clock, as a player runs it, instead of ticks by hand.
  bool realTime = false;
  // A returning player, who has had the tutorial; false: a first start, which opens it.
  bool tutorialSeen = true;
  // Changes to the run's options before the game starts (where updates come from, say).
  std::function<void(app::Options&)> adjust;

  explicit Game(const std::string& library = "full", const std::string& wavName = "") {
    prog = tmp.path / "prog";
    home = tmp.path / "home";
    fs::create_directories(prog / "pz");
    fs::create_directories(home / "Documents");
    // "real" is the game's own library; other names are the binding's stand-ins.
    if (library == "real") {
      fs::create_symlink(fs::path(VANTORY_BIN_DIR) / "pistara.so", prog / "pistara.so");
      fs::remove(prog / "pz");
      if (fs::exists(fs::path(VANTORY_BIN_DIR) / "pz")) fs::create_directory_symlink(fs::path(VANTORY_BIN_DIR) / "pz", prog / "pz");
    } else {
      fs::create_symlink(fs::path(PISTA_FAKES) / library / "pistara.so", prog / "pistara.so");
    }
    fs::copy(fs::path(VANTORY_FIXTURES) / "engines", prog / "engines", fs::copy_options::recursive);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    platform::Use(platform::Backend::Headless);
    platform::headless::Reset();
    if (!wavName.empty()) {
      sound = true;
      platform::headless::AudioOptions ao;
      ao.realTime = false;
      ao.wavPath = (fs::path(VANTORY_BUILD_DIR) / "tests" / "sounds" / (wavName + ".wav")).string();
      fs::create_directories(fs::path(ao.wavPath).parent_path());
      fs::remove(ao.wavPath);
      platform::headless::SetAudio(ao);
    }
  }
  ~Game() {
    if (a && sound) {
      a->stopping = true;
      platform::headless::StopAudio();
      a->threads.clear();
    }
  }

  std::optional<std::string> start() {
    if (tutorialSeen && !fs::exists(dataDir() / "game.txt")) {
      fs::create_directories(dataDir());
      std::ofstream(dataDir() / "game.txt", std::ios::binary) << "tutorial=done\r\n";
    }
    app::Options o;
    o.programFolder = prog;
    o.tickThread = realTime;
    o.soundThread = sound;
    o.keyReader = false;
    o.watchdogThread = false;
    o.clock = realTime ? nullptr : clock;
    o.seed = seed;
    // Only the tests' own virtual controllers, never a pad plugged into the machine.
    o.controllerSource = [] { return controls::NewSDLSource({.virtualOnly = true}); };
    if (adjust) adjust(o);
    a = std::make_unique<app::App>(o);
    auto r = a->startUp();
    if (sound) platform::headless::WaitAudioRunning(5s);
    if (void* lib = dlopen((prog / "pistara.so").c_str(), RTLD_NOW | RTLD_NOLOAD))
      if (auto state = reinterpret_cast<fake_state_fn>(dlsym(lib, "fake_state"))) fake = state();
    return r;
  }

  // Each tick: the clock moves, the timers due run, then the game's tick; with sound, the output
  // mixes what a tick's worth of time plays.
  void ticks(int n) {
    for (int i = 0; i < n; i++) {
      clock->advance(16'666'666ns);
      a->timers.runDue();
      a->tick();
      if (sound && !holdAudio) {
        audioDebt += 44100.0 / 60;
        size_t blocks = size_t(audioDebt / 1024);
        if (blocks > 0) {
          platform::headless::PullAudio(blocks);
          audioDebt -= double(blocks) * 1024;
        }
      }
    }
  }
  double audioDebt = 0;

  // Passes start on the line, as with the burnout turned off: for tests of what comes after it.
  void noBurnout() {
    std::lock_guard l(a->mu);
    a->strip.burnout = false;
  }
  // A copy of the car becomes the player's car, as the car menu loads one.
  void loadCar(const vuveru::CarSpec& car) {
    std::lock_guard l(a->mu);
    auto r = a->load(std::make_shared<vuveru::CarSpec>(car.Clone()));
    ASSERT_TRUE(r) << r.error();
  }
  // A pass from the line: the transbrake (X) and full gas (Space) held until the tree's green is
  // heard, the transbrake let go 18 ticks later, then to the finish line and off the gas. False
  // when the green or the finish never came.
  bool transbrakePass() {
    key(0x58);
    key(0x20);
    for (int i = 0; i < 8 * 60 && a->tree.greenHeard.load() == 0; i++) ticks(1);
    if (a->tree.greenHeard.load() == 0) return false;
    ticks(18);
    key(0x58, false);
    for (int i = 0; i < 20 * 60 && !a->drv.finished; i++) ticks(1);
    key(0x20, false);
    return a->drv.finished;
  }
  // f on the application record, the application lock held.
  template <class F>
  auto with(F f) {
    std::lock_guard l(a->mu);
    return f(*a);
  }
  // Shift D on the stand, until the pull has let go and its sheet is kept.
  void dynoPull() {
    tap(0x44, true);
    ASSERT_EQ(with([](app::App& x) { return x.dy.autoPull; }), app::pullWaiting);
    for (int i = 0; i < 60 * 60 && with([](app::App& x) { return x.dy.autoPull; }) != app::pullIdle; i++) ticks(1);
    ASSERT_EQ(with([](app::App& x) { return x.dy.autoPull; }), app::pullIdle) << "the pull never let go";
  }
  // Out of the menu, with the stand-in's readings cleared to a car in neutral on 28-inch tyres.
  void stripStandIn(int gears) {
    ASSERT_NE(fake, nullptr);
    std::lock_guard l(a->mu);
    a->inMenu = false;
    std::fill(std::begin(fake->dt), std::end(fake->dt), 0.0);
    std::fill(std::begin(fake->engine), std::end(fake->engine), 0.0);
    fake->dt[dtGear] = -1;
    fake->dt[dtGears] = gears;
    fake->dt[dtTireRadius] = 14;
  }

  // The stand-in's call log from here on.
  void mark() { fake->calls = 0; }
  // Its calls, as "name ints nums", leaving out the ones every tick makes.
  std::vector<std::string> calls(bool everything = false) {
    static const std::vector<std::string> perTick = {"pz_set_throttle", "pz_update", "pz_get_readings",
                                                     "pz_ext_get_readings", "pz_dt_get_readings", "pz_read_audio_stereo"};
    std::vector<std::string> out;
    for (int i = 0; i < fake->calls; i++) {
      const FakeCall& c = fake->call[i];
      std::string name = c.name;
      if (!everything && std::find(perTick.begin(), perTick.end(), name) != perTick.end()) continue;
      std::ostringstream os;
      os << name;
      for (int j = 0; j < c.nInts; j++) os << ' ' << c.ints[j];
      for (int j = 0; j < c.nNums; j++) os << ' ' << c.nums[j];
      out.push_back(os.str());
    }
    return out;
  }
  // The session log's event lines so far, from every file of this run, without their time.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    if (!a->log) return out;
    a->log->flush(2s);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dataDir() / "logs"))
      if (e.path().extension() == ".csv") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l.rfind("# ", 0) != 0) continue;
        size_t space = l.find(' ', 2);
        if (space != std::string::npos) out.push_back(l.substr(space + 1));
      }
    }
    return out;
  }

  std::vector<std::string> spoken() {
    std::vector<std::string> out;
    for (const auto& r : platform::headless::Spoken()) out.push_back(r.text);
    return out;
  }
  bool saidContaining(const std::string& part, std::chrono::milliseconds wait = 2s) {
    auto until = std::chrono::steady_clock::now() + wait;
    do {
      for (const auto& s : spoken())
        if (s.find(part) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }
  int countSaid(const std::string& part) {
    int n = 0;
    for (const auto& s : spoken()) n += s.find(part) != std::string::npos;
    return n;
  }
  fs::path dataDir() const { return home / "Documents" / "Vantory"; }
  // Waits, the application lock held at each look, until done says so; false past the limit.
  template <class F>
  bool waitFor(F done, std::chrono::milliseconds limit = 10s) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      {
        std::lock_guard l(a->mu);
        if (done()) return true;
      }
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
  }

  // ch is the character the key types, for the keys that type one.
  void key(uint16_t vk, bool down = true, bool shift = false, bool ctrl = false, int32_t ch = 0) {
    platform::KeyPress k;
    k.Down = down;
    k.VK = vk;
    k.Char = ch;
    k.Shift = shift;
    k.Ctrl = ctrl;
    a->keyEvent(k);
  }
  void tap(uint16_t vk, bool shift = false, bool ctrl = false, int32_t ch = 0) {
    key(vk, true, shift, ctrl, ch);
    key(vk, false, shift, ctrl, ch);
  }
  // What say printed, in order: the same lines the voice gets, without waiting for it.
  std::vector<std::string> console() { return platform::headless::ConsoleLines(); }
  // Console lines so far that hold the text; the console has them at once, in order.
  int consoleCount(const std::string& part) {
    int n = 0;
    for (const auto& l : console()) n += l.find(part) != std::string::npos;
    return n;
  }
  std::vector<std::string> consoleSince(size_t from) {
    auto all = console();
    return from < all.size() ? std::vector<std::string>(all.begin() + int64_t(from), all.end())
                             : std::vector<std::string>{};
  }
};

// Tests that each make their game on the real library as they begin. Given a reason, the fixture
// skips all of them in a sanitizer build.
struct RealGame : ::testing::Test {
  std::unique_ptr<Game> g;

  explicit RealGame(std::string releaseOnly = "") : releaseOnly(std::move(releaseOnly)) {}
  void SetUp() override {
    if (!releaseOnly.empty()) {
      RELEASE_ONLY(releaseOnly);
    }
  }
  // A new game, with a WAV file of its sound when one is named, started; `before` readies its
  // folders or options first. The game before it has gone, sound and all, before this one is made.
  void startGame(const std::string& wav = "", const std::function<void(Game&)>& before = {}) {
    g.reset();
    g = std::make_unique<Game>("real", wav);
    if (before) before(*g);
    ASSERT_EQ(g->start(), std::nullopt);
  }

 private:
  std::string releaseOnly;
};
