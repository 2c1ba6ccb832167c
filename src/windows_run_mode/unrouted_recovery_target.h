#pragma once

#include <optional>
#include <string_view>

#include "src/core/clock.h"
#include "src/core/result.h"
#include "src/platform/desktop_types.h"
#include "src/windows_run_mode/hung_primary_recovery.h"

// A primary of this program that has no single-instance window: the one
// process of the same executable, user and session, not launched in a helper
// role, that has run for a while. Anything less certain is not a target.
namespace velquist_lib::windows_run_mode {

inline constexpr std::int64_t unrouted_target_minimum_age_s = 25;

// The one matching process's id; none when there is none or it is too young;
// an error when several match or one cannot be identified.
core::Result<std::optional<platform::ProcessId>> find_matching_primary_process(
    bool exclude, platform::ProcessId excluded, const core::Clock& clock = core::system_clock());

// The matching process opened and checked, found twice with no
// single-instance window in between; none when that does not hold.
core::Result<std::optional<RecoveryTarget>> open_unrouted_recovery_target(
    std::string_view app_identifier, bool exclude, platform::ProcessId excluded,
    const core::Clock& clock = core::system_clock());

}  // namespace velquist_lib::windows_run_mode
