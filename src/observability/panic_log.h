#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "src/core/clock.h"
#include "src/core/panic.h"
#include "src/core/result.h"

namespace velquist_lib::observability {

constexpr std::uint64_t panic_log_rotation_bytes = 10'485'760;
constexpr std::string_view panic_log_file_name = "panic.log";
constexpr std::string_view panic_log_old_file_name = "panic.log.old";

// What the panic-log hook needs of start-up, given when it is installed.
struct PanicLogHookContext {
  // Records a start-up trace phase ("panic"); its outcome is ignored. May be empty.
  std::function<void(std::string_view phase)> record_startup_trace_phase;
  // The storage layout's logs directory.
  std::function<core::Result<std::filesystem::path>()> resolve_logs_dir;
  const core::Clock* clock = &core::system_clock();
};

// "[panic] thread='{name}' at {file:line:col} — {message}\nbacktrace:\n{backtrace}".
std::string build_panic_text(const core::PanicInfo& panic, std::string_view backtrace);

// Appends "[unix_ts={seconds}] {text}\n\n" to panic.log in the folder
// (created with its parents), first moving a panic.log larger than
// 10,485,760 bytes to panic.log.old. Every failure just skips the rest.
void append_panic_log_record(const std::filesystem::path& logs_dir, std::string_view redacted_text,
                             std::int64_t unix_seconds);

// One panic: trace phase "panic", the redacted panic text logged as a
// terminal failure, and the panic.log record.
// Never fails; a panic raised inside it is not handled a second time.
void run_panic_log_hook(const PanicLogHookContext& context, const core::PanicInfo& panic);

// Installs the panic-log hook ahead of the hook installed now (the default
// one), which it calls last. Start-up calls it once, right after the storage
// roots are ready.
void install_panic_log_hook(PanicLogHookContext context);

}  // namespace velquist_lib::observability
