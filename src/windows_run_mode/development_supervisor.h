#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/platform/desktop_types.h"
#include "src/platform/processes.h"

// Development builds only: the process the developer's tooling started hands
// the product over to a child at once and stays alive as its supervisor, so
// the two mirror each other's lifetime. The supervisor follows the product
// to each successor that takes the single-instance window over and ends when
// no product remains; the product ends when its supervisor does.
namespace velquist_lib::windows_run_mode {

// SYNCHRONIZE only; "open {label} process for exit monitoring: " and the
// system's text on failure.
core::Result<platform::ProcessHandle> open_process_for_exit_monitoring(
    platform::ProcessId process_id, std::string_view label);

// The owner of the single-instance window of `identifier` when it is not
// `current_process_id` and runs the executable `image_path` (lower case) as
// the account `user_sid`.
std::optional<platform::ProcessId> find_development_successor(
    std::string_view identifier, platform::ProcessId current_process_id,
    std::string_view image_path, std::string_view user_sid);

// The supervisor side, on the thread "vq-development-product-supervisor":
// waits for the product to end, adopts a successor that owns the window
// within 500 ms, and calls `exit_with_zero` once none does (or a wait fails).
// A thread that cannot start calls it at once, and so does the error.
core::Status start_development_product_supervisor(std::string identifier,
                                                  platform::ProcessId product_process_id,
                                                  std::function<void()> exit_with_zero);

// The product side, on the thread "vq-development-supervisor-watchdog":
// calls `exit_with_zero` once the supervisor process ends. Refused outside a
// development build and for a supervisor that is not this program run by
// this account.
core::Status start_development_supervisor_watchdog(std::string_view identifier,
                                                   platform::ProcessId supervisor_process_id,
                                                   std::function<void()> exit_with_zero);

}  // namespace velquist_lib::windows_run_mode
