#include "src/extension_packages/install_transactions.h"

#include <algorithm>
#include <array>
#include <vector>

#include "src/core/utf.h"
#include "src/extension_packages/install_marker.h"
#include "src/extension_packages/prepared_seal.h"
#include "src/platform/files.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::commands::extension {

namespace {

constexpr std::array<std::string_view, 2> scopes = {official_origin, community_origin};
constexpr std::string_view log_target = "velquist_lib::commands::extension";

void log_cleanup(runtime_logging::SemanticLogKind kind, const std::string& message) {
  runtime_logging::log_semantic_event_for_target(kind, log_target, message);
}

// Names of a folder's entries as UTF-8, in listing order; non-UTF-8 names
// left out. Nothing when it cannot be listed.
std::vector<std::string> utf8_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  auto listing = platform::read_folder_names(folder);
  if (!listing) return names;
  for (const auto& name : listing->names) {
    std::string text = platform::path_text(name);
    if (core::is_valid_utf8(text) && text.find("\xEF\xBF\xBD") == std::string::npos)
      names.push_back(std::move(text));
  }
  return names;
}

std::string os_text(const core::OsError& error) {
  return error.text();
}

// Cleans up after an undone or committed transaction; false when something
// stayed behind.
bool clean_up_transaction(const std::filesystem::path& root,
                          const InstallTransactionRecord& record) {
  bool completed = true;
  const auto prepared = root / path_from_utf8(record.temp_id);
  if (path_present(prepared) && !platform::remove_tree(prepared)) completed = false;
  if (!platform::remove_file(install_transaction_marker_path(root, record))) completed = false;
  forget_reviewed_seal(record.temp_id);
  return completed;
}

// Puts the state before activation back; the outcome's name.
core::Result<std::string> undo_activation(const std::filesystem::path& root,
                                          const InstallTransactionRecord& record) {
  const auto installed = root / path_from_utf8(record.scope) / path_from_utf8(record.local_id);
  const auto backup = install_backup_path(root, record);
  if (record.had_previous_install) {
    if (path_present(backup)) {
      if (path_present(installed)) {
        if (auto removed = platform::remove_tree(installed); !removed)
          return core::fail("Failed to remove uncommitted install: " + os_text(removed.error()));
      }
      if (auto restored = platform::rename_path(backup, installed); !restored)
        return core::fail("Failed to restore previous install: " + os_text(restored.error()));
      return std::string("restored-previous");
    }
    if (path_present(installed)) return std::string("no-changes");
    return core::fail("Previous install is unavailable for transaction recovery");
  }
  if (path_present(installed)) {
    if (auto removed = platform::remove_tree(installed); !removed)
      return core::fail("Failed to remove uncommitted new install: " + os_text(removed.error()));
    return std::string("removed-new-install");
  }
  return std::string("no-changes");
}

ExtensionInstallError transaction_error(std::string code, std::string stage, std::string message,
                                        std::optional<std::string> transaction_id,
                                        std::string rollback_outcome, std::string cleanup) {
  return ExtensionInstallError{.code = std::move(code),
                               .stage = std::move(stage),
                               .message = std::move(message),
                               .transaction_id = std::move(transaction_id),
                               .rollback_outcome = std::move(rollback_outcome),
                               .cleanup_outcome = std::move(cleanup)};
}

