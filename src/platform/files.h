#pragma once

#include <filesystem>
#include <string>

// Files and folders as the product's stores and logs use them.
namespace platform {

// The path as UTF-8 text for messages (Windows: UTF-16 with an unpaired
// surrogate shown as U+FFFD).
std::string path_text(const std::filesystem::path& path);

}  // namespace platform
