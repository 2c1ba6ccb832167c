#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/os_error.h"
#include "src/core/result.h"

// The process environment, known folders and the current process.
namespace platform {

// The variable's value, or nothing when it is unset.
std::optional<std::string> environment_variable(std::string_view name);

// Sets or, with nullopt, removes a variable of this process.
core::Result<void, core::OsError> set_environment_variable(std::string_view name,
                                                           std::optional<std::string_view> value);

// The per-user local application-data folder (Windows: LOCALAPPDATA). The
// stand-in takes the same variable, else a folder under the stand-in root.
core::Result<std::filesystem::path, core::OsError> local_app_data_folder();

// The temporary folder of the current user (the stand-in: "Temp" under its
// root, made for this user alone), never one another user shares.
core::Result<std::filesystem::path, core::OsError> temporary_folder();

// The user's home folder (Windows: the profile folder); none when the system
// does not say.
std::optional<std::filesystem::path> user_home_folder();

// Folders that hold nothing a person hands the program: the system's own and
// other programs' private data. The stand-in: the process, device and
// configuration views (/proc, /sys, /dev, /etc, ...), the system's programs
// and libraries, and the stand-in's own stores; Windows: the Windows folder
// and the roaming and local application data.
std::vector<std::filesystem::path> private_system_folders();

// Whether the folder holds a user profile's system stores, whoever's and
// wherever it lies: the stand-in knows a stand-in root by its credential
// store; on Windows they live only in the folders above. Blocks on disk I/O.
bool holds_private_stores(const std::filesystem::path& folder);

std::uint32_t current_process_id();

core::Result<std::filesystem::path, core::OsError> current_executable_path();

// Names the calling thread as the system shows it (debuggers, process lists).
// Best effort: a name the system refuses is cut, never an error.
void set_current_thread_name(std::string_view name);

}  // namespace platform
