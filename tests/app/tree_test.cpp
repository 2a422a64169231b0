// The Christmas tree, the finish line, the timeslip, the parachute and the spoken control states,
// against the recording stand-in library on a hand-moved clock: passes scripted tick by tick
// through the readings the stand-in gives, with the sound output mixing when the test says.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <regex>

#include "app/files.h"
#include "game_fixture.h"
#include "vuveru/catalog.h"
#include "vuveru/drivetrain_call.h"

namespace {


constexpr uint16_t vkBackspace = 8, vkSpace = 32, vkDown = 40, vkB = 0x42, vkG = 0x47, vkN = 0x4E, vkP = 0x50,
                   vkT = 0x54, vkV = 0x56, vkX = 0x58, vkZ = 0x5A;
constexpr int64_t latencyNs = 69'659'863;
constexpr int64_t tickNs = 16'666'666;
constexpr const char* carName = "1996 Kestrel Prairie 454 Race Cam";
constexpr const char* proWords =
    "Staged. Pro tree: bring up the revs and the tree starts. One tone for the three ambers, then green four tenths "
    "later. ";

// What the stand-in reports as the car crosses the finish line.
struct finishLine {
  double T60 = 1.234, T330 = 3.456, T660 = 5.678, Trap660 = 120.123, T1000 = 7.123, T1320 = 8.765, Trap1320 = 155.554;
  double speed = 155.9, peakG = 1.849, tireC = 71.4;
};

// Power of one frequency in the mono sum of a stretch of the interleaved output.
double power(const std::vector<int16_t>& stereo, size_t fromFrame, size_t frames, double hz) {
  double w = 2 * std::numbers::pi * hz / 44100, re = 0, im = 0;
  for (size_t i = 0; i < frames && 2 * (fromFrame + i) + 1 < stereo.size(); i++) {
    double x = double(stereo[2 * (fromFrame + i)]) + double(stereo[2 * (fromFrame + i) + 1]);
    re += x * std::cos(w * double(i));
    im += x * std::sin(w * double(i));
  }
  return re * re + im * im;
}

struct Tree : ::testing::Test {
  std::unique_ptr<Game> g;

  // The game with the recording library; with a sound name the output runs and keeps a WAV file.
  void begin(const std::string& wav = "", uint64_t seed = 42) {
    g = std::make_unique<Game>("full", wav);
    g->seed = seed;
    ASSERT_EQ(g->start(), std::nullopt);
    g->stripStandIn(3);
    g->noBurnout();  // the tree's share of a pass, from the line
  }
  void dt(dtSlot slot, double v) { g->fake->dt[slot] = v; }

