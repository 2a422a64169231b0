// One 1/60 s update of the 454 V8 at 10,000 Hz with its sound, the same V8 with a Roots
// blower and with a turbo, and four instances on four threads. PhysicsTime is the update's
// own wall time, reported beside the benchmark's.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "../tests/pistara/adders_fixtures.h"
#include "instance.h"

namespace {

std::unique_ptr<pistara::Instance> runningV8(double throttle, double rpm,
                                             const pistara::EngineDescription& d = pistara::fixtures::bigBlockV8()) {
  auto in = std::move(*pistara::Instance::create(d));
  in->setSimulationFrequency(10000);
  in->setFluidSteps(8);
  in->setIgnition(true);
  in->setThrottle(throttle);
  in->setDyno(true, true, rpm);
  for (int i = 0; i < 60; ++i) in->update(1.0 / 60);
  return in;
}

void BM_UpdateV8(benchmark::State& state) {
  auto in = runningV8(1.0, double(state.range(0)));
  int16_t audio[2 * 1024];
  double physics = 0;
  for (auto _ : state) {
    in->update(1.0 / 60);
    double r[15];
    in->readings(r, 15);
    physics += r[pistara::kPhysicsTime];
    in->readAudioStereo(audio, 1024);
  }
  state.counters["PhysicsTime_ms"] = physics / double(state.iterations()) * 1e3;
}
BENCHMARK(BM_UpdateV8)->Arg(800)->Arg(3500)->Arg(6000)->Unit(benchmark::kMicrosecond);

// The same update with a power adder: the blower's or the turbo's volumes, flows and
// sound ride along every fluid sub-step.
void updateWith(benchmark::State& state, const pistara::EngineDescription& d) {
  auto in = runningV8(1.0, double(state.range(0)), d);
  int16_t audio[2 * 1024];
  double physics = 0;
  for (auto _ : state) {
    in->update(1.0 / 60);
    double r[15], e[32];
    in->readings(r, 15);
    in->extReadings(e, 32);
    physics += r[pistara::kPhysicsTime];
    in->readAudioStereo(audio, 1024);
  }
  state.counters["PhysicsTime_ms"] = physics / double(state.iterations()) * 1e3;
}
void BM_UpdateBlownV8(benchmark::State& state) { updateWith(state, pistara::fixtures::rootsV8()); }
void BM_UpdateTurboV8(benchmark::State& state) { updateWith(state, pistara::fixtures::turboV8()); }
BENCHMARK(BM_UpdateBlownV8)->Arg(800)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateTurboV8)->Arg(800)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The same engine on the strip, behind the default drivetrain (th400, 3,000 stall, drag
// radials): full throttle through the gears, a new run once past the finish. Beside it the
// engine alone, free at part throttle: the difference is what the car costs.
std::unique_ptr<pistara::Instance> v8(bool withDrivetrain) {
  pistara::EngineDescription d = pistara::fixtures::bigBlockV8();
  if (withDrivetrain) d.drivetrain = pistara::dt::defaultDrivetrain();
  auto in = std::move(*pistara::Instance::create(d));
  in->setSimulationFrequency(10000);
  in->setFluidSteps(8);
  in->setIgnition(true);
  in->setStarter(true);
  for (int i = 0; i < 60; ++i) in->update(1.0 / 60);
  in->setStarter(false);
  return in;
}

void runFrames(benchmark::State& state, pistara::Instance& in) {
  int16_t audio[2 * 1024];
  double physics = 0;
  for (auto _ : state) {
    in.update(1.0 / 60);
    double r[15];
    in.readings(r, 15);
    physics += r[pistara::kPhysicsTime];
    in.readAudioStereo(audio, 1024);
    if (in.drivetrain && in.drivetrain->finished()) {
      state.PauseTiming();
      in.drivetrain->resetRun(0);
      state.ResumeTiming();
    }
  }
  state.counters["PhysicsTime_ms"] = physics / double(state.iterations()) * 1e3;
}

void BM_UpdateV8Free(benchmark::State& state) {
  auto in = v8(false);
  in->setThrottle(0.12);
  for (int i = 0; i < 60; ++i) in->update(1.0 / 60);
  runFrames(state, *in);
}
BENCHMARK(BM_UpdateV8Free)->Unit(benchmark::kMicrosecond);

void BM_UpdateV8OnTheStrip(benchmark::State& state) {
  auto in = v8(true);
  in->drivetrain->setBrake(0);
  in->drivetrain->requestGear(0);
  in->setThrottle(1);
  for (int i = 0; i < 60; ++i) in->update(1.0 / 60);
  runFrames(state, *in);
}
BENCHMARK(BM_UpdateV8OnTheStrip)->Unit(benchmark::kMicrosecond);

// Four instances, one thread each, one simulated second per iteration: real time means
// the wall time stays under a second.
void BM_FourInstancesOneSecond(benchmark::State& state) {
  std::vector<std::unique_ptr<pistara::Instance>> ins;
  for (int i = 0; i < 4; ++i) ins.push_back(runningV8(0.5, 2000 + 1000 * i));
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (auto& in : ins) {
      threads.emplace_back([&in] {
        int16_t audio[2 * 1024];
        for (int i = 0; i < 60; ++i) {
          in->update(1.0 / 60);
          in->readAudioStereo(audio, 1024);
        }
      });
    }
    for (auto& t : threads) t.join();
  }
}
BENCHMARK(BM_FourInstancesOneSecond)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

