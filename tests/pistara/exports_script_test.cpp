// The library as the game uses it: pistara.so loaded by path, an engine script with imports, and
// nothing but the C exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <string>
#include <vector>

#include "pz_api.h"

namespace {

struct Library {
  void* so = nullptr;
// Turns each listed export into a member of the same name, typed by that name plus _fn and null
// until the constructor resolves it.
#define PZ_MEMBER(name, ret, args) name##_fn name = nullptr;
  PZ_REQUIRED_EXPORTS(PZ_MEMBER)
  PZ_OPTIONAL_EXPORTS(PZ_MEMBER)
  PZ_EXT_EXPORTS(PZ_MEMBER)
#undef PZ_MEMBER

  Library() {
    so = dlopen((std::string(VANTORY_BIN_DIR) + "/pistara.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    // A failed load leaves every pointer null; SetUp checks so before anything is called through
    // them.
    if (!so) return;
// dlsym gives null for a name the module lacks, so a pointer can be null even after a good load.
#define PZ_RESOLVE(name, ret, args) name = reinterpret_cast<name##_fn>(dlsym(so, #name));
    PZ_REQUIRED_EXPORTS(PZ_RESOLVE)
    PZ_OPTIONAL_EXPORTS(PZ_RESOLVE)
    PZ_EXT_EXPORTS(PZ_RESOLVE)
#undef PZ_RESOLVE
  }
  ~Library() {
    if (so) dlclose(so);
  }
};

const std::string scripts = std::string(VANTORY_SOURCE_DIR) + "/tests/pistara/fixtures/scripts";

struct Engine : ::testing::Test {
  Library lib;
  pz_handle h = 0;
  std::string error;

  // Returns the new handle without storing it in h, so the caller owns it. The message buffer is
  // copied to error on success too, replacing the text of the previous call.
  pz_handle create(const std::string& script) {
    std::string engineDir = scripts + "/engines", libDir = scripts + "/lib";
    // The folder strings are named locals because these pointers must stay valid through the call.
    // The count passed below is 3 and leaves out the closing null.
    const char* folders[] = {scripts.c_str(), libDir.c_str(), engineDir.c_str(), nullptr};
    char err[4096] = {};
    pz_handle made = lib.pz_create2(script.c_str(), folders, 3, err, sizeof err);
    error = err;
    return made;
  }
  void SetUp() override {
    ASSERT_NE(lib.so, nullptr) << dlerror();
    h = create(scripts + "/engines/big_block.mr");
    ASSERT_NE(h, 0u) << error;
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed; h is still 0 then, and pz_destroy may itself be null.
    if (h) lib.pz_destroy(h);
  }
  struct reading {
    double rpm, map, torque, throttle;
    bool dyno;
  };
  reading read() {
    double r[PZ_READINGS] = {};
    lib.pz_get_readings(h, r, PZ_READINGS);
    return {r[0], r[2], r[3], r[5], r[14] != 0};
  }
  // Steps like the game's tick; returns the RPM after each tick.
  std::vector<double> run(double seconds) {
    std::vector<double> rpms;
    for (int i = 0; i < int(seconds * 60); i++) {
      lib.pz_update(h, 1.0 / 60);
      rpms.push_back(read().rpm);
      // Takes the audio out each tick as a game would and drops it.
      int16_t sink[2 * 2048];
      lib.pz_read_audio_stereo(h, sink, 2048);
    }
    return rpms;
  }
  bool start() {
    lib.pz_set_ignition(h, 1);
    lib.pz_set_starter(h, 1);
    lib.pz_set_throttle(h, 0.25);
    auto rpms = run(3);
    lib.pz_set_starter(h, 0);
    // The starter alone must stay under 450 RPM in the tests below, so passing 550 means the
    // engine fired. On return the ignition is still on and the throttle still at 0.25.
    return *std::max_element(rpms.begin(), rpms.end()) > 550;
  }
};

}  // namespace

TEST_F(Engine, CranksIdlesRevsToTheLimiterAndStops) {
  ASSERT_TRUE(start()) << "above 550 RPM within 3 s";
  lib.pz_set_throttle(h, 0);
  // These six seconds let the revs settle and are thrown away; only the next four, 240 ticks, are
  // judged as idle.
  run(6);
  auto idle = run(4);
  double lo = *std::min_element(idle.begin(), idle.end()), hi = *std::max_element(idle.begin(), idle.end());
  double mean = 0;
  for (double r : idle) mean += r / double(idle.size());
  EXPECT_GT(lo, 500) << "it keeps running at closed throttle";
  EXPECT_LT(hi - lo, 150) << "a steady idle, no hunting";
  double map = read().map;
  EXPECT_GE(map, 30);
  EXPECT_LE(map, 45) << "idle manifold pressure";

  lib.pz_set_throttle(h, 1);
  auto revving = run(4);
  double top = *std::max_element(revving.begin(), revving.end());
  EXPECT_GT(top, 5500) << "full throttle reaches the limiter";
  auto held = run(2);
  EXPECT_GT(*std::min_element(held.begin(), held.end()), 5000) << "the limiter holds the revs up";
  EXPECT_LT(*std::max_element(held.begin(), held.end()), 6500) << "and does not let them run away";

  lib.pz_set_throttle(h, 0);
  lib.pz_set_ignition(h, 0);
  auto down = run(8);
  bool passed150 = false, passed60 = false;
  for (size_t i = 1; i < down.size(); i++) {
    passed150 = passed150 || down[i] < 150;
    passed60 = passed60 || down[i] < 60;
    EXPECT_LT(down[i], down[i - 1] + 150) << "spins down smoothly";
  }
  EXPECT_TRUE(passed150 && passed60);
  EXPECT_LT(down.back(), 5);
  (void)mean;
}

TEST_F(Engine, WithoutIgnitionItDoesNotStart) {
  lib.pz_set_starter(h, 1);
  lib.pz_set_throttle(h, 0.25);
  auto cranking = run(3);
  lib.pz_set_starter(h, 0);
  EXPECT_LT(*std::max_element(cranking.begin(), cranking.end()), 450) << "only the starter turns it";
  // Two seconds without the starter let the crank coast down before the last check.
  run(2);
  EXPECT_LT(read().rpm, 100) << "no ignition, no start";
}

TEST_F(Engine, WithoutFuelItDoesNotStart) {
  ASSERT_NE(lib.pz_ext_set_fuel_supply, nullptr);
  lib.pz_ext_set_fuel_supply(h, 1e-7);  // what the strip's fuel model sends for an empty tank
  lib.pz_set_ignition(h, 1);
  lib.pz_set_starter(h, 1);
  lib.pz_set_throttle(h, 0.25);
  auto cranking = run(3);
  lib.pz_set_starter(h, 0);
  EXPECT_LT(*std::max_element(cranking.begin(), cranking.end()), 450) << "a starved engine only turns on the starter";
  run(2);
  EXPECT_LT(read().rpm, 100) << "and stops when the starter lets go";
}

// Full throttle held at each speed on the dyno, as an engine dyno measures a curve.
TEST_F(Engine, DynoCurvePutsTheTorquePeakBelowThePowerPeak) {
  ASSERT_TRUE(start());
  lib.pz_set_throttle(h, 1);
  double bestTorque = 0, torqueRpm = 0, bestPower = 0, powerRpm = 0;
  for (double target = 2000; target <= 6000; target += 250) {
    lib.pz_set_dyno(h, 1, 1, target);
    // One second to settle at the new speed, then 30 ticks, half a second, are averaged to smooth
    // the torque.
    run(1);
    double sum = 0;
    for (int i = 0; i < 30; i++) {
      lib.pz_update(h, 1.0 / 60);
      sum += read().torque;
    }
    // Torque times RPM is power without its constant factor, which is enough to find the speed
    // where it peaks.
    double torque = sum / 30, power = torque * target;
    if (torque > bestTorque) bestTorque = torque, torqueRpm = target;
    if (power > bestPower) bestPower = power, powerRpm = target;
  }
  EXPECT_LT(torqueRpm, powerRpm) << "torque peaks below power";
  // Brake mean effective pressure at the torque peak: 4 pi T / displacement (7.44 L).
  double bmepBar = 4 * M_PI * bestTorque / 7.44e-3 / 1e5;
  // With 7.44 L, 11 to 13.5 bar corresponds to a peak torque of about 651 to 799 N m.
  EXPECT_GT(bmepBar, 11) << bestTorque << " N m at " << torqueRpm;
  EXPECT_LT(bmepBar, 13.5);
}

TEST_F(Engine, HoldModeFollowsAMovingTarget) {
  ASSERT_TRUE(start());
  lib.pz_set_throttle(h, 1);
  double worst = 0;
  for (int i = 0; i < 3 * 60; i++) {
    double target = 2000 + 1000.0 * i / 60;  // 1,000 RPM a second
    lib.pz_set_dyno(h, 1, 1, target);
    lib.pz_update(h, 1.0 / 60);
    // The first 31 ticks are left out while the dyno catches the engine. The target climbs about
    // 16.7 RPM a tick, so the limit of 50 allows roughly three ticks of lag.
    if (i > 30) worst = std::max(worst, std::abs(read().rpm - target));
  }
  EXPECT_LT(worst, 50);
}

TEST_F(Engine, BadScriptsAreRefusedWithTheirMessage) {
  struct bad {
    std::string file, text, want;
  } cases[] = {
      {"etc.mr", "import \"/etc/passwd\"\n", "etc.mr line 1: "},
      {"up.mr", "import \"../x.mr\"\n", "up.mr line 1: "},
      {"missing.mr", "import \"nowhere.mr\"\n", "missing.mr line 1: "},
      {"typo.mr", "units units()\npublic node main { cylindr_bank b(bore: 1) }\nmain()\n", "typo.mr line 2: "},
      {"noengine.mr", "units units()\n", "noengine.mr"},
  };
  std::string dir = std::string(VANTORY_BUILD_DIR) + "/exports_bad_scripts";
  std::filesystem::create_directories(dir);
  for (const auto& c : cases) {
    std::string path = dir + "/" + c.file;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(c.text.data(), 1, c.text.size(), f);
    std::fclose(f);
    EXPECT_EQ(create(path), 0u) << c.file;
    // rfind from position 0 matches only at the start, so the message must begin with the file
    // name and, where one is given, the line number.
    EXPECT_EQ(error.rfind(c.want, 0), 0u) << c.file << ": " << error;
    // A message may run over several lines, but its first line break must come after index 10.
    EXPECT_EQ(error.find('\n') == std::string::npos || error.find('\n') > 10, true) << error;
  }
}
