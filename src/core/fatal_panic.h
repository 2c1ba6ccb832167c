#pragma once

#include "src/core/panic.h"

// Panics the process does not survive: a failed check, a fault in a
// main-thread dispatch, an uncaught exception, a fatal start stop. Each is
// reported through the panic hook first; while it is reported,
// fatal_panic_reported() is true, so a hook that queues work (a crash report)
// finishes it within a bounded wait, and the native crash handler leaves the
// abort that follows alone.
namespace core {

// The exit code of a process ended by a panic.
inline constexpr int panic_exit_code = 101;

// Reports the panic, then ends the process with 101 at once: no exit work, no
// static destructors under running threads.
[[noreturn]] void end_process_with_panic(const PanicInfo& panic) noexcept;

// Whether a fatal panic is being or was reported in this process. Safe in a
// signal handler.
bool fatal_panic_reported() noexcept;

// Uncaught exceptions (std::terminate) are reported as fatal panics of the
// calling thread before the process aborts. Start-up installs it once.
void install_terminate_panic_report();

// The calling thread's name as current_thread_name() gives it, without
// allocating or locking, for a crash handler.
const char* current_thread_name_for_crash() noexcept;

}  // namespace core