// What the sound adds to a 1/60 s update of the V8 held at 3,500 rpm: the same update with
// the exhaust built from long-tube pipes, played through its recording, and with the sound
// chain's sources alone (the pipes' description left out). PhysicsTime is the update's own.
#include "../tests/pistara/sound_fixtures.h"

namespace {

void updateSound(benchmark::State& state, const pistara::EngineDescription& d, bool recorded) {
  auto in = runningV8(1.0, 3500, d);
  in->setExhaustSound(recorded);
  int16_t audio[2 * 1024];
  double physics = 0;
  for (auto _ : state) {
    in->update(1.0 / 60);
    double r[15];
    in->readings(r, 15);
    physics += r[pistara::kPhysicsTime];
    in->readAudioStereo(audio, 1024);
  }
  state.counters["PhysicsTime_ms"] = physics / double(state.iterations()) * 1e3;
}

pistara::EngineDescription pipedV8() {
  auto d = pistara::fixtures::bigBlockV8();
  pistara::fixtures::fitPipes(d, pistara::fixtures::longTubes());
  d.impulseResponseFile = std::string(VANTORY_SOURCE_DIR) + "/pistara/pz/ir/real_engine_2.wav";
  return d;
}

void BM_SoundV8BarePulses(benchmark::State& state) { updateSound(state, pistara::fixtures::bigBlockV8(), false); }
void BM_SoundV8Pipes(benchmark::State& state) { updateSound(state, pipedV8(), false); }
void BM_SoundV8Recorded(benchmark::State& state) { updateSound(state, pipedV8(), true); }
BENCHMARK(BM_SoundV8BarePulses)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoundV8Pipes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoundV8Recorded)->Unit(benchmark::kMicrosecond);

// The sound chain alone for one tick's frames: the sources resampled, the pipes, the leveler.
void BM_SoundChainOneTick(benchmark::State& state) {
  auto d = pipedV8();
  auto in = runningV8(1.0, 3500, d);
  const int n = in->engine.cylinders;
  std::vector<float> src(size_t(n + 2), 0.f);
  uint64_t target = in->sound.produced();
  double t = 0;
  int16_t audio[2 * 1024];
  for (auto _ : state) {
    for (int s = 0; s < 167; ++s) {
      t += 1e-4;
      for (int i = 0; i < n; ++i) src[size_t(i)] = float(std::max(0.0, std::sin(2 * 3.14159 * 29 * t + i)));
      in->sound.push(src.data());
    }
    target += 735;
    in->sound.emit(target);
    in->readAudioStereo(audio, 1024);
  }
}
BENCHMARK(BM_SoundChainOneTick)->Unit(benchmark::kMicrosecond);

// The engine alone for the steps of one tick, no sound: what the sound is added to.
void BM_EngineOnlyOneTickV8(benchmark::State& state) {
  auto in = runningV8(1.0, 3500, pipedV8());
  for (auto _ : state)
    for (int s = 0; s < 167; ++s) in->engine.step(1e-4, in->controls);
}
BENCHMARK(BM_EngineOnlyOneTickV8)->Unit(benchmark::kMicrosecond);

}  // namespace

// The shipped formula V12 held at 17,000 rpm at full throttle, at its own simulation rate
// with its sound: twelve cylinders at a crank degree or less a sub-step. Real time means
// the update stays well under the 16.7 ms it simulates.
#include "script/load.h"

namespace {

void BM_UpdateFormulaV12(benchmark::State& state) {
  const std::string src = VANTORY_SOURCE_DIR;
  const std::string pz = src + "/pistara/pz";
  auto d = pistara::loadEngine(src + "/engines/builtin/rvl-video-2/12_ferrari_412_t2.mr",
                               {pz, pz, src + "/engines/builtin/rvl-video-2"});
  if (!d) {
    state.SkipWithError(d.error().c_str());
    return;
  }
  auto in = std::move(*pistara::Instance::create(*d));
  in->setIgnition(true);
  in->setThrottle(1);
  in->setDyno(true, true, double(state.range(0)));
  for (int i = 0; i < 90; ++i) in->update(1.0 / 60);
  runFrames(state, *in);
}
BENCHMARK(BM_UpdateFormulaV12)->Arg(17000)->Unit(benchmark::kMicrosecond);

}  // namespace
