#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/extension_files/extension_identity.h"

// Intake of a .velqext package: unpacked into a prepared folder under the
// extensions root, checked, sealed and put on record for review; and the
// look inside a package without installing it. Blocking file work; no lock
// but the seal registry's, no log.
namespace velquist_lib::commands::extension {

inline constexpr std::uint64_t max_package_bytes = 10485760;
// A package file as it is read or downloaded, before anything is unpacked.
inline constexpr std::uint64_t max_package_file_bytes = 128ULL << 20;
// A package's whole unpacked size, its top-level data included: beyond the
// size rule above, which leaves data/ out, this stops an archive that would
// fill the disk before anything is measured.
inline constexpr std::uint64_t max_package_unpacked_bytes = 1ULL << 30;

struct PreparedPackage {
  std::string temp_id;
  std::string manifest_str;
  std::string package_hash;
};
core::Json to_json(const PreparedPackage& package);

// "Invalid extension package: expected a .velqext file".
core::Status check_package_file_extension(std::string_view path);

std::string hash_package_bytes(std::string_view bytes);

// Unpacks into `dir`, entries whose names would land outside it skipped:
// "Invalid zip archive: {e}", "Failed to read zip entry {i}: {e}", "Failed
// to create directory: {e}", "Failed to create parent dir: {e}", "Failed to
// create {path}: {e}", "Failed to extract file: {e}", and the size rule's
// text when the entries outside data/ declare more than it allows.
core::Status extract_extension_package(std::string_view bytes, const std::filesystem::path& dir);

// "Extension too large: {size} bytes (max 10485760 bytes, excluding data/)".
core::Status check_prepared_package_size(const std::filesystem::path& dir);

struct PreparedDirectory {
  std::string temp_id;
  std::filesystem::path dir;
};
// A fresh "_install_<uuid>" folder at the root: the root's text or "Failed
// to create temp dir: {e}".
core::Result<PreparedDirectory> new_prepared_directory(const ExtensionStorageContext& context);

// Unpack, check, seal and bind; the folder is removed on any failure.
core::Result<PreparedPackage> prepare_extension_package(std::string_view bytes,
                                                        std::string package_hash,
                                                        const PreparedDirectory& prepared);

// The command bodies.
core::Result<core::Json> extension_install_from_file(const ExtensionStorageContext& context,
                                                     std::string_view path);
core::Result<core::Json> extension_inspect_package_file(std::string_view path);

// Removes `dir` (errors ignored) when `result` failed; passes `result` on.
template <class T>
core::Result<T> remove_dir_on_error(core::Result<T> result, const std::filesystem::path& dir);

}  // namespace velquist_lib::commands::extension
