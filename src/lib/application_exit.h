#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "src/core/result.h"
#include "src/shell/run_event.h"

namespace shell {
class App;
}  // namespace shell

// The run-event handler's exit work: on the exit request the application is
// marked as exiting; on the exit everything outside the shell's own control
// is torn down in a fixed order, and the runtime log is flushed last.
namespace velquist_lib {

inline constexpr std::chrono::milliseconds exit_log_flush_budget_ms{500};

// The teardown steps whose subsystems own native threads or processes. Each
// owner fills its step when it registers; an empty step means the subsystem
// has nothing running in this build. Every step runs on the main thread and
// must not need the main thread's loop to finish.
struct ApplicationExitSteps {
  // Takes the region translation overlay's control and stops its thread.
  std::function<void()> stop_region_translation_overlay;
  // Sends the OCR word-highlight worker its destroy command.
  std::function<core::Status()> destroy_ocr_highlights;
  // Signals a pending screenshot overlay session to cancel with the reason.
  std::function<void(std::string_view reason)> cancel_pending_screenshot_overlay;
  // Takes the foreground observer's hook out of its slot and unhooks it;
  // fails when the unhook does.
  std::function<core::Status()> unhook_foreground_observer;
  // Empties the selection recovery state.
  std::function<void()> reset_selection_recovery;
  // Cleans up the extension processes, blocking until done or its limit;
  // fails with the name of what went wrong.
  std::function<core::Status()> clean_up_extension_processes;
  // Flushes the runtime log within the budget.
  std::function<void(std::chrono::milliseconds)> flush_runtime_log;
};

// The steps this build has on the running program: the OCR highlight
// worker's end, the foreground observer's unhook, the selection recovery
// reset, the extension processes' clean-up and the log flush. The region
// overlay and the screenshot overlay are not part of this build, so their
// steps stay empty.
ApplicationExitSteps program_exit_steps(shell::App& app);

// The run-event handler: exit requested marks MainWindowRecoveryState as
// exiting; exit records the trace phase "exit", runs the steps above in
// order around the webview teardown of every live catalogue window, and
// flushes the log. Other events change nothing. Main thread; never fails.
void handle_application_exit(shell::App& app, shell::RunEvent& event,
                             const ApplicationExitSteps& steps);

}  // namespace velquist_lib
