#pragma once

#include <cstdint>
#include <expected>

#include "src/core/os_error.h"
#include "src/platform/desktop_types.h"

namespace platform::windows {

// The system's message for a Windows error code (FormatMessageW, line break
// trimmed, final period kept), as the product shows it.
core::OsError windows_error(std::uint32_t code);

// windows_error(GetLastError()) at the failing call.
core::OsError last_windows_error();

// GetLastError() as the ports' Win32Error, at the failing call.
std::unexpected<Win32Error> last_error();

}  // namespace platform::windows
