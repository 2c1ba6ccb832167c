#pragma once

#include <string_view>

namespace velquist_lib {

// The target whose debug level decides whether renderer debug lines are kept.
inline constexpr std::string_view debug_log_target = "velquist_lib::commands::window";

// Writes the renderer's message as one "step" line, unchanged, when debug
// records of debug_log_target are wanted; nothing otherwise. Any thread.
void debug_log(std::string_view msg);

}  // namespace velquist_lib
