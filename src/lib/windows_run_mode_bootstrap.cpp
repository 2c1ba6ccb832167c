#include "src/lib/windows_run_mode_bootstrap.h"

#include <fmt/format.h>

#include "src/client_kv_store/client_kv_store_frame.h"
#include "src/client_kv_store/store_mutation.h"
#include "src/clipboard/clipboard_direct_read.h"
#include "src/core/channel.h"
#include "src/desktop_app_identity/app_identity_facts.h"
#include "src/hooks/input_hook_runtime.h"
#include "src/lib/product_runtime_activation.h"
#include "src/lib/transition_child.h"
#include "src/platform/environment.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/selection_capture/selection_capture_state.h"
#include "src/shell/app.h"
#include "src/window_behaviour/secondary_window_ensure.h"
#include "src/window_behaviour/window_handle.h"
#include "src/windows_run_mode/process_integrity.h"
#include "src/windows_run_mode/product_runtime_control.h"
#include "src/windows_run_mode/run_mode_handoff.h"
#include "src/windows_run_mode/run_mode_preference.h"
#include "src/windows_run_mode/run_mode_snapshot.h"
#include "src/windows_run_mode/single_instance_owner.h"
#include "src/windows_run_mode/transition_parent.h"
#include "src/windows_run_mode/windows_run_mode_state.h"

