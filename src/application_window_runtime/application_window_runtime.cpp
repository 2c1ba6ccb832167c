#include "src/application_window_runtime/application_window_runtime.h"

#include "src/application_window_runtime/window_catalog.h"

namespace velquist_lib::application_window_runtime {

ApplicationWindowRuntime::ApplicationWindowRuntime(std::string_view startup_failure_bootstrap,
                                                   const core::Clock& clock,
                                                   std::shared_ptr<DelayedTaskRunner> timers)
    : startup_failure_bootstrap_(startup_failure_bootstrap),
      clock_(clock),
      timers_(std::move(timers)) {
  for (const WindowCatalogEntry& entry : window_catalog()) {
    if (!entry.native_surface) {
      admissions_[static_cast<std::size_t>(entry.kind)] =
          std::make_unique<WebViewDestroyAdmission>();
    }
  }
}

std::uint64_t ApplicationWindowRuntime::now_unix_ms() const {
  const std::int64_t now = clock_.unix_ms();
  return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

WebViewDestroyAdmission* ApplicationWindowRuntime::destroy_admission(WindowKind kind) {
  return admissions_[static_cast<std::size_t>(kind)].get();
}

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

std::shared_ptr<WindowBootstrapInteractionState>
ApplicationWindowRuntime::find_renderer_interaction_state(std::string_view label) {
  std::lock_guard lock(bootstrap_mutex_);
  auto found = bootstrap_states_.find(label);
  return found == bootstrap_states_.end() ? nullptr : found->second;
}

core::Result<WindowBootstrapInteraction> snapshot_bootstrap_interaction_state(
    WindowBootstrapInteractionState& state) {
  auto guard = TRY(state.lock_or_fail(bootstrap_state_poisoned_text));
  return *guard;
}

core::Result<std::uint64_t> begin_window_bootstrap(WindowBootstrapInteractionState& state,
                                                   std::string bootstrap_token,
                                                   std::string target_url) {
  auto guard = TRY(state.lock_or_fail(bootstrap_state_poisoned_text));
  guard->navigation_generation += 1;
  guard->bootstrapping = true;
  guard->bootstrap_token = std::move(bootstrap_token);
  guard->pending_navigation_url = std::move(target_url);
  guard->projection_receiver_ready = false;
  return guard->navigation_generation;
}

core::Result<std::optional<std::uint64_t>> take_pending_navigation(
    WindowBootstrapInteractionState& state, std::string_view page_url) {
  auto guard = TRY(state.lock_or_fail(bootstrap_state_poisoned_text));
  if (guard->pending_navigation_url != page_url) return std::optional<std::uint64_t>{};
  guard->pending_navigation_url.reset();
  return std::optional<std::uint64_t>{guard->navigation_generation};
}

}  // namespace velquist_lib::application_window_runtime
