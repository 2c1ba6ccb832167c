#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/extension_files/extension_identity.h"

// The renderer's reads for its extension machinery: a local update feed, the
// packages in a folder, and files of an installed extension through the
// path guard. Read-only; blocking file work.
namespace velquist_lib::commands::extension {

// A local appcast lies wherever its extension's author keeps it, but never
// in the places open_outside_file refuses ("Local appcast not allowed:
// {path}"), and is at most max_local_appcast_bytes.
inline constexpr std::uint64_t max_local_appcast_bytes = 4ULL << 20;
core::Result<core::Json> extension_read_local_appcast(const ExtensionStorageContext& context,
                                                      std::string_view path);
core::Result<core::Json> extension_scan_local_dir(std::string_view dir);
// A file of an installed extension, whole, as bytes or as text; one larger
// than an answer can carry is refused unread ("Failed to read {fileName}:
// the file is larger than {max} bytes").
core::Result<std::string> extension_read_external_bytes(const ExtensionStorageContext& context,
                                                        std::string_view scope,
                                                        std::string_view local_id,
                                                        std::string_view file_name);
core::Result<core::Json> extension_read_external(const ExtensionStorageContext& context,
                                                 std::string_view scope, std::string_view local_id,
                                                 std::string_view file_name);

}  // namespace velquist_lib::commands::extension
