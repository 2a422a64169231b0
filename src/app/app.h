#pragma once
// The application record: all game state, guarded by one lock, and the game's glue as its
// methods, one file per area of play.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ambience/spaces.h"
#include "ambience/tone.h"
#include "app/clock.h"
#include "app/dyno.h"
#include "app/hooks.h"
#include "app/lane.h"
#include "app/replay.h"
#include "app/runlog.h"
#include "app/session_log.h"
#include "app/timers.h"
#include "app/tuning.h"
#include "career/events.h"
#include "career/prices.h"
#include "menu/menu.h"
#include "online/client.h"
#include "pista/pista.h"
#include "platform/platform.h"
#include "racing/record.h"
#include "spatial/cues.h"
#include "tracks/tracks.h"
#include "vuveru/car_spec.h"
#include "vuveru/catalog.h"
#include "vuveru/editor.h"
#include "vuveru/script.h"

namespace app {

// Every car the player can pick: the fresh ones the engines give, then the saved ones.
struct carChoices {
  std::vector<std::shared_ptr<vuveru::CarSpec>> cars;
  int64_t fresh = 0;  // how many of them are fresh
};

// A command: something for the player's simulator instance, run by the tick.
using Command = std::function<void(pista::Sim&)>;
using time_point = Clock::time_point;

// How a run of the game is set up. The game uses the defaults; tests point it at their own
// program folder and drive the tick and the sound by hand.
struct Options {
  std::filesystem::path programFolder;  // empty: the executable's folder
  bool tickThread = true;               // false: tests call tick() themselves
  bool soundThread = true;
  bool keyReader = true;
  bool watchdogThread = true;
  std::shared_ptr<Clock> clock;  // null: the steady clock
  std::optional<uint64_t> seed;  // the strip's random generator; none: seeded at random
  // Where the game controllers come from; none: SDL's.
  std::function<::controls::Source()> controllerSource;
  // Where updates come from and what vouches for them; the build's own unless a test says.
  online::UpdateSource update;
  // Where the installer is downloaded; empty: "Vantory update" in the system's temporary folder.
  std::filesystem::path updateFolder;
  // The game's server for backups and the leaderboards; empty: the build's default endpoint. A
  // certificate file to trust besides the system's; empty: the system's alone.
  std::string server;
  std::string serverCA;
};

// A shop or dyno-advice change under way: the car as it was, and the money undo record the change
// replaces, so a car that will not load puts both back.
struct shopChange {
  std::shared_ptr<vuveru::CarSpec> before;
  std::optional<shopUndoMoney> undo;
};

// A copy of the car that shares nothing with it, for undo, the loader and the background save.
std::shared_ptr<vuveru::CarSpec> deepCopy(const vuveru::CarSpec& car);

// Thrown by fatal inside start-up, which turns it into its answer.
struct fatalExit {
  std::string message;
};

struct App {
  explicit App(Options o);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Options opts;
  std::shared_ptr<Clock> clock;

  // Later subsystems' state blocks; their owners fill them.
  updateState up;
  std::filesystem::path prog;
  onlineState ol;
  careerState cr;
  chassisState ch;
  // The car before the last shop or dyno-advice change; none: nothing to put back.
  std::shared_ptr<vuveru::CarSpec> shopPrev;
  // The shop's car saves, one at a time in the order made.
  tuneWriter carSaves;
  bool loading = false;
  burnoutState burn;
  tuningState tun;
  ecuState ecu;
  dynoState dy;
  // The tick's throttle scale: traction control's cut, 1 without a tune.
  double ecuScale = 1;
  runlogState run;

  std::unique_ptr<platform::Speaker> sp;
  std::filesystem::path dir, carsDir, enginesDir, workDir;