  // The catalog car with another gearbox and without its own parachute.
  vuveru::CarSpec car(const std::string& gearbox = "powerglide") {
    vuveru::CarSpec c = vuveru::CarModelByName(carName)->NewCar();
    vuveru::setGearbox(*c.Drivetrain, gearbox);
    c.Drivetrain->Values["car/parachute_drag_area"] = 0;
    return c;
  }
  // On the line with the engine running; the stand-in's gearbox kind as given.
  void onStrip(const vuveru::CarSpec& c, int box = 1) {
    g->fake->gearboxType = box;
    g->loadCar(c);
    g->fake->engine[0] = 900;
    g->tap(vkG);
    ASSERT_TRUE(g->a->drv.on);
    g->ticks(20);
    ASSERT_TRUE(g->a->running);
  }
  // Both beams on, then the transbrake and full gas.
  void stageAndRev() {
    dt(dtPreStaged, 1);
    dt(dtStaged, 1);
    g->ticks(2);
    g->key(vkX);
    g->key(vkSpace);
  }
  // Ticks until the tree reaches the phase; false when it does not within the ticks.
  bool untilPhase(int phase, int most = 300) {
    for (int i = 0; i < most; i++) {
      if (g->a->tree.phase == phase) return true;
      g->ticks(1);
    }
    return g->a->tree.phase == phase;
  }
  // The next tick reports the car as having left at wall-clock moment L (Unix nanoseconds).
  void launchAt(int64_t L) {
    while (g->clock->wallNs() + tickNs <= L) g->ticks(1);
    int64_t W = g->clock->wallNs() + tickNs;
    double since = double(W - L) / 1e9;
    dt(dtRunTimer, since);
    dt(dtSinceLaunch, since);
    dt(dtDistance, 0.5);
    dt(dtSpeed, 1.5);
    dt(dtPreStaged, 0);
    dt(dtStaged, 0);
    g->key(vkX, false);
    g->ticks(1);
  }
  // Down the track to just short of the line.
  void approach(const finishLine& f, double finishFeet = 1320) {
    for (double feet : {60.0, 330.0, finishFeet * 0.9}) {
      dt(dtDistance, feet);
      dt(dtSpeed, std::min(f.speed, feet / 5));
      dt(dtWheelMph, std::min(f.speed, feet / 5));
      dt(dtRunTimer, g->fake->dt[dtRunTimer] + 1);
      dt(dtSinceLaunch, g->fake->dt[dtSinceLaunch] + 1);
      g->ticks(1);
    }
  }
  // Over the line.
  void cross(const finishLine& f, double finishFeet = 1320) {
    dt(dtT60, f.T60);
    dt(dtT330, f.T330);
    dt(dtT660, f.T660);
    dt(dtTrap660, f.Trap660);
    dt(dtT1000, f.T1000);
    dt(dtT1320, f.T1320);
    dt(dtTrap1320, f.Trap1320);
    dt(dtPeakAccel, f.peakG);
    dt(dtTireTemp, f.tireC);
    dt(dtSpeed, f.speed);
    dt(dtDistance, finishFeet + 0.4);
    g->ticks(1);
  }
  void runTo(const finishLine& f, double finishFeet = 1320) {
    approach(f, finishFeet);
    cross(f, finishFeet);
  }
  int said(const std::string& part) {
    int n = 0;
    for (const auto& l : g->console()) n += l.find(part) != std::string::npos;
    return n;
  }
  bool logged(const std::string& line) {
    auto ev = g->events();
    return std::find(ev.begin(), ev.end(), line) != ev.end();
  }
  std::vector<std::string> slipFile() {
    EXPECT_TRUE(app::waitForSaves(2s));
    std::ifstream in(g->dataDir() / "logs" / "timeslips.txt", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::vector<double> toneFreqs() {
    std::lock_guard l(g->a->cue->mu);
    std::vector<double> f;
    for (const auto& t : g->a->cue->tones) f.push_back(t.freq);
    return f;
  }
};

}  // namespace

// The whole road of one pass, Pro tree, quarter mile: the tree drops after its random wait, the
// reaction time counts from the moment the green tone was mixed, and the finish sounds, speaks
// and writes the timeslip.
TEST_F(Tree, AProTreePassFromStagingToTheTimeslip) {
  begin("tree pro pass", 7);
  onStrip(car());
  stageAndRev();

  // Staged with the revs up for 0.3 s: the tree is about to start, after 0.6 + 0.5 r seconds.
  ASSERT_TRUE(untilPhase(1));
  std::mt19937_64 same(7);
  double r = double(same() >> 11) * 0x1.0p-53;
  auto wait = std::chrono::duration_cast<app::time_point::duration>(std::chrono::duration<double>(0.6 + 0.5 * r));
  EXPECT_EQ(g->a->tree.activateAt, g->clock->now() + wait);
  ASSERT_TRUE(untilPhase(2));
  EXPECT_GT(g->clock->now(), g->a->tree.activateAt);
  EXPECT_TRUE(logged("tree down: Pro tree, .400"));
  const int64_t dropped = g->clock->wallNs();
  EXPECT_NEAR(g->a->race.myGreen, double(dropped + latencyNs) / 1e9 + 0.4, 1e-6)
      << "the predicted moment the green is heard";

  // The amber is heard as soon as it is mixed.
  for (int i = 0; i < 5 && g->a->tree.amberHeard.load() == 0; i++) g->ticks(1);
  ASSERT_NE(g->a->tree.amberHeard.load(), 0);
  g->ticks(10);  // played out

  // The sound output falls behind just as the green is due: the green is not heard until its
  // first sample is mixed, and that moment is the one the reaction counts from.
  g->holdAudio = true;
  g->ticks(30);  // 0.5 s: the green's timer has run
  EXPECT_EQ(g->a->tree.greenHeard.load(), 0) << "queued, not yet heard";
  EXPECT_EQ(toneFreqs(), std::vector<double>{1568});
  g->holdAudio = false;
  for (int i = 0; i < 3 && g->a->tree.greenHeard.load() == 0; i++) g->ticks(1);
  const int64_t mixedAt = g->clock->wallNs();
  const int64_t green = g->a->tree.greenHeard.load();
  EXPECT_EQ(green, mixedAt + latencyNs);
  EXPECT_GE(green - dropped, 500'000'000) << "later than the timer's 0.4 s";

  // Away 0.450 s after the green was heard.
  launchAt(green + 450'000'000);
  EXPECT_TRUE(g->a->tree.rtSaid);
  EXPECT_FALSE(g->a->tree.red);
  EXPECT_NEAR(g->a->tree.rt, 0.45, 1e-6);
  EXPECT_TRUE(logged("reaction time 0.450 (red false)"));
  EXPECT_NEAR(g->a->race.myStart, double(green + 450'000'000) / 1e9, 1e-6);
  EXPECT_EQ(said("Transbrake off."), 0) << "letting go on the line is the launch";

  finishLine f;
  approach(f);
  const size_t finishFrame = platform::headless::Audio().size() / 2;
  cross(f);
  const int64_t finishedAt = g->clock->wallNs();
  const std::string slip =
      "Timeslip. Reaction time .450. 60 foot, 1.234. 330 foot, 3.456. Eighth mile, 5.678 at 120.12. 1000 foot, 7.123. "
      "Quarter mile, 8.765 at 155.55 miles per hour.";
  EXPECT_EQ(g->console().back(), slip + " Off the gas and B to brake, P for the parachute.");
  EXPECT_TRUE(g->a->drv.finished);
  EXPECT_EQ(g->a->drv.slip, slip);
  EXPECT_EQ(g->a->race.slipText, slip);
  EXPECT_EQ(g->a->lastET[std::string(carName) + "|1320"], 8.765);

  // The two notes of the finish tone: 2093 Hz at once, 1568 Hz 140 ms later. The first starts
  // within a block of the crossing, the second within a block of its timer.
  g->ticks(30);
  auto audio = platform::headless::Audio();
  double first = power(audio, finishFrame + 1100, 4000, 2093);
  double second = power(audio, finishFrame + 8000, 6000, 1568);
  EXPECT_GT(first, 100 * power(audio, finishFrame + 1100, 4000, 1568));
  EXPECT_GT(first, 100 * power(audio, finishFrame + 1100, 4000, 1300));
  EXPECT_GT(second, 100 * power(audio, finishFrame + 8000, 6000, 2093));
  EXPECT_GT(second, 100 * power(audio, finishFrame + 8000, 6000, 1300));

  // One line in the timeslip file, and the same in the session log.
  auto lines = slipFile();
  ASSERT_EQ(lines.size(), 1u);
  std::string summary = vuveru::DrivetrainSummary(&*g->a->spec->Drivetrain);
  std::string want = app::slipDate(finishedAt) + ", " + carName + " (" + summary +
                     "): Quarter mile at Test track; Reaction time .450. (Pro tree, .400); 60 ft 1.234, 330 ft 3.456, "
                     "1/8 mile 5.678 @ 120.12 mph, 1000 ft 7.123, 1/4 mile 8.765 @ 155.55 mph; Quarter mile 8.765 @ "
                     "155.55 mph; peak 1.85 g, tires 71 C, wheelspin 0.0 s";
  EXPECT_EQ(lines[0], want + "\r");
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"([A-Z][a-z]{2} \d{1,2}, \d{4} \d{1,2}:\d\d [AP]M, .*\r)")));
  EXPECT_TRUE(logged("timeslip: " + want));
}

