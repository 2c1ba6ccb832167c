#pragma once

#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/windows_run_mode/hung_primary_recovery.h"

// The later launch's side of ending a hung primary that it may not end
// itself (one that runs elevated): it starts an elevated copy of the program,
// the recovery helper, names the target to it over a loopback connection,
// grants the termination only after the helper has checked the target from
// its side, and reads how it ended. Blocks the calling thread for at most
// about 51 s (15 s to connect, then 1 s, 15 s and 20 s reads).
namespace velquist_lib::windows_run_mode {

inline constexpr std::string_view recovery_helper_switch = "--vq-recover-hung-primary=";

// Success when the helper reports that it ended the target (or the target is
// gone once the helper's report cannot be read); otherwise the text the
// later launch fails with ("administrator confirmation was cancelled" when
// the user declines the elevation prompt).
core::Status run_elevated_hung_primary_recovery(const RecoveryTarget& target,
                                                std::string_view request_id);

}  // namespace velquist_lib::windows_run_mode
