#include "src/desktop_app_identity/storage_layout.h"

#include "src/core/percent_encoding.h"
#include "src/platform/files.h"

namespace velquist_lib::desktop_app_identity {

std::filesystem::path config_dir_for(const std::filesystem::path& durable_root) {
  return durable_root / "config";
}

StorageLayout storage_layout_for(const std::filesystem::path& local_data_root,
                                 const std::filesystem::path& durable_root) {
  return StorageLayout{
      .local_data_root = local_data_root,
      .durable_root = durable_root,
      .config = config_dir_for(durable_root),
      .data = durable_root / "data",
      .logs = local_data_root / "logs",
      .cache = local_data_root / "cache",
      .webview = local_data_root / "webview",
      .runtime = local_data_root / "runtime",
      .plugins = durable_root / "plugins",
      .ocr_history = durable_root / "ocr-history",
  };
}

std::string client_database_connection_string(const std::filesystem::path& database_path) {
  return "sqlite:" + core::percent_encode_url_path(platform::path_text(database_path));
}

core::Result<std::filesystem::path> ensure_storage_dir(const std::filesystem::path& path,
                                                       std::string_view label) {
  if (auto created = platform::create_folder_all(path); !created) {
    return core::fail("create " + std::string(label) + ": " + created.error().text());
  }
  return path;
}

}  // namespace velquist_lib::desktop_app_identity
