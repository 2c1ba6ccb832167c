#include "src/managed_image/managed_image_store.h"

#include <fmt/format.h>

#include "src/platform/files.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::commands::managed_image {

namespace rl = runtime_logging;

namespace {

using Code = ManagedImageErrorCode;

constexpr std::string_view managed_image_log_target = "velquist_lib::commands::managed_image";
constexpr std::string_view registry_unavailable_cause = "managed image registry is unavailable";
constexpr std::string_view not_removed_cause = "managed image content could not be removed";

ManagedImageError registry_unavailable(ManagedImageStage stage) {
  return new_managed_image_error(Code::registry_unavailable, stage, registry_unavailable_cause);
}

// A folder itself, not a link or junction to one.
bool is_plain_folder(const std::filesystem::path& path) {
  auto status = platform::path_status(path, platform::LinkMode::no_follow);
  return status && status->is_directory && !status->is_link;
}

bool is_plain_folder(const platform::HeldFileInfo& info) {
  return info.is_directory && !info.is_link;
}

// The recorded folder is still at its path, itself and no link.
bool still_the_root(const ManagedImageRoot& root) {
  if (!is_plain_folder(root.canonical)) return false;
  auto again = platform::HeldFile::open_folder(root.canonical);
  if (!again) return false;
  auto info = again->info();
  return info && is_plain_folder(*info) && info->identity == root.identity;
}

std::optional<ManagedImageRoot> establish_root(const std::filesystem::path& folder) {
  if (!platform::create_folder_all(folder) || !is_plain_folder(folder)) return std::nullopt;
  auto canonical = platform::final_path(folder);
  if (!canonical) return std::nullopt;
  auto handle = platform::HeldFile::open_folder(*canonical);
  if (!handle) return std::nullopt;
  auto info = handle->info();
  if (!info || !is_plain_folder(*info)) return std::nullopt;
  return ManagedImageRoot{std::move(*canonical), info->identity, std::move(*handle)};
}

}  // namespace

core::Result<std::filesystem::path, ManagedImageError> ManagedImageStore::ensure_root(
    ManagedImageStage stage) const {
  auto guard = root_.lock();
  if (guard.poisoned()) return core::fail(registry_unavailable(stage));
  if (!guard->has_value()) {
    std::optional<ManagedImageRoot> candidate = establish_root(folder_);
    if (!candidate || !still_the_root(*candidate)) return core::fail(registry_unavailable(stage));
    *guard = std::move(candidate);
    return (*guard)->canonical;
  }
  if (!still_the_root(**guard)) return core::fail(registry_unavailable(stage));
  return (*guard)->canonical;
}

core::Result<ManagedImageStore::RegistryGuard, ManagedImageError> ManagedImageStore::lock_registry(
    ManagedImageStage stage) const {
  auto guard = registry_.lock();
  if (guard.poisoned()) return core::fail(registry_unavailable(stage));
  return guard;
}

core::Result<platform::HeldFile, ManagedImageError> open_managed_image_content(
    const std::filesystem::path& path, const std::optional<platform::FileIdentity>& expected,
    ManagedImageStage stage) {
  auto fail = [stage] {
    return core::fail(
        new_managed_image_error(Code::asset_unavailable, stage, content_unavailable_cause));
  };
  auto file = platform::HeldFile::open_file(path);
  if (!file) return fail();
  auto info = file->info();
  if (!info || info->is_directory || info->is_link) return fail();
  if (expected && info->identity != *expected) return fail();
  return std::move(*file);
}

core::Result<void, ManagedImageError> remove_managed_image_content(
    const std::filesystem::path& path, const platform::FileIdentity& identity,
    ManagedImageStage stage) {
  switch (platform::remove_identified_file(path, identity)) {
    case platform::IdentifiedRemoval::removed:
      return {};
    case platform::IdentifiedRemoval::not_a_plain_file:
    case platform::IdentifiedRemoval::other_file:
      return core::fail(
          new_managed_image_error(Code::asset_unavailable, stage, content_unavailable_cause));
    case platform::IdentifiedRemoval::unopenable:
    case platform::IdentifiedRemoval::unreadable:
    case platform::IdentifiedRemoval::undeletable:
      break;
  }
  return core::fail(new_managed_image_error(Code::cleanup_failed, stage, not_removed_cause));
}

core::Result<void, ManagedImageError> remove_managed_image_file(const std::filesystem::path& path,
                                                                ManagedImageStage stage) {
  platform::FileIdentity identity;
  {
    platform::HeldFile file = TRY(open_managed_image_content(path, std::nullopt, stage));
    auto info = file.info();
    if (!info)
      return core::fail(
          new_managed_image_error(Code::asset_unavailable, stage, content_unavailable_cause));
    identity = info->identity;
  }
  return remove_managed_image_content(path, identity, stage);
}

std::optional<ManagedImageAsset> remove_managed_image_asset(ManagedImageRegistry& registry,
                                                            const std::string& asset_id) {
  auto found = registry.assets.find(asset_id);
  if (found == registry.assets.end()) return std::nullopt;
  ManagedImageAsset asset = std::move(found->second);
  registry.assets.erase(found);
  return asset;
}

void log_managed_image_deferred_cleanup_failure(const ManagedImageError& error) {
  if (!rl::semantic_kind_enabled(rl::SemanticLogKind::degraded)) return;
  rl::log_semantic_event_for_target(
      rl::SemanticLogKind::degraded, managed_image_log_target,
      fmt::format(
          "[managed-image] deferred cleanup failed code={} stage={} diagnosticId={} cause={}",
          managed_image_error_code_log_name(error.code), managed_image_stage_log_name(error.stage),
          error.diagnostic_id, error.cause_summary));
}

bool run_managed_image_deferred_cleanup(ManagedImageRegistry& registry,
                                        const std::string& asset_id) {
  auto found = registry.assets.find(asset_id);
  if (found == registry.assets.end()) return false;
  const ManagedImageAsset& asset = found->second;
  if (!asset.released || !asset.leases.empty() || asset.readers != 0) return false;
  auto removed =
      remove_managed_image_content(asset.content_path, asset.identity, ManagedImageStage::release);
  if (!removed) {
    log_managed_image_deferred_cleanup_failure(removed.error());
    return false;
  }
  (void)remove_managed_image_asset(registry, asset_id);
  return true;
}

}  // namespace velquist_lib::commands::managed_image
