#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// The extension process runtime's log lines: semantic lines of the target
// "extension_process", written only when their level is on.
namespace velquist_lib::extension_processes {

// Whole milliseconds of a steady-clock duration, truncated.
inline std::int64_t whole_ms(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

inline constexpr std::string_view process_log_target = "extension_process";

// Kind step, level debug.
void log_process_step(std::string_view message);
// Kind degraded, level warn.
void log_process_degraded(std::string_view message);
// Kind terminal-failure, level error.
void log_process_failure(std::string_view message);
bool process_step_logging_enabled();

// The identifier as written when it is 1 to 128 ASCII letters, digits, "_"
// or "-"; "unknown" otherwise.
std::string loggable_identifier(std::string_view identifier);

}  // namespace velquist_lib::extension_processes
