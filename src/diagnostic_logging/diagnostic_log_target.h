#pragma once

#include <string_view>

namespace velquist_lib::diagnostic_logging {

// The log target of the main-thread dispatch and native IPC timing records.
inline constexpr std::string_view diagnostic_logging_target = "velquist_lib::diagnostic_logging";

}  // namespace velquist_lib::diagnostic_logging
