#include "src/diagnostic_logging/main_thread_dispatch_observation.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "src/diagnostic_logging/diagnostic_log_target.h"
#include "src/platform/environment.h"
#include "src/runtime_logging/logger.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::diagnostic_logging {

namespace {

using runtime_logging::LogLevel;
using runtime_logging::SemanticLogKind;

std::atomic<std::uint64_t> dispatch_counter{1};

std::string_view mode_name(DispatchExecutionMode mode) {
  return mode == DispatchExecutionMode::direct ? "direct" : "dispatched";
}

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;
}

}  // namespace

MainThreadDispatchObservation::MainThreadDispatchObservation(std::string operation,
                                                             std::string operation_id,
                                                             std::uint64_t dispatch_sequence,
                                                             bool log_phases,
                                                             const core::Clock& clock)
    : clock_(clock),
      queued_at_unix_ms_(static_cast<std::uint64_t>(std::max<std::int64_t>(0, clock.unix_ms()))),
      operation_(std::move(operation)),
      created_(clock.monotonic()),
      dispatch_sequence_(dispatch_sequence),
      operation_id_(std::make_shared<const std::string>(std::move(operation_id))),
      log_phases_(log_phases) {}

std::uint64_t MainThreadDispatchObservation::elapsed_us() const {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(clock_.monotonic() - created_).count();
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, elapsed));
}

std::uint64_t MainThreadDispatchObservation::mark_now() const {
  return std::min(elapsed_us(), std::numeric_limits<std::uint64_t>::max() - 1) + 1;
}

void MainThreadDispatchObservation::mark_callback_started() {
  callback_started_.store(mark_now(), std::memory_order_release);
  log_main_thread_dispatch_phase(*this, "callback-started");
}

void MainThreadDispatchObservation::mark_callback_completed() {
  callback_completed_.store(mark_now(), std::memory_order_release);
  log_main_thread_dispatch_phase(*this, "callback-completed");
}

void log_main_thread_dispatch_phase(const MainThreadDispatchObservation& observation,
                                    std::string_view phase) {
  if (!observation.log_phases() ||
      !runtime_logging::log_enabled(LogLevel::info, diagnostic_logging_target))
    return;
  runtime_logging::log_semantic_event(
      SemanticLogKind::lifecycle,
      fmt::format(
          "[native-main-thread] phase={} operation={} operationId={} dispatchSequence={} pid={} "
          "executionMode={} queuedAtUnixMs={} elapsedUs={}",
          phase, observation.operation(), observation.operation_id(),
          observation.dispatch_sequence(), platform::current_process_id(),
          mode_name(observation.execution_mode()), observation.queued_at_unix_ms(),
          observation.elapsed_us()));
}

void MainThreadDispatchGuard::mark_dispatch_returned() {
  dispatch_returned_us_ = observation_->elapsed_us();
  log_main_thread_dispatch_phase(*observation_, "dispatch-returned");
}

MainThreadDispatchGuard::~MainThreadDispatchGuard() {
  if (!observation_) return;  // moved from
  const MainThreadDispatchObservation& o = *observation_;
  log_main_thread_dispatch_phase(o, "observer-ended");
  const std::uint64_t total = o.elapsed_us();
  if (total < static_cast<std::uint64_t>(main_thread_dispatch_slow_us.count())) return;
  if (!runtime_logging::log_enabled(LogLevel::warn, diagnostic_logging_target)) return;

  const bool direct = o.execution_mode() == DispatchExecutionMode::direct;
  const std::uint64_t started = o.callback_started_mark();
  const std::uint64_t completed = o.callback_completed_mark();
  const std::uint64_t total_ms = total / 1000;
  const std::string dispatch_call = direct ? "not-applicable"
                                    : dispatch_returned_us_
                                        ? std::to_string(*dispatch_returned_us_ / 1000)
                                        : "unknown";
  const std::string queue = direct         ? "not-applicable"
                            : started == 0 ? "unknown"
                                           : std::to_string((started - 1) / 1000);
  const std::string callback = started != 0 && completed != 0
                                   ? std::to_string(saturating_sub(completed, started) / 1000)
                                   : "unknown";
  const std::string result_return =
      completed != 0 ? std::to_string(saturating_sub(total, completed - 1) / 1000) : "unknown";
  const std::string_view state = completed != 0 ? "completed"
                                 : started != 0 ? "started"
                                                : "not-started";
  runtime_logging::log_semantic_event(
      SemanticLogKind::degraded,
      fmt::format(
          "[native-main-thread] slow operation={} operationId={} dispatchSequence={} pid={} "
          "queuedAtUnixMs={} returnedAtUnixMs={} dispatchCallMs={} mainThreadQueueMs={} "
          "callbackMs={} "
          "resultReturnMs={} totalMs={} executionMode={} callbackState={}",
          o.operation(), o.operation_id(), o.dispatch_sequence(), platform::current_process_id(),
          o.queued_at_unix_ms(), o.queued_at_unix_ms() + total_ms, dispatch_call, queue, callback,
          result_return, total_ms, mode_name(o.execution_mode()), state));
}

MainThreadDispatchGuard begin_main_thread_dispatch_observation(
    std::string operation, std::optional<std::string> operation_id, bool log_phases,
    const core::Clock& clock) {
  std::string id = operation_id
                       ? std::move(*operation_id)
                       : fmt::format("main-thread-dispatch-{}-{}", platform::current_process_id(),
                                     dispatch_counter.fetch_add(1, std::memory_order_relaxed));
  const std::uint64_t sequence = dispatch_counter.fetch_add(1, std::memory_order_relaxed);
  auto observation = std::make_shared<MainThreadDispatchObservation>(
      std::move(operation), std::move(id), sequence, log_phases, clock);
  log_main_thread_dispatch_phase(*observation, "dispatch-entered");
  return MainThreadDispatchGuard(std::move(observation));
}

}  // namespace velquist_lib::diagnostic_logging
