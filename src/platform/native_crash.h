#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "src/core/result.h"

// Native faults no exception boundary sees: on the stand-in the signals
// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, on Windows an unhandled
// structured exception (and the C runtime's SIGABRT). At a fault the handler
// itself appends the panic record to the panic log with system calls only,
// so the record is written even when the heap or a lock is broken; then a
// watcher thread of its own reports the crash while the faulting thread waits
// for it within a bounded time, and the process ends as the fault would have
// ended it.
namespace platform {

struct NativeCrash {
  // "SIGSEGV", "SIGABRT", "EXCEPTION_ACCESS_VIOLATION", ...
  std::string kind;
  std::uint64_t fault_address = 0;
  // "main" for the main thread, the thread's name, or "<unnamed>".
  std::string thread_name;
  // One frame a line, innermost first ("#0 [0x...]").
  std::string backtrace;
};

// "native crash: {kind} at address 0x{address, 16 hexadecimal digits}".
std::string native_crash_message(const NativeCrash& crash);

struct NativeCrashHandlerOptions {
  // The record appended at a fault: "[unix_ts={seconds}] [panic]
  // thread='{name}' at <unknown> — {native_crash_message}\nbacktrace:\n{frames}"
  // and a blank line. A file over 10,485,760 bytes moves to "{name}.old" first.
  std::filesystem::path panic_log;
  // Runs on the watcher thread at a fault; the faulting thread waits for it
  // at most report_budget.
  std::function<void(const NativeCrash&)> report;
  std::chrono::milliseconds report_budget{3000};
};

// Once per process; later calls fail with "native crash handler already installed".
core::Status install_native_crash_handler(NativeCrashHandlerOptions options);

}  // namespace platform