  std::mutex mu;  // the application lock
  std::shared_ptr<vuveru::CarSpec> spec;
  std::string source;
  // The car's engine script as read at its load (none when it does not parse), so no key waits
  // for a parse while holding the lock.
  std::shared_ptr<const vuveru::Script> script;
  // The open car editor, over the record spec points to; none while no editor is open.
  std::unique_ptr<vuveru::Editor> ed;
  bool dirty = false;
  double gas = 0;
  bool running = false;
  bool settleArmed = false;
  time_point cranking{};
  int64_t caught = 0;
  bool dyno = false;
  double volume = 1;
  int64_t carIdx = 0;
  pista::Readings last;
  pista::ExtReadings lastExt;
  int features = 0;
  bool nitrous = false;
  double timing = 0, enrich = 1, boost = 0;
  int64_t locks = 0;
  int baseHz = 0, curHz = 0;
  time_point loadedAt{};
  std::unique_ptr<sessionLog> log;
  time_point t0{};
  int64_t ticks = 0;
  std::vector<Command> cmds;
  std::unique_ptr<ambience::Processor> amb;
  std::unique_ptr<ambience::Tone> tone, toneSide;
  double bassDB = 0, trebleDB = 0;
  // The F8 sound test: the instance it belongs to, that instance's own audio values, the version.
  pista::Sim* testSim = nullptr;
  std::array<double, pista::audioParamCount> testBase{};
  int testIdx = 0;
  std::unique_ptr<spatial::cues> cue;
  drive drv;
  ctlState ctl;
  std::map<uint16_t, bool> held;
  pista::DrivetrainReadings lastDT;
  bool simHasDT = false;
  int simBox = -1;
  double idleRPM = 750;
  bool dtChanged = false;
  std::mutex simMu;  // the simulator lock
  pista::Sim* sim = nullptr;
  std::atomic<pista::Sim*> cur{nullptr};
  // Every instance ever made stays allocated (closed) so the sound thread can never touch freed
  // memory through a pointer it picked up just before a swap.
  std::vector<std::unique_ptr<pista::Sim>> instances;
  std::unique_ptr<menu::Nav> nav;
  bool inMenu = false;
  bool solo = false;  // this visit's runs are test passes, with the other lane empty
  std::unique_ptr<menu::Pages> tut;
  bool tutorialDone = false;
  stripSettings strip;
  treeState tree;
  // Counts the player's passes: every start-line reset and every visit's end moves it on, so a
  // timer or a tone set up for one pass can tell that its pass is over.
  std::atomic<uint64_t> pass{0};
  raceState race;
  // Dial-ins, the computer racers' times and the race record, as in "racing.txt".
  ::racing::racingData racing;
  bool newGhost = false;  // the ghost save made a new best
  std::mt19937_64 rng;    // the strip's shared random generator
  bool slipHint = false;
  int64_t nFresh = 0;
  std::map<std::string, double> lastET;
  int64_t knockSeen = 0;
  bool knockWarned = false, damageWarned = false;
  std::map<std::string, bool> blown;
  bool unsavedEdit = false;
  std::optional<numEntry> entry;
  bool holding = false;
  double holdRPM = 0;
  int64_t holdQuiet = 0;
  std::atomic<bool> replayOn{false};
  platform::KeyQueue* keyq = nullptr;
  int64_t staleKeys = 0;    // key events that waited out a car load
  bool staleSpoken = false;  // "Still loading." was said for them

  // The tick thread's own state.
  struct tickState {
    double sentThrottle = 0;
    time_point openAt{};  // the last tick that sent an open throttle
    double loadAverage = 0;
    int64_t highLoad = 0, lowLoad = 0;
  } tk;

  // The sound thread's own state.
  struct soundState {
    pista::Sim* readLast = nullptr;
    std::vector<int16_t> fifo;  // interleaved, never more than fifoMax samples
    size_t fifoStart = 0;       // samples already played at the front
    std::vector<int16_t> readBuf;
    bool primed = false;
    double fade = 0;
    double tail = 0;
    std::vector<int16_t> midBank, sideBank;
    std::vector<float> scratch;
  } snd;
  std::atomic<int64_t> audioGaps{0};
  std::atomic<bool> soundStopped{false};

  // --- start-up, keys and shutdown (startup.cpp, keys.cpp) ---
  // Runs start-up; returns an error text when it was fatal (the caller ends the process).
  std::optional<std::string> startUp();
  void dispatchKeys(platform::KeyQueue& keys);
  void keyEvent(const platform::KeyPress& k);
  void fatal(const std::string& message);
  void quit();
  // Seconds since start-up.
  double now() const;
  // Prints and speaks a line, interrupting, without waiting.
  void say(const std::string& text);
  // Speaks without printing.
  void speak(const std::string& text);
  void event(const std::string& text);

