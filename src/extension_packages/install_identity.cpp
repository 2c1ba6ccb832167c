#include "src/extension_packages/install_identity.h"

#include "src/platform/files.h"

namespace velquist_lib::commands::extension {

namespace {

core::PoisonMutex<InstallTransactions>& install_transaction_lock() {
  static core::PoisonMutex<InstallTransactions> lock;
  return lock;
}

}  // namespace

bool is_install_transaction_id(std::string_view text) {
  if (text.size() != 32) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool is_install_temp_id(std::string_view text) {
  return text.starts_with(temp_id_prefix) &&
         is_install_transaction_id(text.substr(temp_id_prefix.size()));
}

bool is_removal_folder_name(std::string_view text) {
  return text.starts_with(removal_prefix) &&
         is_install_transaction_id(text.substr(removal_prefix.size()));
}

core::Result<std::string> transaction_id_from_temp_id(std::string_view temp_id) {
  if (temp_id.size() < temp_id_prefix.size() || !temp_id.starts_with(temp_id_prefix))
    return core::fail("Invalid install transaction temp id");
  const std::string_view id = temp_id.substr(temp_id_prefix.size());
  if (!is_install_transaction_id(id)) return core::fail("Invalid install transaction id");
  return std::string(id);
}

core::Result<std::filesystem::path> extension_instance_dir(const ExtensionStorageContext& context,
                                                           std::string_view origin,
                                                           std::string_view local_id) {
  TRY(validate_extension_identity(origin, local_id, std::nullopt));
  const auto root = TRY(resolve_extensions_root(context));
  return root / path_from_utf8(origin) / path_from_utf8(local_id);
}

bool path_present(const std::filesystem::path& path) {
  return platform::path_status(path, platform::LinkMode::follow).has_value();
}

bool is_folder(const std::filesystem::path& path) {
  const auto status = platform::path_status(path, platform::LinkMode::follow);
  return status && status->is_directory;
}

bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& base) {
  auto part = path.begin();
  for (auto it = base.begin(); it != base.end(); ++it, ++part) {
    if (it->empty() && std::next(it) == base.end()) break;  // a trailing separator
    if (part == path.end() || *part != *it) return false;
  }
  return true;
}

core::Result<std::filesystem::path> resolve_installed_extension_file(
    const ExtensionStorageContext& context, std::string_view origin, std::string_view local_id,
    std::string_view file_name) {
  if (!is_valid_extension_local_id(local_id)) return core::fail("Invalid local_id");
  const auto dir = TRY(extension_instance_dir(context, origin, local_id));
  if (!platform::path_status(dir, platform::LinkMode::follow))
    return core::fail("Extension directory not found: " + std::string(local_id));
  auto base = platform::final_path(dir);
  if (!base) return core::fail(base.error().text());
  const std::filesystem::path candidate = *base / path_from_utf8(file_name);
  std::filesystem::path result;
  if (platform::path_status(candidate, platform::LinkMode::follow)) {
    auto canonical = platform::final_path(candidate);
    if (!canonical) return core::fail(canonical.error().text());
    result = *canonical;
  } else {
    if (!candidate.has_parent_path()) return core::fail("Invalid path");
    auto parent = platform::final_path(candidate.parent_path());
    if (!parent) return core::fail(parent.error().text());
    const auto name = candidate.filename();
    if (name.empty() || name == "." || name == "..") return core::fail("Invalid filename");
    result = *parent / name;
  }
  if (!path_starts_with(result, *base))
    return core::fail("Path traversal denied: " + std::string(file_name));
  return result;
}

core::Json to_json(const ExtensionInstallError& error) {
  core::Json json = core::Json::object();
  json["code"] = error.code;
  json["stage"] = error.stage;
  json["message"] = error.message;
  json["transactionId"] = error.transaction_id ? core::Json(*error.transaction_id) : core::Json();
  json["rollbackOutcome"] = error.rollback_outcome;
  json["cleanupOutcome"] = error.cleanup_outcome;
  return json;
}

core::Result<InstallTransactionGuard> lock_install_transactions() {
  return install_transaction_lock().lock_or_fail(
      "Extension install transaction lock is unavailable");
}

}  // namespace velquist_lib::commands::extension