// After the finish: B at speed latches the brakes and fires the parachute, the canopy opens
// 150 ms later, the stop is spoken, Backspace repacks it on the line and T repeats the slip.
TEST_F(Tree, BrakingWithTheParachuteThenBackToTheLine) {
  begin();
  onStrip(car());
  stageAndRev();
  ASSERT_TRUE(untilPhase(2));
  g->ticks(40);
  ASSERT_EQ(g->a->tree.greenHeard.load(), 0) << "no sound output here: nothing is heard";
  {
    // As though the green had been heard 0.3 s ago.
    std::lock_guard l(g->a->mu);
    g->a->tree.greenHeard.store(g->clock->wallNs() - 300'000'000);
  }
  launchAt(g->clock->wallNs());
  finishLine f;
  runTo(f);
  const std::string slip = g->a->drv.slip;
  ASSERT_EQ(slip.rfind("Timeslip. Reaction time .300. 60 foot, 1.234.", 0), 0u) << slip;

  g->key(vkSpace, false);
  size_t before = g->console().size();
  g->mark();
  g->key(vkB);
  g->ticks(1);
  g->key(vkB, false);
  EXPECT_EQ(g->consoleSince(before), (std::vector<std::string>{"Brakes on.", "CO2. Parachute out."}))
      << "B at speed says only the latch's words and the chute's";
  EXPECT_TRUE(g->a->tree.chute);
  auto lastBurst = [&] {
    std::lock_guard l(g->a->cue->mu);
    return g->a->cue->bursts.empty() ? spatial::burst{} : g->a->cue->bursts.back();
  };
  EXPECT_TRUE(lastBurst().bright) << "the CO2 release hisses";
  EXPECT_EQ(lastBurst().dur, 0.22);
  EXPECT_EQ(lastBurst().vol, 0.35);
  g->ticks(8);  // 133 ms: the canopy is not open yet
  auto deploy = [&] {
    auto c = g->calls();
    std::erase_if(c, [](const std::string& s) { return s.rfind("pz_dt_set_parachute", 0) != 0; });
    return c;
  };
  std::ostringstream area;
  area << "pz_dt_set_parachute_area " << 3.0;
  EXPECT_EQ(deploy(), std::vector<std::string>{area.str()}) << "a 155 mph car gets the standard single chute";
  EXPECT_TRUE(lastBurst().bright);
  g->ticks(2);
  EXPECT_EQ(deploy(), (std::vector<std::string>{area.str(), "pz_dt_set_parachute 1"}));
  EXPECT_FALSE(lastBurst().bright) << "the canopy opens with a thump";
  EXPECT_EQ(lastBurst().dur, 0.25);
  EXPECT_EQ(lastBurst().vol, 0.5);

  // The chute flaps while the car slows; the stop is spoken once.
  dt(dtParachute, 1);
  dt(dtBrake, 1);
  dt(dtSpeed, 90);
  g->ticks(1);
  EXPECT_NEAR(g->a->cue->flap, 0.6, 1e-12);
  EXPECT_NEAR(g->a->cue->scrub, 1, 1e-12);
  dt(dtSpeed, 0.3);
  dt(dtDistance, 1320 + 81.6);
  g->ticks(3);
  EXPECT_EQ(said("Stopped, 82 feet past the finish line. Backspace takes you back to the start line."), 1);

  g->tap(vkBackspace);
  EXPECT_EQ(g->console().back(), std::string("Back on the start line. Parachute repacked. ") + proWords);
  EXPECT_FALSE(g->a->tree.chute);
  EXPECT_EQ(g->a->tree.phase, 0);
  EXPECT_EQ(g->a->tree.greenHeard.load(), 0);
  g->mark();
  g->ticks(1);
  auto c = g->calls();
  EXPECT_NE(std::find(c.begin(), c.end(), "pz_dt_reset_run 0"), c.end()) << "the run reset packs the chute";
  g->tap(vkT);
  EXPECT_EQ(g->console().back(), slip) << "T repeats the slip, without the hint";
}

