#include "src/extension_packages/installed_extensions.h"

#include <array>

#include "src/core/utf.h"
#include "src/core/uuid.h"
#include "src/extension_files/data_path_resolution.h"
#include "src/extension_files/extension_data_sizes.h"
#include "src/extension_packages/install_identity.h"
#include "src/platform/files.h"

namespace velquist_lib::commands::extension {

namespace {

std::optional<std::string> utf8_name(const std::filesystem::path& name) {
  std::string text = platform::path_text(name);
  if (!core::is_valid_utf8(text) || text.find("\xEF\xBF\xBD") != std::string::npos)
    return std::nullopt;
  return text;
}

}  // namespace

core::Result<core::Json> extension_list_dirs(const ExtensionStorageContext& context) {
  const auto root = TRY(resolve_extensions_root(context));
  core::Json entries = core::Json::array();
  for (const std::string_view origin : std::array{official_origin, community_origin}) {
    const auto origin_dir = root / path_from_utf8(origin);
    auto packages = platform::read_folder_names(origin_dir);
    if (!packages) continue;
    for (const auto& package_name : packages->names) {
      const auto local_id = utf8_name(package_name);
      const auto package_dir = origin_dir / package_name;
      if (!local_id || !is_valid_extension_local_id(*local_id) || !is_folder(package_dir)) continue;
      auto instances = platform::read_folder_names(package_dir);
      if (!instances) continue;
      for (const auto& instance_name : instances->names) {
        const auto suffix = utf8_name(instance_name);
        const auto instance_dir = package_dir / instance_name;
        if (!suffix || !is_valid_instance_suffix(*suffix) || *suffix == "data" ||
            !is_folder(instance_dir)) {
          continue;
        }
        const auto data = instance_dir / "data";
        core::Json entry = core::Json::object();
        entry["origin"] = origin;
        entry["localId"] = *local_id;
        entry["suffix"] = *suffix;
        entry["dataSize"] = is_folder(data) ? directory_size(data) : 0;
        entries.push_back(std::move(entry));
      }
    }
  }
  return entries;
}

core::Result<core::Json> extension_clear_data_dir(const ExtensionStorageContext& context,
                                                  const ExtensionInstance& instance) {
  const auto data = TRY(
      extension_instance_data_dir(context, instance.origin, instance.local_id, instance.suffix));
  if (!platform::path_status(data, platform::LinkMode::follow)) return core::Json();
  auto listing = platform::read_folder_names(data);
  if (!listing) return core::Json();
  for (const auto& name : listing->names) {
    const auto path = data / name;
    // remove_tree takes a link, at the top or inside, as the link alone.
    auto removed = is_folder(path) ? platform::remove_tree(path) : platform::remove_file(path);
    if (!removed) return core::fail(io_text(removed.error()));
  }
  return core::Json();
}

core::Result<core::Json> extension_remove(const ExtensionStorageContext& context,
                                          std::string_view origin, std::string_view local_id) {
  const auto dir = TRY(extension_instance_dir(context, origin, local_id));
  const auto root = TRY(resolve_extensions_root(context));
  auto guard = TRY(lock_install_transactions());
  if (!platform::path_status(dir, platform::LinkMode::no_follow)) return core::Json();
  // Moved out of its scope in one step, then deleted: a removal cut off at any
  // point leaves the extension whole or gone, and the next start's recovery
  // deletes what is left of the moved folder.
  const auto aside =
      root / path_from_utf8(std::string(removal_prefix) + core::Uuid::random_v4().simple_text());
  if (auto moved = platform::rename_path(dir, aside); !moved)
    return core::fail("Failed to remove extension directory: " + io_text(moved.error()));
  if (auto removed = platform::remove_tree(aside); !removed)
    return core::fail("Failed to remove extension directory: " + io_text(removed.error()));
  return core::Json();
}

}  // namespace velquist_lib::commands::extension
