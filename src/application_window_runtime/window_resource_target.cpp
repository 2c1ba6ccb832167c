#include "src/application_window_runtime/window_resource_target.h"

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <optional>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/window_runtime_log.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/shell/app.h"

namespace velquist_lib::application_window_runtime {

namespace rl = runtime_logging;

namespace {

constexpr std::uint8_t capability_supported = 1;
constexpr std::uint8_t capability_unsupported = 2;

std::string_view level_name(bool active) {
  return active ? "Normal" : "Low";
}

// The request's completion: whoever takes it first completes it.
struct PendingCompletion {
  std::mutex mutex;
  // Guarded by mutex.
  bool taken = false;
  std::optional<std::string> earlier_error;
};

bool entry_is_active(WindowResidencyState state) {
  return state == WindowResidencyState::visible || state == WindowResidencyState::hidden_active;
}

bool request_is_current(ApplicationWindowRuntime& runtime, WindowKind kind,
                        std::uint64_t generation, bool requested_active) {
  auto state = runtime.runtime_state.lock();
  if (entry_is_active(state->entry(kind).state) != requested_active) return false;
  auto resources = runtime.resources.lock();
  auto record = resources->find(kind);
  return record != resources->end() && record->second.generation == generation &&
         record->second.requested_active == requested_active &&
         record->second.status == WindowResourceStatus::pending;
}

void complete(shell::App& app, const WindowResourceRequest& request,
              const std::shared_ptr<PendingCompletion>& pending, const core::Status& result) {
  std::optional<std::string> earlier;
  {
    std::lock_guard lock(pending->mutex);
    if (pending->taken) return;
    pending->taken = true;
    earlier = pending->earlier_error;
  }
  core::Status combined;
  if (earlier && !result) {
    combined = core::fail(*earlier + "; " + result.error());
  } else if (earlier) {
    combined = core::fail(*earlier);
  } else {
    combined = result;
  }
  record_window_resource_completion(app, request.kind, request.generation, request.requested_active,
                                    combined);
}

void answer_memory_target(shell::App& app, const WindowResourceRequest& request,
                          const std::shared_ptr<PendingCompletion>& pending,
                          const core::Result<void, platform::WebviewCallFailure>& answer) {
  auto& runtime = app.state<ApplicationWindowRuntime>();
  if (answer) {
    runtime.memory_target_capability.store(capability_supported);
    return complete(app, request, pending, {});
  }
  if (answer.error().hresult == platform::hresult_no_interface) {
    if (runtime.memory_target_capability.exchange(capability_unsupported) !=
        capability_unsupported) {
      log_window_runtime(rl::SemanticLogKind::degraded, window_runtime_target,
                         "[application-window-runtime] event=capability-detected "
                         "capability=webview-memory-usage-target outcome=unavailable "
                         "reason=interface-not-supported fallback=app-owned-activity-state");
    }
    return complete(app, request, pending, {});
  }
  complete(app, request, pending,
           core::fail(fmt::format("set WebView target {}: {}", level_name(request.requested_active),
                                  answer.error().message)));
}

}  // namespace

std::string window_activity_state_script(bool active) {
  return std::string("(() => { const active = ") + (active ? "true" : "false") +
         "; document.documentElement.toggleAttribute('data-app-window-inactive', !active); "
         "window.dispatchEvent(new CustomEvent('velquist:window-resource-state', { detail: { "
         "active } })); "
         "if (!active) document.querySelectorAll('audio,video').forEach((media) => media.pause()); "
         "})()";
}

void apply_window_resource_target(shell::App& app, const WindowResourceRequest& request) {
  auto& runtime = app.state<ApplicationWindowRuntime>();
  const auto kind = request.kind;
  if (!request_is_current(runtime, kind, request.generation, request.requested_active)) return;
  auto pending = std::make_shared<PendingCompletion>();
  auto port = app.webview_port(request.host_label);
  if (!port) {
    return complete(app, request, pending,
                    core::fail(fmt::format("WebView '{}' not found", request.host_label)));
  }
  const auto label_kind = application_window_kind_from_label(request.host_label);
  const WindowCatalogEntry* entry = label_kind ? &window_catalog_entry(*label_kind) : nullptr;
  if (entry && (entry->native_surface || entry->no_resource_policy)) {
    return complete(
        app, request, pending,
        core::fail(fmt::format("{} has no WebView resource policy", request.host_label)));
  }
  if (!request_is_current(runtime, kind, request.generation, request.requested_active)) {
    return complete(app, request, pending, {});
  }
  const bool active = request.requested_active;
  // The evaluation answers later; a failure joins whatever completes the request.
  port->evaluate_script(
      window_activity_state_script(active), [pending, active](core::Result<std::string> done) {
        if (done) return;
        std::lock_guard lock(pending->mutex);
        if (pending->taken) return;
        pending->earlier_error = fmt::format("apply app-owned {} activity state: {}",
                                             active ? "active" : "inactive", done.error());
      });
  if (runtime.memory_target_capability.load() == capability_unsupported) {
    return complete(app, request, pending, {});
  }
  const auto level =
      active ? platform::MemoryUsageTargetLevel::normal : platform::MemoryUsageTargetLevel::low;
  port->set_memory_usage_target(
      level, [link = app.link(), request,
              pending](core::Result<void, platform::WebviewCallFailure> answer) {
        // The browser may answer after the app is gone.
        (void)link.run(
            [&](shell::App& live) { answer_memory_target(live, request, pending, answer); });
      });
  (void)run_window_runtime_timer(app, webview_resource_timeout, [&app, request, pending] {
    complete(app, request, pending, core::fail(std::string(webview_resource_timeout_text)));
  });
}

void record_window_resource_completion(shell::App& app, WindowKind kind, std::uint64_t generation,
                                       bool requested_active, const core::Status& result) {
  auto& runtime = app.state<ApplicationWindowRuntime>();
  bool current = false;
  std::uint64_t current_generation = 0;
  {
    auto state = runtime.runtime_state.lock();
    const WindowRuntimeEntry entry = state->entry(kind);
    current_generation = entry.generation;
    if (entry_is_active(entry.state) == requested_active) {
      auto resources = runtime.resources.lock();
      auto record = resources->find(kind);
      if (record != resources->end() && record->second.generation == generation &&
          record->second.requested_active == requested_active &&
          record->second.status == WindowResourceStatus::pending) {
        current = true;
        if (result) {
          record->second.applied_active = requested_active;
          record->second.status = WindowResourceStatus::applied;
        } else {
          record->second.status = WindowResourceStatus::failed;
        }
      }
    }
  }
  if (result) return;
  if (current) return record_window_platform_error(runtime, kind, result.error());
  log_window_runtime(
      rl::SemanticLogKind::degraded, window_runtime_target,
      fmt::format("[application-window-runtime] event=webview-resource-completion window={} "
                  "outcome=stale-failure generation={} currentGeneration={} requestedActive={} "
                  "error={}",
                  window_kind_name(kind), generation, current_generation, requested_active,
                  result.error()));
  auto stale = runtime.stale_resource_failures.lock();
  if (stale.poisoned()) return;
  (*stale)[kind] =
      WindowStaleResourceFailure{result.error(), generation, current_generation, requested_active};
}

}  // namespace velquist_lib::application_window_runtime
