#include "src/extension_processes/process_registry.h"

#include <fmt/format.h>

#include <future>
#include <thread>

#include "src/core/thread.h"
#include "src/extension_processes/process_log.h"

namespace velquist_lib::extension_processes {

namespace {

ExtensionProcessError cleanup_task_failed() {
  return {ExtensionProcessErrorKind::termination_failed, "process cleanup task failed"};
}

}  // namespace

ExtensionProcessRegistry::ExtensionProcessRegistry(RegistryOptions options)
    : options_(std::move(options)) {}

std::shared_ptr<const EnvironmentBaseline> ExtensionProcessRegistry::environment_baseline() {
  std::lock_guard lock(baseline_mutex_);
  if (!baseline_) {
    EnvironmentBaseline built;
    try {
      if (options_.environment_sources)
        built = build_environment_baseline(options_.environment_sources());
    } catch (...) {
      // An abnormal build leaves the empty baseline for the rest of the run.
      built.clear();
    }
    baseline_ = std::make_shared<const EnvironmentBaseline>(std::move(built));
  }
  return baseline_;
}

std::vector<ProcessHandlePtr> ExtensionProcessRegistry::registered_processes() {
  std::lock_guard lock(core_->mutex);
  std::vector<ProcessHandlePtr> handles;
  for (const auto& [id, handle] : core_->state.processes) handles.push_back(handle);
  return handles;
}

ProcessResult<ProcessHandlePtr> find_owned_process(const RegistryState& state,
                                                   const ExtensionProcessOperationInput& input) {
  if (!state.active_session || *state.active_session != input.renderer_session_id)
    return process_failure(ExtensionProcessErrorKind::session_inactive,
                           std::string(session_inactive_text));
  const InvocationKey key{
      {input.renderer_session_id, input.extension_instance_id, input.extension_runtime_id},
      input.invocation_id};
  if (state.closing_invocations.contains(key))
    return process_failure(ExtensionProcessErrorKind::invocation_closed,
                           std::string(invocation_is_closed_text));
  auto found = state.processes.find(input.process_id);
  if (found == state.processes.end())
    return process_failure(ExtensionProcessErrorKind::process_not_found,
                           "process handle was not found");
  if (!(found->second->owner == key.instance))
    return process_failure(
        ExtensionProcessErrorKind::owner_mismatch,
        "process handle belongs to another renderer session or extension instance");
  return found->second;
}

ProcessResult<LookedUp> lookup_extension_process(ExtensionProcessRegistry& registry,
                                                 const ExtensionProcessOperationInput& input) {
  TRY(check_operation_identifiers(input));
  auto& core = *registry.core();
  std::lock_guard lock(core.mutex);
  auto& state = core.state;
  ProcessHandlePtr handle = TRY(find_owned_process(state, input));
  if (state.terminating.contains(input.process_id))
    return process_failure(ExtensionProcessErrorKind::process_not_found,
                           "process handle is being terminated");
  const auto closed = [] {
    return process_failure(ExtensionProcessErrorKind::invocation_closed,
                           std::string(invocation_is_closed_text));
  };
  if (handle->invocations_closed.load()) return closed();
  std::lock_guard invocations(handle->invocations_mutex);
  if (handle->invocations_closed.load()) return closed();
  auto& entry = handle->invocations[input.invocation_id];
  if (auto record = entry.lock()) {
    if (record->closed.load()) return closed();
    return LookedUp{handle, std::move(record)};
  }
  auto record = std::make_shared<InvocationRecord>();
  entry = record;
  return LookedUp{handle, std::move(record)};
}

void forget_invocation_latest_write(LatestWriteRecord& record, std::string_view invocation_id) {
  record.forget(invocation_id);
}

ProcessResult<std::optional<ExitStatus>> query_extension_process_exit_status(
    ExtensionProcessHandle& handle) {
  {
    std::lock_guard lock(handle.exit_mutex);
    if (handle.exit_status) return handle.exit_status;
  }
  core::Result<std::optional<std::int32_t>> code;
  {
    std::lock_guard lock(handle.child_mutex);
    code = handle.child->exit_code_now();
  }
  if (!code)
    return process_failure(ExtensionProcessErrorKind::wait_failed,
                           "failed to query process exit status");
  if (!*code) return std::optional<ExitStatus>{};
  std::lock_guard lock(handle.exit_mutex);
  if (!handle.exit_status) handle.exit_status = ExitStatus{**code, std::nullopt};
  return handle.exit_status;
}

namespace {

ProcessStatus force_tree_end(const RegistryTimings& timings, ExtensionProcessHandle& handle,
                             std::string_view reason) {
  const auto parent_status = TRY(query_extension_process_exit_status(handle));
  const bool parent_exited = parent_status.has_value();
  const auto started = std::chrono::steady_clock::now();
  {
    std::optional<StdinWriter> dropped;
    std::lock_guard lock(handle.stdin_mutex);
    dropped = std::move(handle.stdin_writer);
    handle.stdin_writer.reset();
  }
  std::this_thread::sleep_for(timings.grace_delay);
  std::optional<std::int32_t> exited_with;
  {
    std::lock_guard lock(handle.child_mutex);
    auto killed = handle.child->kill_tree();
    if (!killed) {
      if (parent_exited) return {};
      return process_failure(ExtensionProcessErrorKind::termination_failed,
                             "failed to force process-tree termination");
    }
    if (parent_exited) {
      if (process_step_logging_enabled())
        log_process_step(
            fmt::format("event=terminated reason={} state=forced-after-parent-exit "
                        "elapsed_ms={}",
                        reason, whole_ms(std::chrono::steady_clock::now() - started)));
      return {};
    }
    auto waited = handle.child->wait_exit(timings.exit_wait_limit);
    if (!waited)
      return process_failure(ExtensionProcessErrorKind::termination_failed,
                             "failed while waiting for forced process-tree termination");
    if (!*waited)
      return process_failure(ExtensionProcessErrorKind::termination_failed,
                             "timed out waiting for forced process-tree termination");
    exited_with = **waited;
  }
  {
    std::lock_guard lock(handle.exit_mutex);
    if (!handle.exit_status) handle.exit_status = ExitStatus{exited_with, std::nullopt};
  }
  if (process_step_logging_enabled())
    log_process_step(fmt::format("event=terminated reason={} state=forced elapsed_ms={}", reason,
                                 whole_ms(std::chrono::steady_clock::now() - started)));
  return {};
}

}  // namespace

ProcessStatus terminate_extension_process_tree_for_cleanup(const RegistryTimings& timings,
                                                           ExtensionProcessHandle& handle,
                                                           std::string_view reason) {
  ProcessStatus outcome;
  {
    std::lock_guard termination(handle.termination_mutex);
    outcome = force_tree_end(timings, handle, reason);
  }
  std::vector<std::shared_ptr<OutputPump>> pumps;
  {
    std::lock_guard lock(handle.pumps_mutex);
    pumps.swap(handle.pumps);
  }
  for (auto& pump : pumps) pump->stop();
  handle.stdout_buffer->mark_ended();
  handle.stderr_buffer->mark_ended();
  return outcome;
}

void close_handle_invocations(ExtensionProcessHandle& handle) {
  handle.invocations_closed.store(true);
  std::unordered_map<std::string, std::weak_ptr<InvocationRecord>> taken;
  {
    std::lock_guard lock(handle.invocations_mutex);
    taken.swap(handle.invocations);
  }
  for (auto& [id, entry] : taken) {
    if (auto record = entry.lock()) record->close();
  }
}

ProcessStatus run_extension_process_cleanup_task(ExtensionProcessRegistry& registry,
                                                 const std::vector<ProcessHandlePtr>& handles,
                                                 std::string_view reason) {
  struct Running {
    std::string process_id;
    std::future<ProcessStatus> outcome;
  };
  std::vector<Running> running;
  const RegistryTimings timings = registry.options().timings;
  for (const auto& handle : handles) {
    close_handle_invocations(*handle);
    auto promise = std::make_shared<std::promise<ProcessStatus>>();
    Running entry{handle->process_id, promise->get_future()};
    auto thread = core::spawn_named_thread("vq-process-end", [promise, handle, timings,
                                                              reason = std::string(reason)] {
      promise->set_value(terminate_extension_process_tree_for_cleanup(timings, *handle, reason));
    });
    if (!thread) promise->set_value(std::unexpected(cleanup_task_failed()));
    running.push_back(std::move(entry));
  }
  std::vector<ProcessStatus> results;
  for (auto& entry : running) {
    try {
      results.push_back(entry.outcome.get());
    } catch (...) {
      results.push_back(std::unexpected(cleanup_task_failed()));
    }
  }
  std::optional<ExtensionProcessError> first_error;
  {
    auto& core = *registry.core();
    std::lock_guard lock(core.mutex);
    for (std::size_t at = 0; at < running.size(); ++at) {
      const auto& id = running[at].process_id;
      if (results[at]) {
        core.state.processes.erase(id);
        core.state.terminating.erase(id);
      } else {
        if (core.state.processes.contains(id)) core.state.terminating.insert(id);
        if (!first_error) first_error = results[at].error();
      }
    }
  }
  if (first_error) return std::unexpected(*first_error);
  return {};
}

void wait_for_pending_spawns(ExtensionProcessRegistry& registry,
                             const std::function<bool(const InvocationKey&)>& matches,
                             const std::function<void(RegistryState&)>& then) {
  auto& core = *registry.core();
  for (;;) {
    auto waiter = std::make_shared<Waiter>();
    core.changed.listen(waiter);
    {
      std::lock_guard lock(core.mutex);
      bool pending = false;
      for (const auto& [key, count] : core.state.pending_spawns) {
        if (matches(key)) {
          pending = true;
          break;
        }
      }
      if (!pending) {
        then(core.state);
        return;
      }
    }
    waiter->wait();
  }
}

}  // namespace velquist_lib::extension_processes
