#include "src/platform/files.h"

namespace platform {

std::string path_text(const std::filesystem::path& path) { return path.native(); }

}  // namespace platform
