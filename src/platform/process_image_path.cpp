#include "src/platform/process_image_path.h"

#include "src/core/utf.h"

namespace platform {

std::optional<std::string> query_process_image_path(ProcessId pid) {
  if (pid == 0) return std::nullopt;
  auto process = open_process(process_access::query_limited_information, pid);
  if (!process || !*process) return std::nullopt;
  auto path = query_full_process_image_name(*process);
  if (!path) return std::nullopt;
  if (core::utf16_length(*path) >= process_image_path_units) return std::nullopt;
  return core::utf8_lossy(*path);
}

}  // namespace platform
