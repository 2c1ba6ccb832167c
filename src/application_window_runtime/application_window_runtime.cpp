#include "src/application_window_runtime/application_window_runtime.h"

#include "src/application_window_runtime/window_catalog.h"

namespace velquist_lib::application_window_runtime {

std::shared_ptr<WindowBootstrapInteractionState>
ApplicationWindowRuntime::main_renderer_interaction_state(std::string_view label) {
  const auto kind = application_window_kind_from_label(label);
  if (!kind || window_catalog_entry(*kind).native_surface) return nullptr;
  std::lock_guard lock(bootstrap_mutex_);
  auto found = bootstrap_states_.find(label);
  if (found == bootstrap_states_.end()) {
    found = bootstrap_states_
                .emplace(std::string(label), std::make_shared<WindowBootstrapInteractionState>())
                .first;
  }
  return found->second;
}

core::Result<WindowBootstrapInteraction> snapshot_bootstrap_interaction_state(
    WindowBootstrapInteractionState& state) {
  auto guard = TRY(state.lock_or_fail(bootstrap_state_poisoned_text));
  return *guard;
}

core::Result<std::uint64_t> begin_window_bootstrap(WindowBootstrapInteractionState& state,
                                                   std::string bootstrap_token) {
  auto guard = TRY(state.lock_or_fail(bootstrap_state_poisoned_text));
  guard->navigation_generation += 1;
  guard->bootstrapping = true;
  guard->bootstrap_token = std::move(bootstrap_token);
  guard->projection_receiver_ready = false;
  return guard->navigation_generation;
}

}  // namespace velquist_lib::application_window_runtime
