// One-shot timers on the game's clock: the hand-moved clock runs them when asked, the steady
// one on its own thread.
#include "app/timers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace std::chrono_literals;

TEST(Timers, UnderAHandMovedClockTheyRunWhenDueInOrder) {
  auto clock = std::make_shared<app::Clock>(app::Clock::manualClock());
  app::Timers t(clock);
  std::vector<int> ran;
  t.after(120ms, [&] { ran.push_back(2); });
  t.after(60ms, [&] { ran.push_back(1); });
  auto cancelled = t.after(90ms, [&] { ran.push_back(99); });
  t.after(60ms, [&] { ran.push_back(11); });  // same moment: in the order they were set
  EXPECT_EQ(t.runDue(), 0u);
  EXPECT_TRUE(t.cancel(cancelled));
  EXPECT_FALSE(t.cancel(cancelled));
  clock->advance(60ms);
  EXPECT_EQ(t.runDue(), 2u);
  EXPECT_EQ(ran, (std::vector<int>{1, 11}));
  // A timer may set another; one due at once runs in the same pass.
  t.after(0ms, [&] {
    ran.push_back(3);
    t.after(0ms, [&] { ran.push_back(4); });
  });
  clock->advance(60ms);
  EXPECT_EQ(t.runDue(), 3u);
  EXPECT_EQ(ran, (std::vector<int>{1, 11, 3, 2, 4})) << "equal moments keep the order they were set in";
  EXPECT_EQ(t.pending(), 0u);
}

TEST(Timers, WithTheSteadyClockTheWorkerRunsThem) {
  auto clock = std::make_shared<app::Clock>();
  std::atomic<int> ran{0};
  auto start = std::chrono::steady_clock::now();
  std::atomic<int64_t> tookMs{0};
  {
    app::Timers t(clock);
    t.after(30ms, [&] {
      tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      ran++;
    });
    t.after(1h, [&] { ran += 100; });  // dropped when the timers go
    t.after(10ms, [] { throw 1; });     // a throwing timer does not end the thread
    for (int i = 0; i < 200 && ran == 0; i++) std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(ran, 1);
  EXPECT_GE(tookMs, 30);
}
