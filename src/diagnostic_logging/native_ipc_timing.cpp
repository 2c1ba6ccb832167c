#include "src/diagnostic_logging/native_ipc_timing.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include "src/core/hex.h"
#include "src/core/sha256.h"
#include "src/diagnostic_logging/diagnostic_log_target.h"
#include "src/diagnostic_logging/diagnostic_sequence.h"
#include "src/platform/environment.h"
#include "src/runtime_logging/logger.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::diagnostic_logging {

namespace {

std::string optional_number(const std::optional<std::uint64_t>& value) {
  return value ? std::to_string(*value) : std::string("unknown");
}

}  // namespace

bool is_diagnostic_operation_id(std::string_view text) {
  if (text.size() != 27 || !text.starts_with("op-")) return false;
  return std::all_of(text.begin() + 3, text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string normalize_diagnostic_operation_id(std::string_view text) {
  if (is_diagnostic_operation_id(text)) return std::string(text);
  const core::Sha256Digest digest = core::sha256(text);
  return "op-" + core::hex_encode(std::span<const std::uint8_t>(digest.data(), 12));
}

NativeIpcCommandTiming start_native_ipc_timing(std::string_view command,
                                               std::optional<std::string_view> operation_id,
                                               std::optional<std::uint64_t> issued_at_unix_ms,
                                               const core::Clock& clock) {
  NativeIpcCommandTiming timing;
  timing.command = command;
  if (operation_id) {
    timing.operation_id = normalize_diagnostic_operation_id(*operation_id);
  } else {
    timing.operation_id = normalize_diagnostic_operation_id(made_up_diagnostic_id("native-ipc"));
  }
  timing.entered_at_unix_ms =
      static_cast<std::uint64_t>(std::max<std::int64_t>(0, clock.unix_ms()));
  timing.entered = clock.monotonic();
  timing.issued_at_unix_ms = issued_at_unix_ms;
  if (issued_at_unix_ms) {
    timing.queue_delay_ms = timing.entered_at_unix_ms > *issued_at_unix_ms
                                ? timing.entered_at_unix_ms - *issued_at_unix_ms
                                : 0;
  }
  return timing;
}

void log_native_ipc_slow_command(const NativeIpcCommandTiming& timing, const core::Clock& clock) {
  using runtime_logging::LogLevel;
  using runtime_logging::SemanticLogKind;
  const auto handler =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic() - timing.entered);
  const auto handler_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(0, handler.count()));
  const std::uint64_t threshold = native_ipc_slow_threshold_ms.count();
  if (handler_ms < threshold && (!timing.queue_delay_ms || *timing.queue_delay_ms < threshold))
    return;
  if (!runtime_logging::log_enabled(LogLevel::warn, diagnostic_logging_target)) return;
  runtime_logging::log_semantic_event(
      SemanticLogKind::degraded,
      fmt::format(
          "[native-ipc] slow command={} operationId={} issuedAtUnixMs={} enteredAtUnixMs={} "
          "completedAtUnixMs={} queueDelayMs={} handlerMs={}",
          timing.command, timing.operation_id, optional_number(timing.issued_at_unix_ms),
          timing.entered_at_unix_ms, timing.entered_at_unix_ms + handler_ms,
          optional_number(timing.queue_delay_ms), handler_ms));
}

}  // namespace velquist_lib::diagnostic_logging
