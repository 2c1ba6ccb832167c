#pragma once

#include <optional>
#include <string>
#include <string_view>

// Whether the install root the installer was given shares a folder with a
// data root: both sides resolved to their folders on disk, so links,
// junctions, letter case and verbatim prefixes do not hide an overlap.
namespace installer_lifecycle_helper {

enum class InstallRootVerdict { valid, overlap, invalid };

InstallRootVerdict validate_install_root();

// The path without its "\\?\" prefix ("\\?\UNC\" becomes "\\"); none for a
// device path ("\\.\") or a verbatim form that has no plain spelling.
std::optional<std::string> simplify_verbatim_path(std::string_view path);

// An absolute path without "..", made full, its existing part resolved to
// its final name on disk and the missing names after it as written.
std::optional<std::string> normalize_path_for_comparison(std::string_view path);

// Whether one normalized path is a component-wise prefix of the other.
bool paths_overlap(std::string_view a, std::string_view b);

}  // namespace installer_lifecycle_helper
