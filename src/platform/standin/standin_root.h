#pragma once

#include <filesystem>

namespace platform::standin {

// Folder under which the stand-in keeps what Windows would keep for the user
// (registry, credentials, scheduled tasks, named objects). VELQUIST_STANDIN_ROOT
// names it; otherwise ~/.velquist-standin. Created on first use.
std::filesystem::path standin_root();

}  // namespace platform::standin
