#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform::standin {

// Folder under which the stand-in keeps what Windows would keep for the user
// (registry, credentials, scheduled tasks, named objects). VELQUIST_STANDIN_ROOT
// names it; otherwise ~/.velquist-standin. Created on first use.
std::filesystem::path standin_root();

// The root a process with these variables uses (standin_root's rule, nothing
// created): how another process's start environment says which desktop it is of.
std::filesystem::path standin_root_named_by(const std::optional<std::string>& configured,
                                            const std::optional<std::string>& home);

}  // namespace platform::standin