  // --- the tick (tick.cpp) ---
  void doCmd(Command c);
  void loop();
  void tick();
  // Cranks the engine; false when it refuses (a blown engine), having said why.
  bool start();

  // --- car list and loading (cars.cpp) ---
  // Reads the engine and cars folders and touches no state, so it can run without the lock.
  carChoices carList() const;
  // The same with the application lock let go meanwhile (the caller holds it), so the tick and
  // the sound never wait for the folders to be read; sets nFresh.
  carChoices carListUnlocked();
  // The car named in "last car.txt", else the race-cam 454, else the first.
  int64_t lastCarIndex(const carChoices& c);
  // The start car, or the next one that loads; fatal when none does.
  void loadFirstCar();
  std::string engineFileName(const vuveru::CarSpec& car) const;
  // Said in the greeting: what went wrong with the start car.
  std::string startNote;
  void rememberCar();
  std::expected<void, std::string> load(std::shared_ptr<vuveru::CarSpec> car);
  // The car's sound runtime values, with the game's master volume.
  static void applyRuntime(pista::Sim& s, const vuveru::CarSpec& car, double gameVolume);
  // Loads the car and cranks it again when the old one ran. At the strip the load's start-line
  // words come back in lineWords for the caller to say last, so that no outcome cuts them off.
  std::expected<void, std::string> reload(std::shared_ptr<vuveru::CarSpec> car, std::string& lineWords);
  // Reloads the car from its record; lead is what the player did, said with the outcome. An open
  // editor is made again over the reloaded car, where it stood.
  void apply(const std::string& lead = "");
  // An editor over the current car, to read from; none when the engine cannot be read.
  std::unique_ptr<vuveru::Editor> readingEditor();

  // --- sound (sound.cpp) ---
  void fillStereo(std::span<float> out);
  void fillBanks(std::span<int16_t> mid, std::span<int16_t> side);
  void soundThread();

  // --- watchdog and crash file (watchdog.cpp) ---
  void watchdog();
  void crashOutput();

