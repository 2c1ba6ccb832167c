#include "src/managed_image/managed_image_store.h"

#include "src/platform/files.h"

namespace velquist_lib::commands::managed_image {

namespace {

constexpr std::string_view registry_unavailable_cause = "managed image registry is unavailable";

ManagedImageError registry_unavailable(ManagedImageStage stage) {
  return new_managed_image_error(ManagedImageErrorCode::registry_unavailable, stage, registry_unavailable_cause);
}

// A folder itself, not a link or junction to one.
bool is_plain_folder(const std::filesystem::path& path) {
  auto status = platform::path_status(path, platform::LinkMode::no_follow);
  return status && status->is_directory && !status->is_link;
}

}  // namespace

core::Result<std::filesystem::path, ManagedImageError> ManagedImageStore::ensure_root(ManagedImageStage stage) const {
  auto guard = root_.lock();
  if (guard.poisoned()) return core::fail(registry_unavailable(stage));
  if (!guard->has_value()) {
    if (!platform::create_folder_all(folder_) || !is_plain_folder(folder_)) return core::fail(registry_unavailable(stage));
    auto canonical = platform::final_path(folder_);
    if (!canonical || !is_plain_folder(*canonical)) return core::fail(registry_unavailable(stage));
    auto identity = platform::file_identity(*canonical);
    if (!identity) return core::fail(registry_unavailable(stage));
    *guard = ManagedImageRoot{std::move(*canonical), *identity};
  }
  const ManagedImageRoot& root = **guard;
  auto identity = platform::file_identity(root.canonical);
  if (!is_plain_folder(root.canonical) || !identity || *identity != root.identity)
    return core::fail(registry_unavailable(stage));
  return root.canonical;
}

core::Result<ManagedImageStore::RegistryGuard, ManagedImageError> ManagedImageStore::lock_registry(
    ManagedImageStage stage) const {
  auto guard = registry_.lock();
  if (guard.poisoned()) return core::fail(registry_unavailable(stage));
  return guard;
}

}  // namespace velquist_lib::commands::managed_image
