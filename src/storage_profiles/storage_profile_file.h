#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/os_error.h"
#include "src/core/result.h"
#include "src/platform/atomic_file.h"

// Writing and reading the small JSON files of the storage profiles: written
// whole through a temporary file beside the target, so another process sees
// each file complete or not at all.
namespace velquist_lib::storage_profiles {

// Test hook consulted before each step of the replace.
using StorageProfileWriteFault =
    std::function<std::optional<core::OsError>(platform::AtomicWriteStep)>;

// The target's folder joined with "." + file name + "." + process id + "." +
// counter + ".tmp"; the counter is process-wide and starts at 0. Fails with
// "storage profile path has no parent: {target}" or "storage profile path has
// no UTF-8 file name: {target}".
core::Result<std::filesystem::path> storage_profile_temp_path(const std::filesystem::path& target);

// Brace on its own line, members two blanks in, ": " between key and value,
// closing brace with no line break after it.
std::string storage_profile_file_text(const core::Json& record);

// Writes the record to a fresh temporary file, flushes it and renames it over
// the target. `description` names the file in the messages ("primary
// generation marker", ...): "{description} path has no parent: {target}",
// "create {description} directory {parent}: {error}", "create temporary
// {description} {temporary}: {error}", "write temporary ...", "flush temporary
// ...", "replace storage profile file {target} with {temporary}: {error}". A
// failure leaves the target untouched and deletes the temporary file.
core::Status write_storage_profile_file(const std::filesystem::path& target,
                                        const core::Json& record, std::string_view description,
                                        const StorageProfileWriteFault& fault = {});

// Whether the file's attributes can be read (it exists).
bool storage_profile_file_exists(const std::filesystem::path& path);

// The entry name as UTF-8, or nothing when it is not valid Unicode.
std::optional<std::string> utf8_entry_name(const std::filesystem::path& name);

// A leftover or in-flight temporary file of an atomic write.
bool is_storage_profile_temp_name(std::string_view name);

}  // namespace velquist_lib::storage_profiles
