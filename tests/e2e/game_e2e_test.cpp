// The real program under a virtual X server: typed keys, the console text, the files it writes
// and the sound it plays.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "../support/wait.h"
#include "../support/x_session.h"

using namespace testsupport;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct GameUnderX : ::testing::Test {
  fs::path root, prog, home, audio;
  std::optional<child> server, game;
  std::string display;
  std::vector<std::string> console;

  void SetUp() override {
    prepare();
    if (!IsSkipped() && !HasFatalFailure()) launch();
  }
  // The program folder, the home and the X server.
  void prepare() {
    if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    root = fs::temp_directory_path() / ("vantory-e2e-" + std::to_string(getpid()));
    fs::remove_all(root);
    prog = root / "prog";
    home = root / "home";
    fs::create_directories(home / "Documents");
    fs::path bin = VANTORY_BIN_DIR;
    fs::create_directories(prog);
    fs::copy(bin, prog, fs::copy_options::recursive);
    // The fixture engines, not the shipped ones: the first car must be the same automatic
    // whatever engine files the build carries.
    fs::remove_all(prog / "engines");
    fs::copy(fs::path(VANTORY_SOURCE_DIR) / "tests/app/fixtures/engines", prog / "engines", fs::copy_options::recursive);
    audio = root / "audio.raw";
    display = startXvfb(server);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
  }
  void launch() {
    game.emplace(std::vector<std::string>{(prog / "vantory").string()}, display, -1,
                 std::vector<std::pair<std::string, std::string>>{{"HOME", home.string()},
                                                                   {"SDL_AUDIODRIVER", "disk"},
                                                                   {"SDL_DISKAUDIOFILE", audio.string()},
                                                                   {"VANTORY_BACKEND", "desktop"}},
                 true);
  }
  void TearDown() override {
    if (game) game->stop();
    if (server) server->stop();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Reads console lines until one contains the text.
  bool waitFor(const std::string& text, clk::duration timeout = 10s) {
    const auto deadline = clk::now() + timeout;
    while (clk::now() < deadline) {
      auto l = game->line(deadline - clk::now());
      if (!l) return false;
      console.push_back(*l);
      if (l->find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Reads console lines until one is exactly the text.
  bool waitForLine(const std::string& text, clk::duration timeout = 10s) {
    const auto deadline = clk::now() + timeout;
    while (clk::now() < deadline) {
      auto l = game->line(deadline - clk::now());
      if (!l) return false;
      console.push_back(*l);
      if (*l == text) return true;
    }
    return false;
  }
  std::string xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    child c(args, display);
    auto l = c.line(10s);
    c.wait(10s);
    return l.value_or("");
  }
  // The game's window: the visible one that carries the title. Under load the search can
  // first find a window SDL has not named yet, so look again until the title is there.
  std::string gameWindow(clk::duration timeout = 10s) {
    const auto deadline = clk::now() + timeout;
    while (clk::now() < deadline) {
      child c({"xdotool", "search", "--onlyvisible", "--class", "vantory"}, display);
      std::vector<std::string> ids;
      while (auto l = c.line(2s)) ids.push_back(*l);
      c.wait(10s);
      for (const auto& id : ids)
        if (xdotool({"getwindowname", id}) == "Vantory") return id;
      std::this_thread::sleep_for(100ms);
    }
    return {};
  }
  void keys(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"key", "--delay", "80"};
    args.insert(args.end(), names.begin(), names.end());
    xdotool(args);
  }
  fs::path dataDir() const { return home / "Documents" / "Vantory"; }
  // From the tutorial of a first start and the menu onto the engine stand with the first car, the window focused; the car's name.
  std::string toStand() {
    EXPECT_TRUE(waitFor("Tutorial, part 1 of 7. ")) << "a first start begins with the tutorial";
    std::string id = gameWindow();
    EXPECT_FALSE(id.empty()) << "no game window";
    if (id.empty()) return "";
    xdotool({"windowfocus", "--sync", id});
    keys({"Escape"});
    EXPECT_TRUE(waitForLine("Main menu. Race, 1 of 7.")) << "Escape ends the tutorial at the menu";
    keys({"Down"});
    EXPECT_TRUE(waitForLine("Vuveru, 2 of 7"));
    keys({"Return"});
    EXPECT_TRUE(waitForLine("Vuveru. Engine stand, 1 of 8."));
    keys({"Return"});
    if (!waitFor(" on the engine stand. ")) {
      ADD_FAILURE() << "not on the engine stand";
      return "";
    }
    return console.back().substr(0, console.back().find(" on the engine stand. "));
  }
  fs::path sessionLog() const {
    for (const auto& e : fs::directory_iterator(dataDir() / "logs"))
      if (e.path().extension() == ".csv") return e.path();
    return {};
  }
  // The session log's rows so far, by the game's own time of each (its first column).
  std::vector<double> rowTimes() const {
    std::istringstream in(slurp(sessionLog()));
    std::vector<double> times;
    // A flush of a full buffer can end the file inside a row: only whole rows count.
    for (std::string l; std::getline(in, l) && !in.eof();)
      if (!l.empty() && l[0] >= '0' && l[0] <= '9') times.push_back(std::stod(l));
    return times;
  }
};

}  // namespace

TEST_F(GameUnderX, StartsRunsTheEngineAndQuits) {
  ASSERT_TRUE(waitFor("Vantory. Loading ")) << "no loading line";
  std::string car = console.back().substr(std::string("Vantory. Loading ").size());
  ASSERT_TRUE(waitFor("Tutorial, part 1 of 7. ")) << "a first start begins with the tutorial";
  // Found by its class (xdotool cannot match a UTF-8 window name, which SDL writes in a UTF-8
  // locale), then known by the title read back.
  std::string id = gameWindow();
  ASSERT_FALSE(id.empty()) << "no game window titled Vantory";
  xdotool({"windowfocus", "--sync", id});

  // The tutorial's parts, then its end at the menu, and the menu's first item by its letter.
  keys({"Down"});
  ASSERT_TRUE(waitFor("Tutorial, part 2 of 7. The menus."));
  keys({"Escape"});
  ASSERT_TRUE(waitForLine("Main menu. Race, 1 of 7."));
  keys({"z"});
  ASSERT_TRUE(waitForLine("Nothing starts with Z."));
  keys({"h"});
  ASSERT_TRUE(waitForLine("Help, 6 of 7"));
  keys({"v"});
  ASSERT_TRUE(waitForLine("Vuveru, 2 of 7"));
  keys({"Return"});
  ASSERT_TRUE(waitForLine("Vuveru. Engine stand, 1 of 8."));
  keys({"Return"});  // Engine stand: the engine starts on its own
  ASSERT_TRUE(waitFor("on the engine stand. Starting the engine.")) << "Vuveru's first item leads to the engine stand";
  // About 20 rows a second (every third tick), flushed once a second. Counted over two seconds of
  // the rows' own times, so a flush that comes late on a busy machine moves no row in or out.
  std::vector<double> times;
  ASSERT_TRUE(testsupport::eventually([&] { return !(times = rowTimes()).empty(); })) << "no row reached the log";
  const double from = times.back();
  ASSERT_TRUE(testsupport::eventually([&] { return (times = rowTimes()).back() >= from + 2.5; }))
      << "the log stopped growing at " << times.back() << " s";
  const auto within = std::count_if(times.begin(), times.end(), [&](double t) { return t > from && t <= from + 2; });
  EXPECT_GE(within, 25) << "rows in the two seconds after " << from << " s";
  EXPECT_LE(within, 55);
  std::string log = slurp(sessionLog());
  EXPECT_EQ(log.rfind("# Vantory 0.25.2, " + car.substr(0, car.size() - 1), 0), 0u) << log.substr(0, 120);

  // Rev it with Space held, then hear the RPM.
  xdotool({"keydown", "space"});
  std::this_thread::sleep_for(1500ms);
  keys({"r"});
  ASSERT_TRUE(waitFor(" RPM, ")) << "no RPM readout";
  std::string revving = console.back();
  xdotool({"keyup", "space"});
  int rpm = std::stoi(revving);
  EXPECT_GT(rpm, 1500) << revving;
  std::this_thread::sleep_for(2500ms);
  keys({"r"});
  ASSERT_TRUE(waitFor(" RPM, "));
  EXPECT_LT(std::stoi(console.back()), rpm) << "the revs fall when the gas is let go";
  keys({"Return"});
  ASSERT_TRUE(waitFor("Engine off."));

  // Out of the stand to the menu it came from, back to the root, where Escape lands on Quit; Enter quits.
  keys({"Escape"});
  ASSERT_TRUE(waitForLine("Vuveru. Engine stand, 1 of 8."));
  keys({"Escape"});
  ASSERT_TRUE(waitForLine("Main menu. Vuveru, 2 of 7."));
  keys({"Escape"});
  ASSERT_TRUE(waitForLine("Quit, 7 of 7. Enter quits the game."));
  keys({"Return"});
  ASSERT_TRUE(waitFor("Goodbye."));
  auto said = clk::now();
  ASSERT_TRUE(game->ended(3s)) << "the game did not end";
  EXPECT_LT(clk::now() - said, 2s);
  // The disk sound device's thread runs at the lowest priority: on a busy machine the kernel has
  // taken many seconds to end it and reap the process.
  auto status = game->wait(60s);
  ASSERT_TRUE(status.has_value()) << "the process was never reaped";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  std::string gameTxt = slurp(dataDir() / "game.txt");
  EXPECT_EQ(gameTxt.rfind("# Vantory game settings.", 0), 0u) << "the game file is written at quit";
  EXPECT_NE(gameTxt.find("menu:Main menu=Quit\r\n"), std::string::npos) << gameTxt;
  EXPECT_NE(gameTxt.find("\r\ntutorial=done\r\n"), std::string::npos) << gameTxt;

  // The engine was heard: the sound device got samples that are not silence.
  std::string pcm = slurp(audio);
  ASSERT_GT(pcm.size(), 44100u * 4);
  size_t loud = 0;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    int16_t s = int16_t(uint8_t(pcm[i]) | (uint8_t(pcm[i + 1]) << 8));
    loud += std::abs(int(s)) > 200;
  }
  EXPECT_GT(loud, 44100u) << "the engine's sound was silent";

  // No speech dispatcher runs here: the voice falls back to the game's own sound, without noise
  // on the console for every line spoken.
  while (auto l = game->line(200ms)) console.push_back(*l);
  for (const auto& l : console) EXPECT_EQ(l.find("error:"), std::string::npos) << l;
}

