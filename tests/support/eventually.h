#pragma once

#include <chrono>
#include <thread>

// A wait on something a test cannot be told of directly: the probe is asked
// again until it holds or the bound passes. The bound is a cap for a step that
// hangs, never what decides the pass: on a loaded machine work that takes
// milliseconds alone may take many seconds.
namespace test_support {

inline constexpr std::chrono::milliseconds eventually_limit = std::chrono::seconds(60);

template <class Probe>
bool eventually(Probe&& probe, std::chrono::milliseconds limit = eventually_limit,
                std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!probe()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace test_support
