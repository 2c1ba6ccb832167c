// Activity leases keep a hidden window's webview active; native surfaces
// report their activity as shows and hides.
#include <fmt/format.h>

#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/shell/app.h"

namespace velquist_lib::application_window_runtime {

core::Result<std::uint64_t> begin_admitted_window_activity_lease(shell::App& app,
                                                                 ApplicationWindowRuntime& runtime,
                                                                 WindowKind kind,
                                                                 std::optional<std::string> owner) {
  const std::uint64_t started_at_ms = runtime.now_unix_ms();
  WebViewDestroyAdmission* admission = runtime.destroy_admission(kind);
  BegunLease begun;
  for (;;) {
    auto state = TRY(runtime.runtime_state.lock_or_fail(runtime_state_poisoned_text));
    if (!admission) {
      begun = begin_window_activity_lease(*state, std::move(owner), started_at_ms, kind);
      break;
    }
    auto gate = admission->destroying.lock();
    if (gate.poisoned()) {
      return core::fail(
          fmt::format("WebView destroy admission poisoned for {}", window_kind_name(kind)));
    }
    if (!gate->has_value()) {
      begun = begin_window_activity_lease(*state, std::move(owner), started_at_ms, kind);
      break;
    }
    if (app.is_main_thread()) {
      return core::fail(fmt::format("WebView destroy of {} is in progress on the window thread",
                                    window_kind_name(kind)));
    }
    { auto released = std::move(state); }
    gate.wait(admission->changed, [&] { return !gate->has_value() || gate.poisoned(); });
  }
  TRY(run_window_runtime_effects(app, kind, std::move(begun.effects)));
  return begun.lease_id;
}

core::Status end_window_activity_lease(shell::App& app, ApplicationWindowRuntime& runtime,
                                       std::uint64_t lease_id) {
  WindowRuntimeEffects effects;
  WindowKind kind = WindowKind::main;
  {
    auto state = TRY(runtime.runtime_state.lock_or_fail(runtime_state_poisoned_text));
    auto lease = state->leases.find(lease_id);
    if (lease == state->leases.end()) return {};
    kind = lease->second.kind;
    effects = end_window_activity_lease(*state, lease_id);
  }
  return run_window_runtime_effects(app, kind, std::move(effects));
}

core::Status begin_native_surface_activity(shell::App& app, WindowKind kind) {
  auto& runtime = app.state<ApplicationWindowRuntime>();
  WindowRuntimeEffects effects;
  {
    auto state = TRY(runtime.runtime_state.lock_or_fail(runtime_state_poisoned_text));
    effects = mark_window_visible(*state, kind);
  }
  return run_window_runtime_effects(app, kind, std::move(effects));
}

void end_ocr_highlight_surface_activity(shell::App& app) {
  auto& runtime = app.state<ApplicationWindowRuntime>();
  constexpr WindowKind kind = WindowKind::ocr_highlight;
  WindowRuntimeEffects effects;
  {
    auto state = runtime.runtime_state.lock_or_fail(runtime_state_poisoned_text);
    if (!state) return;
    if ((*state)->entry(kind).state != WindowResidencyState::absent) {
      effects = mark_window_hidden(**state, kind);
    } else {
      effects = mark_window_hidden_inactive(**state, kind);
    }
  }
  // Resource and destroy effects do not apply to a native surface.
  std::erase_if(effects, [](const WindowRuntimeEffect& effect) {
    return effect.kind != WindowRuntimeEffectKind::cancel_eviction &&
           effect.kind != WindowRuntimeEffectKind::schedule_eviction;
  });
  // Only eviction effects are left, and they cannot fail.
  (void)run_window_runtime_effects(app, kind, std::move(effects));
}

}  // namespace velquist_lib::application_window_runtime
