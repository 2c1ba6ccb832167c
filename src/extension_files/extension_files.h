#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/extension_files/extension_identity.h"

// The data-file commands over one extension instance's data directory:
// whole-file reads and writes, directories and deletion. Bodies over decoded
// arguments; each resolves its path inside the data directory first and
// passes a resolution error on unchanged. Replies are JSON (null when there
// is none), failures one plain text. They block on the file system: run them
// on the blocking pool. No lock, no log.
namespace velquist_lib::commands::extension {

// Directory-entry and path types as the renderer reads them.
inline constexpr std::uint32_t data_path_type_file = 1;
inline constexpr std::uint32_t data_path_type_directory = 2;
inline constexpr std::uint32_t data_path_type_link = 64;

// A link or junction whatever it leads to, else a directory, else a file.
constexpr std::uint32_t data_path_type(bool is_link, bool is_directory) {
  if (is_link) return data_path_type_link;
  return is_directory ? data_path_type_directory : data_path_type_file;
}

// Both reads refuse a file larger than an answer can carry before reading
// it ("Failed to read: the file is larger than {max} bytes").

// The file's content as a JSON string: "Failed to read: {io}", "Failed to
// read: stream did not contain valid UTF-8".
core::Result<core::Json> extension_file_read_text(const ExtensionStorageContext& context,
                                                  const ExtensionInstance& instance,
                                                  std::string_view path);

// The file's bytes, answered as bytes: "Failed to read: {io}".
core::Result<std::string> extension_file_read(const ExtensionStorageContext& context,
                                              const ExtensionInstance& instance,
                                              std::string_view path);

// Writes in place (created or truncated): "Failed to write: {io}".
core::Result<core::Json> extension_file_write_text(const ExtensionStorageContext& context,
                                                   const ExtensionInstance& instance,
                                                   std::string_view path, std::string_view text);
core::Result<core::Json> extension_file_write(const ExtensionStorageContext& context,
                                              const ExtensionInstance& instance,
                                              std::string_view path,
                                              const std::vector<std::uint8_t>& data);

// With missing parents; an existing directory is success: "Failed to create
// directory: {io}".
core::Result<core::Json> extension_file_create_directory(const ExtensionStorageContext& context,
                                                         const ExtensionInstance& instance,
                                                         std::string_view path);

// [[name, type], ...] sorted by the names' UTF-8 bytes; types from each
// entry's own attributes (links not followed): "Failed to read directory:
// {io}", "Failed to read directory entry: {io}", "Failed to stat file: {io}".
core::Result<core::Json> extension_file_read_directory(const ExtensionStorageContext& context,
                                                       const ExtensionInstance& instance,
                                                       std::string_view path);

struct DeleteFlags {
  bool recursive = false;
  bool use_trash = false;
  bool missing_ok = false;
};

// "useTrash is not supported for extension files", "Path not found",
// "Failed to remove directory: {io}", "Failed to remove file: {io}". The
// data directory itself is refused with the traversal text: it is the
// instance's whole store, which only the instance-level commands clear.
core::Result<core::Json> extension_file_delete(const ExtensionStorageContext& context,
                                               const ExtensionInstance& instance,
                                               std::string_view path, DeleteFlags flags);

}  // namespace velquist_lib::commands::extension
