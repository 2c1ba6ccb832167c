#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform::standin {

// Folder under which the stand-in keeps what Windows would keep for the user
// (registry, credentials, scheduled tasks, named objects). VELQUIST_STANDIN_ROOT
// names it; otherwise ~/.velquist-standin. Created on first use.
std::filesystem::path standin_root();

// Where a stand-in root keeps the user's credentials.
std::filesystem::path credential_store_folder(const std::filesystem::path& root);

// The folder is a stand-in root, whoever's: its credential store (the store's
// file or its lock) is there. Blocks on disk I/O.
bool is_standin_root(const std::filesystem::path& folder);

// The root a process with these variables uses (standin_root's rule, nothing
// created): how another process's start environment says which desktop it is of.
std::filesystem::path standin_root_named_by(const std::optional<std::string>& configured,
                                            const std::optional<std::string>& home);

}  // namespace platform::standin
