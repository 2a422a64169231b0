// The drivetrain's share of one 1/60 s update at 10 kHz: 167 steps of the car on the
// strip, mid-pass (slipping converter, tyres working, body pitching), against a crank whose
// torque comes from a fixed curve so only the drivetrain is timed.
#include <benchmark/benchmark.h>

#include <cmath>

#include "drivetrain/drivetrain.h"

namespace {

using namespace pistara;

constexpr double kRpm = 0.10471975511965977;
constexpr int kHz = 10000;
constexpr int kStepsPerFrame = kHz / 60;

double torqueAt(double omega) {
  double rpm = omega / kRpm;
  return rpm < 300 ? 0.0 : 540 - 1.5e-5 * (rpm - 4000) * (rpm - 4000);
}

struct Car {
  dt::Drivetrain d;
  double omega = 3000 * kRpm;
  explicit Car(const DrivetrainDescription& desc) : d(desc, {542, 6300 * kRpm}) {
    d.resetRun(0);
    d.requestGear(0);
  }
  void frame() {
    const double dt = 1.0 / kHz;
    for (int i = 0; i < kStepsPerFrame; ++i) {
      double t = torqueAt(omega);
      dt::CrankOutput out = d.step({omega, 0.2, t, 1.0}, dt);
      omega = std::max(0.0, omega + dt * (t - out.loadTorqueNm) / 0.2);
    }
  }
};

void runFrames(benchmark::State& state, const DrivetrainDescription& desc) {
  Car car(desc);
  for (int i = 0; i < 60; ++i) car.frame();  // leave the line first
  int frames = 0;
  for (auto _ : state) {
    car.frame();
    if (++frames % 600 == 0) {  // ten seconds on: back to the line
      car.d.resetRun(0);
      car.d.requestGear(0);
    }
    benchmark::DoNotOptimize(car.omega);
  }
  state.counters["steps_per_s"] = benchmark::Counter(double(state.iterations()) * kStepsPerFrame,
                                                     benchmark::Counter::kIsRate);
}

void BM_DrivetrainFrameAutomatic(benchmark::State& state) { runFrames(state, dt::defaultDrivetrain()); }
BENCHMARK(BM_DrivetrainFrameAutomatic)->Unit(benchmark::kMicrosecond);

void BM_DrivetrainFrameClutch(benchmark::State& state) {
  DrivetrainDescription desc = dt::defaultDrivetrain();
  desc.gearbox.type = "clutchless";
  desc.gearbox.gears = {{2.59, 0, 0}, {1.7, 0, 0}, {1.3, 0, 0}, {1.0, 0, 0}};
  desc.hasClutch = true;
  desc.car.wheelieBarLengthM = 1.8;
  runFrames(state, desc);
}
BENCHMARK(BM_DrivetrainFrameClutch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
