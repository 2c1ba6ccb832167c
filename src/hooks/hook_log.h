#pragma once

#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/platform/desktop_types.h"
#include "src/shell/log.h"

// What the keyboard's and the mouse's files of the hooks write in their log lines.
namespace velquist_lib::hooks {

inline constexpr std::string_view keyboard_log_target = "velquist_lib::hooks::keyboard";
inline constexpr std::string_view mouse_log_target = "velquist_lib::hooks::mouse";

// "x,y"
inline std::string point_text(platform::Point point) {
  return std::to_string(point.x) + "," + std::to_string(point.y);
}

inline core::Json point_json(platform::Point point) {
  return core::Json{{"x", point.x}, {"y", point.y}};
}

// A trace line of the mouse's.
inline void mouse_trace_line(std::string line) {
  shell::log(shell::LogLevel::trace, mouse_log_target, std::move(line));
}

}  // namespace velquist_lib::hooks
