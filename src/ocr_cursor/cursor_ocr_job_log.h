#pragma once

#include <chrono>
#include <string>
#include <string_view>

// The job-step records every stage of a cursor OCR job writes
// ("[ocr.cursor-native.job-step]", debug), formatted only when debug is on
// for the cursor OCR target.
namespace velquist_lib::ocr_cursor {

inline constexpr std::string_view cursor_ocr_log_target = "velquist_lib::commands::ocr_cursor";

bool cursor_ocr_debug_enabled();

void log_native_job_step_started(std::string_view diagnostic_id, std::string_view stage);
void log_native_job_step_outcome(std::string_view diagnostic_id, std::string_view stage,
                                 std::string_view outcome,
                                 std::chrono::steady_clock::time_point started);
void log_native_job_step_failed(std::string_view diagnostic_id, std::string_view stage,
                                std::string_view failure_code,
                                std::chrono::steady_clock::time_point started);

// Whole milliseconds since `started`; 0 when the clock reads earlier.
long long milliseconds_since(std::chrono::steady_clock::time_point started);

// A degraded record under cursor_ocr_log_target.
void log_cursor_ocr_degraded(const std::string& message);

}  // namespace velquist_lib::ocr_cursor
