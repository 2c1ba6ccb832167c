#include "src/data_folder/data_folder.h"

#include <fmt/format.h>

#include "src/client_kv_store/store_cache.h"
#include "src/core/time_format.h"
#include "src/desktop_app_identity/storage_layout.h"
#include "src/platform/files.h"

namespace velquist_lib::commands::data_folder {

namespace {

constexpr std::string_view profile_not_initialized_text = "storage profile is not initialized";

}  // namespace

core::Result<std::filesystem::path> get_app_data_dir(const ResolveDataDir& resolve_data_dir) {
  const std::filesystem::path data_dir = TRY(resolve_data_dir());
  return desktop_app_identity::ensure_storage_dir(data_dir, "data dir");
}

core::Status open_app_data_dir(const ResolveDataDir& resolve_data_dir, const FolderOpener& opener) {
  const std::filesystem::path data_dir = TRY(get_app_data_dir(resolve_data_dir));
  if (auto status = platform::path_status(data_dir, platform::LinkMode::follow); !status) {
    return core::fail(status.error().text());
  }
  // Read again: the folder may have gone between the two reads.
  auto status = platform::path_status(data_dir, platform::LinkMode::follow);
  bool as_folder = false;
  if (status && status->is_directory) {
    auto canonical = platform::final_path(data_dir);
    if (canonical && opener.show_selected(*canonical)) return {};
    // Showing it selected failed: the folder itself is explored instead.
    as_folder = true;
  }
  return opener.open(data_dir, as_folder);
}

core::Result<std::filesystem::path> get_client_store_file_path(
    const client_kv_store::ConfigDirResolver& config_dir, std::string_view file_name) {
  return client_kv_store::store_file_path(config_dir, file_name);
}

core::Result<std::filesystem::path> set_aside_client_store_file(
    const client_kv_store::ConfigDirResolver& config_dir, std::string_view file_name,
    std::int64_t now_unix_ms) {
  const std::filesystem::path path = TRY(client_kv_store::store_file_path(config_dir, file_name));
  client_kv_store::StoreFileLock* lock = TRY(client_kv_store::store_file_lock(file_name));
  auto guard = client_kv_store::lock_store_file(*lock);
  if (!platform::path_status(path, platform::LinkMode::no_follow)) {
    return core::fail(fmt::format("{} is not there; nothing was set aside", file_name));
  }
  if (client_kv_store::read_store_file(path)) {
    return core::fail(fmt::format("{} reads; it was not set aside", file_name));
  }
  const core::UtcDateTime at = core::utc_from_unix_ms(now_unix_ms);
  const std::string stamp = fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", at.date.year,
                                        at.date.month, at.date.day, at.hour, at.minute, at.second);
  std::filesystem::path aside = path;
  aside.replace_filename(fmt::format("{}.broken-{}{}", platform::path_text(path.stem()), stamp,
                                     platform::path_text(path.extension())));
  if (platform::path_status(aside, platform::LinkMode::no_follow)) {
    return core::fail(fmt::format("{} is already there; nothing was set aside",
                                  platform::path_text(aside.filename())));
  }
  if (auto moved = platform::rename_path(path, aside); !moved) {
    return core::fail(fmt::format("set aside {}: {}", file_name, moved.error().text()));
  }
  client_kv_store::forget_cached_store(path);
  return aside;
}

core::Result<core::Json> storage_profile_compatibility_notice(
    const storage_profiles::StorageProfile* profile) {
  if (profile == nullptr) return core::fail(std::string(profile_not_initialized_text));
  if (!profile->compatibility()) return nullptr;
  core::Json notice = core::Json::object();
  notice["kind"] = "compatibility";
  notice["generation"] = profile->generation;
  return notice;
}

core::Status storage_profile_mark_notice_shown(const storage_profiles::StorageProfile* profile,
                                               std::uint64_t generation) {
  if (profile == nullptr) return core::fail(std::string(profile_not_initialized_text));
  if (!profile->compatibility()) {
    return core::fail("cannot mark a compatibility notice for the primary profile");
  }
  if (generation != profile->generation) {
    return core::fail(
        fmt::format("compatibility notice generation {} does not match active generation {}",
                    generation, profile->generation));
  }
  const std::filesystem::path receipt = profile->path / notice_receipt_name;
  const std::string receipt_text = platform::path_text(receipt);
  auto created = platform::create_folder(receipt);
  if (created) return {};
  if (!platform::is_already_exists(created.error())) {
    return core::fail(fmt::format("create compatibility notice receipt {}: {}", receipt_text,
                                  created.error().text()));
  }
  auto existing = platform::path_status(receipt, platform::LinkMode::follow);
  if (!existing) {
    return core::fail(fmt::format("read existing compatibility notice receipt {}: {}", receipt_text,
                                  existing.error().text()));
  }
  if (!existing->is_directory) {
    return core::fail("compatibility notice receipt is not a directory: " + receipt_text);
  }
  return {};
}

}  // namespace velquist_lib::commands::data_folder
