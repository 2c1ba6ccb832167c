#include <fmt/format.h>

#include "src/extension_processes/command_paths.h"
#include "src/extension_processes/process_launch.h"
#include "src/extension_processes/process_log.h"
#include "src/extension_processes/process_operations.h"

namespace velquist_lib::extension_processes {

namespace {

ProcessStatus check_spawn_content(const ExtensionProcessSpawnInput& input) {
  const auto invalid = [](std::string message) {
    return process_failure(ExtensionProcessErrorKind::invalid_options, std::move(message));
  };
  if (input.command.empty() || input.command.find('\0') != std::string::npos)
    return invalid("command is invalid");
  for (const auto& arg : input.args) {
    if (arg.find('\0') != std::string::npos) return invalid("arguments must not contain NUL");
  }
  for (const auto& [name, value] : input.env) {
    if (name.empty() || name.find('\0') != std::string::npos ||
        name.find('=') != std::string::npos || value.find('\0') != std::string::npos)
      return invalid("environment overlay contains an invalid entry");
  }
  return validate_extension_process_command(system_path_rules(), input.command);
}

// The refusal of a spawn whose session, invocation or instance is closing.
std::optional<ExtensionProcessError> closing_refusal(const RegistryState& state,
                                                     const InvocationKey& key,
                                                     std::string_view session_text) {
  if (!state.active_session || *state.active_session != key.instance.renderer_session_id)
    return ExtensionProcessError{ExtensionProcessErrorKind::session_inactive,
                                 std::string(session_text)};
  if (state.closing_invocations.contains(key))
    return ExtensionProcessError{ExtensionProcessErrorKind::invocation_closed,
                                 std::string(invocation_is_closed_text)};
  if (state.closing_instances.contains(key.instance))
    return ExtensionProcessError{ExtensionProcessErrorKind::invocation_closed,
                                 "extension VM runtime is closed"};
  return std::nullopt;
}

}  // namespace

ProcessResult<core::Json> spawn_extension_process_command(ExtensionProcessRegistry& registry,
                                                          const ExtensionProcessSpawnInput& input) {
  const auto local_data_dir = registry.options().local_data_dir
                                  ? registry.options().local_data_dir()
                                  : core::Result<std::filesystem::path>(core::fail("none"));
  if (!local_data_dir)
    return process_failure(ExtensionProcessErrorKind::spawn_failed,
                           "application local data directory is unavailable");
  TRY(check_invocation_identifiers({input.renderer_session_id, input.extension_instance_id,
                                    input.extension_runtime_id, input.invocation_id}));
  TRY(check_spawn_content(input));

  const InvocationKey key = input.key();
  auto& core = *registry.core();
  {
    std::lock_guard lock(core.mutex);
    if (auto refused = closing_refusal(core.state, key, session_inactive_text))
      return std::unexpected(*refused);
    core.state.pending_spawns[key] += 1;
  }
  const auto started = std::chrono::steady_clock::now();

  ProcessResult<core::Json> reply;
  auto launched = spawn_extension_process(registry, input, *local_data_dir);
  ProcessHandlePtr lost;
  {
    std::lock_guard lock(core.mutex);
    if (!launched) {
      reply = std::unexpected(launched.error());
    } else if (auto refused = closing_refusal(
                   core.state, key, "renderer session was replaced while spawning process")) {
      reply = std::unexpected(*refused);
      lost = *launched;
    } else {
      core.state.processes[(*launched)->process_id] = *launched;
      reply = core::Json{{"processId", (*launched)->process_id}};
    }
  }
  if (lost) {
    {
      std::lock_guard lock(core.mutex);
      core.state.processes[lost->process_id] = lost;
      core.state.terminating.insert(lost->process_id);
    }
    if (auto cleaned = run_extension_process_cleanup_task(registry, {lost}, "spawn-race");
        !cleaned) {
      log_process_failure(std::string("event=spawn_race_cleanup state=failed reason=") +
                          std::string(error_kind_name(cleaned.error().kind)));
    }
  }
  {
    std::lock_guard lock(core.mutex);
    auto count = core.state.pending_spawns.find(key);
    if (count != core.state.pending_spawns.end() && --count->second == 0)
      core.state.pending_spawns.erase(count);
  }
  core.changed.notify_all();
  if (reply && process_step_logging_enabled()) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
    log_process_step(
        fmt::format("event=spawned scope={} elapsed_ms={}",
                    input.scope == ProcessScope::invocation ? "Invocation" : "Instance", elapsed));
  }
  return reply;
}

}  // namespace velquist_lib::extension_processes
