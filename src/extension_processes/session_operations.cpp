#include <thread>

#include "src/core/thread.h"
#include "src/extension_processes/process_log.h"
#include "src/extension_processes/process_operations.h"

namespace velquist_lib::extension_processes {

namespace {

// Every handle of the table, now marked as terminating.
std::vector<ProcessHandlePtr> mark_all(RegistryState& state) {
  std::vector<ProcessHandlePtr> handles;
  for (const auto& [id, handle] : state.processes) {
    handles.push_back(handle);
    state.terminating.insert(id);
  }
  return handles;
}

void end_session_locked(RegistryState& state) {
  state.active_session.reset();
  state.last_heartbeat.reset();
  state.closing_invocations.clear();
  state.closing_instances.clear();
}

void start_watchdog(ExtensionProcessRegistry& registry) {
  // Holds the registry weakly and stops once it is gone.
  std::weak_ptr<ExtensionProcessRegistry> weak = registry.weak_from_this();
  const auto period = registry.options().timings.watchdog_period;
  auto thread = core::spawn_named_thread("vq-process-watchdog", [weak, period] {
    for (;;) {
      std::this_thread::sleep_for(period);
      auto strong = weak.lock();
      if (!strong) return;
      (void)run_session_watchdog_check(*strong);
    }
  });
  (void)thread;  // detached
}

}  // namespace

ProcessStatus register_renderer_session(ExtensionProcessRegistry& registry,
                                        const ExtensionProcessSessionInput& input) {
  TRY(check_identifier("rendererSessionId", input.renderer_session_id));
  if (registry.claim_watchdog()) start_watchdog(registry);
  std::vector<ProcessHandlePtr> replaced;
  {
    auto& core = *registry.core();
    std::lock_guard lock(core.mutex);
    auto& state = core.state;
    if (state.active_session == input.renderer_session_id) {
      state.last_heartbeat = registry.options().now();
      return {};
    }
    replaced = mark_all(state);
    state.closing_invocations.clear();
    state.closing_instances.clear();
    state.active_session = input.renderer_session_id;
    state.last_heartbeat = registry.options().now();
  }
  return run_extension_process_cleanup_task(registry, replaced, "session-replaced");
}

ProcessStatus heartbeat_renderer_session(ExtensionProcessRegistry& registry,
                                         const ExtensionProcessSessionInput& input) {
  TRY(check_identifier("rendererSessionId", input.renderer_session_id));
  auto& core = *registry.core();
  std::lock_guard lock(core.mutex);
  if (core.state.active_session != input.renderer_session_id)
    return process_failure(ExtensionProcessErrorKind::session_inactive,
                           std::string(session_inactive_text));
  core.state.last_heartbeat = registry.options().now();
  return {};
}

ProcessStatus close_renderer_session(ExtensionProcessRegistry& registry,
                                     const ExtensionProcessSessionInput& input) {
  TRY(check_identifier("rendererSessionId", input.renderer_session_id));
  std::vector<ProcessHandlePtr> first;
  {
    auto& core = *registry.core();
    std::lock_guard lock(core.mutex);
    if (core.state.active_session != input.renderer_session_id) return {};
    end_session_locked(core.state);
    first = mark_all(core.state);
  }
  const auto first_result = run_extension_process_cleanup_task(registry, first, "session-closed");
  std::vector<ProcessHandlePtr> last;
  wait_for_pending_spawns(
      registry,
      [&](const InvocationKey& key) {
        return key.instance.renderer_session_id == input.renderer_session_id;
      },
      [&](RegistryState& state) {
        for (const auto& [id, handle] : state.processes) {
          if (handle->owner.renderer_session_id != input.renderer_session_id) continue;
          last.push_back(handle);
          state.terminating.insert(id);
        }
      });
  const auto last_result =
      run_extension_process_cleanup_task(registry, last, "session-closed-final");
  if (!first_result) return first_result;
  return last_result;
}

bool run_session_watchdog_check(ExtensionProcessRegistry& registry) {
  const auto now = registry.options().now();
  std::vector<ProcessHandlePtr> stale;
  {
    auto& core = *registry.core();
    std::lock_guard lock(core.mutex);
    auto& state = core.state;
    if (!state.last_heartbeat || !state.active_session || now < *state.last_heartbeat) return false;
    if (now - *state.last_heartbeat < registry.options().timings.stale_after) return false;
    end_session_locked(state);
    stale = mark_all(state);
  }
  log_process_degraded("event=session_watchdog state=stale action=cleanup");
  if (auto cleaned = run_extension_process_cleanup_task(registry, stale, "session-stale");
      !cleaned) {
    log_process_failure(std::string("event=session_watchdog state=cleanup-failed reason=") +
                        std::string(error_kind_name(cleaned.error().kind)));
  }
  return true;
}

ProcessStatus cleanup_extension_processes_on_app_exit(ExtensionProcessRegistry& registry) {
  std::vector<ProcessHandlePtr> first;
  {
    auto& core = *registry.core();
    std::lock_guard lock(core.mutex);
    end_session_locked(core.state);
    first = mark_all(core.state);
  }
  const auto first_result = run_extension_process_cleanup_task(registry, first, "app-closed");
  std::vector<ProcessHandlePtr> last;
  wait_for_pending_spawns(
      registry, [](const InvocationKey&) { return true; },
      [&](RegistryState& state) { last = mark_all(state); });
  const auto last_result = run_extension_process_cleanup_task(registry, last, "app-closed-final");
  if (!first_result) return first_result;
  return last_result;
}

}  // namespace velquist_lib::extension_processes
