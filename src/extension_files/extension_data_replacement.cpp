#include "src/extension_files/extension_data_replacement.h"

#include <string>
#include <vector>

#include "src/extension_files/data_path_placement.h"
#include "src/extension_files/data_path_resolution.h"
#include "src/extension_files/outside_files.h"
#include "src/platform/bounded_file.h"
#include "src/platform/files.h"
#include "src/platform/new_file.h"

namespace velquist_lib::commands::extension {

namespace {

using platform::LinkMode;

std::string source_not_allowed(std::string_view source_path) {
  return "Source file not allowed: " + std::string(source_path);
}

// Copies what is left of the opened source into a new file at `target`.
core::Status copy_opened_file(platform::BoundedFile& source, const std::filesystem::path& target) {
  auto file = platform::open_new_file(target);
  if (!file) return core::fail(io_text(file.error()));
  std::vector<char> buffer(1 << 20);
  for (;;) {
    auto got = source.read(buffer.data(), buffer.size());
    if (!got) return core::fail(got.error().text());
    if (*got == 0) break;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
    if (auto wrote = file->write_all({bytes, *got}); !wrote)
      return core::fail(io_text(wrote.error()));
  }
  if (auto closed = file->close(); !closed) return core::fail(io_text(closed.error()));
  return {};
}

}  // namespace

core::Result<core::Json> extension_replace_data_file_from_path(
    const ExtensionStorageContext& context, const ExtensionInstance& instance,
    std::string_view source_path, std::string_view target_path) {
  const ResolvedDataPath target = TRY(resolve_data_path(context, instance, target_path));
  auto source = open_outside_file(context, source_path, max_data_file_bytes);
  if (!source) {
    if (source.error().failure == OutsideFileFailure::refused)
      return core::fail(source_not_allowed(source_path));
    if (source.error().read.failure == platform::BoundedReadFailure::too_large)
      return core::fail("Failed to copy source file: " + source.error().read.text());
    return core::fail("Source file not found: " + std::string(source_path));
  }
  // Replacing the data directory by a file would drop the instance's store.
  if (target.is_data_dir) return core::fail(path_traversal_denied(target_path));
  if (!target.path.has_relative_path()) return core::fail("Invalid target path");
  if (auto created = platform::create_folder_all(target.path.parent_path()); !created) {
    return core::fail("Failed to create target parent dir: " + io_text(created.error()));
  }
  const std::filesystem::path temporary = TRY(unique_sibling_path(target.path, "tmp"));
  const std::filesystem::path backup = TRY(unique_sibling_path(target.path, "bak"));
  if (auto copied = copy_opened_file(*source, temporary); !copied) {
    // A partial copy under the hidden name would stay for good.
    (void)platform::remove_file(temporary);
    return core::fail("Failed to copy source file: " + copied.error());
  }
  if (data_path_exists(target.path)) {
    if (auto staged = platform::rename_path(target.path, backup); !staged) {
      (void)platform::remove_file(temporary);
      return core::fail("Failed to stage existing target for replacement: " +
                        io_text(staged.error()));
    }
  }
  if (auto moved = platform::rename_path(temporary, target.path); !moved) {
    (void)platform::remove_file(temporary);
    if (data_path_exists(backup)) (void)platform::rename_path(backup, target.path);
    return core::fail("Failed to replace target file: " + io_text(moved.error()));
  }
  if (data_path_exists(backup)) {
    if (auto removed = platform::remove_file(backup); !removed) {
      return core::fail("Failed to remove backup file: " + io_text(removed.error()));
    }
  }
  return core::Json(nullptr);
}

core::Result<core::Json> extension_copy_instance_data_dir(const ExtensionStorageContext& context,
                                                          const ExtensionInstance& from,
                                                          const ExtensionInstance& to) {
  const std::filesystem::path source =
      TRY(extension_instance_data_dir(context, from.origin, from.local_id, from.suffix));
  const std::filesystem::path target =
      TRY(extension_instance_data_dir(context, to.origin, to.local_id, to.suffix));
  // One folder under two names (a case-blind file system): clearing the
  // target would delete the source.
  if (same_path(source, target) || same_path(comparable_path(source), comparable_path(target))) {
    return core::Json(nullptr);
  }
  if (data_path_exists(target)) {
    if (auto cleared = platform::remove_tree(target); !cleared) {
      return core::fail("Failed to clear target data dir: " + io_text(cleared.error()));
    }
  }
  if (!data_path_exists(source)) {
    if (auto created = platform::create_folder_all(target); !created) {
      return core::fail("Failed to create target data dir: " + io_text(created.error()));
    }
    return core::Json(nullptr);
  }
  TRY(copy_dir_recursive(source, target));
  return core::Json(nullptr);
}

}  // namespace velquist_lib::commands::extension
