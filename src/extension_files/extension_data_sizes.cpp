#include "src/extension_files/extension_data_sizes.h"

#include <algorithm>
#include <vector>

#include "src/extension_files/data_path_resolution.h"
#include "src/platform/files.h"

namespace velquist_lib::commands::extension {

namespace {

using platform::LinkMode;

bool is_data_directory(const std::filesystem::path& path) {
  const auto status = platform::path_status(path, LinkMode::follow);
  return status && status->is_directory;
}

class SizeWalk {
 public:
  std::uint64_t size(const std::filesystem::path& folder) {
    auto listing = platform::read_folder_names(folder);
    if (!listing) return 0;
    auto final = platform::final_path(folder);
    if (final) {
      const bool seen =
          std::any_of(on_path_.begin(), on_path_.end(),
                      [&](const std::filesystem::path& open) { return same_path(open, *final); });
      if (seen) return 0;
      on_path_.push_back(*final);
    }
    std::uint64_t total = 0;
    for (const auto& name : listing->names) {
      const std::filesystem::path child = folder / name;
      const auto status = platform::path_status(child, LinkMode::follow);
      if (!status) continue;
      total += status->is_directory ? size(child) : status->size_bytes;
    }
    if (final) on_path_.pop_back();
    return total;
  }

 private:
  // Final paths of the folders being walked, top first.
  std::vector<std::filesystem::path> on_path_;
};

}  // namespace

std::uint64_t directory_size(const std::filesystem::path& folder) {
  return SizeWalk().size(folder);
}

core::Result<core::Json> extension_data_path_size(const ExtensionStorageContext& context,
                                                  const ExtensionInstance& instance,
                                                  std::string_view path) {
  const std::filesystem::path resolved =
      TRY(resolve_extension_data_target_path(context, instance, path, DanglingLink::absent));
  const auto status = platform::path_status(resolved, LinkMode::follow);
  if (!status) return core::Json(std::uint64_t{0});
  if (status->is_directory) return core::Json(directory_size(resolved));
  const auto again = platform::path_status(resolved, LinkMode::follow);
  if (!again) return core::fail("Failed to stat file: " + io_text(again.error()));
  return core::Json(again->size_bytes);
}

core::Result<core::Json> extension_data_dir_size(const ExtensionStorageContext& context,
                                                 const ExtensionInstance& instance) {
  const std::filesystem::path data_dir = TRY(
      extension_instance_data_dir(context, instance.origin, instance.local_id, instance.suffix));
  if (!data_path_exists(data_dir)) return core::Json(std::uint64_t{0});
  return core::Json(directory_size(data_dir));
}

core::Result<core::Json> extension_all_data_size(const ExtensionStorageContext& context) {
  const std::filesystem::path root = TRY(resolve_extensions_root(context));
  std::uint64_t total = 0;
  for (const std::string_view origin : {official_origin, community_origin}) {
    const std::filesystem::path origin_dir = root / path_from_utf8(origin);
    if (!is_data_directory(origin_dir)) continue;
    auto packages = platform::read_folder_names(origin_dir);
    if (!packages) continue;
    for (const auto& package : packages->names) {
      const std::filesystem::path package_dir = origin_dir / package;
      if (!is_data_directory(package_dir)) continue;
      auto instances = platform::read_folder_names(package_dir);
      if (!instances) continue;
      for (const auto& instance : instances->names) {
        const std::filesystem::path data_dir = package_dir / instance / "data";
        if (is_data_directory(data_dir)) total += directory_size(data_dir);
      }
    }
  }
  return core::Json(total);
}

}  // namespace velquist_lib::commands::extension
