#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "src/core/result.h"

// The fixed directories every subsystem resolves its files from.
namespace velquist_lib::desktop_app_identity {

struct StorageLayout {
  std::filesystem::path local_data_root;
  std::filesystem::path durable_root;
  std::filesystem::path config;       // durable root\config
  std::filesystem::path data;         // durable root\data
  std::filesystem::path logs;         // local data root\logs
  std::filesystem::path cache;        // local data root\cache
  std::filesystem::path webview;      // local data root\webview
  std::filesystem::path runtime;      // local data root\runtime
  std::filesystem::path plugins;      // durable root\plugins
  std::filesystem::path ocr_history;  // durable root\ocr-history
};

// The configuration folder under the durable root; creates nothing.
std::filesystem::path config_dir_for(const std::filesystem::path& durable_root);

// The ten paths for the two roots; creates nothing.
StorageLayout storage_layout_for(const std::filesystem::path& local_data_root,
                                 const std::filesystem::path& durable_root);

inline constexpr std::string_view client_database_file_name = "velquist.db";

// "sqlite:" and the path with every byte of the path percent-encode set (C0
// controls, space, ", #, <, >, ?, `, {, }, DEL, bytes >= 0x80) as "%XX".
std::string client_database_connection_string(const std::filesystem::path& database_path);

// Creates the directory and its missing parents; fails with "create {label}:
// {error}".
core::Result<std::filesystem::path> ensure_storage_dir(const std::filesystem::path& path,
                                                       std::string_view label);

}  // namespace velquist_lib::desktop_app_identity
