#pragma once

#include <cstdint>
#include <string_view>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/core/json.h"
#include "src/core/result.h"

namespace shell {
class App;
}  // namespace shell

// The readiness reports a window's page sends for the navigation generation
// it was loaded under. The caller's label is the calling webview's, never an
// argument. Main thread.
namespace velquist_lib::commands::window_readiness {

// {windowLabel, navigationGeneration}; the error is the JSON record
// {code, windowLabel, navigationGeneration}.
core::Result<core::Json, core::Json> report_window_interactive_ready(
    application_window_runtime::ApplicationWindowRuntime& runtime, std::string_view label,
    std::uint64_t navigation_generation);

core::Result<core::Json, core::Json> report_runtime_projection_receiver_ready(
    application_window_runtime::ApplicationWindowRuntime& runtime, std::string_view label,
    std::uint64_t navigation_generation);

// null, or the failure text: the staged window's attempt publishes and
// becomes ready.
core::Result<core::Json> secondary_window_interactive_ready(shell::App& app, std::string_view label,
                                                            std::uint64_t navigation_generation);

}  // namespace velquist_lib::commands::window_readiness