// The editor on a new player's road: E, one change, F5, Control S, quit; the car file holds it.
TEST_F(GameUnderX, EditsAppliesAndSavesACar) {
  std::string car = toStand();
  ASSERT_FALSE(car.empty());

  keys({"e"});
  ASSERT_TRUE(waitFor("Car editor, " + car + ". Up and Down pick a step")) << "no editor in guided mode";
  keys({"f"});
  ASSERT_TRUE(waitFor("Full editor. Build, category 1 of ")) << "F goes on to the full editor";
  keys({"Right"});
  ASSERT_TRUE(waitFor("4.26 inches.")) << "the bore a step larger";
  keys({"F5"});
  std::this_thread::sleep_for(1500ms);  // the reload
  keys({"ctrl+s"});
  ASSERT_TRUE(waitForLine("Saved " + car + "."));
  keys({"Escape"});
  ASSERT_TRUE(waitForLine("Leaving the editor. Nothing changed.")) << "F5 had applied the change";
  keys({"Escape"});
  keys({"Escape"});
  keys({"Escape"});
  ASSERT_TRUE(waitFor("Enter quits the game."));
  keys({"Return"});
  ASSERT_TRUE(waitFor("Goodbye."));
  ASSERT_TRUE(game->ended(3s)) << "the game did not end";
  auto status = game->wait(60s);
  ASSERT_TRUE(status.has_value()) << "the process was never reaped";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

  std::string file;
  for (const auto& e : fs::directory_iterator(dataDir() / "cars"))
    if (e.path().extension() == ".json") file = slurp(e.path());
  ASSERT_FALSE(file.empty()) << "no car file";
  EXPECT_NE(file.find("\"name\": \"" + car + "\""), std::string::npos) << file.substr(0, 300);
  EXPECT_NE(file.find("4.26"), std::string::npos) << "the bore change is in the file";
  EXPECT_EQ(slurp(dataDir() / "cars" / "last car.txt"), car);
}

