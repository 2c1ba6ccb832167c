#pragma once

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "src/runtime_logging/semantic_log.h"

// The screenshot road's log targets, and a line formatted only when its kind
// is on.
namespace velquist_lib::native_screenshot_overlay {

inline constexpr std::string_view overlay_target =
    "velquist_lib::commands::native_screenshot_overlay";
inline constexpr std::string_view screenshot_target = "velquist_lib::commands::screenshot";
inline constexpr std::string_view image_crop_target = "velquist_lib::commands::image_crop";

template <class... Args>
void log_screenshot_line(runtime_logging::SemanticLogKind kind, std::string_view target,
                         fmt::format_string<Args...> format, Args&&... args) {
  if (!runtime_logging::semantic_kind_enabled(kind)) return;
  runtime_logging::log_semantic_event_for_target(kind, target,
                                                 fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace velquist_lib::native_screenshot_overlay
