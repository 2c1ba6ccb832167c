#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

// The content seal of a prepared install and the registry of reviewed ones:
// a package the user reviewed installs only while every file is as it was.
// The registry is process-wide, in memory, guarded by its own lock.
namespace velquist_lib::commands::extension {

struct PreparedArtifact {
  std::string relative_path;  // components joined by "/"
  std::filesystem::path path;
};

// Appends the regular files below `dir`: "Prepared extension contains a
// symbolic link", "Prepared extension path escaped its root", "Prepared
// extension contains a non-UTF-8 path", or "Failed to inspect prepared
// extension: {e}" when a folder or an entry cannot be read.
core::Status inspect_prepared_extension_tree(const std::filesystem::path& root,
                                             const std::filesystem::path& dir,
                                             std::vector<PreparedArtifact>& artifacts);

// SHA-256 over a tag and every file (path and content) in path order, as 64
// lower-case hex digits: the walk's texts or "Failed to read prepared
// extension artifact: {e}". Blocking file work.
core::Result<std::string> seal_prepared_extension(const std::filesystem::path& dir);

// "Prepared install seal registry is unavailable" once poisoned.
core::Status bind_reviewed_seal(std::string_view temp_id, std::string seal);
// "Prepared extension review expired; inspect the package again before
// installing" when nothing is on record.
core::Result<std::string> lookup_reviewed_seal(std::string_view temp_id);
// Never fails; a poisoned registry is left alone.
void forget_reviewed_seal(std::string_view temp_id);

// "Prepared extension changed after review; inspect the package again
// before installing", or the look-up's or the seal's own text.
core::Status verify_prepared_extension_unchanged(std::string_view temp_id,
                                                 const std::filesystem::path& dir);

}  // namespace velquist_lib::commands::extension
