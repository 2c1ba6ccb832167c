#include "src/application_window_runtime/startup_message_pump_waker.h"

#include <fmt/format.h>

#include <limits>

#include "src/application_window_runtime/startup_webview_lines.h"
#include "src/platform/environment.h"

namespace velquist_lib::application_window_runtime {

namespace rl = runtime_logging;

namespace {

void count(std::uint64_t& counter) {
  if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
}

std::int64_t milliseconds_since(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

}  // namespace

MessagePumpWakerCounters run_message_pump_waker(const MessagePumpWakerPorts& ports) {
  MessagePumpWakerCounters counters;
  while (!ports.wait_for_stop(message_pump_waker_interval)) {
    count(counters.attempts);
    count(ports.post_wake() ? counters.posted : counters.failed);
  }
  return counters;
}

MessagePumpWakerStopLine message_pump_waker_stop_line(
    std::string_view operation, std::uint32_t app_pid, std::int64_t elapsed_ms,
    const std::optional<MessagePumpWakerCounters>& counters) {
  if (!counters) {
    return {true,
            fmt::format(
                "[webview-lifecycle] event=startup_webview_message_pump_waker state=join_failed "
                "operation={} appPid={} elapsedMs={}",
                operation, app_pid, elapsed_ms)};
  }
  if (counters->failed == 0) {
    return {false, fmt::format(
                       "[webview-lifecycle] event=startup_webview_message_pump_waker state=stopped "
                       "operation={} appPid={} elapsedMs={} attempts={} posted={} failed=0",
                       operation, app_pid, elapsed_ms, counters->attempts, counters->posted)};
  }
  return {
      true,
      fmt::format("[webview-lifecycle] event=startup_webview_message_pump_waker state=post_failed "
                  "operation={} appPid={} elapsedMs={} attempts={} posted={} failed={}",
                  operation, app_pid, elapsed_ms, counters->attempts, counters->posted,
                  counters->failed)};
}

StartupMessagePumpWaker::StartupMessagePumpWaker(std::string operation,
                                                 std::shared_ptr<Shared> shared)
    : operation_(std::move(operation)),
      shared_(std::move(shared)),
      started_(std::chrono::steady_clock::now()) {}

core::Result<std::unique_ptr<StartupMessagePumpWaker>> StartupMessagePumpWaker::start(
    std::string operation, platform::ThreadId main_thread) {
  return start(std::move(operation), [main_thread] {
    return platform::post_thread_message(main_thread, message_pump_wake_message, 0, 0).has_value();
  });
}

core::Result<std::unique_ptr<StartupMessagePumpWaker>> StartupMessagePumpWaker::start(
    std::string operation, std::function<bool()> post_wake) {
  auto shared = std::make_shared<Shared>();
  std::unique_ptr<StartupMessagePumpWaker> waker(
      new StartupMessagePumpWaker(std::move(operation), shared));
  auto thread = core::spawn_named_thread(
      std::string(startup_message_pump_waker_thread_name),
      [shared, post_wake = std::move(post_wake)] {
        MessagePumpWakerPorts ports;
        ports.wait_for_stop = [&shared](std::chrono::milliseconds interval) {
          auto stop = shared->stop_requested.lock();
          return stop.wait_until(shared->wake, std::chrono::steady_clock::now() + interval,
                                 [&stop] { return *stop; });
        };
        ports.post_wake = post_wake;
        shared->counters = run_message_pump_waker(ports);
      });
  if (!thread) return core::fail(thread.error().message);
  waker->thread_ = std::move(*thread);
  return waker;
}

StartupMessagePumpWaker::~StartupMessagePumpWaker() {
  if (thread_) (void)stop();
}

std::optional<MessagePumpWakerCounters> StartupMessagePumpWaker::stop() {
  {
    auto stop = shared_->stop_requested.lock();
    *stop = true;
  }
  shared_->wake.notify_one();
  std::optional<core::NamedThread> thread = std::exchange(thread_, std::nullopt);
  if (!thread) return std::nullopt;
  // The waker's time is up to the stop, not to the end of the join.
  const std::int64_t elapsed_ms = milliseconds_since(started_);
  std::optional<MessagePumpWakerCounters> counters;
  if (thread->join()) counters = shared_->counters;
  const MessagePumpWakerStopLine line = message_pump_waker_stop_line(
      operation_, platform::current_process_id(), elapsed_ms, counters);
  log_startup_webview_line(
      line.degraded ? rl::SemanticLogKind::degraded : rl::SemanticLogKind::lifecycle, line.text);
  return counters;
}

}  // namespace velquist_lib::application_window_runtime
