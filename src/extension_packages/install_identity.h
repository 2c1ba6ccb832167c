#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/poison_mutex.h"
#include "src/core/result.h"
#include "src/extension_files/extension_identity.h"

// The install machinery's names under the extensions root, its error record
// and its one process-wide lock. Pure checks and path building; any thread.
namespace velquist_lib::commands::extension {

inline constexpr std::string_view temp_id_prefix = "_install_";
inline constexpr std::string_view marker_prefix = "_install_transaction_";
inline constexpr std::string_view backup_prefix = "_install_backup_";
// An extension being removed: its folder moved here first, so that a removal
// cut off half way leaves nothing that looks installed.
inline constexpr std::string_view removal_prefix = "_remove_";

// 32 lower-case hexadecimal digits.
bool is_install_transaction_id(std::string_view text);

// "_install_" + a transaction id.
bool is_install_temp_id(std::string_view text);

// "_remove_" + a transaction id.
bool is_removal_folder_name(std::string_view text);

// The 32 digits of a temp id: "Invalid install transaction temp id",
// "Invalid install transaction id".
core::Result<std::string> transaction_id_from_temp_id(std::string_view temp_id);

// <root>\<origin>\<localId> after checking both and resolving the root; not
// created.
core::Result<std::filesystem::path> extension_instance_dir(const ExtensionStorageContext& context,
                                                           std::string_view origin,
                                                           std::string_view local_id);

// The canonical path of a file inside an installed extension, which may not
// exist yet when its folder does: "Invalid local_id", "Extension directory
// not found: {localId}", "Invalid path", "Invalid filename", "Path traversal
// denied: {fileName}", or the canonicalisation's own text.
core::Result<std::filesystem::path> resolve_installed_extension_file(
    const ExtensionStorageContext& context, std::string_view origin, std::string_view local_id,
    std::string_view file_name);

// Whether the path's metadata reads, links followed.
bool path_present(const std::filesystem::path& path);
// Whether it is a folder, links followed.
bool is_folder(const std::filesystem::path& path);

// Whether `path` is `base` or lies below it, compared component by component.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& base);

struct ExtensionInstallError {
  std::string code;
  std::string stage;
  std::string message;
  std::optional<std::string> transaction_id;
  std::string rollback_outcome;
  std::string cleanup_outcome;
};

core::Json to_json(const ExtensionInstallError& error);

// Held across every change to install transactions and their folders.
struct InstallTransactions {};
using InstallTransactionGuard = core::PoisonMutex<InstallTransactions>::Guard;

// Blocks until the lock is free: "Extension install transaction lock is
// unavailable" once a holder failed inside it.
core::Result<InstallTransactionGuard> lock_install_transactions();

}  // namespace velquist_lib::commands::extension
