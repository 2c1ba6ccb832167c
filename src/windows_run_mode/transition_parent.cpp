#include "src/windows_run_mode/transition_parent.h"

#include <fmt/format.h>

#include <chrono>

#include "src/core/thread.h"
#include "src/core/uuid.h"
#include "src/desktop_app_identity/app_identity_facts.h"
#include "src/platform/environment.h"
#include "src/platform/kernel_objects.h"
#include "src/platform/loopback_socket.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/windows_run_mode/administrator_task_rollback.h"
#include "src/windows_run_mode/compat_layers.h"
#include "src/windows_run_mode/process_integrity.h"
#include "src/windows_run_mode/run_mode_commands.h"
#include "src/windows_run_mode/run_mode_log.h"
#include "src/windows_run_mode/run_mode_preference.h"
#include "src/windows_run_mode/transition_child_launch.h"
#include "src/windows_run_mode/transition_slot.h"

namespace velquist_lib::windows_run_mode {

namespace {

namespace rl = runtime_logging;
using namespace std::chrono_literals;

constexpr auto expiry_delay = 20s;
constexpr auto retired_launch_delay = 8s;

TransitionBeginResult failed(WindowsRunModeState& state, WindowsRunMode target,
                             RunModeTransitionFailure failure,
                             TransitionBeginStatus status = TransitionBeginStatus::failed) {
  state.record_transition_failure(failure);
  return TransitionBeginResult{std::nullopt, target, status, failure};
}

void empty_slot(WindowsRunModeState& state) {
  auto slot = state.slot().lock();
  if (!slot.poisoned()) *slot = EmptySlot{};
}

bool child_window_owned_by(std::int64_t window, std::uint32_t process_id) {
  if (window == 0 || process_id == 0) return false;
  platform::ProcessId owner = 0;
  const auto thread = platform::get_window_thread_process_id(
      platform::Hwnd{static_cast<std::uintptr_t>(window)}, &owner);
  return thread != 0 && owner == process_id;
}

// The judgement of a launched child; none when it is accepted.
std::optional<RunModeTransitionFailure> judge_child(const TransitionChildContext& context,
                                                    const ChildReadyMessage& ready,
                                                    std::optional<std::uint32_t> rid,
                                                    bool window_matches) {
  if (!window_matches) return RunModeTransitionFailure::handshake_rejected;
  if (!rid) return RunModeTransitionFailure::current_integrity_unavailable;
  if (ready.token != context.token || ready.target != context.target)
    return RunModeTransitionFailure::handshake_rejected;
  if (ready.target != run_mode_of_integrity(*rid))
    return RunModeTransitionFailure::target_integrity_mismatch;
  return std::nullopt;
}

// Where an elevating compatibility layer was found for this program: this
// process's environment, the user's and the machine's per-executable layers.
std::string compat_coverage_fields() {
  auto executable = platform::current_executable_path();
  const std::string_view user =
      executable ? probe_compat_layer_elevation(platform::hkey_current_user, *executable)
                 : "unavailable";
  const std::string_view machine =
      executable ? probe_compat_layer_elevation(platform::hkey_local_machine, *executable)
                 : "unavailable";
  return fmt::format(
      "parentEnvironmentCompatElevation={} userCompatElevation={} machineCompatElevation={} "
      "compatCoverage=parent-environment+executable-layers-registry",
      environment_compat_elevation(), user, machine);
}

void log_refused_child(const TransitionChildContext& context, const ChildReadyMessage& ready,
                       const std::string& diagnostic_id, RunModeTransitionFailure refusal,
                       std::optional<std::uint32_t> rid, bool window_matches) {
  const std::string rid_text = rid ? std::to_string(*rid) : "unavailable";
  const std::optional<WindowsRunMode> observed =
      rid ? std::optional(run_mode_of_integrity(*rid)) : std::nullopt;
  if (refusal == RunModeTransitionFailure::target_integrity_mismatch &&
      context.target == WindowsRunMode::ordinary && observed == WindowsRunMode::administrator) {
    log_run_mode_line(
        rl::SemanticLogKind::degraded,
        fmt::format("[windows-run-mode] event=ordinary-launch-diagnostic diagnosticId={} "
                    "stage=integrity-mismatch outcome=observed childPid={} "
                    "observedIntegrityRid={} {}",
                    diagnostic_id, ready.process_id, rid_text, compat_coverage_fields()));
    return;
  }
  const char* outcome = !window_matches               ? "window-owner-mismatch"
                        : !observed                   ? "integrity-unavailable"
                        : *observed == context.target ? "handshake-rejected"
                                                      : "integrity-mismatch";
  log_run_mode_line(rl::SemanticLogKind::degraded,
                    fmt::format("[windows-run-mode] event=transition-child-diagnostic "
                                "stage=ready-observation outcome={} target={} childPid={} "
                                "observedIntegrityRid={} observedMode={} "
                                "singleInstanceWindowOwnerMatched={}",
                                outcome, run_mode_log_text(context.target), ready.process_id,
                                rid_text, optional_run_mode_log_text(observed), window_matches));
}

}  // namespace

core::Json to_json(const TransitionBeginResult& result) {
  core::Json json = core::Json::object();
  json["status"] = result.status == TransitionBeginStatus::ready    ? "ready"
                   : result.status == TransitionBeginStatus::failed ? "failed"
                                                                    : "unknown";
  json["target"] = serialize_windows_run_mode(result.target);
  json["transitionId"] = result.transition_id ? core::Json(*result.transition_id) : core::Json();
  json["failure"] = serialize_run_mode_failure_code(result.failure);
  return json;
}

core::Result<TransitionBeginResult> run_windows_run_mode_transition_parent(
    const TransitionServices& services, WindowsRunModeState& state, WindowsRunMode target,
    bool persist_preference) {
  if (TRY(state.child_state()))
    return failed(state, target, RunModeTransitionFailure::unsupported_channel);
  if (!current_process_integrity_rid())
    return failed(state, target, RunModeTransitionFailure::current_integrity_unavailable);
  auto initial = read_stored_run_mode_preference(*services.store);
  if (!initial) {
    log_run_mode_line(
        rl::SemanticLogKind::terminal_failure,
        fmt::format("[windows-run-mode] event=transition-parent stage=read-initial-preference "
                    "outcome=failed target={} error={}",
                    run_mode_log_text(target), initial.error()));
    return failed(state, target, RunModeTransitionFailure::preference_persistence_failed);
  }
  const bool preference_was_administrator = *initial == WindowsRunMode::administrator;
  auto listener = platform::LoopbackListener::listen();
  if (!listener) return core::fail("bind run-mode handshake listener: " + listener.error().text());
  const std::string token = core::new_uuid_v4_text();
  ActivationPhase phase = ActivationPhase::preactivation;
  {
    auto activation = TRY(state.activation().lock_or_fail(
        std::string_view("Windows run-mode activation state is unavailable")));
    phase = activation->phase;
  }
  TransitionChildContext context;
  context.token = token;
  context.port = listener->port();
  context.target = target;
  context.persist_preference = persist_preference;
  context.parent_process_id = platform::get_current_process_id();
  if (desktop_app_identity::is_development_app_identifier(services.identifier) &&
      (phase == ActivationPhase::preactivation || state.development_supervisor_process_id())) {
    context.development_supervisor_process_id =
        state.development_supervisor_process_id().value_or(platform::get_current_process_id());
  }
  context.initial_preference = *initial;
  {
    auto slot = state.slot().lock();
    if (slot.poisoned() || !slot_empty(*slot))
      return failed(state, target, RunModeTransitionFailure::busy);
    *slot = LaunchReservation{token};
  }
  const std::string diagnostic_id =
      "op-" + core::Uuid::parse(core::new_uuid_v4_text())->simple_text().substr(0, 24);
  ChildLaunchOutcome outcome =
      launch_transition_child(services.identifier, context, diagnostic_id, std::move(*listener));
  const bool launch_rollback = context.repair_administrator_task && !preference_was_administrator;

  if (auto* launched = std::get_if<ChildLaunched>(&outcome)) {
    const ChildReadyMessage& ready = launched->ready;
    const auto rid = process_integrity_rid(ready.process_id);
    const bool window_matches =
        child_window_owned_by(ready.single_instance_window, ready.process_id);
    const auto refusal = judge_child(context, ready, rid, window_matches);
    const bool rollback_wanted = ready.administrator_task_repaired && !preference_was_administrator;
    if (!refusal) {
      enum class Stored { pending, poisoned, closed } stored = Stored::closed;
      AdministratorTaskRollback rollback = AdministratorTaskRollback::not_required;
      {
        auto slot = state.slot().lock();
        const auto* reservation =
            slot.poisoned() ? nullptr : std::get_if<LaunchReservation>(&*slot);
        if (slot.poisoned()) {
          stored = Stored::poisoned;
        } else if (reservation != nullptr && reservation->token == token) {
          *slot = PendingTransition{token,
                                    target,
                                    persist_preference,
                                    ready.process_id,
                                    ready.single_instance_window,
                                    ready.administrator_task_repaired,
                                    *initial,
                                    launched->connection,
                                    context.development_supervisor_process_id.value_or(0)};
          stored = Stored::pending;
        } else {
          (void)write_parent_transition_command(*launched->connection, Abort{token});
          rollback = roll_back_uncommitted_administrator_task(services.identifier, rollback_wanted);
        }
      }
      if (stored == Stored::pending) {
        run_run_mode_transition_expiry(services, state, token);
        return TransitionBeginResult{token, target, TransitionBeginStatus::ready, std::nullopt};
      }
      if (stored == Stored::poisoned) {
        if (roll_back_uncommitted_administrator_task(services.identifier, rollback_wanted) ==
            AdministratorTaskRollback::failed)
          state.record_transition_failure(
              RunModeTransitionFailure::administrator_task_revocation_failed);
        launched->connection->close();
        return core::fail(std::string(transition_slot_unavailable));
      }
      launched->connection->close();
      return failed(state, target,
                    rollback == AdministratorTaskRollback::failed
                        ? RunModeTransitionFailure::administrator_task_revocation_failed
                        : RunModeTransitionFailure::transition_closed);
    }
    (void)write_parent_transition_command(*launched->connection, Abort{token});
    empty_slot(state);
    log_refused_child(context, ready, diagnostic_id, *refusal, rid, window_matches);
    const auto rollback =
        roll_back_uncommitted_administrator_task(services.identifier, rollback_wanted);
    launched->connection->close();
    return failed(state, target,
                  rollback == AdministratorTaskRollback::failed
                      ? RunModeTransitionFailure::administrator_task_revocation_failed
                      : *refusal);
  }
  if (std::holds_alternative<ConfirmationCancelled>(outcome)) {
    empty_slot(state);
    return failed(state, target, RunModeTransitionFailure::administrator_confirmation_cancelled);
  }
  if (auto* code = std::get_if<RunModeTransitionFailure>(&outcome)) {
    empty_slot(state);
    const auto rollback =
        roll_back_uncommitted_administrator_task(services.identifier, launch_rollback);
    RunModeTransitionFailure failure = *code;
    if (rollback == AdministratorTaskRollback::revoked &&
        *code == RunModeTransitionFailure::administrator_task_revocation_failed)
      failure = RunModeTransitionFailure::administrator_task_registration_failed;
    else if (rollback == AdministratorTaskRollback::failed)
      failure = RunModeTransitionFailure::administrator_task_revocation_failed;
    return failed(state, target, failure);
  }
  const std::string& text = std::get<std::string>(outcome);
  if (text == ready_timeout_text) {
    bool retired = false;
    {
      auto slot = state.slot().lock();
      if (slot.poisoned()) return core::fail(std::string(transition_slot_unavailable));
      const auto* reservation = std::get_if<LaunchReservation>(&*slot);
      if (reservation != nullptr && reservation->token == token) {
        *slot = RetiredLaunch{token};
        retired = true;
      }
    }
    if (retired) run_run_mode_retired_launch(services, state, token);
    const auto rollback =
        roll_back_uncommitted_administrator_task(services.identifier, launch_rollback);
    return failed(state, target,
                  rollback == AdministratorTaskRollback::failed
                      ? RunModeTransitionFailure::administrator_task_revocation_failed
                      : RunModeTransitionFailure::ready_timeout,
                  TransitionBeginStatus::unknown);
  }
  empty_slot(state);
  if (text != child_handshake_rejected_text) {
    log_run_mode_line(rl::SemanticLogKind::degraded,
                      "[windows-run-mode] event=child-launch outcome=failed error=" + text);
  }
  const auto rollback =
      roll_back_uncommitted_administrator_task(services.identifier, launch_rollback);
  if (rollback == AdministratorTaskRollback::failed)
    return failed(state, target, RunModeTransitionFailure::administrator_task_revocation_failed);
  return failed(state, target,
                text == child_handshake_rejected_text ? RunModeTransitionFailure::handshake_rejected
                                                      : RunModeTransitionFailure::launch_failed);
}

void run_run_mode_transition_expiry(const TransitionServices& services, WindowsRunModeState& state,
                                    std::string token) {
  // The thread keeps the state's shared members alive through its copy.
  (void)core::spawn_named_thread(
      "vq-run-mode-transition-expiry", [services, state, token = std::move(token)]() mutable {
        services.clock->sleep_for(expiry_delay);
        std::optional<PendingTransition> taken;
        {
          auto slot = state.slot().lock();
          if (slot.poisoned()) return;
          auto* pending = std::get_if<PendingTransition>(&*slot);
          if (pending == nullptr || pending->token != token) return;
          taken = std::move(*pending);
          *slot = EmptySlot{};
        }
        const bool settled = close_transition_connection(services.identifier, std::move(*taken));
        const auto failure = settled
                                 ? RunModeTransitionFailure::ready_timeout
                                 : RunModeTransitionFailure::administrator_task_revocation_failed;
        state.record_transition_failure(failure);
        if (services.runtime != nullptr && services.runtime->emit_state_changed)
          services.runtime->emit_state_changed();
        log_run_mode_line(rl::SemanticLogKind::degraded,
                          "[windows-run-mode] event=transition-parent outcome=expired failure=" +
                              std::string(failure_text(failure)));
      });
}

void run_run_mode_retired_launch(const TransitionServices& services, WindowsRunModeState& state,
                                 std::string token) {
  (void)core::spawn_named_thread(
      "vq-run-mode-retired-launch", [services, state, token = std::move(token)]() mutable {
        services.clock->sleep_for(retired_launch_delay);
        {
          auto slot = state.slot().lock();
          if (slot.poisoned()) return;
          auto* retired = std::get_if<RetiredLaunch>(&*slot);
          if (retired == nullptr || retired->token != token) return;
          *slot = EmptySlot{};
        }
        if (services.runtime != nullptr && services.runtime->emit_state_changed)
          services.runtime->emit_state_changed();
        log_run_mode_line(
            rl::SemanticLogKind::lifecycle,
            "[windows-run-mode] event=transition-parent stage=retired-launch outcome=released");
      });
}

}  // namespace velquist_lib::windows_run_mode