// The canopy's delayed opening belongs to its pass: a car sent back to the line or off the strip
// before it opens keeps its parachute packed.
TEST_F(Tree, TheDelayedParachuteNeverOpensOnACarThatWasResetOrLeft) {
  begin();
  onStrip(car());
  for (uint16_t away : {vkBackspace, vkG}) {
    if (!g->a->drv.on) g->tap(vkG);
    g->ticks(2);
    {
      std::lock_guard l(g->a->mu);
      g->a->tree.maxMph = 160;
    }
    dt(dtSpeed, 120);
    g->ticks(1);
    g->mark();
    g->tap(vkP);
    ASSERT_TRUE(g->a->tree.chute);
    g->ticks(3);
    size_t bursts = g->a->cue->bursts.size();
    g->tap(away);
    dt(dtSpeed, 0);
    g->ticks(30);
    auto c = g->calls();
    EXPECT_EQ(std::count(c.begin(), c.end(), "pz_dt_set_parachute 1"), 0) << "after key " << away;
    EXPECT_LE(g->a->cue->bursts.size(), bursts) << "no canopy sound either";
  }
}

TEST_F(Tree, TheParachuteKey) {
  struct row {
    double fittedM2, maxMph, mph;
    std::string words;
    double areaM2;  // 0: nothing is deployed
  };
  const row rows[] = {
      {0, 0, 100, "This car has no parachute: they are fitted to cars that run over 150 miles an hour. B brakes.", 0},
      {0, 160, 100, "CO2. Parachute out.", 3},
      {0, 210, 100, "CO2. Twin parachutes out.", 5},
      {8, 0, 100, "CO2. Parachute out.", 8},
      {8, 0, 15, "Too slow for the parachute to do anything. B brakes.", 0},
  };
  begin();
  for (const row& r : rows) {
    SCOPED_TRACE(r.words);
    vuveru::CarSpec c = car();
    if (r.fittedM2 > 0) c.Drivetrain->Values["car/parachute_drag_area"] = r.fittedM2;
    if (g->a->drv.on) g->tap(vkG);
    dt(dtSpeed, 0);
    onStrip(c);
    {
      std::lock_guard l(g->a->mu);
      g->a->tree.maxMph = r.maxMph;
    }
    dt(dtSpeed, r.mph);
    g->ticks(1);
    g->mark();
    g->tap(vkP);
    EXPECT_EQ(g->console().back(), r.words);
    EXPECT_EQ(g->a->tree.chute, r.areaM2 > 0);
    g->ticks(10);
    auto calls = g->calls();
    std::erase_if(calls, [](const std::string& s) { return s.rfind("pz_dt_set_parachute", 0) != 0; });
    if (r.areaM2 > 0) {
      std::ostringstream area;
      area << "pz_dt_set_parachute_area " << r.areaM2;
      EXPECT_EQ(calls, (std::vector<std::string>{area.str(), "pz_dt_set_parachute 1"}));
      g->tap(vkP);
      EXPECT_EQ(g->console().back(), "The parachute is already out. Backspace repacks it with the car back on the line.");
    } else {
      EXPECT_TRUE(calls.empty()) << ::testing::PrintToString(calls);
    }
  }
}

