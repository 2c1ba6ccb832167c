#pragma once

#include <windows.h>

#include <string>

#include "src/platform/process_token.h"

namespace platform::windows {

// The string form of the user SID in a process's token (the handle needs
// PROCESS_QUERY_LIMITED_INFORMATION), read step by step.
core::Result<std::string, UserSidFailure> process_token_user_sid(HANDLE process);

}  // namespace platform::windows
