#include "src/lib/application_exit.h"

#include <array>
#include <utility>
#include <vector>

#include "src/application_queries/application_queries.h"
#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/secondary_window_lifecycle.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/extension_processes/extension_process_state.h"
#include "src/main_window_recovery/main_window_recovery_state.h"
#include "src/native_screenshot_overlay/overlay_signal.h"
#include "src/ocr_highlight/highlight_commands.h"
#include "src/region_translation/overlay_service.h"
#include "src/region_translation/region_frame_capture.h"
#include "src/runtime_logging/async_log_writer.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/selection_capture/selection_capture_state.h"
#include "src/startup_diagnostics/startup_trace.h"
#include "src/window_behaviour/translation_foreground_observer.h"

namespace velquist_lib {

namespace awr = application_window_runtime;
namespace rl = runtime_logging;

namespace {

// The order in which the teardown visits the catalogue's kinds.
constexpr std::array<awr::WindowKind, 7> teardown_kinds = {
    awr::WindowKind::main,
    awr::WindowKind::translation,
    awr::WindowKind::capsule,
    awr::WindowKind::ocr,
    awr::WindowKind::region_translation_toolbar,
    awr::WindowKind::ocr_highlight,
    awr::WindowKind::screenshot_overlay,
};

// Marks every live entry destroying at a new generation and empties the
// pending resource targets under the runtime's lock, then destroys them one
// by one on this (the window) thread, where the dispatch runs inline.
void tear_down_window_webviews(shell::App& app, awr::ApplicationWindowRuntime& runtime) {
  std::vector<std::pair<awr::WindowKind, std::uint64_t>> destroys;
  {
    auto table = runtime.runtime_state.lock();
    if (table.poisoned()) {
      rl::log_semantic_event_for_target(
          rl::SemanticLogKind::terminal_failure, "velquist_lib::application_window_runtime",
          "[application-window-runtime] state poisoned during shutdown");
      return;
    }
    for (awr::WindowKind kind : teardown_kinds) {
      awr::WindowRuntimeEntry& entry = table->entries[kind];
      if (entry.state == awr::WindowResidencyState::absent) continue;
      entry.generation += 1;
      entry.state = awr::WindowResidencyState::destroying;
      destroys.emplace_back(kind, entry.generation);
    }
  }
  {
    auto pending = runtime.resources.lock();
    if (!pending.poisoned()) pending->clear();
  }
  for (const auto& [kind, generation] : destroys) {
    awr::release_window_host_binding(runtime, kind);
    if (auto dispatched = awr::dispatch_webview_destroy_generation(app, kind, generation);
        !dispatched) {
      awr::record_window_platform_error(runtime, kind, dispatched.error());
    }
  }
}

void run_exit_teardown(shell::App& app, const ApplicationExitSteps& steps) {
  (void)startup_diagnostics::record_startup_trace_phase(startup_diagnostics::StartupPhase::exit);
  if (steps.stop_region_translation_overlay) steps.stop_region_translation_overlay();
  auto* runtime = app.try_state<awr::ApplicationWindowRuntime>();
  if (steps.destroy_ocr_highlights) {
    if (auto destroyed = steps.destroy_ocr_highlights(); !destroyed) {
      rl::log_semantic_event_for_target(
          rl::SemanticLogKind::degraded, "velquist_lib::commands::ocr_cursor",
          "[ocr-cursor] destroy native OCR highlight failed: " + destroyed.error());
    }
  }
  if (runtime != nullptr)
    awr::release_window_runtime_resources(app, awr::WindowKind::ocr_highlight);
  if (steps.cancel_pending_screenshot_overlay)
    steps.cancel_pending_screenshot_overlay("application_shutdown");
  if (runtime != nullptr) tear_down_window_webviews(app, *runtime);
  if (steps.unhook_foreground_observer) {
    if (auto unhooked = steps.unhook_foreground_observer(); !unhooked) {
      rl::log_semantic_event_for_target(
          rl::SemanticLogKind::degraded, "velquist_lib::platform::windows::foreground_window",
          "[translation-window] event=foreground-observer-unregister surface=translation-panel "
          "windowLabel=translation source=win-event-hook lifecycleVersion=not-applicable "
          "outcome=failed");
    }
  }
  if (steps.reset_selection_recovery) steps.reset_selection_recovery();
  if (steps.clean_up_extension_processes) {
    if (auto cleaned = steps.clean_up_extension_processes(); !cleaned) {
      rl::log_semantic_event_for_target(rl::SemanticLogKind::terminal_failure, "extension_process",
                                        "event=app_cleanup state=failed reason=" + cleaned.error());
    }
  }
  if (steps.flush_runtime_log) steps.flush_runtime_log(exit_log_flush_budget_ms);
}

}  // namespace

ApplicationExitSteps program_exit_steps(shell::App& app) {
  ApplicationExitSteps steps;
  steps.stop_region_translation_overlay = [&app] {
    (void)region_translation::stop_region_translation_overlay_thread();
    region_translation::release_region_translation_last_frames(
        app.try_state<commands::managed_image::ManagedImageStore>(),
        region_translation::region_translation_last_frames());
  };
  steps.destroy_ocr_highlights = []() -> core::Status {
    ocr_highlight::shut_down_ocr_highlight_worker();
    native_screenshot_overlay::signal_active_overlay_at_exit();
    return {};
  };
  // The observer logs a failed unhook itself, with the exit's own line.
  steps.unhook_foreground_observer = [&app]() -> core::Status {
    commands::window::unregister_translation_foreground_observer(app);
    return {};
  };
  steps.reset_selection_recovery = [&app] {
    if (auto* recovery =
            app.try_state<commands::application_queries::WindowsSelectionRecoveryState>()) {
      recovery->reset_at_exit();
    }
    // The hooks stop handing triggers over before the program's states go.
    if (auto* selection = app.try_state<selection_capture::SelectionCaptureState>())
      selection->detach_from_hooks();
  };
  steps.clean_up_extension_processes = [&app]() -> core::Status {
    auto* processes = app.try_state<extension_processes::ExtensionProcessState>();
    if (processes == nullptr) return {};
    return extension_processes::clean_up_extension_processes_at_exit(processes->registry);
  };
  steps.flush_runtime_log = [](std::chrono::milliseconds budget) { rl::flush_runtime_log(budget); };
  return steps;
}

void handle_application_exit(shell::App& app, shell::RunEvent& event,
                             const ApplicationExitSteps& steps) {
  switch (event.kind) {
    case shell::RunEventKind::exit_requested:
      if (auto* recovery = app.try_state<main_window_recovery::MainWindowRecoveryState>()) {
        recovery->mark_application_exiting();
      }
      break;
    case shell::RunEventKind::exit:
      // Every exit, a recovery restart's too: a window still being made
      // would otherwise hold the teardown until its page times out.
      if (auto* secondary = app.try_state<awr::SecondaryWindowLifecycle>()) {
        awr::fail_running_secondary_windows_for_exit(*secondary);
      }
      run_exit_teardown(app, steps);
      break;
    case shell::RunEventKind::ready:
    case shell::RunEventKind::webview_failed:
    case shell::RunEventKind::webview_unwatched:
      break;
  }
}

}  // namespace velquist_lib