  // --- hooks of later subsystems (hooks.cpp) ---
  std::pair<bool, double> pullTick(const pista::Readings& r);
  controls readControls();
  void replayTick();
  // The engine computer's step and its sends, after the driving step (tuning.cpp).
  void ecuTick(double dt);
  void dynoTwoStep();
  void chassisTick(double dt);
  // The data logger (runlog.cpp): the tick's step, closing the open run, and its menu.
  void logTick();
  void endRun();
  menu::Menu loggerMenu();
  // Picks the car's active tune at a car load.
  void loadTune();
  // Saves a copy of the running tune in the background and marks it active.
  void saveTune();
  // Runs the tune (none drops it: the next tick puts the car's own values back once). Without
  // resend the last values sent stand, for a tune that asks the same as the one it replaces.
  void useTune(std::shared_ptr<ecu::Tune> t, bool resend = true);
  // The car's figures for a new tune.
  ecuFigures ecuCar();
  // The car's own boost: its wastegate spring in psi, looked up once per car load.
  double carBoost();
  // The tuning overlay (tuning_overlay.cpp): its menus, the tune ring and new tunes; openTuning
  // and tuningKey are declared with the other keys.
  void closeTuning();
  menu::Menu tuningMenu();
  menu::Menu boostGearMenu();
  menu::Menu boostTimeMenu();
  menu::Menu launchMenu();
  menu::Menu tcMenu();
  // Without a running tune says so and answers false.
  bool tuneGuard();
  // A submenu's single item when it has nothing to set; none when it has.
  std::optional<menu::Menu> tuneMenuStub(const std::string& title, bool boostMenu, const std::string& noTurbo);
  // A stepped value of the running tune: shown times scale, stored divided by it.
  menu::Item adj(const std::string& label, const std::string& help, double lo, double hi, double step,
                 std::function<std::string(double)> words, std::function<double*(ecu::Tune&)> field,
                 double scale = 1);
  std::string cycleTune(int direction);
  void newTune();
  void copyTune();
  std::string freeTuneName(const std::string& base);
  // The table editor over the running tune (table_editor.cpp).
  void openGrid(ecu::Table& t, const std::string& name, const std::string& unit, double step, double lo,
                double hi);
  void gridKey(const platform::KeyPress& k);
  // The chassis (chassis.cpp): set up at every car load, stepped by every tick.
  void setupChassis();
  void setupChassisSend();
  // A newly chosen venue's air temperature, °C.
  void chassisAir(double tempC);
  void flipCrash();
  void careerCarLoaded();
  void careerDamage(double damage);
  void pullDone(const dynoPeaks& p);
  void blowUp();
  // Reads "racing.txt"; a missing or unreadable file leaves the record empty (racing.cpp).
  void loadRacing();
  // Posts the whole record to the file writer, without waiting.
  void saveRacing();
  void startControls();
  void startMenu();
  // A fresh menu navigator over the root menu, with the menu sounds.
  std::unique_ptr<menu::Nav> newNav();
  void menuSound(menu::Sound s);
  // The self-update (update.cpp): the check, the main menu's item and the install.
  void startUpdateCheck();
  void checkUpdate(bool manual);
  std::vector<menu::Item> updateItem();
  void installUpdate();
  // What the Help menu's "Check for updates" does and says.
  void updateHelpAction();
  std::string updateHelpValue();
  // Cloud backup (online.cpp): the settings, the due time every career save arms, the backup
  // timer, one backup, its spoken status, the Online menu and registration.
  void onlineLoad();
  void onlineSaveConfig();
  void onlineWant();
  void onlineTicker();
  void onlineBeat();
  std::vector<std::string> backupFiles();
  // Runs without the lock, from a background task; asked: the player chose it, so it is spoken.
  void backupNow(bool asked);
  std::string backupWords();
  menu::Menu onlineMenu();
  void onlineRegister();
  // The server when the settings name none.
  std::string defaultServer() const;
  // A client for one action, from a copy of the settings.
  online::Client onlineClient(online::Config copy) const;
  // Speaks a sentence holding the restore code; the console line says where the code is instead.
  void sayCode(const std::string& before, const std::string& after);
  // Restoring a backup (restore.cpp): the list, the restore and the typed code.
  void onlineList(online::Config copy);
  void onlineRestore(std::string name, online::Config use);
  void restoreWithCode();
  // The racing name and the leaderboards (boards.cpp).
  void askRacingName();
  void boardList(online::Config copy);
  void boardShow(std::string key, online::Config copy);
  bool replayKey(const platform::KeyPress& k);
  bool tuningKey(const platform::KeyPress& k);
  bool tutorialKey(const platform::KeyPress& k);
  bool wizardKey(const platform::KeyPress& k);
  // Puts the mapping of a wizard that ended with a save in use, and closes the wizard once it ended.
  void wizardDone();
  bool clutchSettingsKey(const platform::KeyPress& k);
  bool menuKey(const platform::KeyPress& k);
  bool editorKey(const platform::KeyPress& k);
  bool entryKey(const platform::KeyPress& k);
  void key(const platform::KeyPress& k);
  void toneKey(uint16_t vk);
  void soundTestKey();
  int savedSpace();
  void savedSound();
  void saveSound();
  void saveGameFile();
  // The menu tree and the ways from it into the game (menus.cpp, car_chooser.cpp).
  menu::Menu mainMenu();
  menu::Menu raceMenu();
  menu::Menu vuveruMenu();
  menu::Menu recordsMenu();
  menu::Menu settingsMenu();
  // Settings, Drag strip (strip_menu.cpp).
  menu::Menu stripMenu();
  // An amber and a green at the tree volume just chosen.
  void treeVolumeSample();
  menu::Menu controlsMenu();
  // The car chooser's groups, and the cars of one group.
  menu::Menu carMenu();
  menu::Menu carGroupMenu(const std::string& group);
  // Makes the car at this index of the car list the player's, after the one-shot warnings.
  void chooseCar(int64_t index, std::shared_ptr<vuveru::CarSpec> car);
  void aboutCar();
  void goDyno();
  // To the strip; back in the menu when the car could not go there.
  void goStrip();
  // A race against the other lane: 0 heads-up, 1 bracket.
  void goRace(int raceType);
  // Runs alone, with the other lane empty.
  void testPass();
  void goEditor();
  // The help menu and the tutorial (help.cpp).
  menu::Menu helpMenu();
  // Opens the tutorial at its first part; lead is said before that part.
  void startTutorial(const std::string& lead = "");
  void finishTutorial();
  void goStand();
  void toMenu();
  gameFile loadGameFile();

