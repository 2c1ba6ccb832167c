#include "src/observability/panic_log.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <type_traits>

#include "src/log_redaction/redaction.h"
#include "src/platform/backtrace.h"
#include "src/platform/files.h"
#include "src/runtime_logging/logger.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::observability {

namespace {

// Set while this thread runs the hook: a panic raised inside it (in the
// redaction, the log call or the file writes) goes straight to the previous hook.
thread_local bool inside_panic_log_hook = false;
static_assert(std::is_trivially_destructible_v<decltype(inside_panic_log_hook)>);

}  // namespace

std::string build_panic_text(const core::PanicInfo& panic, std::string_view backtrace) {
  const std::string location =
      panic.location ? core::panic_location_text(*panic.location) : std::string("<unknown>");
  std::string text =
      "[panic] thread='" + panic.thread_name + "' at " + location + " \u2014 " + panic.message;
  text += "\nbacktrace:\n";
  text += backtrace;
  return text;
}

void append_panic_log_record(const std::filesystem::path& logs_dir, std::string_view redacted_text,
                             std::int64_t unix_seconds) {
  if (!platform::create_folder_all(logs_dir)) return;
  const std::filesystem::path path = logs_dir / panic_log_file_name;
  if (const auto metadata = platform::file_metadata(path);
      metadata && metadata->size_bytes > panic_log_rotation_bytes) {
    std::error_code ignored;
    std::filesystem::rename(path, logs_dir / panic_log_old_file_name, ignored);
  }
  std::ofstream file(path, std::ios::binary | std::ios::app);
  if (!file) return;
  const std::string record = "[unix_ts=" + std::to_string(std::max<std::int64_t>(0, unix_seconds)) +
                             "] " + std::string(redacted_text) + "\n\n";
  file.write(record.data(), static_cast<std::streamsize>(record.size()));
}

void run_panic_log_hook(const PanicLogHookContext& context, const core::PanicInfo& panic) {
  if (inside_panic_log_hook) return;
  inside_panic_log_hook = true;
  try {
    if (context.record_startup_trace_phase) context.record_startup_trace_phase("panic");
    const std::string redacted = log_redaction::redact_diagnostic_text(
        build_panic_text(panic, platform::capture_backtrace()));
    if (runtime_logging::log_enabled(runtime_logging::LogLevel::error, "velquist_lib")) {
      runtime_logging::log_semantic_event(runtime_logging::SemanticLogKind::terminal_failure,
                                          redacted);
    }
    if (context.resolve_logs_dir) {
      if (auto logs_dir = context.resolve_logs_dir()) {
        const std::int64_t unix_ms = context.clock->unix_ms();
        append_panic_log_record(*logs_dir, redacted, unix_ms < 0 ? 0 : unix_ms / 1000);
      }
    }
  } catch (...) {
    // Nothing inside the hook reports an error.
  }
  inside_panic_log_hook = false;
}

void install_panic_log_hook(PanicLogHookContext context) {
  auto previous = std::make_shared<core::PanicHook>(core::take_panic_hook());
  auto shared_context = std::make_shared<const PanicLogHookContext>(std::move(context));
  core::set_panic_hook([previous, shared_context](const core::PanicInfo& panic) {
    run_panic_log_hook(*shared_context, panic);
    if (*previous) (*previous)(panic);
  });
}

}  // namespace velquist_lib::observability
