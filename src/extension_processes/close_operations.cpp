#include "src/extension_processes/process_operations.h"

namespace velquist_lib::extension_processes {

namespace {

ProcessStatus first_failure(const ProcessStatus& first, const ProcessStatus& second) {
  if (!first) return first;
  return second;
}

bool is_active(const RegistryState& state, const std::string& session) {
  return state.active_session && *state.active_session == session;
}

}  // namespace

ProcessStatus terminate_extension_process(ExtensionProcessRegistry& registry,
                                          const ExtensionProcessOperationInput& input) {
  TRY(check_operation_identifiers(input));
  ProcessHandlePtr handle;
  {
    auto& core = *registry.core();
    std::lock_guard lock(core.mutex);
    auto& state = core.state;
    handle = TRY(find_owned_process(state, input));
    state.terminating.insert(input.process_id);
  }
  return run_extension_process_cleanup_task(registry, {handle}, "explicit");
}

ProcessStatus close_extension_process_invocation(ExtensionProcessRegistry& registry,
                                                 const ExtensionProcessInvocationInput& input) {
  TRY(check_invocation_identifiers(input));
  const InvocationKey key = input.key();
  std::vector<ProcessHandlePtr> owned;
  std::vector<ProcessHandlePtr> ending;
  {
    auto& core = *registry.core();
    std::lock_guard lock(core.mutex);
    auto& state = core.state;
    if (!is_active(state, input.renderer_session_id))
      return process_failure(ExtensionProcessErrorKind::session_inactive,
                             std::string(session_inactive_text));
    state.closing_invocations.insert(key);
    for (const auto& [id, handle] : state.processes) {
      if (!(handle->owner == key.instance)) continue;
      owned.push_back(handle);
      if (handle->scope == ProcessScope::invocation &&
          handle->invocation_id == input.invocation_id) {
        ending.push_back(handle);
        state.terminating.insert(id);
      }
    }
  }
  // Operations of this invocation are cut off on every process of the instance.
  for (const auto& handle : owned) {
    std::shared_ptr<InvocationRecord> record;
    {
      std::lock_guard lock(handle->invocations_mutex);
      auto entry = handle->invocations.find(input.invocation_id);
      if (entry != handle->invocations.end()) {
        record = entry->second.lock();
        handle->invocations.erase(entry);
      }
    }
    if (record) record->close();
    forget_invocation_latest_write(*handle->latest_write, input.invocation_id);
  }
  const auto first = run_extension_process_cleanup_task(registry, ending, "invocation-closed");
  std::vector<ProcessHandlePtr> last;
  wait_for_pending_spawns(
      registry, [&](const InvocationKey& pending) { return pending == key; },
      [&](RegistryState& state) {
        if (state.terminating.empty()) return;
        for (const auto& [id, handle] : state.processes) {
          if (handle->owner == key.instance && handle->invocation_id == input.invocation_id &&
              state.terminating.contains(id))
            last.push_back(handle);
        }
      });
  const auto second = run_extension_process_cleanup_task(registry, last, "invocation-closed-final");
  {
    auto& core = *registry.core();
    std::lock_guard lock(core.mutex);
    core.state.closing_invocations.erase(key);
  }
  return first_failure(first, second);
}

ProcessStatus close_extension_process_instance(ExtensionProcessRegistry& registry,
                                               const ExtensionProcessInstanceInput& input) {
  TRY(check_instance_identifiers(input));
  const InstanceKey key = input.key();
  std::vector<ProcessHandlePtr> first_list;
  const auto mark_instance = [&](RegistryState& state, std::vector<ProcessHandlePtr>& into) {
    for (const auto& [id, handle] : state.processes) {
      if (!(handle->owner == key)) continue;
      into.push_back(handle);
      state.terminating.insert(id);
    }
  };
  {
    auto& core = *registry.core();
    std::lock_guard lock(core.mutex);
    auto& state = core.state;
    if (!is_active(state, input.renderer_session_id))
      return process_failure(ExtensionProcessErrorKind::session_inactive,
                             std::string(session_inactive_text));
    state.closing_instances.insert(key);
    std::erase_if(state.closing_invocations,
                  [&](const InvocationKey& invocation) { return invocation.instance == key; });
    mark_instance(state, first_list);
  }
  const auto first = run_extension_process_cleanup_task(registry, first_list, "instance-closed");
  std::vector<ProcessHandlePtr> last;
  wait_for_pending_spawns(
      registry, [&](const InvocationKey& pending) { return pending.instance == key; },
      [&](RegistryState& state) { mark_instance(state, last); });
  const auto second = run_extension_process_cleanup_task(registry, last, "instance-closed-final");
  {
    auto& core = *registry.core();
    std::lock_guard lock(core.mutex);
    core.state.closing_instances.erase(key);
  }
  return first_failure(first, second);
}

}  // namespace velquist_lib::extension_processes