  // --- the dyno (dyno.cpp) ---
  // The tick's dyno step, with the readings it has just read.
  void dynoStep(const pista::Readings& r, const pista::ExtReadings& x);
  // A new instance is off the dyno: the measurement in progress and an automatic pull end.
  void dynoCarLoaded();
  // Ends an automatic pull that cannot finish by itself, saying why.
  void dropPull(const std::string& why);
  // The dyno sheets read back and the setup advice worked out from them (dyno_sheets.cpp,
  // dyno_advice.cpp).
  menu::Menu dynoMenu();
  menu::Menu sheetMenu();
  void compareSheets();
  // The curve of the car's newest sheet; none without one of at least 4 points.
  std::optional<vuveru::Curve> recCurve();
  std::string shiftAdvice();
  void applyShiftAdvice();
  gearAim gearTarget();
  std::string gearAdvice();
  void applyGearAdvice();
  std::string tireAdvice();
  void applyTireAdvice();

  // --- the engine stand (stand.cpp, entry.cpp, sound_settings.cpp) ---
  std::string adderWords();
  void changeCar(int direction);
  void rpmKey(const platform::KeyPress& k);
  void releaseHold();
  void useEntry(int what, double x);
  bool textEntryKey(const platform::KeyPress& k);
  std::string changeTone(bool treble, int step);
  std::string changeVolume(int step);
  // The next or the previous listening spot, kept in "ambience.txt"; returns what to say.
  std::string changeSpace(int step);
  menu::Menu soundMenu();
  // Keys of subsystems still to come: each says so.
  // The clutch settings dialog; the menu's opener also prints what it says.
  void openClutchSettings(bool fromMenu = false);
  void startWizard();
  void openEditor();
  void startPull();
  void openTuning();
  void betweenRounds();
  std::string gaugeWords();
  std::string carSummary();
  std::string repairWords();
  // Writes the current car to its file in the cars folder and says how it went.
  void save();
  void notYet(const std::string& what, bool plural = false);

  // --- game controllers (controllers.cpp) ---
  // Changes one clutch setting by one step and returns what to say.
  std::string clutchChange(int setting, int direction);

  // --- going to and leaving the strip (strip.cpp) ---
  // To the strip, or back to the engine stand when the car is on it.
  void toggleStrip();
  // Off the strip without a word.
  void leaveStrip();
  // Finishes a visit that needed a reload.
  void afterStripLoad();
  // The driving models for the loaded car; nothing for a car without a drivetrain.
  void setupCar();
  // Back to the start spot; with announce, the start-line words too.
  void resetToLine(bool announce);
  // The mapping's clutch settings, with the car's own let-out time when it has one.
  ::controls::Settings clutchSettings();
  std::string launchHint();
  // While set, the car load keeps its start-line words for apply to say after its own outcome.
  bool holdLineWords = false;
  std::string heldLineWords;

  // --- driving (drive.cpp) ---
  // One step of driving on the strip, with this tick's readings and controls.
  void driveTick(double dt, const pista::Readings& r, const pista::DrivetrainReadings& d, const controls& c);
  // The drive keys; true when the key was used.
  bool driveKey(const platform::KeyPress& k);
  void shiftKey(bool up);
  // The engine RPM a gear gives at the present road speed; 0 when unknown.
  double groundRPM(int gear);
  std::string speedWords();
  std::string shiftWords();
  void shiftSound();
  // The shift RPM of a gear: the car's shift point, else the redline, else 6000.
  double shiftPoint(int gear);
  // The automatic clutch works the pedal of this manual car.
  bool autoClutchHelps();
  // An editor, the tuning overlay or a dialog has the keys: the car on the strip is parked.
  bool stripParked() const;

