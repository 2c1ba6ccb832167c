#pragma once

#include <string_view>

#include "src/runtime_logging/semantic_log.h"

// The OCR window's log lines: the host and its commands under their module's
// target, the pin under the program's.
namespace velquist_lib::ocr_window {

inline constexpr std::string_view ocr_window_log_target = "velquist_lib::commands::ocr_window";
inline constexpr std::string_view program_log_target = "velquist_lib";

// Nothing is written when the kind is disabled.
inline void log_ocr(runtime_logging::SemanticLogKind kind, std::string_view target,
                    std::string_view message) {
  if (runtime_logging::semantic_kind_enabled(kind))
    runtime_logging::log_semantic_event_for_target(kind, target, message);
}

}  // namespace velquist_lib::ocr_window
