#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "src/core/os_error.h"
#include "src/core/result.h"

// Files and folders as the product's stores and logs use them. Every call
// blocks on disk I/O; call them from a blocking-pool thread.
namespace platform {

struct FileMetadata {
  bool is_directory = false;
  bool is_file = false;
  std::uint64_t size_bytes = 0;
  std::int64_t modified_unix_ms = 0;  // last write, Unix milliseconds
};

struct FolderEntry {
  std::filesystem::path name;  // the entry's own name, not joined to the folder
  // The entry itself, links not followed.
  bool is_directory = false;
  bool is_file = false;
  bool is_symlink = false;
};

// The whole file as bytes.
core::Result<std::string, core::OsError> read_file(const std::filesystem::path& path);

// Deletes a file (not a folder). A missing file is an error the caller can
// recognise with is_not_found.
core::Result<void, core::OsError> remove_file(const std::filesystem::path& path);

// Whether something is there, links followed: a missing path (or a link to
// nothing) is false, other failures (no access) are errors.
core::Result<bool, core::OsError> path_exists(const std::filesystem::path& path);

// Links followed.
core::Result<FileMetadata, core::OsError> file_metadata(const std::filesystem::path& path);

// The folder's entries without "." and "..", sorted by name.
core::Result<std::vector<FolderEntry>, core::OsError> list_folder(const std::filesystem::path& path);

// One folder; its parent must exist. An existing entry of that name is an
// error the caller can recognise with is_already_exists.
core::Result<void, core::OsError> create_folder(const std::filesystem::path& path);

// The folder and every missing parent; an existing folder is success.
core::Result<void, core::OsError> create_folder_all(const std::filesystem::path& path);

// Leaves access to the owning user only: 0600 for a file, 0700 for a folder.
// On Windows a no-op: files under the user's profile inherit an access list
// that already admits only the user (and the system and administrators).
core::Result<void, core::OsError> restrict_to_user(const std::filesystem::path& path);

bool is_not_found(const core::OsError& error);
bool is_already_exists(const core::OsError& error);

// The path as UTF-8 text for messages (Windows: UTF-16 with an unpaired
// surrogate shown as U+FFFD).
std::string path_text(const std::filesystem::path& path);

}  // namespace platform
