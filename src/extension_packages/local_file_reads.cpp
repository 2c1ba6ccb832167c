#include "src/extension_packages/local_file_reads.h"

#include "src/core/utf.h"
#include "src/extension_files/data_path_placement.h"
#include "src/extension_files/outside_files.h"
#include "src/extension_packages/install_identity.h"
#include "src/platform/bounded_file.h"
#include "src/platform/files.h"
#include "src/shell/ipc_limits.h"

namespace velquist_lib::commands::extension {

namespace {

constexpr std::string_view not_utf8 = "stream did not contain valid UTF-8";

core::Result<std::string> read_installed(const ExtensionStorageContext& context,
                                         std::string_view scope, std::string_view local_id,
                                         std::string_view file_name) {
  const auto path = TRY(resolve_installed_extension_file(context, scope, local_id, file_name));
  // A file the answer could not carry is refused before it is read.
  auto bytes = platform::read_bounded_file(path, shell::max_ipc_message_bytes);
  if (!bytes)
    return core::fail("Failed to read " + std::string(file_name) + ": " + bytes.error().text());
  return std::move(*bytes);
}

}  // namespace

core::Result<core::Json> extension_read_local_appcast(const ExtensionStorageContext& context,
                                                      std::string_view path) {
  if (path.size() < 5 || !path.ends_with(".json"))
    return core::fail("Local appcast must be a .json file: " + std::string(path));
  auto file = open_outside_file(context, path, max_local_appcast_bytes);
  if (!file && file.error().failure == OutsideFileFailure::refused)
    return core::fail("Local appcast not allowed: " + std::string(path));
  auto text = file ? file->read_all() : core::fail(file.error().read);
  if (!text) return core::fail("Failed to read " + std::string(path) + ": " + text.error().text());
  if (!core::is_valid_utf8(*text))
    return core::fail("Failed to read " + std::string(path) + ": " + std::string(not_utf8));
  return core::Json(std::move(*text));
}

core::Result<core::Json> extension_scan_local_dir(std::string_view dir) {
  core::Json paths = core::Json::array();
  const auto folder = path_from_utf8(dir);
  auto listing = platform::read_folder_names(folder);
  if (!listing) return paths;
  for (const auto& name : listing->names) {
    std::string text = platform::path_text(folder / name);
    if (text.ends_with(".velqext")) paths.push_back(std::move(text));
  }
  return paths;
}

core::Result<std::string> extension_read_external_bytes(const ExtensionStorageContext& context,
                                                        std::string_view scope,
                                                        std::string_view local_id,
                                                        std::string_view file_name) {
  return read_installed(context, scope, local_id, file_name);
}

core::Result<core::Json> extension_read_external(const ExtensionStorageContext& context,
                                                 std::string_view scope, std::string_view local_id,
                                                 std::string_view file_name) {
  auto text = TRY(read_installed(context, scope, local_id, file_name));
  if (!core::is_valid_utf8(text))
    return core::fail("Failed to read " + std::string(file_name) + ": " + std::string(not_utf8));
  return core::Json(std::move(text));
}

}  // namespace velquist_lib::commands::extension
