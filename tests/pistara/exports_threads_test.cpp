// Instances share nothing: four run on four threads, each with a sound thread reading its
// audio, while a fifth is built; and a run repeats exactly from the same seed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine_harness.h"

namespace pistara {
namespace {

using testing::Stand;

TEST(ExportsThreads, FourInstancesRunWhileAFifthIsCreated) {
  std::atomic<int> running{0};
  std::vector<double> finalRpm(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      Stand s(fixtures::bigBlockV8());
      std::atomic<bool> stop{false};
      std::thread listener([&] {  // the sound thread, reading whenever it likes
        int16_t buf[2 * 512];
        while (!stop) {
          api::read_audio_stereo(s.h, buf, 512);
          std::this_thread::yield();
        }
      });
      api::set_ignition(s.h, 1);
      api::set_dyno(s.h, 1, 1, 2000 + 500 * t);
      api::set_throttle(s.h, 0.5);
      ++running;
      s.run(1.0);
      stop = true;
      listener.join();
      finalRpm[size_t(t)] = s.read().rpm;
    });
  }
  while (running < 4) std::this_thread::yield();
  {
    Stand fifth(fixtures::bigBlockV8());
    ASSERT_NE(fifth.h, 0u);
    api::update(fifth.h, 1.0 / 60);
    EXPECT_EQ(fifth.read().cylinders, 8);
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_NEAR(finalRpm[size_t(t)], 2000 + 500 * t, 50) << "instance " << t;
}

TEST(ExportsThreads, TheSameSeedAndInputsRepeatExactly) {
  auto runOnce = [] {
    Stand s(fixtures::bigBlockV8(), 42);
    api::set_ignition(s.h, 1);
    api::set_starter(s.h, 1);
    api::set_throttle(s.h, 0.2);
    s.run(1.5);
    return s.read().rpm;
  };
  double a = runOnce();
  EXPECT_GT(a, 500);
  EXPECT_EQ(a, runOnce());
}

}  // namespace
}  // namespace pistara
