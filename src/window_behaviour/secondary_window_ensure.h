#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "src/application_window_runtime/secondary_window_lifecycle.h"
#include "src/core/json.h"
#include "src/core/result.h"

namespace shell {
class App;
}  // namespace shell

// Making sure a staged window (the translation panel, the capsule) exists,
// has its native treatment and an interactive page: a ready window is
// reused, a running attempt joined, otherwise a new attempt creates and
// prepares the host and waits (30 s) for the page's readiness report. And
// the capsule triggers that arrive before the capsule is ready, staged until
// its readiness report delivers them. Not on the main thread: the host is
// made there while the caller waits.
namespace velquist_lib::commands::window {

// The window's label once it is ready. A delivery id binds the staged
// trigger of that id to the attempt this call creates or joins.
core::Result<std::string, application_window_runtime::SecondaryWindowError>
ensure_secondary_application_window_inner(shell::App& app,
                                          application_window_runtime::WindowKind kind,
                                          std::optional<std::uint64_t> delivery_id = std::nullopt);

// The capsule trigger: at once when the capsule is ready, else staged (an
// older staged one is dropped and logged) and the capsule prepared on the
// task runtime. Any thread.
core::Status stage_capsule_trigger_delivery(shell::App& app, core::Json payload);

// The task a staged trigger starts: ensures the capsule; when that fails,
// retires the trigger bound to the failed attempt.
void prepare_capsule_for_staged_trigger(shell::App& app, std::uint64_t delivery_id);

}  // namespace velquist_lib::commands::window