TEST_F(Tree, ALaunchBeforeTheTreeIsARedLight) {
  begin("tree red light");
  onStrip(car());
  stageAndRev();
  ASSERT_TRUE(untilPhase(1));
  size_t before = g->console().size();
  launchAt(g->clock->wallNs());
  EXPECT_EQ(g->consoleSince(before), std::vector<std::string>{"Red light. You left before the tree came down."});
  EXPECT_TRUE(g->a->tree.red && g->a->tree.redEarly);
  EXPECT_EQ(g->a->tree.phase, 2);
  EXPECT_FALSE(g->a->tree.rtSaid) << "no reaction time is measured";
  {
    std::lock_guard l(g->a->cue->mu);
    ASSERT_FALSE(g->a->cue->tones.empty());
    EXPECT_EQ(g->a->cue->tones.back().freq, 220);
    EXPECT_TRUE(g->a->cue->tones.back().square) << "a harsh buzzer";
  }
  EXPECT_TRUE(logged("red light"));
  g->ticks(120);
  EXPECT_FALSE(logged("tree down: Pro tree, .400")) << "the tree never comes down";

  finishLine f;
  f.speed = 120;
  runTo(f);
  EXPECT_EQ(g->console().back(),
            "Timeslip. Red light, left before the tree. 60 foot, 1.234. 330 foot, 3.456. Eighth mile, 5.678 at 120.12. "
            "1000 foot, 7.123. Quarter mile, 8.765 at 155.55 miles per hour. Red light: in a race, this run would lose. "
            "Off the gas and B to brake.");
  EXPECT_EQ(g->a->lastET.count(std::string(carName) + "|1320"), 0u) << "a red light sets no time to beat";
  auto lines = slipFile();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("; Red light, left before the tree. (Pro tree, .400); 60 ft 1.234"), std::string::npos)
      << lines[0];
}

// Three ambers half a second apart, the last one heard is the reference; leaving after it but
// before the green is heard is a red light with its reaction time.
TEST_F(Tree, ASportsmanLaunchAfterTheLastAmberButBeforeTheGreen) {
  begin("tree sportsman red");
  {
    std::lock_guard l(g->a->mu);
    g->a->strip.tree = 1;
  }
  onStrip(car());
  stageAndRev();
  ASSERT_TRUE(untilPhase(2));
  EXPECT_TRUE(logged("tree down: Sportsman tree, .500"));
  std::vector<int64_t> ambers;  // wall clock as each amber's timer ran
  int64_t amberSeen = 0;
  for (int i = 0; i < 90 && g->a->tree.greenHeard.load() == 0; i++) {
    auto f = toneFreqs();
    g->ticks(1);
    auto now = toneFreqs();
    if (std::count(now.begin(), now.end(), 1046) > std::count(f.begin(), f.end(), 1046)) ambers.push_back(g->clock->wallNs());
    if (amberSeen == 0 && g->a->tree.amberHeard.load() != 0) {
      amberSeen = g->a->tree.amberHeard.load();
      EXPECT_EQ(ambers.size(), 3u) << "only the third amber is the reference";
    }
    if (ambers.size() == 3 && amberSeen != 0) break;
  }
  ASSERT_NE(amberSeen, 0);
  // The green is due half a second after the last amber; the output holds it back unheard.
  g->holdAudio = true;
  const int64_t L = amberSeen + 480'000'000;
  while (g->clock->wallNs() + tickNs <= L) g->ticks(1);
  ASSERT_EQ(g->a->tree.greenHeard.load(), 0);
  launchAt(L);
  EXPECT_TRUE(g->a->tree.red);
  EXPECT_FALSE(g->a->tree.redEarly);
  EXPECT_NEAR(g->a->tree.rt, 0.48, 1e-6);
  EXPECT_TRUE(logged("reaction time 0.480 (red true)"));
  EXPECT_EQ(g->a->rtWords(), "Red light, reaction time .480. ");
  {
    std::lock_guard l(g->a->cue->mu);
    auto& t = g->a->cue->tones;
    EXPECT_TRUE(std::any_of(t.begin(), t.end(), [](auto& x) { return x.freq == 220 && x.square; })) << "the buzzer";
  }
  EXPECT_EQ(said("Red light."), 0) << "a red light after the tree has no sentence of its own";
}

