#pragma once

#include <string>
#include <string_view>
#include <vector>

// Extension package files named on a command line: Windows paths (drive or
// UNC), file URLs, and bare names ending in ".velqext".
namespace velquist_lib::pending_launches {

// Trimmed of white space, compared without regard to ASCII case.
bool is_extension_package_path(std::string_view text);

// In argument order, each path as written (trimmed; a file URL as its
// Windows path), no two equal. Switches, deep links and web addresses are
// left out.
std::vector<std::string> collect_extension_package_paths(const std::vector<std::string>& args);

}  // namespace velquist_lib::pending_launches
