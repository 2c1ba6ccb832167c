#include "src/extension_files/extension_files.h"

#include <algorithm>
#include <string>
#include <utility>

#include "src/core/utf.h"
#include "src/extension_files/data_path_placement.h"
#include "src/extension_files/data_path_resolution.h"
#include "src/platform/bounded_file.h"
#include "src/platform/files.h"
#include "src/shell/ipc_limits.h"

namespace velquist_lib::commands::extension {

namespace {

using platform::LinkMode;

core::Result<std::string> read_whole(const ExtensionStorageContext& context,
                                     const ExtensionInstance& instance, std::string_view path) {
  const std::filesystem::path resolved =
      TRY(resolve_extension_data_target_path(context, instance, path, DanglingLink::absent));
  // A file the answer could not carry is refused before it is read.
  auto bytes = platform::read_bounded_file(resolved, shell::max_ipc_message_bytes);
  if (!bytes) return core::fail("Failed to read: " + io_text(bytes.error()));
  return std::move(*bytes);
}

core::Result<core::Json> write_whole(const ExtensionStorageContext& context,
                                     const ExtensionInstance& instance, std::string_view path,
                                     std::string_view bytes) {
  const std::filesystem::path resolved =
      TRY(resolve_extension_data_target_path(context, instance, path));
  if (auto wrote = platform::write_file(resolved, bytes); !wrote) {
    return core::fail("Failed to write: " + io_text(wrote.error()));
  }
  return core::Json(nullptr);
}

core::Status removal_failure(const core::OsError& error, const DeleteFlags& flags) {
  if (flags.missing_ok && platform::is_not_found(error)) return {};
  return core::fail("Failed to remove directory: " + io_text(error));
}

// The data directory as a whole: what it holds goes and the folder itself
// stays, so the instance's root is never removed or replaced.
core::Result<core::Json> clear_data_directory(const std::filesystem::path& data_dir,
                                              const DeleteFlags& flags) {
  auto listing = platform::read_folder_names(data_dir);
  if (!listing) return core::fail("Failed to remove directory: " + io_text(listing.error()));
  if (listing->entry_error)
    return core::fail("Failed to remove directory: " + io_text(*listing->entry_error));
  if (!flags.recursive) {
    if (listing->names.empty()) return core::Json(nullptr);
    // The system's own refusal of a folder that is not empty.
    auto removed = platform::remove_folder(data_dir);
    if (removed) {
      (void)platform::create_folder_all(data_dir);
      return core::Json(nullptr);
    }
    TRY(removal_failure(removed.error(), flags));
    return core::Json(nullptr);
  }
  for (const auto& name : listing->names) {
    // remove_tree takes a link for itself and leaves what it leads to.
    if (auto removed = platform::remove_tree(data_dir / name); !removed)
      TRY(removal_failure(removed.error(), flags));
  }
  return core::Json(nullptr);
}

}  // namespace

core::Result<core::Json> extension_file_read_text(const ExtensionStorageContext& context,
                                                  const ExtensionInstance& instance,
                                                  std::string_view path) {
  std::string bytes = TRY(read_whole(context, instance, path));
  if (!core::is_valid_utf8(bytes))
    return core::fail("Failed to read: stream did not contain valid UTF-8");
  return core::Json(std::move(bytes));
}

core::Result<std::string> extension_file_read(const ExtensionStorageContext& context,
                                              const ExtensionInstance& instance,
                                              std::string_view path) {
  return read_whole(context, instance, path);
}

core::Result<core::Json> extension_file_write_text(const ExtensionStorageContext& context,
                                                   const ExtensionInstance& instance,
                                                   std::string_view path, std::string_view text) {
  return write_whole(context, instance, path, text);
}

core::Result<core::Json> extension_file_write(const ExtensionStorageContext& context,
                                              const ExtensionInstance& instance,
                                              std::string_view path,
                                              const std::vector<std::uint8_t>& data) {
  const std::string bytes(data.begin(), data.end());
  return write_whole(context, instance, path, bytes);
}

core::Result<core::Json> extension_file_create_directory(const ExtensionStorageContext& context,
                                                         const ExtensionInstance& instance,
                                                         std::string_view path) {
  const std::filesystem::path resolved =
      TRY(resolve_extension_data_target_path(context, instance, path));
  if (auto created = platform::create_folder_all(resolved); !created) {
    return core::fail("Failed to create directory: " + io_text(created.error()));
  }
  return core::Json(nullptr);
}

core::Result<core::Json> extension_file_read_directory(const ExtensionStorageContext& context,
                                                       const ExtensionInstance& instance,
                                                       std::string_view path) {
  const std::filesystem::path resolved =
      TRY(resolve_extension_data_target_path(context, instance, path, DanglingLink::absent));
  auto listing = platform::read_folder_names(resolved);
  if (!listing) return core::fail("Failed to read directory: " + io_text(listing.error()));
  std::vector<std::pair<std::string, std::uint32_t>> entries;
  entries.reserve(listing->names.size());
  for (const auto& name : listing->names) {
    auto own = platform::path_status(resolved / name, LinkMode::no_follow);
    if (!own) return core::fail("Failed to stat file: " + io_text(own.error()));
    entries.emplace_back(platform::path_text(name),
                         data_path_type(own->is_link, own->is_directory));
  }
  if (listing->entry_error)
    return core::fail("Failed to read directory entry: " + io_text(*listing->entry_error));
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  core::Json reply = core::Json::array();
  for (auto& [name, type] : entries) reply.push_back(core::Json::array({std::move(name), type}));
  return reply;
}

core::Result<core::Json> extension_file_delete(const ExtensionStorageContext& context,
                                               const ExtensionInstance& instance,
                                               std::string_view path, DeleteFlags flags) {
  const ResolvedDataPath resolved =
      TRY(resolve_data_path(context, instance, path, DanglingLink::absent));
  if (flags.use_trash) return core::fail("useTrash is not supported for extension files");
  const auto status = platform::path_status(resolved.path, LinkMode::follow);
  if (!status) {
    if (flags.missing_ok) return core::Json(nullptr);
    return core::fail("Path not found");
  }
  if (resolved.is_data_dir) return clear_data_directory(resolved.path, flags);
  if (status->is_directory) {
    auto removed = flags.recursive ? platform::remove_tree(resolved.path)
                                   : platform::remove_folder(resolved.path);
    if (!removed && !(flags.missing_ok && platform::is_not_found(removed.error()))) {
      return core::fail("Failed to remove directory: " + io_text(removed.error()));
    }
    return core::Json(nullptr);
  }
  auto removed = platform::remove_file(resolved.path);
  if (!removed && !(flags.missing_ok && platform::is_not_found(removed.error()))) {
    return core::fail("Failed to remove file: " + io_text(removed.error()));
  }
  return core::Json(nullptr);
}

}  // namespace velquist_lib::commands::extension
