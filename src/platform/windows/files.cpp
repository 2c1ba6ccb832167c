#include "src/platform/files.h"

#include "src/platform/windows/wide.h"

namespace platform {

std::string path_text(const std::filesystem::path& path) { return windows::from_wide(path.native()); }

}  // namespace platform