  // --- the burnout and rolling into stage (burnout.cpp) ---
  // The burnout guide leads each pass: the player's setting.
  bool burnoutGuide() const;
  // Begins the burnout guide; the start position for the run reset.
  double burnoutStart();
  double wheelbaseFt();
  // True while a burnout guide phase runs.
  bool prepTick(double dt, double gas, const pista::DrivetrainReadings& d);
  // The clutch pedal and brake to send, after the burnout guide had its say.
  std::pair<double, double> prepControl(double dt, double rpm, double gas, double pedal, double brake,
                                        const pista::DrivetrainReadings& d);
  // A guide beep toward a mark the given feet away, faster as it nears.
  void guideBeep(bool high, double feet);
  std::string guideTreeHint();
  // Says a guide sentence once per burnout; false when it was said already.
  bool guideOnce(const std::string& key, const std::string& text);
  // The pass is armed again where the car stands after the burnout.
  void guideRearm(double frontFt);

  // --- in-car adjustments (adjust.cpp) ---
  // The items Q steps through for the car now on the strip, made afresh for each key.
  std::vector<adjItem> adjustItems();
  // One clutch setting as an item; the clutch settings dialog changes the same way.
  adjItem clutchItem(int setting);
  // The car's strip settings differ from its file.
  void unsaved();

  // --- hooks of the strip's later parts: the other lane, the race, ghosts,
  // replays, the chassis, the career and the leaderboards (hooks.cpp until they come) ---
  void pitCoolDown();
  void syncOpponent();
  void oppReset();
  std::string raceIntro();
  std::string otherLaneWords();
  void saveReplay();
  // Controller rumble; nothing without a controller poller.
  void rumble(std::chrono::nanoseconds length, double low, double high);
  // The other lane and the race around the tree: an other-lane car is there (present) and its
  // simulator is loaded (loaded); the lane is ready for the tree to start.
  bool oppPresent();
  bool oppLoaded();
  bool oppReady();
  void setDials();
  // Gives the other lane its green moment, under that car's lock.
  void armOpponent(double greenAt);
  std::string raceFinishWords(double et, const pista::DrivetrainReadings& d);
  void saveGhost(double et, double trap);
  void noteRun();
  // Clears the other lane's car key, so the next alignment loads the new ghost.
  void oppForget();
  void oppTick(const pista::Readings& r, const pista::DrivetrainReadings& d);
  // A pass for the running career: its charges in words, or nothing.
  std::string careerPass(double et);
  // The career's words on a decided race; empty outside a career event.
  std::string careerRaceResult(const ::racing::Result& r);
  // --- the race with the other lane (race.cpp) ---
  // The strip setting of the racer, spoken: a fixed racer, or the one closest to this car.
  std::string racerWords();
  // The race's share of a tick once the greens are set: records, decision, the spoken result.
  void raceStep(const pista::DrivetrainReadings& d, const oppLane& ln);
  std::string resultWords(const ::racing::LaneState& me, const ::racing::LaneState& them);
  void afterTimeTrial(const ::racing::LaneState& me, const ::racing::LaneState& them);
  std::string oppSlipWords(const oppLane& ln);
  std::string dialWords();
  // A clean pass for the leaderboards, sent in the background.
  void careerBoardPass(double et, double trap);
  // The venue as timeslips name it.
  std::string venueShort();

