// The library's functions at their edges: handles that are not live, values that are not
// finite, arrays shorter or longer than the readings, audio reads of odd sizes; and the
// module itself, loaded as the game loads it.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine_harness.h"

namespace pistara {
namespace {

using testing::Stand;

// Calls the API with dead handles, odd numbers and awkward array sizes, then reads state back to
// see what changed. Three tests own their engines through Stand and call the api functions
// directly; the last loads the shared module and works only through looked-up symbols. Arrays are
// filled with a marker value before a call, so a cell that still holds the marker was not written.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ExportsApi, HandlesThatAreNotLiveAreRefused) {
  // The inner scope ends its Stand before live is built, so stale keeps the number of an engine
  // that is gone while another one exists.
  pz_handle stale;
  {
    Stand s(fixtures::bigBlockV8());
    stale = s.h;
  }
  Stand live(fixtures::bigBlockV8());
  // Two of these are near misses of the live handle, one with bit 16 flipped and one a single step
  // up, so a lookup that checks only part of the number could accept them.
  for (pz_handle h : {pz_handle(0), pz_handle(1), pz_handle(0xdeadbeef), stale, live.h ^ (pz_handle(1) << 16),
                      live.h + 1, ~pz_handle(0)}) {
    SCOPED_TRACE(h);
    double readings[15];
    for (double& v : readings) v = 7;
    EXPECT_EQ(api::get_readings(h, readings, 15), 0);
    for (double v : readings) EXPECT_EQ(v, 7);
    int16_t audio[8] = {};
    EXPECT_EQ(api::read_audio_stereo(h, audio, 4), 0);
    EXPECT_EQ(api::read_audio(h, audio, 4), 0);
    EXPECT_EQ(api::update(h, 1.0 / 60), 0);
    EXPECT_EQ(api::set_throttle(h, 1), 0);
    EXPECT_EQ(api::get_simulation_frequency(h), 0);
    EXPECT_EQ(api::destroy(h), 0);
  }
  // The live one is untouched by all that.
  api::update(live.h, 1.0 / 60);
  EXPECT_EQ(live.read().cylinders, 8);
}

TEST(ExportsApi, ValuesThatAreNotFiniteAreIgnoredAndTheRestClamped) {
  Stand s(fixtures::bigBlockV8());
  api::set_throttle(s.h, 0.4);
  api::set_throttle(s.h, kNaN);
  EXPECT_EQ(s.read().throttle, 0.4);
  api::set_throttle(s.h, 7);
  EXPECT_EQ(s.read().throttle, 1);
  // Infinity must be ignored, not clamped: the throttle stays at the 1 left by the call before,
  // where clamping would give 0 as it does for -3 below.
  api::set_throttle(s.h, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(s.read().throttle, 1);
  api::set_throttle(s.h, -3);
  EXPECT_EQ(s.read().throttle, 0);

  api::set_volume(s.h, kNaN);
  api::set_audio_param(s.h, 7, kNaN);
  api::set_audio_param(s.h, 8, 1e9);
  api::set_audio_param(s.h, 99, 5);
  api::set_audio_param(s.h, -1, 5);
  double params[10];
  api::get_audio_params(s.h, params, 10);
  EXPECT_EQ(params[0], 1);
  EXPECT_EQ(params[1], 1);
  EXPECT_EQ(params[6], 2000);
  EXPECT_EQ(params[7], 30000);
  EXPECT_EQ(params[8], 10);

  api::set_dyno(s.h, 1, 1, kNaN);
  api::set_simulation_frequency(s.h, -5);
  EXPECT_EQ(api::get_simulation_frequency(s.h), 1000);
  api::set_simulation_frequency(s.h, 1 << 30);
  EXPECT_EQ(api::get_simulation_frequency(s.h), 100000);
  // Returns to a rate inside the 1,000 to 100,000 range, so the updates below do not run at the
  // ceiling just tested.
  api::set_simulation_frequency(s.h, 10000);
  api::set_fluid_steps(s.h, 0);
  EXPECT_EQ(api::get_fluid_steps(s.h), 1);
  api::set_fluid_steps(s.h, 8);
  api::set_simulation_speed(s.h, kNaN);
  api::set_target_latency(s.h, kNaN);
  api::update(s.h, kNaN);
  api::update(s.h, -1);
  api::update(s.h, std::numeric_limits<double>::infinity());
  api::update(s.h, 1e9);  // clamped to a short step, not an hour of simulation
  auto r = s.read();
  // A NaN stored by one of the setters or updates above could spread through the simulation and
  // surface in these readings.
  for (double v : {r.rpm, r.manifoldKPa, r.dynoTorqueNm, r.latency, r.physicsTime}) EXPECT_TRUE(std::isfinite(v));
  EXPECT_LT(r.physicsTime, 5.0);
}

TEST(ExportsApi, ReadingsAndAudioReadsStayInsideTheCallersArrays) {
  Stand s(fixtures::bigBlockV8());
  double r[20];
  for (double& v : r) v = -9;
  api::get_readings(s.h, r, 3);
  EXPECT_NE(r[2], -9);
  EXPECT_EQ(r[3], -9);
  // Asks for 20 with room for 20, yet only the 15 readings may be filled, so r[15] keeps its
  // marker.
  api::get_readings(s.h, r, 20);
  EXPECT_EQ(r[9], 8);
  EXPECT_EQ(r[15], -9);
  EXPECT_EQ(api::get_readings(s.h, nullptr, 15), 0);

  double p[12];
  for (double& v : p) v = -9;
  api::get_audio_params(s.h, p, 12);
  EXPECT_EQ(p[10], -9);

  api::update(s.h, 1.0 / 60);  // 735 frames
  int16_t buf[4000];
  EXPECT_EQ(api::read_audio_stereo(s.h, nullptr, 10), 0);
  EXPECT_EQ(api::read_audio_stereo(s.h, buf, 0), 0);
  EXPECT_EQ(api::read_audio_stereo(s.h, buf, -5), 0);
  for (int16_t& v : buf) v = 1234;
  // 100 stereo frames fill 200 samples, buf[0] to buf[199], so buf[200] is the first that must
  // stay untouched.
  int got = api::read_audio_stereo(s.h, buf, 100);
  EXPECT_EQ(got, 100);
  EXPECT_EQ(buf[200], 1234);
  // Mono takes one sample a frame. Of the 735 frames about 635 remain after the stereo read, hence
  // the bounds of 500 and 735.
  got = api::read_audio(s.h, buf, 2000);  // more than there is
  EXPECT_GE(got, 500);
  EXPECT_LE(got, 735);
  EXPECT_EQ(buf[got], 1234);
  EXPECT_EQ(api::read_audio(s.h, buf, 10), 0);  // all read

  char name[8];
  std::memset(name, 'x', sizeof name);
  // The size counts the terminator: 5 bytes hold four characters and the zero, and name[5] lies
  // just outside.
  api::get_name(s.h, name, 5);
  EXPECT_STREQ(name, "454 ");
  EXPECT_EQ(name[5], 'x');
  EXPECT_EQ(api::pipe_exhaust_count(s.h), 0);
  EXPECT_EQ(api::set_exhaust_sound(s.h, 1), 0);
}

TEST(ExportsApi, TheModuleExportsTheCoreAndRefusesBadScripts) {
  std::string path = std::string(VANTORY_BIN_DIR) + "/pistara.so";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
#define PZ_RESOLVE(name, ret, args) EXPECT_NE(dlsym(lib, #name), nullptr) << #name;
  PZ_REQUIRED_EXPORTS(PZ_RESOLVE)
  PZ_OPTIONAL_EXPORTS(PZ_RESOLVE)
  PZ_EXT_EXPORTS(PZ_RESOLVE)
  PZ_DT_EXPORTS(PZ_RESOLVE)
#undef PZ_RESOLVE

  auto create = reinterpret_cast<pz_create2_fn>(dlsym(lib, "pz_create2"));
  auto update = reinterpret_cast<pz_update_fn>(dlsym(lib, "pz_update"));
  auto readings = reinterpret_cast<pz_get_readings_fn>(dlsym(lib, "pz_get_readings"));
  char err[4096] = {};
  const char* folders[] = {"/nonexistent", nullptr};
  EXPECT_EQ(create("/nonexistent/engine.mr", folders, 1, err, sizeof err), 0u);
  EXPECT_GT(std::strlen(err), 0u);
  // A one-byte buffer has room for the terminator alone, so the 'x' must become an empty string.
  char tiny[1] = {'x'};
  EXPECT_EQ(create(nullptr, nullptr, 0, tiny, 1), 0u);
  EXPECT_EQ(tiny[0], '\0');
  EXPECT_EQ(create("/nonexistent/engine.mr", folders, -3, nullptr, 0), 0u);
  EXPECT_EQ(update(0xdeadbeef, 1.0 / 60), 0);
  double r[15] = {};
  EXPECT_EQ(readings(12345, r, 15), 0);
  // Comes last because the function pointers above point into the module and must not be called
  // once it is unloaded.
  dlclose(lib);
}

}  // namespace
}  // namespace pistara
