#pragma once

#include <filesystem>
#include <string>

#include "src/extension_processes/process_registry.h"

// Starting one process for an extension: its clean environment with the
// request's overlay, its program, its working directory (the request's, or
// an isolated one of the extension instance), its tree container, its three
// pipes and its two output pumps. Changes nothing in the registry.
namespace velquist_lib::extension_processes {

inline constexpr std::string_view isolated_work_folder_name = "extension-process-work";

// "process_" and the 32 hex digits of a new random UUID.
std::string new_extension_process_id();

// <local data>/extension-process-work/<SHA-256 hex of the instance id>.
std::filesystem::path isolated_working_directory(const std::filesystem::path& local_data_dir,
                                                 std::string_view extension_instance_id);

// The handle of the started process, not yet registered; its pumps run.
ProcessResult<ProcessHandlePtr> spawn_extension_process(
    ExtensionProcessRegistry& registry, const ExtensionProcessSpawnInput& input,
    const std::filesystem::path& local_data_dir);

}  // namespace velquist_lib::extension_processes
