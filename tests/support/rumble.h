#pragma once
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <thread>

// What reached a virtual pad's motors last. The poller sends rumble from its own thread, so tests
// wait for it with a bound instead of reading it at once.
inline std::atomic<int> rumbleLow{-1}, rumbleHigh{-1}, rumbleCalls{0};

inline int SDLCALL recordRumble(void*, Uint16 low, Uint16 high) {
  rumbleLow = low;
  rumbleHigh = high;
  rumbleCalls++;
  return 0;
}

// Waits up to two seconds for the motors to reach these strengths.
inline void awaitRumble(int low, int high) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while ((rumbleLow.load() != low || rumbleHigh.load() != high) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
