#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/core/result.h"

namespace shell {
class App;
}  // namespace shell

// Which webviews serve their own window, and which of the panel, capsule and
// OCR pages can take runtime projections now. Read-only; main thread.
namespace velquist_lib::commands::window {

// The live webviews that are their window's active host, sorted, once each.
core::Result<std::vector<std::string>> list_application_webview_labels(
    shell::App& app, application_window_runtime::ApplicationWindowRuntime& runtime);

// For the main page of navigation_generation only: the ready projection
// receivers among the translation, capsule and OCR pages, sorted.
core::Result<std::vector<std::string>> list_ready_runtime_projection_consumer_labels(
    shell::App& app, application_window_runtime::ApplicationWindowRuntime& runtime,
    std::string_view caller_label, std::uint64_t navigation_generation);

}  // namespace velquist_lib::commands::window
