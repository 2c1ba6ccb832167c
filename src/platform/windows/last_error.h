#pragma once

#include <cstdint>

#include "src/core/os_error.h"

namespace platform::windows {

// The system's message for a Windows error code (FormatMessageW, line break
// trimmed, final period kept), as the product shows it.
core::OsError windows_error(std::uint32_t code);

// windows_error(GetLastError()) at the failing call.
core::OsError last_windows_error();

}  // namespace platform::windows
