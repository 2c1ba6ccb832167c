#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/poison_mutex.h"
#include "src/core/result.h"

// The process-wide window runtime state. Holds, per renderer window label,
// the bootstrap interaction record the page-load handler and the readiness
// reports share; the window registry, host bindings and lifecycle records
// join with the window runtime's other parts.
namespace velquist_lib::application_window_runtime {

inline constexpr std::string_view bootstrap_state_poisoned_text =
    "webview bootstrap interaction state poisoned";

struct WindowBootstrapInteraction {
  std::optional<std::string> bootstrap_token;
  std::uint64_t navigation_generation = 0;
  bool bootstrapping = true;
  bool projection_receiver_ready = false;
};

// One window's record, under its own lock.
using WindowBootstrapInteractionState = core::PoisonMutex<WindowBootstrapInteraction>;

class ApplicationWindowRuntime {
 public:
  // The start-up failure surface's plain text, which every catalogue
  // webview's initialisation script carries; it lives as long as the program.
  explicit ApplicationWindowRuntime(std::string_view startup_failure_bootstrap)
      : startup_failure_bootstrap_(startup_failure_bootstrap) {}

  std::string_view startup_failure_bootstrap() const { return startup_failure_bootstrap_; }

  // The label's record, created with the initial values on first request;
  // null for the native surfaces and labels outside the catalogue.
  std::shared_ptr<WindowBootstrapInteractionState> main_renderer_interaction_state(
      std::string_view label);

 private:
  const std::string_view startup_failure_bootstrap_;
  std::mutex bootstrap_mutex_;
  // Guarded by bootstrap_mutex_.
  std::map<std::string, std::shared_ptr<WindowBootstrapInteractionState>, std::less<>>
      bootstrap_states_;
};

// A copy of the record; a poisoned lock gives bootstrap_state_poisoned_text.
core::Result<WindowBootstrapInteraction> snapshot_bootstrap_interaction_state(
    WindowBootstrapInteractionState& state);

// A page of the window started loading: the generation rises by one, the
// window is bootstrapping again and no longer a ready projection receiver.
// Answers the new generation.
core::Result<std::uint64_t> begin_window_bootstrap(WindowBootstrapInteractionState& state,
                                                   std::string bootstrap_token);

}  // namespace velquist_lib::application_window_runtime