  // --- the upgrade shop and its undo (shop.cpp) ---
  menu::Menu shopMenu();
  menu::Menu departmentMenu(const std::string& name, const std::vector<std::string>& steps);
  menu::Menu partsMenu(const std::string& step);
  // "Your build": every part on the car at its list price.
  menu::Menu buildMenu();
  // An editor over the current car itself; none when its engine cannot be read, having said so.
  std::unique_ptr<vuveru::Editor> shopEditor();
  // The same over a copy, for menus that only read the car.
  std::unique_ptr<vuveru::Editor> shopReader();
  // Buys (in a career) and puts on option index of the named step.
  void shopInstall(const std::string& step, int64_t option);
  // Loads the changed car, cranks it again when it ran, and saves it in the background; false when
  // it did not load, having said so.
  bool shopReload();
  // Before a change: keeps the car as it is and takes the money undo record out of cr.undo, so
  // what the change records there (a purchase) is its own and a change that records nothing
  // leaves nothing to refund.
  shopChange shopBegin();
  // After the change was made to the car record: shopReload. Kept, the car before becomes shopPrev;
  // failed, the car record, the charge and the shelf are put back as they were before the change.
  bool shopCommit(shopChange c);
  // The change was refused before anything changed: the earlier undo record stays.
  void shopCancel(shopChange c);
  // "Put the last part back".
  void shopUndo();
  // Gives back the money and the shelf of the last purchase; the words for the undo's message.
  std::string careerUndo();
  // Takes back a recorded purchase: the money, the spare shelved and the spare taken.
  void shopRefund(const shopUndoMoney& u);
  // A career's side of an install, before the part goes on: takes a spare of it off the shelf or
  // charges its price, shelves the part it replaces (current: its index, -1 unknown) and records
  // the undo. False when the money is short, having said so. Free play always agrees.
  bool careerBuy(const vuveru::GuideStep& st, int64_t current, int64_t next, const career::Price& price);
  menu::Menu sparesMenu();
  void sellSpare(const career::Spare& s);
  void reinstallSpare(const career::Spare& s);
  // Another car, or a career entered, left, begun or restored: nothing of the old one can be put back.
  void shopForget();

  // --- career mode (career.cpp, career_race.cpp, career_travel.cpp) ---
  // Posts the career file to the file writer when a career is in memory, in career mode or not.
  void saveCareer();
  // "10,000 dollars in the bank".
  std::string careerMoney();
  menu::Menu careerEntry();
  menu::Menu newCareerCars();
  menu::Menu newCareerHome(const vuveru::CarModel& model);
  void startCareer(const vuveru::CarModel& model, const tracks::Track& home);
  void enterCareer();
  // Back to free play as it was; says nothing.
  void leaveCareerNow();
  menu::Menu careerMainMenu();
  menu::Menu careerVuveru();
  menu::Menu tonightMenu();
  menu::Menu grudgeMenu();
  void enterEvent(const tracks::Track& at, const career::EventInfo& info);
  void resumeEvent();
  void startGrudge(int64_t racer, int64_t bet);
  // The current round's opponent and name; empty when no round is on.
  std::string roundIntro();
  void setRoundRacer();
  menu::Menu travelMenu();
  void travelTo(const tracks::Track& t);
  menu::Menu sponsorMenu();
  menu::Menu ledgerMenu();
  // After a refuel between rounds: the refill is not fuel burned.
  void careerRefuel();
  // The career car's class and whether it has a power adder, as repairs price it.
  std::pair<std::string, bool> carClass();
  void repairEngine();
  // The strip's track: the venue's, the test track for an empty or unknown name.
  tracks::Track venue();

  // --- the venue and the Track menu (venue.cpp) ---
  // The current car's grip at the venue: the car's own track grip times the surface's.
  double venueGrip();
  // Queues the venue's air and grip for the player's simulator instance.
  void applyVenue();
  // Makes the track the venue: race length, "game.txt", air, grip, temperatures, and says so.
  void chooseVenue(const tracks::Track& t);
  menu::Item venueItem(const tracks::Track& t);
  menu::Menu venueMenu();
  // The drag strip settings' "Track" item, which opens the Track menu outside a career.
  menu::Item venueSetting();

  // --- the Christmas tree, the finish and the timeslip (tree.cpp, timeslip.cpp) ---
  void resetTree();
  // The tree volume setting as a gain on the strip's beeps.
  double treeVolumeGain() const;
  std::string stagingWords();
  void treeTick(const heldKeys& keys, double dt, double gas, const pista::DrivetrainReadings& d);
  void dropTree();
  void redLight(const std::string& message);
  std::string rtWords();
  void timeslip(const std::string& words, const pista::DrivetrainReadings& d);

  // --- the parachute and the spoken control states (chute.cpp) ---
  bool hasChute();
  void parachute();
  void keyStates(const heldKeys& keys, double gas, const pista::DrivetrainReadings& d);

  // Set by quit, called once the goodbye is over with the exit status.
  std::function<void(int)> onQuit;
  bool quitting = false;

  // Declared late so it goes first: no timer runs while the rest of the record is taken down.
  Timers timers{clock};