namespace {

// The game's own library, as the program folder gets it, has the drivetrain group.
bool libraryHasDrivetrain() {
  fs::path lib = fs::path(VANTORY_BIN_DIR) / "pistara.so";
  void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) return false;
  bool has = dlsym(h, "pz_dt_get_readings") != nullptr;
  dlclose(h);
  return has;
}

// A new player's road: an empty home, no settings file, the defaults.
struct StripUnderX : GameUnderX {
  void SetUp() override {
    ASSERT_TRUE(libraryHasDrivetrain()) << "the game's pistara.so lacks its drivetrain";
    prepare();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(fs::exists(dataDir()));
    launch();
  }
  // No console line comes for a while: what was last said is what the player acts on.
  bool quietFor(clk::duration d) {
    auto l = game->line(d);
    if (l) console.push_back(*l);
    return !l;
  }

  // Reads console lines until one contains the text, and says which one did not come.
  void expectSaid(const std::string& text, clk::duration timeout = 10s) {
    EXPECT_TRUE(waitFor(text, timeout)) << "never said: " << text;
  }

  // From the greeting into the first car on the stand, its engine started and settled.
  void engineRunning() {
    ASSERT_FALSE(toStand().empty());
    ASSERT_NE(console.back().find("Starting the engine."), std::string::npos) << console.back();
    std::this_thread::sleep_for(3s);
  }
};

}  // namespace