// The launch against the heard tones, through the tick: the launch moment is now minus the run
// timer, in wall-clock nanoseconds.
TEST_F(Tree, ReactionTimesAndTheirWords) {
  struct row {
    int kind;
    double amber, green, launch;  // seconds after a base moment; a green of 0 was not heard yet
    bool red;
    double rt;
    std::string words;
  };
  const row rows[] = {
      {0, 0, 0.4, 0.85, false, 0.45, "Reaction time .450. "},
      {0, 0, 0.4, 0.3, true, -0.1, "Red light, minus .100. "},
      {0, 0, 0, 0.3, true, -0.4, "Red light, minus .400. "},
      {1, 1.0, 1.5, 1.48, true, 0.48, "Red light, reaction time .480. "},
      {1, 1.0, 1.5, 0.7, true, -0.3, "Red light, reaction time .000. "},
      {1, 1.0, 1.5, 2.2, false, 1.2, "Reaction time 1.200. "},
  };
  begin();
  onStrip(car());
  for (const row& r : rows) {
    SCOPED_TRACE(r.words);
    g->tap(vkBackspace);
    dt(dtRunTimer, 0);
    dt(dtSinceLaunch, 0);
    dt(dtSpeed, 0);
    dt(dtDistance, -0.958);
    g->ticks(2);
    const int64_t base = g->clock->wallNs() - 3'000'000'000;
    {
      std::lock_guard l(g->a->mu);
      g->a->tree.kind = r.kind;
      g->a->tree.phase = 2;
      g->a->tree.amberHeard.store(base + int64_t(r.amber * 1e9));
      g->a->tree.greenHeard.store(r.green > 0 ? base + int64_t(r.green * 1e9) : 0);
    }
    launchAt(base + int64_t(r.launch * 1e9));
    EXPECT_EQ(g->a->tree.red, r.red);
    EXPECT_NEAR(g->a->tree.rt, r.rt, 1e-6);
    std::lock_guard l(g->a->mu);
    EXPECT_EQ(g->a->rtWords(), r.words);
  }
}

TEST_F(Tree, StagingBeepsAndWhatHoldsTheTree) {
  begin();
  onStrip(car());
  auto beeps = [&] {
    std::vector<double> f;
    for (double x : toneFreqs())
      if (x == 660 || x == 880) f.push_back(x);
    return f;
  };
  // Both beams in one tick: the low beep now, the high one 120 ms later.
  dt(dtPreStaged, 1);
  dt(dtStaged, 1);
  g->ticks(1);
  EXPECT_EQ(beeps(), std::vector<double>{660});
  g->ticks(6);
  EXPECT_EQ(beeps(), std::vector<double>{660});
  g->ticks(2);
  EXPECT_EQ(beeps(), (std::vector<double>{660, 880}));
  {
    std::lock_guard l(g->a->cue->mu);
    EXPECT_NEAR(g->a->cue->tones.back().vol, 0.12 * 1.8, 1e-12) << "at the loud tree volume";
    g->a->cue->tones.clear();
  }

  // Creeping in with self-staging: one beep a beam, and the stage beam is spoken.
  {
    std::lock_guard l(g->a->mu);
    g->a->strip.selfStage = true;
  }
  g->tap(vkBackspace);
  dt(dtPreStaged, 0);
  dt(dtStaged, 0);
  g->ticks(2);
  dt(dtPreStaged, 1);
  g->ticks(1);
  EXPECT_EQ(beeps(), std::vector<double>{660});
  dt(dtStaged, 1);
  g->ticks(1);
  EXPECT_EQ(beeps(), (std::vector<double>{660, 880}));
  EXPECT_EQ(g->console().back(), "Staged.");
  {
    std::lock_guard l(g->a->mu);
    g->a->strip.selfStage = false;
  }

  // Without burnout or self-staging the tree wants the revs up for an unbroken 0.3 s, standing
  // still, off the line lock.
  g->tap(vkBackspace);
  g->ticks(2);
  g->key(vkSpace);
  g->ticks(10);
  g->key(vkSpace, false);
  g->ticks(1);
  EXPECT_EQ(g->a->tree.readyFor, 0) << "letting the gas go starts the count again";
  g->key(vkSpace);
  dt(dtLineLock, 1);
  g->ticks(30);
  EXPECT_EQ(g->a->tree.phase, 0) << "not on the line lock";
  dt(dtLineLock, 0);
  dt(dtSpeed, 0.6);
  g->ticks(30);
  EXPECT_EQ(g->a->tree.phase, 0) << "not while rolling";
  dt(dtSpeed, 0);
  g->ticks(17);
  EXPECT_EQ(g->a->tree.phase, 0);
  g->ticks(1);
  EXPECT_EQ(g->a->tree.phase, 1) << "0.3 s, 18 ticks";
  g->key(vkSpace, false);
}

