#pragma once

#include <string>
#include <string_view>

#include "src/runtime_logging/semantic_log.h"

// The log target of the run-mode files and their semantic log lines.
namespace velquist_lib::windows_run_mode {

inline constexpr std::string_view run_mode_log_target = "velquist_lib::windows_run_mode";

inline void log_run_mode_line(runtime_logging::SemanticLogKind kind, const std::string& text) {
  runtime_logging::log_semantic_event_for_target(kind, run_mode_log_target, text);
}

}  // namespace velquist_lib::windows_run_mode