// A player who turned the burnout off starts each pass on the line.
struct StripWithoutBurnoutUnderX : StripUnderX {
  void SetUp() override {
    ASSERT_TRUE(libraryHasDrivetrain()) << "the game's pistara.so lacks its drivetrain";
    prepare();
    if (IsSkipped() || HasFatalFailure()) return;
    fs::create_directories(dataDir());
    std::ofstream(dataDir() / "game.txt", std::ios::binary) << "burnout=off\r\n";
    launch();
  }
};

TEST_F(StripWithoutBurnoutUnderX, DrivesDownTheStripAndBackToTheStand) {
  engineRunning();
  if (HasFatalFailure()) return;

  keys({"g"});
  ASSERT_TRUE(waitFor("On the start line. ")) << "no start-line words";
  std::string line = console.back();
  EXPECT_EQ(line.substr(line.size() - 18), " H for strip help.") << line;

  // Full gas: the car leaves the line and the automatic shifts into second.
  xdotool({"keydown", "space"});
  bool shifted = waitForLine("second.", 12s);
  xdotool({"keyup", "space"});
  EXPECT_TRUE(shifted) << "no gear words";

  // B held at speed latches the brakes until the car stops.
  xdotool({"keydown", "b"});
  EXPECT_TRUE(waitForLine("Brakes on.", 5s));
  std::this_thread::sleep_for(8s);
  xdotool({"keyup", "b"});

  keys({"g"});
  EXPECT_TRUE(waitForLine("Back on the engine stand, in neutral.", 10s));
  // The session log is flushed once a second.
  std::string log;
  testsupport::eventually([&] { return (log = slurp(sessionLog())).find(" left the strip\r\n") != std::string::npos; });
  EXPECT_NE(log.find(" on the start line\r\n"), std::string::npos);
  EXPECT_NE(log.find(" left the strip\r\n"), std::string::npos);
}

