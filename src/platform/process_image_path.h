#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "src/platform/processes.h"

namespace platform {

// QueryFullProcessImageNameW's buffer, the terminating null included.
inline constexpr std::size_t process_image_path_units = 1024;

// The full image path of a process, opened with the limited query right so
// that elevated and other users' processes answer too; none for pid 0, a
// process that cannot be opened or read, or a path that does not fit.
std::optional<std::string> query_process_image_path(ProcessId pid);

}  // namespace platform
