#include "src/platform/standin/standin_root.h"

#include <cstdlib>
#include <system_error>

namespace platform::standin {

std::filesystem::path standin_root() {
  std::filesystem::path root;
  if (const char* configured = std::getenv("VELQUIST_STANDIN_ROOT"); configured && *configured) {
    root = configured;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    root = std::filesystem::path(home) / ".velquist-standin";
  } else {
    root = std::filesystem::temp_directory_path() / "velquist-standin";
  }
  std::error_code ignored;
  std::filesystem::create_directories(root, ignored);
  return root;
}

}  // namespace platform::standin