// The game's main road: to the staging lane, the guide's words followed into the water, out of
// it without a burnout, back behind the beams and rolled into stage; the tree, the launch on the
// transbrake, the quarter mile, the timeslip spoken and written, the brakes and the car's own
// parachute, back to the line.
TEST_F(StripUnderX, FollowsTheGuideIntoStageLaunchesOnTheTreeAndReadsTheTimeslip) {
  engineRunning();
  if (HasFatalFailure()) return;
  keys({"g"});
  ASSERT_TRUE(waitFor("Burnout. You're in the staging lane, just in front of the water box. Left Arrow twice for "
                      "reverse, through neutral, then hold Space"))
      << "no burnout words";
  // Nothing the game does by itself follows them, so they are heard to the end.
  EXPECT_TRUE(quietFor(2s)) << "said after the start-line words: " << console.back();

  // Reverse, and Space held: the car backs into the water and stops there by itself.
  keys({"Left"});
  expectSaid("Neutral. Left Arrow again for reverse.");
  keys({"Left"});
  expectSaid("Reverse.");
  xdotool({"keydown", "space"});
  expectSaid("Water.", 20s);
  bool inWater = waitFor("You're in the water. Right Arrow twice for first, through neutral.", 20s);
  xdotool({"keyup", "space"});
  ASSERT_TRUE(inWater) << "the car never stopped in the water";

  // Out of the water without a burnout, and stopped behind the beams: the pass is armed there.
  keys({"Right"});
  expectSaid("Neutral. Right Arrow again for first.");
  keys({"Right"});
  expectSaid("First.");
  xdotool({"keydown", "space"});
  bool out = waitFor("No burnout this time. Find your spot behind the beams.", 20s);
  xdotool({"keyup", "space"});
  ASSERT_TRUE(out) << "never out of the water";
  ASSERT_TRUE(waitFor(" feet behind the beams, in first. Press Space once and I'll roll you in and stop you staged.", 10s))
      << "never armed behind the beams";
  ASSERT_EQ(console.back().rfind("Good, ", 0), 0u) << console.back();

  // One press of Space rolls it into stage.
  keys({"space"});
  expectSaid("Rolling in.");
  ASSERT_TRUE(waitFor("Staged. Let go of Space. The tree starts on its own in a second or two: hold X for the "
                      "transbrake and bring up the revs now. Let go of X on green.",
                      40s))
      << "never staged";

  // The transbrake holds the car with the revs up; the tree comes down within two seconds, and
  // letting go after it is a clean launch.
  xdotool({"keydown", "x"});
  ASSERT_TRUE(waitForLine("Transbrake on.", 5s));
  xdotool({"keydown", "space"});
  std::this_thread::sleep_for(3s);
  xdotool({"keyup", "x"});
  bool slipped = waitFor("Timeslip.", 30s);
  xdotool({"keyup", "space"});
  ASSERT_TRUE(slipped) << "no timeslip";
  std::string slip = console.back();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(slip, m,
                               std::regex(R"(Timeslip\. Reaction time (\d*\.\d{3})\. 60 foot, (\d\.\d{3})\. 330 foot, )"
                                          R"(\d+\.\d{3}\. Eighth mile, \d+\.\d{3} at \d+\.\d\d\. 1000 foot, \d+\.\d{3}\. )"
                                          R"(Quarter mile, (\d+\.\d{3}) at (\d+\.\d\d) miles per hour\. Off the gas )"
                                          R"(and B to brake\.)")))
      << slip;
  EXPECT_GT(std::stod(m[2]), 1.0) << "60 foot";
  EXPECT_GT(std::stod(m[3]), 8.0) << "quarter mile";
  EXPECT_LT(std::stod(m[3]), 20.0) << "quarter mile";
  EXPECT_GT(std::stod(m[4]), 60.0) << "trap speed";

  // B at speed: the brakes latch and the car's own chute comes out.
  keys({"b"});
  EXPECT_TRUE(waitForLine("Brakes on.", 5s));
  EXPECT_TRUE(waitForLine("CO2. Parachute out.", 5s));
  EXPECT_TRUE(waitFor(" feet past the finish line. Backspace takes you back to the start line.", 40s));
  keys({"BackSpace"});
  EXPECT_TRUE(waitFor("Back on the start line. Parachute repacked. Staged. "));
  keys({"t"});
  std::string repeated = slip.substr(0, slip.size() - std::string(" Off the gas and B to brake.").size());
  EXPECT_TRUE(waitForLine(repeated)) << "T repeats the slip";

  // The timeslip file holds the pass, once.
  std::string file;
  testsupport::eventually([&] { return (file = slurp(dataDir() / "logs" / "timeslips.txt")).ends_with("\n"); });
  ASSERT_EQ(std::count(file.begin(), file.end(), '\n'), 1) << file;
  EXPECT_TRUE(std::regex_search(
      file, std::regex(R"(^[A-Z][a-z]{2} \d{1,2}, \d{4} \d{1,2}:\d\d [AP]M, .+ \(.+\): Quarter mile at Test track; )"
                       R"(Reaction time \d*\.\d{3}\. \(Pro tree, \.400\); 60 ft \d\.\d{3}, .*; Quarter mile )" +
                       m[3].str() + " @ " + m[4].str() + R"( mph; peak \d+\.\d\d g, tires \d+ C, wheelspin \d+\.\d s\r\n$)")))
      << file;
}

namespace {

// A new player with the shipped drag engines: the Street cars and the computer racers.
struct CareerUnderX : GameUnderX {
  void SetUp() override {
    prepare();
    if (IsSkipped() || HasFatalFailure()) return;
    fs::create_directories(prog / "engines" / "builtin");
    fs::copy(fs::path(VANTORY_SOURCE_DIR) / "engines" / "builtin" / "0-drag", prog / "engines" / "builtin" / "0-drag",
             fs::copy_options::recursive);
    launch();
  }
};

}  // namespace

