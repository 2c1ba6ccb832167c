#pragma once

#include <chrono>
#include <filesystem>

#include "src/core/clock.h"
#include "src/core/result.h"
#include "src/platform/native_crash.h"

// Native crashes (a segfault, a bus error, an abort, an unhandled structured
// exception) in the panic log and, with consent, as crash reports.
namespace velquist_lib::observability {

// What follows the record the handler wrote itself: the redacted panic text
// logged as a terminal failure, and the crash event sent to the bound client
// (with consent) and waited for. The log is flushed last.
void report_native_crash(const platform::NativeCrash& crash, const core::Clock& clock,
                         std::chrono::milliseconds budget);

// Installs the handler on panic.log in the logs folder. Start-up calls it once,
// with the panic-log hook.
core::Status install_native_crash_report(const std::filesystem::path& logs_dir,
                                         const core::Clock& clock = core::system_clock());

}  // namespace velquist_lib::observability
