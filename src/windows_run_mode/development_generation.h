#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "src/core/clock.h"
#include "src/core/result.h"
#include "src/windows_run_mode/mutex_owner.h"

// A development build started while an earlier one runs. The earlier product
// lives only as long as its development supervisor; once that has exited the
// product is on its way out, so the new start waits for its mutex instead of
// handing its command line to a process that is about to end.
namespace velquist_lib::windows_run_mode {

inline constexpr std::chrono::milliseconds previous_generation_wait_limit{15000};
// How often the mutex is tried while the earlier product ends.
inline constexpr std::chrono::milliseconds previous_generation_poll{100};

// The supervisor process id that the running product's single-instance window
// reports (WM_SINGLE_INSTANCE_SUPERVISOR_QUERY) when that supervisor has
// exited or no longer exists; none when there is no window, no answer, no
// supervisor, or it still runs.
std::optional<std::uint32_t> orphaned_development_supervisor(std::string_view app_identifier);

// Tries the owner's mutex until it is taken or `clock` has passed 15 s.
core::Result<ReacquireOutcome> await_previous_development_generation(
    const OwnerCommandSender& owner, const core::Clock& clock);

}  // namespace velquist_lib::windows_run_mode