namespace velquist_lib {

namespace {

// Runs `work` on the main thread and waits for its answer.
template <class T>
core::Result<T> on_main_thread(shell::App& app, std::function<core::Result<T>()> work) {
  auto [reply, answer] = core::oneshot<core::Result<T>>();
  auto shared = std::make_shared<core::OneshotSender<core::Result<T>>>(std::move(reply));
  TRY(app.run_on_main_thread_checked([shared, work] { (void)shared->send(work()); }));
  auto received = answer.recv();
  if (!received) return core::fail(std::string("the main thread dropped the run-mode step"));
  return std::move(*received);
}

void manage_product_runtime_control(shell::App& app,
                                    const client_kv_store::ConfigDirResolver& config_dir) {
  windows_run_mode::ProductRuntimeControl control;
  control.activate = [&app, config_dir]() -> core::Status {
    return on_main_thread<void>(app, [&app, config_dir]() -> core::Status {
      return activate_product_runtime(app, config_dir, false, TrayFailure::runs_without_tray);
    });
  };
  control.stop = [&app]() -> core::Result<bool> {
    return on_main_thread<bool>(app, [&app] { return stop_product_runtime(app); });
  };
  control.exit_with_zero = [&app] { app.run_on_main_thread([&app] { app.exit(0); }); };
  control.emit_state_changed = [&app] {
    auto* state = app.try_state<windows_run_mode::WindowsRunModeState>();
    auto* stores = app.try_state<commands::client_kv_store::ClientKvStoreCommandContext>();
    if (state == nullptr || stores == nullptr) return;
    auto snapshot = windows_run_mode::snapshot_windows_run_mode(*state, stores->store);
    if (!snapshot) {
      runtime_logging::log_semantic_event_for_target(
          runtime_logging::SemanticLogKind::degraded, "velquist_lib::windows_run_mode",
          "[windows-run-mode] event=recovery-state-snapshot outcome=failed error=" +
              snapshot.error());
      return;
    }
    if (auto sent =
            app.emit("windows-run-mode://state-changed", windows_run_mode::to_json(*snapshot));
        !sent) {
      runtime_logging::log_semantic_event_for_target(
          runtime_logging::SemanticLogKind::degraded, "velquist_lib::windows_run_mode",
          "[windows-run-mode] event=recovery-state-notification outcome=failed error=" +
              sent.error());
    }
  };
  app.manage<windows_run_mode::ProductRuntimeControl>(std::move(control));
}

// A start in the other mode than the preferred one (and every start of a
// development build) hands the product to a successor in that mode at once;
// stop when it did. Where no successor takes over, this process stays the
// primary.
core::Result<RunModeBootstrapOutcome> settle_start_toward_preference(
    shell::App& app, windows_run_mode::WindowsRunModeState& state,
    const client_kv_store::StoreContext& store, windows_run_mode::WindowsRunMode preferred) {
  namespace wrm = windows_run_mode;
  const auto rid = wrm::current_process_integrity_rid();
  if (!rid) {
    state.record_transition_failure(wrm::RunModeTransitionFailure::current_integrity_unavailable);
    return RunModeBootstrapOutcome::continue_start;
  }
  const std::string& identifier = app.info().identifier;
  if (wrm::run_mode_of_integrity(*rid) == preferred &&
      !desktop_app_identity::is_development_app_identifier(identifier))
    return RunModeBootstrapOutcome::continue_start;
  const wrm::TransitionServices services{identifier, &store,
                                         app.try_state<wrm::ProductRuntimeControl>(),
                                         app.try_state<wrm::SingleInstanceOwnerState>()};
  auto begun = wrm::run_windows_run_mode_transition_parent(services, state, preferred, false);
  if (!begun) {
    const auto phase = [&]() -> core::Result<wrm::ActivationPhase> {
      auto activation = TRY(state.activation().lock_or_fail(
          std::string_view("Windows run-mode activation state is unavailable")));
      return activation->phase;
    }();
    if (!phase) return core::fail(phase.error());
    if (*phase != wrm::ActivationPhase::preactivation) return core::fail(begun.error());
    state.record_transition_failure(wrm::RunModeTransitionFailure::launch_failed);
    runtime_logging::log_semantic_event_for_target(
        runtime_logging::SemanticLogKind::degraded, "velquist_lib::windows_run_mode",
        "[windows-run-mode] event=preactivation stage=begin-transition "
        "outcome=primary-retained error=" +
            begun.error());
    return RunModeBootstrapOutcome::continue_start;
  }
  if (begun->status != wrm::TransitionBeginStatus::ready || !begun->transition_id)
    return RunModeBootstrapOutcome::continue_start;
  const auto handed =
      TRY(wrm::run_windows_run_mode_product_handoff(services, state, *begun->transition_id));
  if (handed.committed || handed.recovery == wrm::OwnershipRecovery::replacement_committed)
    return RunModeBootstrapOutcome::stop;
  if (handed.recovery == wrm::OwnershipRecovery::not_restored)
    return core::fail(
        std::string("Windows run-mode cold-start recovery could not restore the primary"));
  return RunModeBootstrapOutcome::continue_start;
}

// This process keeps the primary role: its product runtime comes up once.
core::Status activate_as_primary(shell::App& app, windows_run_mode::WindowsRunModeState* state,
                                 const client_kv_store::ConfigDirResolver& config_dir,
                                 TrayFailure tray_failure) {
  namespace wrm = windows_run_mode;
  if (state == nullptr) {
    return activate_product_runtime(app, config_dir, true, tray_failure);
  }
  if (TRY(state->child_state()))
    return core::fail(
        std::string("run-mode transition child cannot activate before takeover commit"));
  {
    auto activation = TRY(state->activation().lock_or_fail(
        std::string_view("Windows run-mode activation state is unavailable")));
    if (activation->phase == wrm::ActivationPhase::handoff)
      return core::fail(std::string("Windows run-mode handoff is already in progress"));
    if (activation->phase == wrm::ActivationPhase::preactivation) {
      TRY(activate_product_runtime(app, config_dir, true, tray_failure));
      activation->phase = wrm::ActivationPhase::active;
    }
  }
  runtime_logging::log_semantic_event_for_target(
      runtime_logging::SemanticLogKind::lifecycle, "velquist_lib::windows_run_mode",
      fmt::format("[windows-run-mode] event=preactivation outcome=activated pid={} role=primary "
                  "mode={}",
                  platform::get_current_process_id(),
                  optional_run_mode_log_text(wrm::current_process_run_mode())));
  return {};
}

}  // namespace

void manage_input_hook_states(shell::App& app) {
  hooks::InputHookRuntimeOptions hook_options;
  hook_options.emit = [&app](std::string_view event, const core::Json& payload) {
    return app.emit(event, payload);
  };
  auto& input_hooks = app.manage<hooks::InputHookRuntime>(std::move(hook_options));
  // The selection pipeline takes the hooks' triggers; it joins their
  // continuity before they start.
  // The window runtime stages the trigger: it makes the capsule window when
  // there is none and hands the trigger over once its page is ready.
  auto stage_capsule_trigger = [&app](core::Json payload) -> core::Status {
    return commands::window::stage_capsule_trigger_delivery(app, std::move(payload));
  };
  app.manage<selection_capture::SelectionCaptureState>(
      input_hooks, std::move(stage_capsule_trigger), platform::current_process_id(),
      [](std::string& capture_path, std::uint32_t baseline_sequence, std::uint32_t source_pid) {
        return commands::clipboard::read_clipboard_direct(capture_path, baseline_sequence,
                                                          source_pid);
      },
      [&app](std::string_view event, const core::Json& payload) {
        return app.emit(event, payload);
      },
      [&app] {
        // Shown and not minimised; a failed query counts as not visible.
        auto hwnd = commands::window::window_handle(app, "translation");
        return hwnd && platform::is_window_visible(*hwnd) && !platform::is_iconic(*hwnd);
      });
}

core::Result<RunModeBootstrapOutcome> bootstrap_windows_run_mode(
    shell::App& app, const client_kv_store::ConfigDirResolver& config_dir,
    TrayFailure tray_failure) {
  manage_product_runtime_control(app, config_dir);
  auto* run_mode = app.try_state<windows_run_mode::WindowsRunModeState>();
  if (run_mode != nullptr && TRY(run_mode->child_state()))
    return run_transition_child(app, *run_mode, config_dir);
  if (run_mode != nullptr) {
    // The store commands are not up yet at this step: the preference is read
    // and written through the store files directly (no change is announced,
    // since no page exists yet).
    const client_kv_store::StoreContext store{config_dir, nullptr, {}};
    const auto preferred = TRY(windows_run_mode::bootstrap_windows_run_mode_preference(store));
    if (platform::environment_variable("VISUAL_CAPTURE") != "1") {
      if (TRY(settle_start_toward_preference(app, *run_mode, store, preferred)) ==
          RunModeBootstrapOutcome::stop)
        return RunModeBootstrapOutcome::stop;
    }
  }
  TRY(activate_as_primary(app, run_mode, config_dir, tray_failure));
  return RunModeBootstrapOutcome::continue_start;
}

}  // namespace velquist_lib
