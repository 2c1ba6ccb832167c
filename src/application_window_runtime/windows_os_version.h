#pragma once

#include <optional>

#include "src/application_window_runtime/windows_compat_chrome.h"

// The running Windows version, read once per process: what the chrome, the
// material and the light-window host branch on.
namespace velquist_lib::application_window_runtime {

// Asks the system now; absent when the version call is missing or fails.
std::optional<WindowsOsVersion> read_windows_os_version();

// The first answer of read_windows_os_version, kept for the process.
const std::optional<WindowsOsVersion>& windows_os_version();

// Version known, major 10, minor 0 and build 10240 to 21999.
bool is_windows_10(const std::optional<WindowsOsVersion>& version);

}  // namespace velquist_lib::application_window_runtime
