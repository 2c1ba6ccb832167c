#include "src/ocr_cursor/cursor_ocr_job_log.h"

#include <fmt/format.h>

#include "src/runtime_logging/logger.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::ocr_cursor {

bool cursor_ocr_debug_enabled() {
  return runtime_logging::log_enabled(runtime_logging::LogLevel::debug, cursor_ocr_log_target);
}

long long milliseconds_since(std::chrono::steady_clock::time_point started) {
  const auto now = std::chrono::steady_clock::now();
  return now < started
             ? 0
             : std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
}

void log_native_job_step_started(std::string_view diagnostic_id, std::string_view stage) {
  if (!cursor_ocr_debug_enabled()) return;
  runtime_logging::log_semantic_event(
      runtime_logging::SemanticLogKind::step,
      fmt::format("[ocr.cursor-native.job-step] diagnosticId={} stage={} outcome=started",
                  diagnostic_id, stage));
}

void log_native_job_step_outcome(std::string_view diagnostic_id, std::string_view stage,
                                 std::string_view outcome,
                                 std::chrono::steady_clock::time_point started) {
  if (!cursor_ocr_debug_enabled()) return;
  runtime_logging::log_semantic_event(
      runtime_logging::SemanticLogKind::step,
      fmt::format("[ocr.cursor-native.job-step] diagnosticId={} stage={} outcome={} durationMs={}",
                  diagnostic_id, stage, outcome, milliseconds_since(started)));
}

void log_native_job_step_failed(std::string_view diagnostic_id, std::string_view stage,
                                std::string_view failure_code,
                                std::chrono::steady_clock::time_point started) {
  if (!cursor_ocr_debug_enabled()) return;
  runtime_logging::log_semantic_event(
      runtime_logging::SemanticLogKind::step,
      fmt::format("[ocr.cursor-native.job-step] diagnosticId={} stage={} outcome=failed "
                  "failureCode={} durationMs={}",
                  diagnostic_id, stage, failure_code, milliseconds_since(started)));
}

void log_cursor_ocr_degraded(const std::string& message) {
  runtime_logging::log_semantic_event_for_target(runtime_logging::SemanticLogKind::degraded,
                                                 cursor_ocr_log_target, message);
}

}  // namespace velquist_lib::ocr_cursor
