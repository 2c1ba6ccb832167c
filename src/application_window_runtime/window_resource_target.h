#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "src/application_window_runtime/window_catalog.h"
#include "src/core/result.h"

namespace shell {
class App;
}  // namespace shell

// A hidden webview goes quiet, a shown one wakes up: the page is told through
// its activity script, the runtime's memory target is lowered or restored,
// and the request completes once (the runtime's answer or the time-out) into
// the registry, where late or superseded completions are recognised.
namespace velquist_lib::application_window_runtime {

inline constexpr std::chrono::milliseconds webview_resource_timeout{250};
inline constexpr std::string_view webview_resource_timeout_text =
    "wait for WebView resource completion: timed out after 250ms";

struct WindowResourceRequest {
  WindowKind kind = WindowKind::main;
  std::string host_label;
  std::uint64_t generation = 0;
  bool requested_active = false;
};

// The page-side activity state: the document attribute, the DOM event and,
// when inactive, every audio and video element paused.
std::string window_activity_state_script(bool active);

// Window thread.
void apply_window_resource_target(shell::App& app, const WindowResourceRequest& request);

// Records the outcome when the request is still current; a failure of a
// superseded request becomes the kind's stale resource failure.
void record_window_resource_completion(shell::App& app, WindowKind kind, std::uint64_t generation,
                                       bool requested_active, const core::Status& result);

}  // namespace velquist_lib::application_window_runtime