  std::atomic<int64_t> heartbeat{0};  // wall-clock ns at the start of the last tick
  std::atomic<std::chrono::steady_clock::time_point> lastBeatSteady{};
  std::atomic<bool> stopping{false};  // tests only: the threads end
  std::vector<std::jthread> threads;

  // --- the other lane and ghosts (lane.cpp, lane_sound.cpp, ghost.cpp) ---
  std::shared_ptr<opponent> opp;                   // the live other lane
  sharedSlot<opponent> oppAudio;  // the lane the sound thread mixes
  // Ghosts saved in this run, by file path: raced from memory whatever became of their file.
  std::map<std::string, ::racing::ghostRun> ghostsMade;
  std::string opponentKey();
  int racerIdx();
  double racerET(int i);
  double myBestET();
  std::filesystem::path ghostPath(const std::string& car, int feet);
  std::optional<::racing::ghostRun> ghostFor(const std::string& car, int feet);
  std::string ghostWords(const ::racing::ghostRun& g);
  // Sound thread: the other lane into the stereo block.
  void mixOpponent(std::span<float> out);
  // --- race replays (replay.cpp) ---
  std::shared_ptr<app::replay> replay;  // the replay being played
  sharedSlot<app::replay> replayAudio;  // the same, for the sound thread
  uint64_t replaysStarted = 0;          // numbers each playback, so its cues know it
  // A replay file whose cars may be loaded: read, and its engines inside the engines folder.
  std::expected<replayFile, std::string> openReplay(const std::filesystem::path& path);
  menu::Menu replayMenu();
  void playReplay(const std::filesystem::path& path);
  void startReplayClock(double now);
  void stopReplay(const std::string& message);
  std::shared_ptr<opponent> replayLane(std::shared_ptr<const vuveru::CarSpec> car,
                                       const std::vector<::racing::ghostRow>& rows, double rtn, double et,
                                       double mph, const std::string& script, double pan);
  // Last: the lane threads end before anything they use is taken down.
  laneThreads lanes;
};

// "Pro tree, .400", "Sportsman tree, .500", "Off".
const char* treeName(int kind);
// The tree's loudness over the engine at a tree volume setting, 0 quiet .. 3 very loud.
double treeVolumeGain(int level);
// A moment as timeslips and the dyno results date it, in local time: "Mar 5, 2025 2:07 PM".
std::string slipDate(int64_t unixNs);

// How long ago, in whole units cut down: "just now", "a minute ago", "5 hours ago", "2 days ago".
std::string agoWords(std::chrono::seconds d);
// Cut before the first line feed, then trimmed, so no carriage return is spoken.
std::string firstLine(std::string_view text);
// One decimal, without a trailing ".0": 12 is "12", 7.46 is "7.5".
std::string oneDec(double x);
// Rounded, halves away from zero, with commas between groups of three: "6,400", "minus 12".
std::string thousandsInt(double x);
// "7 thousand", "7.5 thousand".
std::string thousands(int64_t n);
// Backspace, Page Up, Page Down and the arrows repeat in the modal screens.
bool isRepeatable(uint16_t vk);
// A manifold pressure as vacuum or boost.
std::string pressureWords(double kPa);
// "flat", "plus 1.5 decibels".
std::string toneWords(double db);
// Appends the spoken dyno result to "dyno results.txt" in the folder.
void saveDyno(const std::filesystem::path& folder, const std::string& car, const std::string& result);

// The keys of the engine stand, the strip and the editor, as their H keys say them.
std::string standHelpText();
std::string stripHelpText();
std::string editorHelpText();

// A menu of a run's summary, one line an item.
menu::Menu summaryMenu(const std::string& title, const runlog::Run& r);

// The opponents of an event's rounds, as indexes into the computer racers: seven racers in a
// shuffled order, so nobody comes back within seven rounds.
std::vector<int64_t> eventField(std::string_view kind, int64_t rounds, std::mt19937_64& rng);

// Reads a ghost file.
std::expected<::racing::ghostRun, std::string> loadGhost(const std::filesystem::path& path);

// The game: start-up, then the key dispatch until the process ends. Returns the exit status.
int Main(Options o = {});

}  // namespace app
