#include "src/client_kv_store/store_log.h"

#include <fmt/format.h>

#include "src/runtime_logging/logger.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::client_kv_store {

namespace logging = velquist_lib::runtime_logging;

void log_change_emit_failure(std::string_view file_name, std::uint64_t revision,
                             std::string_view error) {
  if (!logging::log_enabled(logging::LogLevel::warn, store_log_target)) return;
  logging::log_semantic_event(
      logging::SemanticLogKind::degraded,
      fmt::format("[client-kv-store] failed to emit change for {} revision {}: {}", file_name,
                  revision, error));
}

bool startup_kv_timing_enabled() {
  return logging::log_enabled(logging::LogLevel::info, store_log_target);
}

void log_startup_kv_timing(std::string_view line) {
  logging::log_semantic_event(logging::SemanticLogKind::lifecycle, line);
}

}  // namespace velquist_lib::client_kv_store