core::Status roll_back_open_markers(const std::filesystem::path& root, std::string_view scope) {
  const auto scope_dir = root / path_from_utf8(scope);
  std::vector<std::string> ids;
  for (const auto& name : utf8_names(scope_dir)) {
    if (!name.starts_with(marker_prefix)) continue;
    const auto status =
        platform::path_status(scope_dir / path_from_utf8(name), platform::LinkMode::follow);
    if (!status || status->is_directory) continue;
    const std::string invalid = "Invalid reserved install transaction marker: " + name;
    if (name.size() <= 25) return core::fail(invalid);
    if (name.ends_with(".json.tmp") && name.size() >= 30) {
      const auto id = std::string_view(name).substr(marker_prefix.size(),
                                                    name.size() - marker_prefix.size() - 9);
      if (!is_install_transaction_id(id)) return core::fail(invalid);
      if (auto removed = platform::remove_file(scope_dir / path_from_utf8(name)); !removed) {
        return core::fail("Failed to remove incomplete install transaction marker: " +
                          os_text(removed.error()));
      }
      continue;
    }
    const auto id =
        std::string_view(name).substr(marker_prefix.size(), name.size() - marker_prefix.size() - 5);
    if (!name.ends_with(".json") || !is_install_transaction_id(id)) return core::fail(invalid);
    ids.emplace_back(id);
  }
  std::sort(ids.begin(), ids.end());
  for (const auto& id : ids) {
    const auto record = TRY(read_install_transaction_marker(root, scope, id));
    TRY(undo_activation(root, record));
    (void)clean_up_transaction(root, record);  // leftovers go at the next start
  }
  return {};
}

void remove_stale_prepared_installs(const std::filesystem::path& root) {
  for (const auto& name : utf8_names(root)) {
    if (!is_install_temp_id(name)) continue;
    const auto path = root / path_from_utf8(name);
    if (!is_folder(path)) continue;
    log_cleanup(runtime_logging::SemanticLogKind::lifecycle,
                "[extensions] cleanup: removing " + platform::path_text(path));
    if (platform::remove_tree(path)) forget_reviewed_seal(name);
  }
}

// Removals cut off after their folder was moved aside: the extension is
// already gone, only its files are left to delete.
void finish_interrupted_removals(const std::filesystem::path& root) {
  for (const auto& name : utf8_names(root)) {
    if (!is_removal_folder_name(name)) continue;
    const auto path = root / path_from_utf8(name);
    log_cleanup(runtime_logging::SemanticLogKind::lifecycle,
                "[extensions] cleanup: removing " + platform::path_text(path));
    (void)platform::remove_tree(path);  // what stays goes at the next start
  }
}

core::Status settle_orphan_backups(const std::filesystem::path& root, std::string_view scope) {
  const auto scope_dir = root / path_from_utf8(scope);
  for (const auto& name : utf8_names(scope_dir)) {
    if (!name.starts_with(backup_prefix) || name.size() < backup_prefix.size() + 34) continue;
    const std::string_view rest = std::string_view(name).substr(backup_prefix.size());
    const std::string_view id = rest.substr(rest.size() - 32);
    const std::string_view local_id = rest.substr(0, rest.size() - 33);
    if (rest[rest.size() - 33] != '_' || !is_install_transaction_id(id) ||
        !is_valid_extension_local_id(local_id)) {
      continue;
    }
    const auto backup = scope_dir / path_from_utf8(name);
    if (!is_folder(backup)) continue;
    const auto installed = scope_dir / path_from_utf8(local_id);
    if (!path_present(installed)) {
      log_cleanup(runtime_logging::SemanticLogKind::degraded,
                  "[extensions] cleanup: restoring interrupted install backup " +
                      platform::path_text(backup) + " -> " + platform::path_text(installed));
      if (auto restored = platform::rename_path(backup, installed); !restored) {
        return core::fail("Failed to restore interrupted install backup: " +
                          os_text(restored.error()));
      }
      continue;
    }
    const auto manifest = platform::read_file(installed / "manifest.json");
    const auto parsed =
        manifest ? core::parse_json(*manifest) : core::Result<core::Json, core::JsonError>();
    if (!is_folder(installed) || !manifest || !parsed || !parsed->is_object()) {
      return core::fail("Install backup retained because final extension dir is not loadable: " +
                        platform::path_text(installed));
    }
    log_cleanup(runtime_logging::SemanticLogKind::lifecycle,
                "[extensions] cleanup: removing " + platform::path_text(backup));
    if (auto removed = platform::remove_tree(backup); !removed)
      return core::fail("Failed to remove stale install backup dir: " + os_text(removed.error()));
  }
  return {};
}

}  // namespace