// The finish at each race length with the tree off: the slip's body, the log's "tree off", the
// hint only on the first slip, the shutdown warning and the stop.
TEST_F(Tree, RaceLengthsAndTheWordsAfterTheFinish) {
  struct row {
    int track;
    double feet;
    std::string name, tail, file;
  };
  const row rows[] = {
      {1, 1000, "1000 feet", "Eighth mile, 5.678 at 120.12. 1000 foot, 7.123 at 143.21 miles per hour.",
       "1000 feet 7.123 @ 143.21 mph"},
      {2, 660, "Eighth mile", "Eighth mile, 5.678 at 120.12 miles per hour.", "Eighth mile 5.678 @ 120.12 mph"},
      {0, 1320, "Quarter mile", "Quarter mile, 8.765 at 155.55 miles per hour.", "Quarter mile 8.765 @ 155.55 mph"},
  };
  begin();
  {
    std::lock_guard l(g->a->mu);
    g->a->strip.tree = 2;
  }
  onStrip(car());
  for (size_t i = 0; i < std::size(rows); i++) {
    const row& r = rows[i];
    SCOPED_TRACE(r.tail);
    {
      std::lock_guard l(g->a->mu);
      g->a->strip.track = r.track;
    }
    g->tap(vkBackspace);
    std::fill(std::begin(g->fake->dt) + dtT60, std::begin(g->fake->dt) + dtTireTemp, 0.0);
    dt(dtRunTimer, 0);
    dt(dtSinceLaunch, 0);
    dt(dtSpeed, 0);
    dt(dtDistance, -0.958);
    g->ticks(3);
    g->key(vkSpace);
    g->ticks(60);
    EXPECT_EQ(g->a->tree.phase, 0) << "an off tree never starts";
    launchAt(g->clock->wallNs());
    EXPECT_FALSE(g->a->tree.rtSaid);
    finishLine f;
    f.speed = 143.214;
    runTo(f, r.feet);
    std::string said = g->console().back();
    EXPECT_EQ(said.rfind("Timeslip. 60 foot, 1.234. 330 foot, 3.456. ", 0), 0u) << said;
    std::string ending = i == 0 ? " Off the gas and B to brake." : "";
    EXPECT_EQ(said.substr(said.size() - r.tail.size() - ending.size()), r.tail + ending);
    auto lines = slipFile();
    ASSERT_EQ(lines.size(), i + 1) << "one more line each pass, the earlier ones kept";
    EXPECT_NE(lines.back().find(": " + r.name + " at Test track; tree off; 60 ft 1.234, 330 ft 3.456, 1/8 mile 5.678 @ 120.12 mph, "
                                "1000 ft 7.123, 1/4 mile 8.765 @ 155.55 mph; " + r.file + "; peak 1.85 g"),
              std::string::npos)
        << lines.back();

    // Far past the line and still fast: warned once.
    g->key(vkSpace, false);
    dt(dtDistance, r.feet + 1301);
    dt(dtSpeed, 41);
    g->ticks(3);
    EXPECT_EQ(this->said("End of the shutdown area ahead. B, brake hard."), int(i) + 1);
    dt(dtSpeed, 0);
    dt(dtDistance, r.feet + 1400.5);
    g->ticks(3);
    EXPECT_EQ(this->said("Stopped, 1401 feet past the finish line."), int(i) + 1) << "halves away from zero";
  }
}

// The held controls spoken as they change, except where the change speaks for itself.
TEST_F(Tree, ControlStatesAreSpoken) {
  struct step {
    uint16_t vk;
    bool down;
    double mph;
    bool gas;
    std::string words;  // "" nothing is said
  };
  struct box {
    std::string gearbox;
    int kind;
    std::vector<step> steps;
  };
  const box boxes[] = {
      {"powerglide",
       1,
       {
           {vkX, true, 0, false, "Transbrake on."},
           {vkX, false, 0, true, ""},  // the launch
           {vkX, true, 0, false, "Transbrake on."},
           {vkX, false, 30, false, "Transbrake off."},
           {vkV, true, 0, false, "Line lock on."},
           {vkV, false, 0, false, "Line lock off."},
           {vkDown, true, 0, false, "Brake."},
           {vkDown, false, 0, false, "Brake off."},
           {vkB, true, 60, false, "Brakes on."},  // the latch's words, not these
           {vkB, false, 60, false, ""},
           {'7', true, 0, false, ""},
           {'7', false, 0, false, ""},
           {vkN, true, 0, false, ""},  // the key dispatch speaks of the missing kit
           {vkN, false, 0, false, ""},
       }},
      {"manual4",
       0,
       {
           {vkZ, true, 0, false, "Clutch in."},
           {vkZ, false, 0, false, "Clutch out."},
           {'7', true, 0, false, "Clutch 70 percent."},
           {'7', false, 0, false, ""},
       }},
  };
  begin();
  g->fake->features = 0;  // no nitrous kit
  for (const box& b : boxes) {
    vuveru::CarSpec c = car(b.gearbox);
    c.Drivetrain->AutoClutch = false;
    if (g->a->drv.on) g->tap(vkG);
    onStrip(c, b.kind);
    for (const step& s : b.steps) {
      SCOPED_TRACE(b.gearbox + " key " + std::to_string(s.vk) + (s.down ? " down" : " up"));
      dt(dtSpeed, s.mph);
      dt(dtWheelMph, s.mph);
      if (s.gas) g->key(vkSpace);
      g->ticks(1);
      size_t before = g->console().size();
      g->key(s.vk, s.down);
      g->ticks(1);
      auto lines = g->consoleSince(before);
      if (s.words.empty())
        EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
      else
        EXPECT_EQ(lines, std::vector<std::string>{s.words});
      if (s.gas) g->key(vkSpace, false);
      dt(dtSpeed, 0);
      g->ticks(1);
    }
  }
}

