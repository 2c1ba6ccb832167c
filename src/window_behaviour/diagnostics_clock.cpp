#include "src/window_behaviour/diagnostics_clock.h"

#include <chrono>

namespace velquist_lib::commands::window {

double diagnostics_clock_ms() {
  // A function-local static: taken once, and concurrent first readers wait for it.
  static const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
  const auto since = std::chrono::steady_clock::now() - origin;
  if (since.count() < 0) return 0.0;
  return std::chrono::duration<double, std::milli>(since).count();
}

}  // namespace velquist_lib::commands::window
