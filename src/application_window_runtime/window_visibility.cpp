// Visibility transitions and the effects they produce.
#include <fmt/format.h>

#include "src/application_window_runtime/window_resource_target.h"
#include "src/application_window_runtime/window_runtime_log.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/shell/app.h"

namespace velquist_lib::application_window_runtime {

namespace rl = runtime_logging;

namespace {

class TaskRuntimeTimers final : public DelayedTaskRunner {
 public:
  explicit TaskRuntimeTimers(shell::App& app) : app_(app) {}
  DelayedTask run_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    app_.runtime().run_after(delay, [cancelled, task = std::move(task)] {
      if (!cancelled->load()) task();
    });
    return DelayedTask(cancelled);
  }

 private:
  shell::App& app_;
};

}  // namespace

DelayedTask run_window_runtime_timer(shell::App& app, std::chrono::milliseconds delay,
                                     std::function<void()> task) {
  return run_window_runtime_timer(app, app.state<ApplicationWindowRuntime>(), delay,
                                  std::move(task));
}

DelayedTask run_window_runtime_timer(shell::App& app, ApplicationWindowRuntime& runtime,
                                     std::chrono::milliseconds delay, std::function<void()> task) {
  if (const auto& timers = runtime.timers()) return timers->run_after(delay, std::move(task));
  TaskRuntimeTimers timers(app);
  return timers.run_after(delay, std::move(task));
}

core::Status apply_window_visibility(shell::App& app, std::string_view label, bool visible) {
  const auto kind = application_window_kind_from_label(label);
  if (!kind || window_catalog_entry(*kind).native_surface) {
    return core::fail(fmt::format("'{}' is not a catalog-owned WebView window", label));
  }
  auto& runtime = app.state<ApplicationWindowRuntime>();
  WebViewDestroyAdmission* admission = runtime.destroy_admission(*kind);
  const std::string admission_poisoned =
      fmt::format("WebView destroy admission poisoned for {}", window_kind_name(*kind));
  WindowRuntimeEffects effects;
  for (;;) {
    auto state = TRY(runtime.runtime_state.lock_or_fail(runtime_state_poisoned_text));
    auto gate = admission->destroying.lock();
    if (gate.poisoned()) return core::fail(admission_poisoned);
    if (gate->has_value()) {
      // The destroy runs on the main thread; waiting there for it would
      // never end, so a report from inside it is refused.
      if (app.is_main_thread()) {
        return core::fail(fmt::format("WebView destroy of {} is in progress on the window thread",
                                      window_kind_name(*kind)));
      }
      // Never wait with the runtime lock held: the destroy takes it to finish.
      { auto released = std::move(state); }
      gate.wait(admission->changed, [&] { return !gate->has_value() || gate.poisoned(); });
      if (gate.poisoned()) return core::fail(admission_poisoned);
      continue;
    }
    WindowRuntimeTable& table = *state;
    if (visible) {
      effects = mark_window_visible(table, *kind);
    } else if (table.entry(*kind).state != WindowResidencyState::absent) {
      effects = mark_window_hidden(table, *kind);
    } else {
      effects = mark_window_hidden_inactive(table, *kind);
    }
    break;
  }
  return run_window_runtime_effects(app, *kind, std::move(effects));
}

void observe_window_visibility(shell::App& app, std::string_view label, bool visible) {
  auto applied = apply_window_visibility(app, label, visible);
  if (applied) return;
  log_window_runtime(
      rl::SemanticLogKind::degraded, window_commands_log_target,
      fmt::format("[application-window-runtime] failed to observe {} visibility={}: {}", label,
                  visible, applied.error()));
}

core::Status run_window_runtime_effects(shell::App& app, WindowKind kind,
                                        WindowRuntimeEffects effects) {
  auto& runtime = app.state<ApplicationWindowRuntime>();
  for (const WindowRuntimeEffect& effect : effects) {
    switch (effect.kind) {
      case WindowRuntimeEffectKind::cancel_eviction:
        cancel_window_eviction(runtime, kind, effect.generation);
        break;
      case WindowRuntimeEffectKind::activate_resources:
        dispatch_webview_resource_generation(app, kind, effect.generation, true);
        break;
      case WindowRuntimeEffectKind::deactivate_resources:
        dispatch_webview_resource_generation(app, kind, effect.generation, false);
        break;
      case WindowRuntimeEffectKind::schedule_eviction:
        schedule_window_eviction(app, kind, effect.generation, effect.delay);
        break;
      case WindowRuntimeEffectKind::destroy_webview:
        TRY(dispatch_webview_destroy_generation(app, kind, effect.generation));
        break;
    }
  }
  return {};
}

void dispatch_webview_resource_generation(shell::App& app, WindowKind kind,
                                          std::uint64_t generation, bool active) {
  if (window_catalog_entry(kind).no_resource_policy) return;
  auto& runtime = app.state<ApplicationWindowRuntime>();
  {
    // A poisoned lock does not stop the request: its data is used anyway.
    auto state = runtime.runtime_state.lock();
    const WindowResidencyState residency = state->entry(kind).state;
    const bool is_active = residency == WindowResidencyState::visible ||
                           residency == WindowResidencyState::hidden_active;
    if (active != is_active) return;
    auto resources = runtime.resources.lock();
    WindowResourceRecord& record = (*resources)[kind];
    record.generation = generation;
    record.requested_active = active;
    record.status = WindowResourceStatus::pending;
  }
  WindowResourceRequest request{kind, std::string(window_catalog_entry(kind).label), generation,
                                active};
  if (auto host = resolve_window_host_label(runtime, kind); host && *host)
    request.host_label = **host;
  auto posted = app.run_on_main_thread_checked(
      [&app, request] { apply_window_resource_target(app, request); });
  if (!posted) {
    record_window_resource_completion(
        app, kind, generation, active,
        core::fail(fmt::format("dispatch WebView resource generation {} to window thread: {}",
                               generation, posted.error())));
  }
}

core::Status dispatch_webview_destroy_generation(shell::App& app, WindowKind kind,
                                                 std::uint64_t generation) {
  if (window_catalog_entry(kind).native_surface) return {};
  auto posted = app.run_on_main_thread_checked(
      [&app, kind, generation] { destroy_webview_on_window_thread(app, kind, generation); });
  if (!posted) {
    return core::fail(fmt::format("dispatch WebView destroy generation {} to window thread: {}",
                                  generation, posted.error()));
  }
  return {};
}

}  // namespace velquist_lib::application_window_runtime
