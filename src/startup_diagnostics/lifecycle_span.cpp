#include "src/startup_diagnostics/lifecycle_span.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include "src/platform/environment.h"
#include "src/runtime_logging/logger.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::startup_diagnostics {

namespace {

std::atomic<std::uint64_t> next_span_id{1};

}  // namespace

StartupLifecycleSpan::StartupLifecycleSpan(std::string operation, const core::Clock& clock)
    : operation_(std::move(operation)),
      span_id_(next_span_id.fetch_add(1, std::memory_order_relaxed)),
      started_(clock.monotonic()),
      clock_(clock) {
  stage("started");
}

StartupLifecycleSpan::~StartupLifecycleSpan() {
  stage("scope-exited");
}

void StartupLifecycleSpan::stage(std::string_view name) const {
  log_startup_lifecycle_event(*this, name);
}

std::string startup_lifecycle_text(const StartupLifecycleSpan& span, std::string_view stage,
                                   std::uint32_t process_id) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      span.clock().monotonic() - span.started());
  return fmt::format(
      "[startup-native] pid={} spanId={} operation={} stage={} observedEpochMs={} elapsedMs={}",
      process_id, span.span_id(), span.operation(), stage,
      std::max<std::int64_t>(span.clock().unix_ms(), 0),
      std::max<std::int64_t>(elapsed.count(), 0));
}

void log_startup_lifecycle_event(const StartupLifecycleSpan& span, std::string_view stage) {
  if (!runtime_logging::log_enabled(runtime_logging::LogLevel::info, startup_diagnostics_target))
    return;
  runtime_logging::log_semantic_event_for_target(
      runtime_logging::SemanticLogKind::lifecycle, startup_diagnostics_target,
      startup_lifecycle_text(span, stage, platform::current_process_id()));
}

}  // namespace velquist_lib::startup_diagnostics
