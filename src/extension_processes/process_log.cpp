#include "src/extension_processes/process_log.h"

#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::extension_processes {

namespace rl = runtime_logging;

void log_process_step(std::string_view message) {
  if (rl::semantic_kind_enabled(rl::SemanticLogKind::step))
    rl::log_semantic_event_for_target(rl::SemanticLogKind::step, process_log_target, message);
}

void log_process_degraded(std::string_view message) {
  rl::log_semantic_event_for_target(rl::SemanticLogKind::degraded, process_log_target, message);
}

void log_process_failure(std::string_view message) {
  rl::log_semantic_event_for_target(rl::SemanticLogKind::terminal_failure, process_log_target,
                                    message);
}

bool process_step_logging_enabled() {
  return rl::semantic_kind_enabled(rl::SemanticLogKind::step);
}

std::string loggable_identifier(std::string_view identifier) {
  if (identifier.empty() || identifier.size() > 128) return "unknown";
  for (char c : identifier) {
    const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
    if (!fits) return "unknown";
  }
  return std::string(identifier);
}

}  // namespace velquist_lib::extension_processes
