#pragma once
// Waiting for what another thread or process does: done as soon as it happens, false only once a
// deadline far beyond a busy machine's delays has passed.
#include <chrono>
#include <thread>

namespace testsupport {

template <class Done>
bool eventually(Done done, std::chrono::milliseconds most = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + most;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testsupport
