#pragma once

#include <windows.h>

#include <string>

#include "src/platform/desktop_types.h"

namespace platform::windows {

// The string form of the user SID in a process's token (the handle needs
// PROCESS_QUERY_LIMITED_INFORMATION).
Win32Result<std::string> process_token_user_sid(HANDLE process);

}  // namespace platform::windows
