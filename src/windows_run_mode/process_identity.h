#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/platform/desktop_types.h"
#include "src/platform/processes.h"

// Who another process of the program is: the same executable, run by the
// same user in the same session. The single-instance window asks it of a
// sender, and a later launch of a primary it may end.
namespace velquist_lib::windows_run_mode {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// "read existing process creation time: " and the system error on failure.
core::Result<std::uint64_t> read_process_creation_time(const platform::ProcessHandle& process);

// The user SID of the process with that id; a failure names the step, the
// process opened for the token query or its token.
core::Result<std::string> read_process_user_sid(platform::ProcessId process_id);

// Ok when the process runs this program's executable, as this user, in this
// session; otherwise the first difference as its text.
core::Status verify_existing_process_identity(platform::ProcessId process_id);

}  // namespace velquist_lib::windows_run_mode
