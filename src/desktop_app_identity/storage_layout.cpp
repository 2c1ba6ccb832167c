#include "src/desktop_app_identity/storage_layout.h"

#include "src/platform/files.h"

namespace velquist_lib::desktop_app_identity {

namespace {

bool in_path_percent_encode_set(unsigned char byte) {
  switch (byte) {
    case ' ':
    case '"':
    case '#':
    case '<':
    case '>':
    case '?':
    case '`':
    case '{':
    case '}':
      return true;
    default:
      return byte < 0x20 || byte >= 0x7f;
  }
}

}  // namespace

StorageLayout storage_layout_for(const std::filesystem::path& local_data_root,
                                 const std::filesystem::path& durable_root) {
  return StorageLayout{
      .local_data_root = local_data_root,
      .durable_root = durable_root,
      .config = durable_root / "config",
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
  static constexpr char hex_digits[] = "0123456789ABCDEF";
  std::string out = "sqlite:";
  for (char c : platform::path_text(database_path)) {
    const auto byte = static_cast<unsigned char>(c);
    if (in_path_percent_encode_set(byte)) {
      out += '%';
      out += hex_digits[byte >> 4];
      out += hex_digits[byte & 0x0f];
    } else {
      out += c;
    }
  }
  return out;
}

core::Result<std::filesystem::path> ensure_storage_dir(const std::filesystem::path& path,
                                                       std::string_view label) {
  if (auto created = platform::create_folder_all(path); !created) {
    return core::fail("create " + std::string(label) + ": " + created.error().text());
  }
  return path;
}

}  // namespace velquist_lib::desktop_app_identity
