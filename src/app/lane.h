#pragma once
// The other lane: a second car on the strip with its own simulator instance and its own thread,
// which loads the car, steps it sixty times a second, drives it and publishes where it is. Records
// are shared between the application, the lane thread, the sound thread and timers, so each is
// held by shared pointers: a closed instance or a replaced lane stays a valid object until its
// last reader lets go.
#include <array>
#include <atomic>
#include <condition_variable>
#include <expected>
#include <functional>
#include <span>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shared_slot.h"
#include "pista/pista.h"
#include "racing/driver.h"
#include "racing/ghost.h"
#include "racing/racers.h"
#include "spatial/source.h"
#include "vuveru/car_spec.h"

namespace app {

struct App;

// Race lengths by the strip setting: quarter mile, 1000 feet, eighth mile.
inline constexpr int laneFeet[] = {1320, 1000, 660};

// Written by the application's tick under the lane's lock; the lane copies it every step.
struct oppRace {
  int64_t reset = 0;   // the run generation: every change puts the car back on the line
  bool armed = false;  // the player is staged: the lane may stage and launch
  double greenAt = 0;  // this lane's green, Unix seconds; 0 while the tree has not dropped
  double finish = 1320;
  int track = 0;
};

// Written by the lane thread under its lock; cleared with every new generation.
struct oppLane {
  bool ready = false;  // staged and ready for the tree
  bool launched = false;
  double startAt = 0, rtn = 0;  // launch moment; reaction time, -1 without a green
  bool finished = false;
  double finishAt = 0, et = 0, mph = 0;
  double t60 = 0, t330 = 0, t660 = 0, trap660 = 0, t1000 = 0;  // a computer racer's, at its finish
  bool done = false;  // launched and come to a stop
  double ft = 0, speed = 0;
  bool stalled = false;
  bool flipped = false;  // went over backwards: its run is over
};

// The lane thread's own state.
struct aiState {
  bool parked = false;
  int64_t reset = 0;
  int box = -1;  // 0 manual, 1 automatic, 2 clutchless, -1 no drivetrain group
  double launchRPM = 0;
  int features = 0;
  int catchTicks = 0;
  double cranking = 0;  // seconds the starter has run; 0 not cranking
  bool running = false;
  double releaseAt = 0, released = 0, rtn = 0;
  double clutch = 0, throttle = 0;
  racing::SpinLift spin;     // the wheelspin decisions of this run
  racing::ManualShift shift;  // a manual gearbox's shift in progress
  bool chute = false;
  double maxMph = 0, readyFor = 0;
  double lag = 0;  // learned launch lag, seconds (under the lane's lock)
  int hz = 0, baseHz = 0;
  double load = 0;
  int over = 0;
  bool nitrous = false;
  double creep = 0;
  bool geared = false;  // first gear is in for this run
  bool flipped = false;  // over backwards this run: the engine is off until the next
};

// The lane's simulation frequency from the library's own: half of it, at least 4000 Hz.
int laneHz(int baseHz);

// The sound thread's buffer of one lane: its sound read from the instance, made mono, and handed
// out a block at a time once enough is in hand.
struct laneAudio {
  std::vector<int16_t> aRead;  // interleaved stereo as read
  std::vector<float> aRes;     // buffered mono, at most 16,384 samples
  std::vector<float> aMono;    // the block handed out
  bool aReady = false;         // filled far enough to be heard
  // Reads up to the frames the span holds; answers the frames delivered.
  using reader = std::function<int64_t(std::span<int16_t>)>;
  // Adds one block of n = out.size()/2 frames: straight to both ears, or through the source.
  void mix(const reader& read, std::span<float> out, spatial::Source* src, bool center);
  void clear();
};

// Ends the lane's waits: the stop, and in hand-stepped runs each step the tick asks for.
struct laneSignal {
  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;
  int64_t asked = 0, taken = 0;  // hand-stepped: steps asked for and steps done
};

struct opponent {
  App* a = nullptr;
  int kind = 0;  // 0 empty lane, 1 computer racer, 2 ghost
  std::string key, name, words;
  std::shared_ptr<const vuveru::CarSpec> spec;  // set by the loader before ready
  int rc = -1;                                  // the racer's row
  racing::skillTraits sk{};
  racing::ghostRun ghost;
  double pan = 1;  // +1 heard to the right (the player in the left lane), -1 to the left
  std::shared_ptr<pista::Sim> sim;  // the lane thread's
  sharedSlot<pista::Sim> cur;  // the running instance; empty before and after
  laneSignal stop;
  std::unique_ptr<spatial::Source> src;
  std::mutex mu;  // race, lane, failed, rpm, thr, ai.lag
  oppRace race;
  oppLane lane;
  std::atomic<bool> ready{false};
  std::string failed;
  aiState ai;
  racing::Dice dice{0};  // the driver's reaction times and lifts; seeded by the game
  // The sound thread's own.
  laneAudio audio;
  std::shared_ptr<pista::Sim> aSim;
  bool replay = false;
  std::string script;  // the generated script's file stem; empty: "other lane"
  bool center = false;
  double rpm = 0, thr = 0;
  // Stepped only when the tick asks (tests that move the clock by hand), else by its own ticker.
  bool handStepped = false;
  std::atomic<bool> ended{false};  // the lane thread has finished
  // How long each step took, in 0.05 ms bins (the last bin holds everything longer).
  std::array<std::atomic<uint32_t>, 512> stepTimes{};

  // The lane thread's body: loads the car (none: the racer's own), then runs until stopped.
  void loadAndRun(std::filesystem::path enginesDir, std::filesystem::path workDir, std::filesystem::path prog,
                  std::shared_ptr<const vuveru::CarSpec> car, double volume, uint64_t generation);
  void run();
  // One 60 Hz step; false once stopped.
  bool step();
  void resetCar(pista::Sim& s);
  void track(const oppRace& rc, const pista::Readings& r, const pista::DrivetrainReadings& d);
  void detail(const pista::Readings& r);
  void startEngine(double dt, const pista::Readings& r);
  void ghostTick(const oppRace& rc, double dt, const pista::Readings& r);
  void driveTick(const oppRace& rc, double dt, const pista::Readings& r, const pista::DrivetrainReadings& d);
  std::pair<oppLane, oppRace> snapshot();
  void close();
  bool closed();
  // Hand-stepped runs: one step of the running lane, waited for; nothing while it loads.
  void stepOnce();
  // Sound thread: adds this lane into the interleaved stereo block.
  void mix(std::span<float> out);
  double nowSec();

 private:
  void fail(const std::string& text);
  // Waits for the next step or the stop; false on the stop.
  bool waitStep(std::chrono::steady_clock::time_point next);
};

// Every lane thread the application started; the destructor stops and joins them.
struct laneThreads {
  struct entry {
    std::shared_ptr<opponent> op;
    std::thread th;
  };
  std::mutex mu;
  std::vector<entry> all;
  std::atomic<uint64_t> generation{0};  // numbers each lane's script file

  void start(std::shared_ptr<opponent> op, std::function<void()> body);
  // Joins the lanes whose threads have ended.
  void reap();
  ~laneThreads();
};

// Number words of the race: "%.3f" and "%.2f" without one leading zero.
std::string fmt3(double x);
std::string fmt2(double x);
// A reaction time in the words of a tree kind.
std::string rtWordsN(int kind, double x);
// The engine script of an identifier read from outside (a car, a ghost or a replay file): no
// rooted, drive-letter or network path, and resolving under the engines folder.
std::expected<std::string, std::string> laneEnginePath(const std::filesystem::path& enginesDir, std::string_view id);

}  // namespace app
