#pragma once

#include <string_view>

#include "src/runtime_logging/semantic_log.h"

// The webview runtime's lines (start-up creation, renderer identity) share one target.
namespace velquist_lib::application_window_runtime {

inline constexpr std::string_view webview_runtime_log_target = "velquist_lib::webview_runtime";

inline void log_startup_webview_line(runtime_logging::SemanticLogKind kind, std::string_view text) {
  if (runtime_logging::semantic_kind_enabled(kind)) {
    runtime_logging::log_semantic_event_for_target(kind, webview_runtime_log_target, text);
  }
}

}  // namespace velquist_lib::application_window_runtime
