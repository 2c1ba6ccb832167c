#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "src/core/result.h"

// Putting files in place inside a data directory: hidden sibling names,
// removal of a path, a staged rename that keeps the old target until the new
// one is in place, and the recursive copy. Paths here are already resolved.
// Blocking file-system calls; no lock, no state.
namespace velquist_lib::commands::extension {

// A data file, downloaded or brought in from outside, is at most this large:
// the room a package's whole unpacked content has.
inline constexpr std::uint64_t max_data_file_bytes = 1ULL << 30;

// The sibling "." + purpose + "-" + name + "-" + 32 lower-case hexadecimal
// digits of a fresh random UUID, in the path's own folder; the name is the
// last component ("data" when there is none or it is not UTF-8). "Invalid
// target path" when the path has no parent.
core::Result<std::filesystem::path> unique_sibling_path(const std::filesystem::path& path,
                                                        std::string_view purpose);

// A directory (links followed) goes with everything below it, links inside
// removed as links: "Failed to remove directory: {io}". Anything else is
// removed as a file: "Failed to remove file: {io}".
core::Status remove_extension_data_path(const std::filesystem::path& path);

// Renames the source onto the target. An existing target fails with "Target
// already exists" unless replacement is allowed; then it is moved to a "bak"
// sibling first ("Failed to stage target for replacement: {io}"), moved back
// when the final rename fails ("Failed to rename: {io}"), and removed after
// it succeeds (that removal's failure is the result, the source already in
// place).
core::Status publish_data_file(const std::filesystem::path& source,
                               const std::filesystem::path& target, bool replacement_allowed);

// Copies a folder tree, links followed: "Failed to create dir: {io}",
// "Failed to read dir: {io}", "Failed to read dir entry: {io}", "Failed to
// copy file: {io}". The first failure ends it; nothing is rolled back. A
// folder reached through links that is already being copied, or that lies
// in the destination, fails with "Failed to read dir: directory links form a
// cycle" instead of copying without end.
core::Status copy_dir_recursive(const std::filesystem::path& source,
                                const std::filesystem::path& destination);

}  // namespace velquist_lib::commands::extension