// A new career from the main menu, a bracket race entered, its first pass by keys to the
// timeslip, and back to free play: the career file holds the pass and the money it moved.
TEST_F(CareerUnderX, ANewCareersFirstPassIsChargedAndSaved) {
  ASSERT_TRUE(waitFor("Tutorial, part 1 of 7. "));
  std::string id = gameWindow();
  ASSERT_FALSE(id.empty()) << "no game window";
  xdotool({"windowfocus", "--sync", id});
  keys({"Escape"});
  ASSERT_TRUE(waitForLine("Main menu. Race, 1 of 7."));
  keys({"Down", "Down"});
  ASSERT_TRUE(waitForLine("Career, 3 of 7"));
  keys({"Return"});
  ASSERT_TRUE(waitFor("Career. Start with any Street-class car and 10,000 dollars."));
  keys({"Return", "Return", "Return", "Return", "Return"});
  ASSERT_TRUE(waitFor("Your career begins: ", 30s));
  keys({"Return"});
  ASSERT_TRUE(waitFor("Tonight at "));
  keys({"Down"});
  ASSERT_TRUE(waitFor("Bracket race, entry "));
  keys({"Return"});
  ASSERT_TRUE(waitFor("Entered the bracket race at "));
  // The burnout guide's words, followed: into the water, out without a burnout, rolled into stage.
  ASSERT_TRUE(waitFor("Burnout. You're in the staging lane, just in front of the water box.", 20s));
  std::this_thread::sleep_for(2s);
  keys({"Left"});
  ASSERT_TRUE(waitFor("Neutral. Left Arrow again for reverse."));
  keys({"Left"});
  ASSERT_TRUE(waitFor("Reverse."));
  xdotool({"keydown", "space"});
  bool inWater = waitFor("You're in the water. Right Arrow twice for first, through neutral.", 30s);
  xdotool({"keyup", "space"});
  ASSERT_TRUE(inWater) << "the car never stopped in the water";
  keys({"Right"});
  ASSERT_TRUE(waitFor("Neutral. Right Arrow again for first."));
  keys({"Right"});
  ASSERT_TRUE(waitFor("First."));
  xdotool({"keydown", "space"});
  bool out = waitFor("No burnout this time. Find your spot behind the beams.", 30s);
  xdotool({"keyup", "space"});
  ASSERT_TRUE(out) << "never out of the water";
  ASSERT_TRUE(waitFor("Press Space once and I'll roll you in and stop you staged.", 15s));
  keys({"space"});
  ASSERT_TRUE(waitFor("Staged. Let go of Space.", 60s)) << "never staged";
  xdotool({"keydown", "x"});
  ASSERT_TRUE(waitForLine("Transbrake on.", 5s));
  xdotool({"keydown", "space"});
  std::this_thread::sleep_for(3s);
  xdotool({"keyup", "x"});
  bool slipped = waitFor("Timeslip.", 60s);
  xdotool({"keyup", "space"});
  ASSERT_TRUE(slipped) << "no timeslip";

  keys({"Escape"});
  std::this_thread::sleep_for(1s);
  keys({"Escape"});
  ASSERT_TRUE(waitFor("Career. ", 10s));
  keys({"b"});
  ASSERT_TRUE(waitForLine("Back to free play, 11 of 12"));
  keys({"Return"});
  ASSERT_TRUE(waitForLine("Free play. Your career is saved: Career, Continue brings you back.", 20s));
  // The file writer puts the save in place in its own time.
  const std::regex onePass(R"re("stats": \{[^}]*"passes": 1,)re");
  std::string file;
  testsupport::eventually([&] { return std::regex_search(file = slurp(dataDir() / "career" / "career.json"), onePass); });
  std::smatch money;
  ASSERT_TRUE(std::regex_search(file, money, std::regex(R"re(\n "money": (-?\d+),)re"))) << file;
  EXPECT_LT(std::stoll(money[1]), 10000) << "the entry and the pass were paid";
  EXPECT_TRUE(std::regex_search(file, onePass)) << file;
  EXPECT_EQ(slurp(dataDir() / "game.txt").find("venue="), std::string::npos);
}
