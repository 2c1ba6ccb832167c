#include "src/extension_processes/process_launch.h"

#include <system_error>

#include "src/core/sha256.h"
#include "src/core/uuid.h"
#include "src/extension_processes/command_paths.h"

namespace velquist_lib::extension_processes {

namespace {

ExtensionProcessError spawn_failure(std::string message) {
  return {ExtensionProcessErrorKind::spawn_failed, std::move(message)};
}

}  // namespace

std::string new_extension_process_id() {
  std::string id = "process_";
  for (char c : core::new_uuid_v4_text()) {
    if (c != '-') id.push_back(c);
  }
  return id;
}

std::filesystem::path isolated_working_directory(const std::filesystem::path& local_data_dir,
                                                 std::string_view extension_instance_id) {
  return local_data_dir / isolated_work_folder_name / core::sha256_hex(extension_instance_id);
}

ProcessResult<ProcessHandlePtr> spawn_extension_process(
    ExtensionProcessRegistry& registry, const ExtensionProcessSpawnInput& input,
    const std::filesystem::path& local_data_dir) {
  ChildEnvironment environment;
  {
    const auto baseline = registry.environment_baseline();
    environment.insert(baseline->begin(), baseline->end());
  }
  apply_environment_overlay(environment, input.env);

  const PathRules rules = system_path_rules();
  TRY(validate_extension_process_command(rules, input.command));
  const std::string program =
      TRY(resolve_program(rules, input.command, environment, [](const std::string& path) {
        return platform::is_launchable_file(path);
      }));

  std::string working_directory;
  if (input.cwd) {
    if (!is_absolute_command(rules, *input.cwd) || !platform::is_plain_directory(*input.cwd))
      return process_failure(ExtensionProcessErrorKind::invalid_options,
                             "cwd must be an existing absolute directory");
    working_directory = *input.cwd;
  } else {
    const auto isolated = isolated_working_directory(local_data_dir, input.extension_instance_id);
    std::error_code ec;
    std::filesystem::create_directories(isolated, ec);
    if (ec)
      return std::unexpected(spawn_failure("failed to prepare isolated process working directory"));
    working_directory = isolated.string();
  }

  platform::ChildLaunch launch;
  launch.program = program;
  launch.args = input.args;
  launch.environment.assign(environment.begin(), environment.end());
  launch.working_directory = working_directory;
  auto launched = platform::launch_child_process(launch);
  if (!launched) return std::unexpected(spawn_failure("failed to spawn process"));
  if (!launched->stdin_write)
    return std::unexpected(spawn_failure("spawned process did not expose stdin"));
  if (!launched->stdout_read)
    return std::unexpected(spawn_failure("spawned process did not expose stdout"));
  if (!launched->stderr_read)
    return std::unexpected(spawn_failure("spawned process did not expose stderr"));

  auto handle = std::make_shared<ExtensionProcessHandle>();
  handle->process_id = new_extension_process_id();
  handle->owner = {input.renderer_session_id, input.extension_instance_id,
                   input.extension_runtime_id};
  handle->invocation_id = input.invocation_id;
  handle->scope = input.scope;
  handle->child = std::move(launched->process);
  handle->record = record_extension_process(local_data_dir, *handle->child);
  handle->stdin_writer =
      StdinWriter{std::make_shared<platform::PipeEnd>(std::move(launched->stdin_write)), nullptr};
  handle->pumps.push_back(OutputPump::start(handle->process_id, std::move(launched->stdout_read),
                                            handle->stdout_buffer, "stdout", handle->latest_write));
  handle->pumps.push_back(OutputPump::start(handle->process_id, std::move(launched->stderr_read),
                                            handle->stderr_buffer, "stderr", nullptr));
  return handle;
}

}  // namespace velquist_lib::extension_processes
