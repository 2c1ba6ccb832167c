#include "src/extension_files/extension_identity.h"

#include <string>

#include "src/desktop_app_identity/storage_roots.h"
#include "src/platform/environment.h"
#include "src/platform/files.h"

namespace velquist_lib::commands::extension {

namespace {

bool is_lower_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_ascii_alphanumeric(char c) {
  return is_lower_or_digit(c) || (c >= 'A' && c <= 'Z');
}

}  // namespace

ExtensionStorageContext process_extension_storage_context() {
  return ExtensionStorageContext{
      .resolve_plugins_dir = []() -> core::Result<std::filesystem::path> {
        auto layout = TRY(desktop_app_identity::resolve_storage_layout());
        return layout.plugins;
      },
      .resolve_refused_places = []() -> core::Result<RefusedPlaces> {
        auto layout = TRY(desktop_app_identity::resolve_storage_layout());
        return RefusedPlaces{
            .program_folders = {layout.durable_root, layout.local_data_root},
            .secret_folders = {layout.config, layout.data},
            .home_folder = platform::user_home_folder(),
            .system_folders = platform::private_system_folders(),
        };
      },
  };
}

bool is_valid_extension_origin(std::string_view origin) {
  return origin == official_origin || origin == community_origin;
}

bool is_valid_extension_local_id(std::string_view local_id) {
  if (local_id.empty() || !is_lower_or_digit(local_id.front())) return false;
  for (const char c : local_id.substr(1)) {
    if (!is_lower_or_digit(c) && c != '-' && c != '.') return false;
  }
  return local_id.find("..") == std::string_view::npos;
}

bool is_valid_instance_suffix(std::string_view suffix) {
  if (suffix.empty() || suffix.size() > max_instance_suffix_bytes) return false;
  for (const char c : suffix) {
    if (!is_ascii_alphanumeric(c)) return false;
  }
  return true;
}

core::Status validate_extension_identity(std::string_view origin, std::string_view local_id,
                                         std::optional<std::string_view> suffix) {
  if (!is_valid_extension_origin(origin))
    return core::fail("invalid extension origin: " + std::string(origin));
  if (!is_valid_extension_local_id(local_id)) {
    return core::fail("invalid extension local_id: " + std::string(local_id));
  }
  if (suffix && !is_valid_instance_suffix(*suffix)) {
    return core::fail("invalid extension instance suffix: " + std::string(*suffix));
  }
  return {};
}

core::Result<std::filesystem::path> resolve_extensions_root(
    const ExtensionStorageContext& context) {
  std::filesystem::path root = TRY(context.resolve_plugins_dir());
  if (auto created = platform::create_folder_all(root); !created)
    return core::fail(created.error().text());
  return root;
}

core::Result<std::filesystem::path> extension_instance_data_dir(
    const ExtensionStorageContext& context, std::string_view origin, std::string_view local_id,
    std::string_view suffix) {
  TRY(validate_extension_identity(origin, local_id, suffix));
  const std::filesystem::path root = TRY(resolve_extensions_root(context));
  return root / path_from_utf8(origin) / path_from_utf8(local_id) / path_from_utf8(suffix) / "data";
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

}  // namespace velquist_lib::commands::extension
