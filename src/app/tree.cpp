// The player's lane between the staging beams and the end of the shutdown area: the staging
// beeps, the Christmas tree heard as tones, the reaction time, the red light, the finish line and
// the words after it. All of it runs with the application lock held, on the tick.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "vuveru/format_number.h"

namespace app {

namespace {

constexpr double treeGain[] = {0.6, 1.0, 1.8, 2.4};
constexpr double finishFeet[] = {1320, 1000, 660};
constexpr const char* treeNames[] = {"Pro tree, .400", "Sportsman tree, .500", "Off"};

// The sound card plays a tone this long after the sound thread mixes its first sample.
constexpr int64_t outputLatencyNs = 69'659'863;

// Three decimals without the leading zero: .450, 1.200.
std::string F(double seconds) {
  std::string s = fmt::format("{:.3f}", seconds);
  if (s.rfind("0", 0) == 0) s.erase(0, 1);
  return s;
}

}  // namespace

double treeVolumeGain(int level) { return treeGain[std::clamp(level, 0, 3)]; }

const char* treeName(int kind) { return treeNames[std::clamp(kind, 0, 2)]; }

double App::treeVolumeGain() const { return app::treeVolumeGain(strip.treeVol); }

void App::resetTree() {
  pass.fetch_add(1);
  int kind = std::clamp(strip.tree, 0, 2);
  // A race needs a tree.
  if (kind == 2 && oppPresent()) kind = 0;
  tree.kind = kind;
  tree.phase = 0;
  tree.readyFor = 0;
  tree.activateAt = {};
  tree.amberHeard.store(0);
  tree.greenHeard.store(0);
  tree.rtSaid = false;
  tree.rt = 0;
  tree.red = tree.redEarly = false;
  tree.finishDone = false;
  tree.maxMph = 0;
  tree.stoppedSaid = tree.endWarned = false;
  tree.chute = false;
  tree.preWas = tree.stagedWas = false;
  if (cue) cue->setRoad(0, 0, 0);
}

std::string App::stagingWords() {
  std::string s = strip.selfStage ? "A foot and a half behind the beams. Creep forward with light gas, Shift and Up "
                                    "Arrow: a low beep is pre-staged, a higher beep is staged. Stop with B. "
                                  : "Staged. ";
  if ((burnoutGuide() || strip.selfStage) && strip.tree != 2)
    s += "Once you're staged, the tree starts on its own in a second or two: bring up the revs. ";
  if (strip.tree == 0)
    s += "Pro tree: bring up the revs and the tree starts. One tone for the three ambers, then green four tenths "
         "later. ";
  else if (strip.tree == 1)
    s += "Sportsman tree: bring up the revs and the tree starts. Three amber tones half a second apart, then green. ";
  return s;
}

void App::treeTick(const heldKeys& keys, double dt, double gas, const pista::DrivetrainReadings& d) {
  const double gain = treeVolumeGain();
  const double finish = finishFeet[std::clamp(strip.track, 0, 2)];

  // 1. What the controls are doing.
  keyStates(keys, gas, d);

  // 2. Staging beeps: low for the pre-stage beam, higher for the stage beam.
  if (!drv.started && d.SpeedMph < 5) {
    if (d.PreStaged && !tree.preWas && cue) cue->beep(660, 0.06, 0.12 * gain);
    if (d.Staged && !tree.stagedWas) {
      if (tree.preWas || !d.PreStaged) {
        if (cue) cue->beep(880, 0.06, 0.12 * gain);
        if (strip.selfStage) say("Staged.");
      } else if (cue) {
        // Both beams in one tick: the two beeps still come apart.
        auto* c = cue.get();
        timers.after(std::chrono::milliseconds(120), [c, gain] { c->beep(880, 0.06, 0.12 * gain); });
      }
    }
    tree.preWas = d.PreStaged;
    tree.stagedWas = d.Staged;
  }

  // 3. The tree.
  if (tree.kind != 2) {
    if (tree.phase < 2 && d.RunTimer > 0) {
      tree.phase = 2;
      tree.red = tree.redEarly = true;
      redLight("Red light. You left before the tree came down.");
    } else if (tree.phase == 0) {
      bool ready = d.Staged && d.SpeedMph < 0.5 && (gas >= 0.5 || burnoutGuide() || strip.selfStage) && !d.LineLock &&
                   burn.phase == 0 && oppReady();
      tree.readyFor = ready ? tree.readyFor + dt : 0;
      if (tree.readyFor >= 0.3 - 1e-9) {
        tree.phase = 1;
        auto uniform = [&] { return double(rng() >> 11) * 0x1.0p-53; };
        double wait = 0.6 + 0.5 * uniform();
        if (burnoutGuide() || strip.selfStage) wait = 1.2 + 0.8 * uniform();
        tree.activateAt = clock->now() + std::chrono::duration_cast<Clock::time_point::duration>(
                                             std::chrono::duration<double>(wait));
      }
    } else if (tree.phase == 1 && clock->now() > tree.activateAt) {
      tree.phase = 2;
      dropTree();
    }
  }

  // 4. The launch, measured against the tone the player heard.
  if (d.RunTimer > 0 && !tree.rtSaid && !tree.redEarly && tree.kind != 2) {
    tree.rtSaid = true;
    // The run timer counts from the moment the car left.
    const int64_t L = clock->wallNs() - int64_t(std::llround(d.RunTimer * 1e9));
    race.myStart = double(L) / 1e9;
    const int64_t green = tree.greenHeard.load();
    const int64_t R = tree.kind == 1 ? tree.amberHeard.load() : green;
    if (green != 0 && L >= green) {
      tree.rt = double(L - R) / 1e9;
    } else {
      tree.red = true;
      tree.rt = R != 0 ? double(L - R) / 1e9 : -0.4;
      redLight("");
    }
    event(fmt::format("reaction time {:.3f} (red {})", tree.rt, tree.red));
  }

  // 5.
  tree.maxMph = std::max(tree.maxMph, d.SpeedMph);

  // 6. The finish line.
  if (drv.started && !tree.finishDone && d.DistanceFt >= finish) {
    tree.finishDone = true;
    if (strip.finishTone && cue) {
      cue->beep(2093, 0.12, 0.3);
      auto* c = cue.get();
      timers.after(std::chrono::milliseconds(140), [c] { c->beep(1568, 0.25, 0.3); });
    }
    drv.finished = true;
    double et = 0, trap = 0;
    switch (std::clamp(strip.track, 0, 2)) {
      case 0:
        et = d.T1320, trap = d.Trap1320;
        break;
      case 1:
        et = d.T1000, trap = d.SpeedMph;  // no trap at 1000 feet: the speed at the line
        break;
      default:
        et = d.T660, trap = d.Trap660;
        break;
    }
    if (!tree.red && et > 0 && spec) lastET[fmt::format("{}|{}", spec->Name, int64_t(finish))] = et;
    timeslip(raceFinishWords(et, d), d);
    race.slipText = drv.slip;
    race.kindAt = tree.kind;
    race.redAt = tree.red;
    saveGhost(et, trap);
    noteRun();
    if (newGhost && strip.other == 2) {
      newGhost = false;
      say("A new best for this car: it is your ghost from the next run.");
      oppForget();
    }
  }

  // 7.
  oppTick(last, d);

  // 8-9. After the finish: the end of the shutdown area, and the stop.
  if (tree.finishDone && !tree.endWarned && d.DistanceFt > finish + 1300 && d.SpeedMph > 40) {
    tree.endWarned = true;
    say("End of the shutdown area ahead. B, brake hard.");
  }
  if (tree.finishDone && !tree.stoppedSaid && d.SpeedMph < 0.5 && tree.maxMph > 20) {
    tree.stoppedSaid = true;
    say(fmt::format("Stopped, {} feet past the finish line. Backspace takes you back to the start line.",
                    int64_t(vuveru::roundTo(0, d.DistanceFt - finish))));
  }

  // 10. Road sounds.
  if (cue) {
    const double v = d.SpeedMph;
    double wind = std::min(0.6, 0.6 * (v / 200) * (v / 200));
    double scrub = v > 1 ? std::min(1.0, v / 40) * d.Brake : 0;
    double flap = d.Parachute && v > 10 ? std::min(1.0, v / 150) : 0;
    cue->setRoad(wind, scrub, flap);
  }
}

void App::dropTree() {
  const double gain = treeVolumeGain();
  const bool opp = oppLoaded();
  if (opp) setDials();

  race.myDelay = race.oppDelay = 0;
  if (!race.timeTrial && race.myDial > 0 && race.oppDial > 0) {
    // The slower car's tree comes down first.
    race.myDelay = race.oppDial > race.myDial ? race.oppDial - race.myDial : 0;
    race.oppDelay = race.myDial >= race.oppDial ? race.myDial - race.oppDial : 0;
  }

  const double T = tree.kind == 1 ? 1.5 : 0.4;
  const double B = clock->wallSeconds() + double(outputLatencyNs) / 1e9;
  race.myGreen = B + race.myDelay + T;
  race.oppGreen = 0;
  if (opp) {
    race.oppGreen = B + race.oppDelay + T;
    armOpponent(race.oppGreen);
  }
  event(std::string("tree down: ") + treeName(tree.kind));

  if (!cue) return;
  auto* c = cue.get();
  const uint64_t mine = pass.load();
  // Neither the timers nor the sound thread take the application lock: a tone of a pass that is
  // over (the car went back to the line) is neither played nor heard as this pass's light.
  auto tone = [this, c, mine](double at, double freq, double length, double vol, std::atomic<int64_t>* heard) {
    auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(at));
    timers.after(delay, [this, c, mine, freq, length, vol, heard] {
      if (pass.load() != mine) return;
      std::function<void()> onStart;
      if (heard)
        onStart = [this, mine, heard] {
          if (pass.load() == mine) heard->store(clock->wallNs() + outputLatencyNs);
        };
      c->toneAt(freq, length, vol, false, std::move(onStart));
    });
  };
  const double amberVol = 0.25 * gain, greenVol = 0.32 * gain;
  const double at = race.myDelay;
  if (tree.kind == 1) {
    tone(at, 1046, 0.12, amberVol, nullptr);
    tone(at + 0.5, 1046, 0.12, amberVol, nullptr);
    tone(at + 1.0, 1046, 0.12, amberVol, &tree.amberHeard);
    tone(at + 1.5, 1568, 0.25, greenVol, &tree.greenHeard);
  } else {
    tone(at, 1046, 0.12, amberVol, &tree.amberHeard);
    tone(at + 0.4, 1568, 0.25, greenVol, &tree.greenHeard);
  }
}

void App::redLight(const std::string& message) {
  const double gain = treeVolumeGain();
  if (cue) cue->toneAt(220, 0.6, 0.3 * gain, true, nullptr);
  tree.red = true;
  if (!message.empty()) say(message);
  event("red light");
}

std::string App::rtWords() {
  if (tree.kind == 2) return "";
  if (tree.redEarly) return "Red light, left before the tree. ";
  if (!tree.rtSaid) return "";
  if (tree.kind == 1)
    return tree.red ? "Red light, reaction time " + F(std::max(0.0, tree.rt)) + ". "
                    : "Reaction time " + F(tree.rt) + ". ";
  return tree.red ? "Red light, minus " + F(std::fabs(tree.rt)) + ". " : "Reaction time " + F(tree.rt) + ". ";
}

}  // namespace app
