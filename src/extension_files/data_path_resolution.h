#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/os_error.h"
#include "src/core/result.h"
#include "src/extension_files/extension_identity.h"
#include "src/platform/bounded_file.h"

// Turning a path an extension names into a path inside its instance's data
// directory. This is the boundary that keeps extensions in their own folder:
// the path is checked lexically, then what it reaches on disk is checked by
// its final path, so no link or junction can lead out. Blocking file-system
// calls; no lock, no state.
namespace velquist_lib::commands::extension {

// "Path traversal denied: {path}", the path as the caller passed it.
std::string path_traversal_denied(std::string_view path);

// The components of a relative data path, or nothing when it is refused:
// absolute, rooted, drive or UNC or device-prefixed paths; ".." above the
// start; components that Windows would read as another name (a ":" for a
// drive or an alternate data stream, a device name such as "NUL" or
// "com1.txt", a trailing dot or blank, a NUL character). "/" and "\" both separate; "." and
// empty components are skipped. Touches no file.
std::optional<std::vector<std::string>> normalize_relative_data_path(std::string_view path);

struct ResolvedDataPath {
  std::filesystem::path path;  // final path when it exists, else the built path
  bool exists = false;
  bool is_data_dir = false;  // the data directory itself
};

// What a link whose target is missing, named as the target itself, is to the
// caller. Reading, listing, sizing and deleting take it as absent; a writer
// refuses it, since writing through it would create its target wherever it
// points, and where that is cannot be known from the link's name.
enum class DanglingLink { refused, absent };

// Validates the instance, creates its data directory, checks the path and
// returns what it names. An existing target comes back as its final path; an
// absent one as the data directory joined with the normalized path, its
// missing parents created. Refused with the traversal text: a target or
// nearest existing ancestor whose final path leaves the data directory, a
// dangling link on the way to the target, and a dangling link as the target
// unless `dangling` takes it as absent. "Invalid path" when no ancestor
// exists. Folders made before a failure remain.
core::Result<ResolvedDataPath> resolve_data_path(const ExtensionStorageContext& context,
                                                 const ExtensionInstance& instance,
                                                 std::string_view path,
                                                 DanglingLink dangling = DanglingLink::refused);

// resolve_data_path's path.
core::Result<std::filesystem::path> resolve_extension_data_target_path(
    const ExtensionStorageContext& context, const ExtensionInstance& instance,
    std::string_view path, DanglingLink dangling = DanglingLink::refused);

// Whether the path's metadata can be read with links followed.
bool data_path_exists(const std::filesystem::path& path);

// Component by component, letter case included; a path lies within itself.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& base);
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The path in the file system's own form, so that an existing path and a new
// one can be compared: the final path when it exists, else the final path of
// its nearest existing ancestor with the missing components appended.
std::filesystem::path comparable_path(const std::filesystem::path& path);

// An I/O failure as the commands report it: the system's message followed by
// " (os error N)", or the fixed text of a failure the file layer found itself.
std::string io_text(const core::OsError& error);
std::string io_text(const platform::BoundedReadError& error);

}  // namespace velquist_lib::commands::extension
