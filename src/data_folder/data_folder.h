#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "src/client_kv_store/store_files.h"
#include "src/core/json.h"
#include "src/core/result.h"
#include "src/storage_profiles/storage_profile.h"

// Where the program keeps its files, for the renderer: the data folder, a
// store file's path, and the compatibility storage profile's notice. Main
// thread; no state of their own.
namespace velquist_lib::commands::data_folder {

using ResolveDataDir = std::function<core::Result<std::filesystem::path>()>;

// How a folder reaches the user's file manager: shown with itself selected,
// or opened with the default handler ("explore" on a folder when `as_folder`).
struct FolderOpener {
  std::function<core::Status(const std::filesystem::path&)> show_selected;
  std::function<core::Status(const std::filesystem::path&, bool as_folder)> open;
};

inline constexpr std::string_view notice_receipt_name = ".compatibility-notice-shown";

// The data folder, created with its parents when missing.
core::Result<std::filesystem::path> get_app_data_dir(const ResolveDataDir& resolve_data_dir);

core::Status open_app_data_dir(const ResolveDataDir& resolve_data_dir, const FolderOpener& opener);

// The path of a registered store file; its folder is created, the file is not.
core::Result<std::filesystem::path> get_client_store_file_path(
    const client_kv_store::ConfigDirResolver& config_dir, std::string_view file_name);

// A store file that no longer reads, renamed beside itself to
// "<name>.broken-<UTC stamp>.json" so that the store starts empty and the
// person keeps the copy; answers the copy's path. A file that reads (or is
// missing) is left alone and refused. Holds the file's store lock; blocks on
// file I/O.
core::Result<std::filesystem::path> set_aside_client_store_file(
    const client_kv_store::ConfigDirResolver& config_dir, std::string_view file_name,
    std::int64_t now_unix_ms);

// null on the primary profile, {"kind":"compatibility","generation":N} on a
// compatibility one. `profile` null: the profile was never chosen.
core::Result<core::Json> storage_profile_compatibility_notice(
    const storage_profiles::StorageProfile* profile);

// Leaves the receipt folder in the compatibility profile's folder; repeating
// it succeeds.
core::Status storage_profile_mark_notice_shown(const storage_profiles::StorageProfile* profile,
                                               std::uint64_t generation);

}  // namespace velquist_lib::commands::data_folder
