// The destroy of a kind's webview on the window thread, its release, host
// bindings and platform errors.
#include <fmt/format.h>

#include "src/application_window_runtime/window_runtime_log.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/shell/app.h"

namespace velquist_lib::application_window_runtime {

namespace rl = runtime_logging;

namespace {

// Clears the admission it set and wakes every waiting transition.
void end_destroy_admission(WebViewDestroyAdmission& admission, std::uint64_t generation) {
  {
    auto gate = admission.destroying.lock();
    if (gate.poisoned() || *gate != generation) return;
    gate->reset();
  }
  admission.changed.notify_all();
}

void destroy_admitted(shell::App& app, ApplicationWindowRuntime& runtime, WindowKind kind) {
  // The toolbar host's owner notes its destruction as asked for, below.
  auto host = resolve_window_host_label(runtime, kind);
  if (!host) {
    return record_window_platform_error(
        runtime, kind, fmt::format("event=webview_destroy outcome=failed error={}", host.error()));
  }
  if (!*host) return release_window_runtime_resources(app, kind);
  const std::string& label = **host;
  if (!app.window(label)) {
    log_window_runtime(rl::SemanticLogKind::step, window_runtime_target,
                       fmt::format("[application-window-runtime] event=webview_destroy window={} "
                                   "outcome=already_absent",
                                   label));
    return release_window_runtime_resources(app, kind);
  }
  {
    void (*hook)(shell::App&) = nullptr;
    if (auto hooks = runtime.destroy_request_hooks.lock(); !hooks.poisoned()) {
      if (auto found = hooks->find(kind); found != hooks->end()) hook = found->second;
    }
    if (hook != nullptr) hook(app);
  }
  // The page hears of its destruction if it can; the window goes either way.
  if (auto emitted = app.emit("destroy-window:" + label, nullptr); !emitted) {
    log_window_runtime(rl::SemanticLogKind::degraded, window_runtime_target,
                       fmt::format("[application-window-runtime] failed to emit destroy for {}: {}",
                                   label, emitted.error()));
  }
  if (auto destroyed = app.destroy_window(label); !destroyed) {
    return record_window_platform_error(
        runtime, kind,
        fmt::format("event=webview_destroy window={} outcome=failed error={}", label,
                    destroyed.error()));
  }
  log_window_runtime(
      rl::SemanticLogKind::step, window_runtime_target,
      fmt::format("[application-window-runtime] event=webview_destroy window={} outcome=destroyed",
                  label));
  release_window_runtime_resources(app, kind);
  schedule_window_destroyed_memory_sample(app, label);
}

}  // namespace

void destroy_webview_on_window_thread(shell::App& app, WindowKind kind, std::uint64_t generation) {
  auto& runtime = app.state<ApplicationWindowRuntime>();
  WebViewDestroyAdmission* admission = runtime.destroy_admission(kind);
  if (!admission) return;
  {
    auto state = runtime.runtime_state.lock();
    if (state.poisoned()) return;
    auto gate = admission->destroying.lock();
    if (gate.poisoned() || gate->has_value()) return;
    auto entry = state->entries.find(kind);
    if (entry == state->entries.end() || entry->second.generation != generation ||
        entry->second.state != WindowResidencyState::destroying) {
      return;
    }
    *gate = generation;
  }
  destroy_admitted(app, runtime, kind);
  end_destroy_admission(*admission, generation);
}

void release_window_runtime_resources(shell::App& app, WindowKind kind) {
  auto& runtime = app.state<ApplicationWindowRuntime>();
  {
    auto evictions = runtime.evictions.lock();
    if (!evictions.poisoned()) {
      if (auto record = evictions->find(kind); record != evictions->end()) {
        record->second.task.cancel();
        evictions->erase(record);
      }
    }
  }
  release_window_host_binding(runtime, kind);
  auto state = runtime.runtime_state.lock();
  if (state.poisoned()) return;
  WindowRuntimeEntry& entry = state->entries[kind];
  entry.generation += 1;
  entry.state = WindowResidencyState::absent;
  entry.active_lease_count = 0;
  std::erase_if(state->leases, [kind](const auto& lease) { return lease.second.kind == kind; });
}

void release_window_host_binding(ApplicationWindowRuntime& runtime, WindowKind kind) {
  auto bindings = runtime.host_bindings.lock();
  if (bindings.poisoned()) return;
  if (kind == WindowKind::ocr || kind == WindowKind::region_translation_toolbar) {
    (*bindings)[kind] = std::nullopt;
  } else {
    bindings->erase(kind);
  }
}

void set_window_destroy_request_hook(ApplicationWindowRuntime& runtime, WindowKind kind,
                                     WindowDestroyRequestHook hook) {
  auto hooks = runtime.destroy_request_hooks.lock();
  if (!hooks.poisoned()) (*hooks)[kind] = hook;
}

void record_window_platform_error(ApplicationWindowRuntime& runtime, WindowKind kind,
                                  std::string error) {
  log_window_runtime(
      rl::SemanticLogKind::degraded, window_runtime_target,
      fmt::format("[application-window-runtime] window={} {}", window_kind_name(kind), error));
  auto errors = runtime.platform_errors.lock();
  if (errors.poisoned()) return;
  (*errors)[kind] = std::move(error);
}

core::Result<std::optional<std::string>> resolve_window_host_label(
    ApplicationWindowRuntime& runtime, WindowKind kind) {
  const WindowCatalogEntry& entry = window_catalog_entry(kind);
  if (entry.native_surface)
    return core::fail(fmt::format("{} is not a WebView window", entry.debug_name));
  auto bindings = TRY(runtime.host_bindings.lock_or_fail(host_binding_state_poisoned_text));
  if (auto bound = bindings->find(kind); bound != bindings->end()) return bound->second;
  return std::optional<std::string>(std::string(entry.label));
}

core::Result<std::optional<std::string>> resolve_active_window_host_label(
    ApplicationWindowRuntime& runtime, std::string_view label) {
  const auto kind = application_window_kind_from_label(label);
  if (!kind || window_catalog_entry(*kind).native_surface)
    return std::optional<std::string>(std::string(label));
  return resolve_window_host_label(runtime, *kind);
}

core::Result<std::string> resolve_active_host_label(ApplicationWindowRuntime& runtime,
                                                    std::string_view label) {
  auto host = TRY(resolve_active_window_host_label(runtime, label));
  return host.value_or(std::string());
}

}  // namespace velquist_lib::application_window_runtime
