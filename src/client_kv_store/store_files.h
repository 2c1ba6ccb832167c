#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "src/client_kv_store/store_document.h"
#include "src/core/poison_mutex.h"
#include "src/core/result.h"

// The fixed set of store files, their paths, their locks and reading them.
namespace velquist_lib::client_kv_store {

inline constexpr std::string_view settings_store_file = "settings.json";
inline constexpr std::string_view local_store_file = "local.json";
// What a store's path answers when its folder cannot be made.
inline constexpr std::string_view create_config_dir_failure_text = "create config dir: ";
inline constexpr std::string_view instances_store_file = "instances.json";
inline constexpr std::string_view capability_instances_store_file = "capability-instances.json";
// Holds secrets: created readable by the user only, changes never announced.
inline constexpr std::string_view credentials_store_file = "credentials.json";

// Resolves the store folder: the storage layout's `config` folder under the
// active durable root, or the layout's own failure text ("active durable root
// is not initialized"). Supplied by start-up; tests pass a temporary folder.
using ConfigDirResolver = std::function<core::Result<std::filesystem::path>()>;

// A resolver that always answers `folder`.
ConfigDirResolver fixed_config_dir(std::filesystem::path folder);

// Exact, case-sensitive match against the five registered names.
bool is_registered_store_file(std::string_view file_name);

// The label of a registered file ("settings", "capability_instances", ...),
// "unregistered" for any other name.
std::string_view client_kv_store_label(std::string_view file_name);

// Checks the name and joins it to the store folder; consults no registry.
core::Result<std::filesystem::path> validate_store_file_name(const ConfigDirResolver& config_dir,
                                                             std::string_view file_name);

// Registry check, name check, then creates the store folder. The entry point
// of every operation that names a file. Blocks on file I/O.
core::Result<std::filesystem::path> store_file_path(const ConfigDirResolver& config_dir,
                                                    std::string_view file_name);

// One lock per registered file for the life of the process. It guards no data
// in memory: it orders read-modify-write cycles of one file. A lock whose
// holder failed is taken over unchanged.
using StoreFileLock = core::PoisonMutex<std::monostate>;

// The file's lock, or "unregistered client KV store file: {}".
core::Result<StoreFileLock*> store_file_lock(std::string_view file_name);

// Takes the lock, clearing a failed holder's mark: the file itself is only
// ever replaced whole, so nothing half-done can be behind it.
StoreFileLock::Guard lock_store_file(StoreFileLock& lock);

// Reads and parses a whole store file. A missing file is an empty document.
// Never changes the file. Blocks on file I/O.
core::Result<StoreDocument> read_store_file(const std::filesystem::path& path);

}  // namespace velquist_lib::client_kv_store
