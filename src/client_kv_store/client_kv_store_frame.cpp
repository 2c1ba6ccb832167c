#include "src/client_kv_store/client_kv_store_frame.h"

#include <fmt/format.h>

#include <array>
#include <atomic>

#include "src/client_kv_store/store_files.h"
#include "src/client_kv_store/store_log.h"
#include "src/platform/environment.h"

namespace velquist_lib::commands::client_kv_store {

namespace store = velquist_lib::client_kv_store;

namespace {

constexpr std::uint64_t max_timed_commands = 128;

std::uint64_t whole_ms(std::chrono::steady_clock::duration duration) {
  if (duration.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

}  // namespace

std::optional<std::uint64_t> take_startup_timing_id(const ClientKvStoreCommandContext& context) {
  if (!context.startup_timing_window_open || !context.startup_timing_window_open()) {
    return std::nullopt;
  }
  const std::uint64_t id = context.timing_ids->fetch_add(1, std::memory_order_relaxed);
  if (id > max_timed_commands) return std::nullopt;
  return id;
}

std::string worker_fault_text(std::string_view command, std::string_view what) {
  constexpr std::string_view prefix = "client_kv_store_";
  if (command.starts_with(prefix)) command.remove_prefix(prefix.size());
  return fmt::format("run client KV store {} blocking worker: {}", command, what);
}

std::string_view timing_caller_text(std::string_view window_label) {
  static constexpr std::array<std::string_view, 7> window_labels = {"main",
                                                                    "translation",
                                                                    "capsule",
                                                                    "ocr",
                                                                    "region-translation-toolbar",
                                                                    "<ocr-highlight>",
                                                                    "<screenshot-overlay>"};
  for (std::string_view label : window_labels) {
    if (label == window_label) return label;
  }
  return "unregistered";
}

std::string startup_kv_timing_text(const StartupKvTiming& timing) {
  return fmt::format(
      "[startup-kv] pid={} timingId={} operation={} store={} caller={} workerQueueMs={} "
      "lockWaitMs={} executeMs={} totalMs={} outcome={}",
      timing.process_id, timing.timing_id, timing.operation, timing.store_label, timing.caller,
      timing.worker_queue_ms, timing.lock_wait_ms, timing.execute_ms, timing.total_ms,
      timing.ok ? "ok" : "error");
}

core::Result<core::Json> run_locked(const ClientKvStoreCommandContext& context,
                                    const CommandFrame& frame,
                                    const std::function<core::Result<core::Json>()>& body) {
  const core::Clock& clock = *context.clock;
  const auto started = clock.monotonic();
  const std::uint64_t worker_queue_ms = frame.timing_id ? whole_ms(started - frame.queued_at) : 0;
  std::uint64_t lock_wait_ms = 0;
  std::uint64_t execute_ms = 0;

  core::Result<core::Json> result = core::fail(std::string());
  if (auto lock = store::store_file_lock(frame.file_name); !lock) {
    result = core::fail(lock.error());
  } else {
    auto guard = store::lock_store_file(**lock);
    const auto locked = clock.monotonic();
    lock_wait_ms = whole_ms(locked - started);
    result = body();
    execute_ms = whole_ms(clock.monotonic() - locked);
  }

  if (frame.timing_id && store::startup_kv_timing_enabled()) {
    store::log_startup_kv_timing(startup_kv_timing_text({
        .process_id = platform::current_process_id(),
        .timing_id = *frame.timing_id,
        .operation = frame.operation,
        .store_label = store::client_kv_store_label(frame.file_name),
        .caller = timing_caller_text(frame.caller_label),
        .worker_queue_ms = worker_queue_ms,
        .lock_wait_ms = lock_wait_ms,
        .execute_ms = execute_ms,
        .total_ms = whole_ms(clock.monotonic() - frame.queued_at),
        .ok = result.has_value(),
    }));
  }
  return result;
}

}  // namespace velquist_lib::commands::client_kv_store