core::Result<core::Json, ExtensionInstallError> extension_rollback_install(
    const ExtensionStorageContext& context, const TransactionArgs& args) {
  auto root = resolve_extensions_root(context);
  if (!root) {
    return core::fail(transaction_error("EXTENSION_INSTALL_ROLLBACK_FAILED", "rollback",
                                        root.error(), std::nullopt, "not-required", "completed"));
  }
  const auto failed = [&](std::string message) {
    return core::fail(transaction_error("EXTENSION_INSTALL_ROLLBACK_FAILED", "rollback",
                                        std::move(message), args.transaction_id, "failed",
                                        "pending"));
  };
  auto guard = lock_install_transactions();
  if (!guard) return failed(guard.error());
  auto record = load_install_transaction(*root, args.scope, args.transaction_id, args.local_id);
  if (!record) return failed(record.error());
  auto outcome = undo_activation(*root, *record);
  if (!outcome) return failed(outcome.error());
  const bool completed = clean_up_transaction(*root, *record);
  core::Json reply = core::Json::object();
  reply["outcome"] = *outcome;
  reply["cleanupOutcome"] = completed ? "completed" : "pending";
  return reply;
}

core::Result<core::Json, ExtensionInstallError> extension_commit_install(
    const ExtensionStorageContext& context, const TransactionArgs& args) {
  auto root = resolve_extensions_root(context);
  if (!root) {
    return core::fail(transaction_error("EXTENSION_INSTALL_COMMIT_FAILED", "commit", root.error(),
                                        std::nullopt, "not-required", "completed"));
  }
  const auto failed = [&](std::string message) {
    return core::fail(transaction_error("EXTENSION_INSTALL_COMMIT_FAILED", "commit",
                                        std::move(message), args.transaction_id, "not-required",
                                        "pending"));
  };
  auto guard = lock_install_transactions();
  if (!guard) return failed(guard.error());
  auto record = load_install_transaction(*root, args.scope, args.transaction_id, args.local_id);
  if (!record) return failed(record.error());
  if (auto removed = platform::remove_file(install_transaction_marker_path(*root, *record));
      !removed)
    return failed("Failed to commit install transaction: " + os_text(removed.error()));
  bool completed = true;
  const auto backup = install_backup_path(*root, *record);
  if (path_present(backup) && !platform::remove_tree(backup)) completed = false;
  forget_reviewed_seal(record->temp_id);
  core::Json reply = core::Json::object();
  reply["cleanupOutcome"] = completed ? "completed" : "pending";
  return reply;
}

core::Status recover_interrupted_extension_installs(const std::filesystem::path& root) {
  auto guard = TRY(lock_install_transactions());
  for (const auto scope : scopes) TRY(roll_back_open_markers(root, scope));
  remove_stale_prepared_installs(root);
  finish_interrupted_removals(root);
  for (const auto scope : scopes) TRY(settle_orphan_backups(root, scope));
  return {};
}

core::Result<core::Json, ExtensionInstallError> extension_cleanup_temp_dirs(
    const ExtensionStorageContext& context) {
  auto root = resolve_extensions_root(context);
  if (!root) {
    return core::fail(transaction_error("EXTENSION_INSTALL_RECOVERY_FAILED", "rollback",
                                        root.error(), std::nullopt, "not-required", "completed"));
  }
  if (auto recovered = recover_interrupted_extension_installs(*root); !recovered) {
    return core::fail(transaction_error("EXTENSION_INSTALL_RECOVERY_FAILED", "rollback",
                                        recovered.error(), std::nullopt, "failed", "pending"));
  }
  return core::Json();
}

}  // namespace velquist_lib::commands::extension