// A car with a nitrous kit hears the switch.
TEST_F(Tree, NitrousIsSpokenOnACarWithAKit) {
  begin();
  g->fake->features = 4;
  onStrip(car());
  ASSERT_EQ(g->a->features & 4, 4);
  g->key(vkN);
  g->ticks(1);
  EXPECT_EQ(g->console().back(), "Nitrous.");
  g->key(vkN, false);
  g->ticks(1);
  EXPECT_EQ(g->console().back(), "Nitrous off.");
}

TEST(SlipDate, MonthDayYearAndATwelveHourClock) {
  setenv("TZ", "UTC", 1);
  tzset();
  // 5 March 2025, 14:07:30 UTC.
  EXPECT_EQ(app::slipDate(1741183650LL * 1'000'000'000), "Mar 5, 2025 2:07 PM");
  EXPECT_EQ(app::slipDate(1741132800LL * 1'000'000'000), "Mar 5, 2025 12:00 AM");
  EXPECT_EQ(app::slipDate(1741176000LL * 1'000'000'000), "Mar 5, 2025 12:00 PM");
}

// Back to the line while the tree is coming down: its lights are neither played nor taken as the
// next pass's, so a launch on the next tree is judged against that tree alone.
TEST_F(Tree, ATreeCutShortLeavesNoLightsForTheNextPass) {
  begin("tree cut short");
  onStrip(car());
  stageAndRev();
  ASSERT_TRUE(untilPhase(2));
  for (int i = 0; i < 5 && g->a->tree.amberHeard.load() == 0; i++) g->ticks(1);
  ASSERT_NE(g->a->tree.amberHeard.load(), 0);
  g->key(vkSpace, false);
  g->tap(vkBackspace);  // before the green's timer
  int greens = 0;
  for (int i = 0; i < 60; i++) {
    g->ticks(1);
    auto f = toneFreqs();
    greens += int(std::count(f.begin(), f.end(), 1568));
  }
  EXPECT_EQ(greens, 0) << "the green of the tree cut short is not played";
  EXPECT_EQ(g->a->tree.greenHeard.load(), 0);
  EXPECT_EQ(g->a->tree.amberHeard.load(), 0);

  // The next tree runs on its own lights.
  g->key(vkSpace);
  ASSERT_TRUE(untilPhase(2));
  for (int i = 0; i < 60 && g->a->tree.greenHeard.load() == 0; i++) g->ticks(1);
  EXPECT_NE(g->a->tree.greenHeard.load(), 0);
  g->key(vkSpace, false);
}

// A bracket race: the slower dial-in's tree comes down first, by the difference.
TEST_F(Tree, DialInsSetTheHeadStart) {
  struct row {
    double mine, theirs;
    bool timeTrial;
    double myDelay, oppDelay;
  };
  const row rows[] = {
      {12.0, 10.5, false, 0, 1.5}, {10.5, 12.0, false, 1.5, 0}, {11, 11, false, 0, 0},
      {12.0, 10.5, true, 0, 0},    {12.0, 0, false, 0, 0},
  };
  begin();
  onStrip(car());
  for (const row& r : rows) {
    std::lock_guard l(g->a->mu);
    g->a->race.myDial = r.mine;
    g->a->race.oppDial = r.theirs;
    g->a->race.timeTrial = r.timeTrial;
    g->a->tree.kind = 0;
    double before = g->clock->wallSeconds();
    g->a->dropTree();
    EXPECT_NEAR(g->a->race.myDelay, r.myDelay, 1e-9) << r.mine << " against " << r.theirs;
    EXPECT_NEAR(g->a->race.oppDelay, r.oppDelay, 1e-9) << r.mine << " against " << r.theirs;
    EXPECT_NEAR(g->a->race.myGreen, before + 0.069659863 + r.myDelay + 0.4, 1e-6);
  }
}
