#pragma once
// State blocks of the subsystems around the engine stand: the strip, the dyno, tuning, career,
// controllers and online services. Each holds what the core reads of it; the subsystems that own
// them fill them in.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.h"
#include "career/career.h"
#include "chassis/models.h"
#include "controls/clutch_models.h"
#include "controls/mapping.h"
#include "controls/poller.h"
#include "controls/wizard.h"
#include "pista/readings.h"
#include "app/online_state.h"
#include "app/update_state.h"
#include "racing/decide.h"
#include "racing/ghost.h"

namespace vuveru {
struct CarSpec;
}

namespace app {

// The car around the engine: its tank, coolant and oil, and what has been sent to the simulator
// and said of them since the car was loaded.
struct chassisState {
  chassis::Fuel fuel;
  chassis::Cooling cool;
  chassis::Oil oil;
  bool oilSaid = false;
  double oilLowT = 0;     // s the oil has been well short without a break
  double fullLb = 0;      // the car's weight with the tank full
  double fullRear = 0;    // its rear weight share with the tank full
  double startGal = 0;    // what the crew fills the tank to
  double pumpLbHr = 0;    // 0: always enough
  double injLbHr = 0;     // each injector; 0: a carburettor or injectors big enough
  double ambientC = 25;
  double lastUsedKg = -1;  // the simulator's fuel used at the previous tick; -1 before the first
  double sentSupply = -1;  // kg/s; -1 forces a send
  double sentKnock = 1;
  double sentKg = 0, sentRear = 0;
  double damage = 0;  // gathered and not yet sent
  int heatSaid = 0;   // the highest heat stage already spoken
  bool emptySaid = false, starveSaid = false;
  bool flipSaid = false;  // the flip message was given; the start line re-arms it
  bool ok = false;        // the first tick after set-up has sent the fixed values
};
// The player's drag strip settings, kept in "game.txt".
struct stripSettings {
  int tree = 0;        // 0 Pro tree, 1 Sportsman tree, 2 off
  int track = 0;       // 0 quarter mile, 1 1000 ft, 2 eighth mile
  bool selfStage = false;
  bool burnout = true;
  bool finishTone = true;
  int treeVol = 2;     // 0 quiet .. 3 very loud
  int other = 0;       // 0 empty, 1 computer racer, 2 ghost
  int racer = -1;      // -1 the racer closest to the player's car, else a row of the racer table
  int skill = 1;       // 0 rookie, 1 club racer, 2 pro
  int raceType = 0;    // 0 heads-up, 1 bracket
  int lane = 0;        // 0 left, 1 right
  std::string venue;   // empty: the test track
  bool operator==(const stripSettings&) const = default;
};

// The money side of the last shop or dyno-advice change, kept for one undo.
struct shopUndoMoney {
  int64_t cost = 0;    // dollars that change took; 0 when nothing was paid
  bool spare = false;  // the part it replaced went on the shelf, as shelved
  career::Spare shelved;
  // The part came off the shelf for it, so an undo puts this spare back.
  std::optional<career::Spare> taken;
  bool operator==(const shopUndoMoney&) const = default;
};

// The career in memory and free play set aside while career mode is on.
struct careerState {
  std::shared_ptr<career::Career> c;  // stays after leaving, so Continue and the saves still work
  bool on = false;
  // The last career file read was there but not a career: a new one overwrites it.
  bool damagedFile = false;
  std::filesystem::path freeCars;
  stripSettings freeStrip;
  std::shared_ptr<vuveru::CarSpec> freeCar;  // unsaved edits included
  double lastGal = -1;  // the tank at the last charged pass, gallons; below 0: none
  // What a pass and a repair need from the car's guided steps, worked out once per car load.
  bool partsKnown = false;
  int64_t tireCost = 0;
  bool boosted = false;
  std::optional<shopUndoMoney> undo;  // none: nothing to give back
};

// The computer racers by index, as "game.txt" names them.
const std::vector<std::string>& racerNames();

// What "game.txt" holds.
struct gameFile {
  bool tutorialDone = false;
  std::map<std::string, std::string> positions;  // menu path -> label
  stripSettings strip;
};
gameFile parseGameFile(std::string_view text);

// What "sound.txt" holds: the game's volume and its bass and treble in dB, each within its range.
struct soundLevels {
  double volume = 1;
  double bassDB = 0;
  double trebleDB = 0;
};
soundLevels parseSoundFile(std::string_view text);
std::string gameFileText(const gameFile& g);
// The player's lane for one pass, from the staging beams to the end of the shutdown area.
struct treeState {
  int kind = 0;   // this pass's tree: 0 Pro, 1 Sportsman, 2 off
  int phase = 0;  // 0 waiting to be staged and ready, 1 about to start, 2 started (or red before it)
  double readyFor = 0;  // seconds the start conditions have held unbroken
  Clock::time_point activateAt{};
  // Unix nanoseconds at which the player heard the last amber and the green; 0 not yet. Written
  // by the sound thread when it mixes the tone's first sample.
  std::atomic<int64_t> amberHeard{0}, greenHeard{0};
  bool rtSaid = false;  // the launch has been measured
  double rt = 0;        // reaction time, seconds
  bool red = false, redEarly = false;
  bool preWas = false, stagedWas = false;
  bool finishDone = false;
  double maxMph = 0;  // highest speed of this pass
  bool stoppedSaid = false, endWarned = false;
  bool chute = false;  // the parachute is out
  std::map<uint16_t, bool> prev;  // control keys held at the last tick
};

// One race against the other lane; the tree's share of it.
struct raceState {
  double myGreen = 0, oppGreen = 0;  // Unix seconds at which each lane hears its green
  double myDelay = 0, oppDelay = 0;  // a bracket race's head start
  double myDial = 0, oppDial = 0;
  bool timeTrial = false;
  double myStart = 0;  // Unix seconds of the player's launch
  std::string slipText;
  int kindAt = 0;
  bool redAt = false;
  bool atFinish = false;  // the finish runs its extra race step
  // The pass's rows, one per tick from the tree's start: the player's car with the wall-clock
  // moment of each, and the other lane's car.
  std::vector<::racing::ghostRow> rec, oppRec;
  std::vector<double> recAbs;
  // The decision and what was said of it; each race is decided and spoken once.
  bool decided = false, said = false;
  ::racing::Result result;
  std::string careerMsg;  // the career's words on the decided race, spoken after the result
  bool oppRedSaid = false, oppFlipSaid = false;
  double myFinishAt = 0, myET = 0;
  bool myDone = false;  // the player's lane can no longer finish
  std::string slip;     // the other lane's timeslip
  std::string resultText;
  double resultAt = 0;
  bool saved = false;
};
// An open typed entry: a number (RPM hold, idle speed, rev limiter) or a text.
struct numEntry {
  int what = 0;  // number entries: 0 RPM hold, 1 idle speed, 2 rev limiter
  std::string buf;
  bool text = false;
  int64_t max = 0;  // most characters of a text entry; 0 or less: no limit
  std::function<void(const std::string&)> onText;
};

// The strip's driving state: one record, reused for every visit to the strip. Gears are the
// simulator's (-2 reverse, -1 neutral, 0 first); a clutch pedal runs from 0 (up, engaged) to 1
// (down, free).
struct drive {
  bool on = false;  // the car is on the strip
  int box = 0;      // gearbox kind: 0 manual, 1 automatic, 2 clutchless
  std::optional<::controls::ClutchKeyboard> kb;  // made by setupCar
  std::optional<::controls::AutoClutch> ac;
  bool holdBrake = false;  // the game holds the brake until gas, transbrake or line lock
  bool launchReq = false;  // L since the last tick
  bool launched = false;   // a clutchless car has let its clutch out for this pass
  int lastGear = -1;
  double pedal = 0;  // clutch pedal of the last tick, before the burnout guide's say
  bool tb = false, ll = false;  // transbrake and line lock as last sent
  double brake = 0;             // as last sent
  std::array<bool, 8> armed{};  // per gear: the shift-point beep may sound again
  double spin = 0;              // seconds of wheelspin in this run
  bool spinSaid = false, spinning = false;
  bool started = false, finished = false;
  bool stagedSay = false;
  Clock::time_point grindAt{};
  double lowRPM = 0;  // seconds the running engine has been below 250 RPM
  std::string slip;   // the last timeslip
  int sel = 0;        // the in-car adjustment chosen with Q
  double idleFloor = 0;
  bool tbHint = false;
  bool resetting = false;  // a run reset was queued and not yet seen in the readings
  // The start-line reset puts first in by itself: that gear change is not spoken, so it cannot cut
  // off the start-line words. A shift of the player's clears it.
  bool lineGear = false;
  // The start line's first gear of an automatic waits for the revs the engine still carries to
  // come down: a converter couples at once, and no brakes hold a car against it at full revs.
  bool gearWait = false;
  bool autoHint = false;
  bool brakeOn = false;  // the brake latch
  bool downWas = false, gasWas = false;
  Clock::time_point neutralAt{};
  bool tbStopSaid = false;
};

// At or below this an automatic's first gear goes in at the start line: far under any converter's
// stall, where the brakes hold the car.
inline constexpr double lineGearRPM = 1500;

// The burnout guide's state.
struct burnoutState {
  int phase = 0;  // 0 no guide, 1 back into the water, 2 in it, 3 burning out, 4 back up, 5 roll in
  double wet = 0;
  double grip = -1;  // the track grip last sent; -1 none yet
  double spin = 0, stillFor = 0;
  Clock::time_point nextBeep{};
  std::set<std::string> said;
  double clutch = 0;
  double rearAt = 0, expect = 0;
  bool placed = false, wasIn = false;
  Clock::time_point nextSpray{};
  bool creep = false;    // the tick holds the throttle to 0.02
  bool autoRoll = false;
  bool gasLock = false;  // the tick holds the throttle at 0
  bool gasWas = false;
  std::string held;  // the burnout's verdict, said with the re-arm words that follow it at once
};

// Key codes now down, as the key dispatch keeps them.
using heldKeys = std::map<uint16_t, bool>;

// An in-car adjustment: its name, its spoken value and a one-step change.
struct adjItem {
  std::string name;
  std::function<std::string()> value;
  std::function<std::string(int)> change;
};

// The controls of one tick, from the game controllers.
using controls = ::controls::Controls;
// Control indices the strip reads.
inline constexpr int ctlShiftUp = ::controls::ShiftUp, ctlShiftDown = ::controls::ShiftDown,
                     ctlTransbrake = ::controls::Transbrake, ctlLineLock = ::controls::LineLock,
                     ctlLaunch = ::controls::Launch, ctlSpeakRPM = ::controls::SpeakRPM;

// The game controllers: the poller, the mapping in use and its reader, and the clutch dialog.
struct ctlState {
  std::unique_ptr<::controls::Poller> p;  // none when controllers cannot be read
  ::controls::Mapping m;                  // the mapping in use
  ::controls::Reader r;
  std::unique_ptr<::controls::Wizard> wiz;  // the controller setup wizard, while it runs
  bool set = false;  // the clutch settings dialog is open
  int setSel = ::controls::ReleaseTime;
  double base = 0.8;  // the mapping's own clutch release time, kept apart from a car's own
  controls last;      // the controls read last; the next tick uses its gas
};

}  // namespace app
