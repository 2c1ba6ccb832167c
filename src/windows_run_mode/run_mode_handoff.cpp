#include "src/windows_run_mode/run_mode_handoff.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "src/core/thread.h"
#include "src/platform/kernel_objects.h"
#include "src/platform/system_messages.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/windows_run_mode/administrator_task_inspection.h"
#include "src/windows_run_mode/administrator_task_registration.h"
#include "src/windows_run_mode/development_supervisor.h"
#include "src/windows_run_mode/mutex_owner.h"
#include "src/windows_run_mode/process_integrity.h"
#include "src/windows_run_mode/run_mode_commands.h"
#include "src/windows_run_mode/run_mode_log.h"
#include "src/windows_run_mode/run_mode_messages.h"
#include "src/windows_run_mode/run_mode_preference.h"
#include "src/windows_run_mode/single_instance_owner.h"
#include "src/windows_run_mode/single_instance_window.h"
#include "src/windows_run_mode/transition_slot.h"

namespace velquist_lib::windows_run_mode {

namespace {

namespace rl = runtime_logging;
using namespace std::chrono_literals;
using Failure = RunModeTransitionFailure;

constexpr std::string_view activation_unavailable =
    "Windows run-mode activation state is unavailable";
constexpr std::string_view owner_unavailable = "Windows single-instance owner is unavailable";
constexpr auto drain_limit = 10s;
constexpr auto acquired_read_limit = 7s;
constexpr std::uint32_t reacquire_wait_ms = 10000;
constexpr std::uint32_t proof_limit_ms = 2000;
constexpr auto recovery_limit = 15s;
constexpr auto recovery_pause = 250ms;

std::string target_text(WindowsRunMode mode) {
  return std::string(run_mode_log_text(mode));
}

WindowsRunMode own_mode() {
  auto rid = current_process_integrity_rid();
  return rid ? run_mode_of_integrity(*rid) : WindowsRunMode::ordinary;
}

// The stored preference set to `mode`; the value before. Nothing is
// written when it already is `mode`.
core::Result<WindowsRunMode> persist_preference(const client_kv_store::StoreContext& store,
                                                WindowsRunMode mode) {
  const WindowsRunMode previous = TRY(read_stored_run_mode_preference(store));
  if (previous == mode) return previous;
  TRY(persist_windows_run_mode_preference(store, mode));
  return previous;
}

// Each undo step says whether it failed; a failure never stops the next.
bool roll_back_preference(const TransitionServices& s, WindowsRunMode target,
                          std::optional<WindowsRunMode> previous) {
  if (!previous) return false;
  auto persisted = persist_preference(*s.store, *previous);
  if (persisted) return false;
  log_run_mode_line(
      rl::SemanticLogKind::terminal_failure,
      fmt::format("[windows-run-mode] event=transition-parent stage=rollback-preference "
                  "outcome=failed target={} error={}",
                  target_text(target), persisted.error()));
  return true;
}

bool roll_back_administrator_task(const TransitionServices& s, bool needed,
                                  std::string_view stage) {
  if (!needed) return false;
  auto deleted = run_administrator_task_deletion(s.identifier);
  if (deleted) return false;
  log_run_mode_line(
      rl::SemanticLogKind::terminal_failure,
      fmt::format("[windows-run-mode] event=transition-parent stage={} outcome=failed error={}",
                  stage, deleted.error().message));
  return true;
}

std::optional<Failure> restore_administrator_task(const TransitionServices& s, bool needed,
                                                  std::string_view stage) {
  if (!needed) return std::nullopt;
  auto ensured = ensure_administrator_task(s.identifier);
  if (ensured) return std::nullopt;
  log_run_mode_line(
      rl::SemanticLogKind::terminal_failure,
      fmt::format("[windows-run-mode] event=transition-parent stage={} outcome=failed error={}",
                  stage, ensured.error().message));
  return ensured.error().unsettled ? Failure::administrator_task_revocation_failed
                                   : Failure::administrator_task_registration_failed;
}

void clear_handoff_marker(WindowsRunModeState& state, const std::string& token) {
  auto slot = state.slot().lock();
  if (slot.poisoned()) return;
  if (auto* marker = std::get_if<HandoffMarker>(&*slot);
      marker != nullptr && marker->token == token)
    *slot = EmptySlot{};
}

core::Result<bool> begin_activation_handoff(WindowsRunModeState& state) {
  auto activation = TRY(state.activation().lock_or_fail(activation_unavailable));
  if (activation->phase == ActivationPhase::handoff) return false;
  activation->restore_phase = static_cast<std::uint8_t>(activation->phase);
  activation->phase = ActivationPhase::handoff;
  return true;
}

core::Result<ActivationPhase> read_activation_phase(WindowsRunModeState& state) {
  auto activation = TRY(state.activation().lock_or_fail(activation_unavailable));
  return activation->phase;
}

// Undoes begin_activation_handoff: false when the phase was not handoff.
core::Result<bool> restore_product_runtime(const TransitionServices& s,
                                           WindowsRunModeState& state) {
  auto activation = TRY(state.activation().lock_or_fail(activation_unavailable));
  if (activation->phase != ActivationPhase::handoff) return false;
  switch (activation->restore_phase) {
    case 3:
      return core::fail("Windows run-mode handoff restore phase is unavailable");
    case 2:
      return core::fail("Windows run-mode handoff cannot restore to handoff");
    case 1:
      TRY(s.runtime->stop());
      TRY(s.runtime->activate());
      break;
    default:
      break;
  }
  activation->phase = static_cast<ActivationPhase>(activation->restore_phase);
  activation->restore_phase = 3;
  return true;
}

struct RecoveryRecord {
  std::string token;
  std::int64_t child_window = 0;
  std::uint32_t child_process_id = 0;
  WindowsRunMode target = WindowsRunMode::ordinary;
  bool rollback_task = false;
  bool restore_task_on_failure = false;
  std::optional<WindowsRunMode> previous;
  std::uint32_t development_supervisor_process_id = 0;
};

struct TakeoverResult {
  bool committed = false;
  std::optional<Failure> failure;
  std::optional<RecoveryRecord> recovery;
};

TakeoverResult closed_with(const TransitionServices& s, const PendingTransition& record,
                           Failure failure) {
  const bool settled = close_transition_connection(s.identifier, record);
  return {false, settled ? failure : Failure::administrator_task_revocation_failed, std::nullopt};
}

bool prove_transition_commit(const TransitionServices& s, std::uint32_t process_id,
                             std::int64_t window_value, const std::string& token) {
  const platform::Hwnd window{static_cast<std::uintptr_t>(window_value)};
  if (process_id == 0 || !window) return false;
  platform::ProcessId owner = 0;
  if (platform::get_window_thread_process_id(window, &owner) == 0 || owner != process_id)
    return false;
  const std::string name = single_instance_window_title(s.identifier);
  auto title = platform::get_window_text(window, name.size() + 1);
  if (!title || *title != name) return false;
  if (s.owner == nullptr || token.size() >= 16384) return false;
  std::string data = token;
  data.push_back('\0');
  platform::CopyDataStruct copy{single_instance_data::route_probe,
                                static_cast<std::uint32_t>(data.size()), data.data()};
  auto answer = platform::send_message_timeout(
      window, platform::wm::copydata, static_cast<platform::WParam>(s.owner->window().value),
      reinterpret_cast<platform::LParam>(&copy),
      platform::smto::block | platform::smto::abortifhung, proof_limit_ms);
  return answer && *answer == 1;
}

// A development build's first process stays on as the supervisor of the
// child it gave the product to.
bool supervises(std::uint32_t development_supervisor_process_id) {
  return development_supervisor_process_id != 0 &&
         development_supervisor_process_id == platform::get_current_process_id();
}

// The supervisor's own window stops answering to the route's name, so later
// launches find the product's.
void relinquish_route(const TransitionServices& s) {
  std::string error(owner_unavailable);
  if (s.owner != nullptr) {
    auto cleared = platform::set_window_text(s.owner->window(), "");
    if (cleared) return;
    error = "relinquish committed single-instance window: " +
            platform::win32_error_text(cleared.error().code);
  }
  log_run_mode_line(rl::SemanticLogKind::terminal_failure,
                    "[windows-run-mode] event=development-supervisor stage=relinquish-route "
                    "outcome=failed error=" +
                        error);
}

void supervise_product(const TransitionServices& s, std::uint32_t child_process_id,
                       std::string_view stage) {
  auto exit = s.runtime->exit_with_zero;
  auto started = start_development_product_supervisor(s.identifier, child_process_id, exit);
  if (!started) {
    log_run_mode_line(rl::SemanticLogKind::degraded,
                      fmt::format("[windows-run-mode] event=development-supervisor stage={} "
                                  "outcome=failed childPid={} error={}",
                                  stage, child_process_id, started.error()));
    exit();
  }
}

void schedule_parent_exit(const TransitionServices& s) {
  auto exit = s.runtime->exit_with_zero;
  auto started = core::spawn_named_thread("vq-run-mode-parent-exit", [exit] {
    std::this_thread::sleep_for(100ms);
    exit();
  });
  if (!started) {
    log_run_mode_line(rl::SemanticLogKind::degraded,
                      "[windows-run-mode] event=transition-parent stage=schedule-exit "
                      "outcome=inline-fallback error=" +
                          started.error().text());
    exit();
  }
}

TakeoverResult commit_takeover_state(const TransitionServices& s, PendingTransition& record,
                                     bool runtime_active) {
  const bool development = supervises(record.development_supervisor_process_id);
  if (development) relinquish_route(s);
  if (runtime_active) {
    log_run_mode_line(rl::SemanticLogKind::lifecycle,
                      "[windows-run-mode] event=transition-parent outcome=committed target=" +
                          target_text(record.target));
  } else {
    log_run_mode_line(
        rl::SemanticLogKind::degraded,
        "[windows-run-mode] event=transition-parent outcome=committed-without-ack target=" +
            target_text(record.target));
  }
  if (development)
    supervise_product(s, record.child_process_id, "start");
  else
    schedule_parent_exit(s);
  if (record.connection) record.connection->close();
  return {true, std::nullopt, std::nullopt};
}

TakeoverResult restore_primary_route(const TransitionServices& s, const PendingTransition& record) {
  const bool settled = close_transition_connection(s.identifier, record);
  core::Status restored = core::fail(std::string(owner_unavailable));
  if (s.owner != nullptr) restored = restore_single_instance_route(*s.owner->transport());
  if (!restored) {
    log_run_mode_line(rl::SemanticLogKind::terminal_failure,
                      "[windows-run-mode] event=transition-parent stage=restore-primary-route "
                      "outcome=failed error=" +
                          restored.error());
  }
  return {false, settled ? Failure::commit_failed : Failure::administrator_task_revocation_failed,
          std::nullopt};
}

TakeoverResult reacquire_primary(const TransitionServices& s, PendingTransition& record,
                                 bool runtime_active, const RecoveryRecord& recovery) {
  (void)write_parent_transition_command(*record.connection, Abort{record.token});
  core::Result<ReacquireOutcome> reply = core::fail(std::string(owner_unavailable));
  if (s.owner != nullptr)
    reply = await_single_instance_mutex_worker(s.owner->owner(), reacquire_wait_ms, true);
  const bool proven = prove_transition_commit(s, record.child_process_id,
                                              record.child_single_instance_window, record.token);
  if (reply && *reply == ReacquireOutcome::acquired) {
    log_run_mode_line(rl::SemanticLogKind::degraded,
                      "[windows-run-mode] event=transition-parent outcome=recovered target=" +
                          target_text(record.target));
    record.connection->close();
    return {false, Failure::commit_failed, std::nullopt};
  }
  if (reply && proven) return commit_takeover_state(s, record, runtime_active);
  const std::string detail =
      reply ? "Ok(OwnedElsewhere)" : fmt::format("Err(\"{}\")", reply.error());
  log_run_mode_line(
      rl::SemanticLogKind::terminal_failure,
      fmt::format("[windows-run-mode] event=transition-parent stage=reacquire-primary "
                  "outcome=ownership-unknown target={} routeRestored=false detail={}",
                  target_text(record.target), detail));
  record.connection->close();
  return {false, Failure::recovery_failed, recovery};
}

// Retires the route once no launch is in flight: the ids of the completed
// launches the child is to keep answering.
core::Result<std::vector<std::string>> retire_primary_route(const TransitionServices& s) {
  if (s.owner == nullptr) return core::fail(std::string(owner_unavailable));
  auto& transport = *s.owner->transport();
  {
    auto fields = TRY(transport.fields.lock_or_fail(transport_unavailable_text));
    if (fields->activation != RouteActivation::active)
      return core::fail("single-instance transport is not active");
    fields->activation = RouteActivation::retired;
  }
  const auto deadline = std::chrono::steady_clock::now() + drain_limit;
  for (;;) {
    const std::uint32_t seen = transport.drain_signal.load();
    {
      auto fields = TRY(transport.fields.lock_or_fail(transport_unavailable_text));
      if (fields->in_flight_launches == 0) {
        std::size_t alive = 0;
        const auto now = transport.now();
        for (const auto& receipt : fields->receipts) alive += receipt.deadline > now ? 1 : 0;
        if (alive > max_receipts) {
          fields->activation = RouteActivation::active;
          return core::fail("single-instance retry receipt capacity exceeded");
        }
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        fields->activation = RouteActivation::active;
        return core::fail("single-instance launch drain timed out");
      }
    }
    // The count's fall raises the signal; a short poll bounds the wait.
    for (int i = 0; i < 10 && transport.drain_signal.load() == seen; ++i)
      std::this_thread::sleep_for(1ms);
  }
  return completed_single_instance_request_ids(transport);
}

TakeoverResult release_single_instance_primary_route(const TransitionServices& s,
                                                     PendingTransition& record,
                                                     const std::string& transition_id,
                                                     const RecoveryRecord& recovery) {
  const auto rid = process_integrity_rid(record.child_process_id);
  if (record.token != transition_id || !rid || run_mode_of_integrity(*rid) != record.target)
    return closed_with(s, record, Failure::transition_closed);
  auto ids = retire_primary_route(s);
  if (!ids) {
    log_run_mode_line(rl::SemanticLogKind::terminal_failure,
                      "[windows-run-mode] event=transition-parent stage=retire-primary-route "
                      "outcome=failed error=" +
                          ids.error());
    return closed_with(s, record, Failure::commit_failed);
  }
  auto& connection = *record.connection;
  if (!write_parent_transition_command(connection, PrepareTakeover{record.token}))
    return restore_primary_route(s, record);
  auto prepared = read_child_takeover_prepared(connection);
  if (!prepared || prepared->token != record.token) return restore_primary_route(s, record);
  if (auto released = request_single_instance_mutex_release(s.owner->owner()); !released) {
    log_run_mode_line(
        rl::SemanticLogKind::terminal_failure,
        "[windows-run-mode] event=transition-parent stage=release-primary outcome=failed "
        "error=" +
            released.error());
    return restore_primary_route(s, record);
  }
  (void)connection.set_receive_timeout(acquired_read_limit);
  auto acquired = read_child_takeover_acquired(connection);
  if (!acquired || acquired->token != record.token)
    return reacquire_primary(s, record, false, recovery);
  if (!write_parent_transition_command(connection, CommitTakeover{record.token, *ids}))
    return reacquire_primary(s, record, false, recovery);
  auto ack = read_child_takeover_ack(connection);
  const bool runtime_active = ack && child_takeover_ack_runtime_active(record.token, *ack);
  if (prove_transition_commit(s, record.child_process_id, record.child_single_instance_window,
                              record.token))
    return commit_takeover_state(s, record, runtime_active);
  return reacquire_primary(s, record, runtime_active, recovery);
}

void emit_changed(const TransitionServices& s) {
  if (s.runtime->emit_state_changed) s.runtime->emit_state_changed();
}

OwnershipRecovery recover_single_instance_ownership(const TransitionServices& s,
                                                    WindowsRunModeState& state,
                                                    const RecoveryRecord& record, Failure hint) {
  const auto deadline = std::chrono::steady_clock::now() + recovery_limit;
  const std::string target = target_text(record.target);
  for (;;) {
    if (prove_transition_commit(s, record.child_process_id, record.child_window, record.token)) {
      log_run_mode_line(rl::SemanticLogKind::lifecycle,
                        "[windows-run-mode] event=transition-parent stage=recovery-proof "
                        "outcome=replacement-committed target=" +
                            target);
      if (supervises(record.development_supervisor_process_id))
        supervise_product(s, record.child_process_id, "start-recovery");
      else
        schedule_parent_exit(s);
      return OwnershipRecovery::replacement_committed;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      state.record_transition_failure(Failure::recovery_failed);
      log_run_mode_line(rl::SemanticLogKind::terminal_failure,
                        "[windows-run-mode] event=transition-parent stage=ownership-recovery "
                        "outcome=deadline-exceeded target=" +
                            target);
      emit_changed(s);
      return OwnershipRecovery::not_restored;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    const auto wait = static_cast<std::uint32_t>(std::clamp<std::int64_t>(left.count(), 1, 10000));
    core::Result<ReacquireOutcome> reply = core::fail(std::string(owner_unavailable));
    if (s.owner != nullptr)
      reply = await_single_instance_mutex_worker(s.owner->owner(), wait, true);
    if (reply && *reply == ReacquireOutcome::acquired) break;
    if (!reply) {
      log_run_mode_line(
          rl::SemanticLogKind::degraded,
          fmt::format("[windows-run-mode] event=transition-parent stage=ownership-recovery "
                      "outcome=retrying target={} error={}",
                      target, reply.error()));
    }
    const auto remaining = deadline - std::chrono::steady_clock::now();
    if (remaining > 0ms)
      std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(remaining, recovery_pause));
  }
  std::optional<Failure> preference_failure, rollback_failure, restore_failure;
  if (record.previous) {
    if (auto persisted = persist_preference(*s.store, *record.previous); !persisted) {
      log_run_mode_line(
          rl::SemanticLogKind::terminal_failure,
          fmt::format("[windows-run-mode] event=transition-parent "
                      "stage=recovery-rollback-preference outcome=failed target={} error={}",
                      target, persisted.error()));
      preference_failure = Failure::preference_persistence_failed;
    }
  }
  if (record.rollback_task) {
    if (auto deleted = run_administrator_task_deletion(s.identifier); !deleted) {
      log_run_mode_line(
          rl::SemanticLogKind::terminal_failure,
          "[windows-run-mode] event=transition-parent stage=recovery-rollback-administrator-"
          "task outcome=failed error=" +
              deleted.error().message);
      rollback_failure = Failure::administrator_task_revocation_failed;
    }
  }
  if (record.restore_task_on_failure) {
    if (auto ensured = ensure_administrator_task(s.identifier); !ensured) {
      log_run_mode_line(
          rl::SemanticLogKind::terminal_failure,
          "[windows-run-mode] event=transition-parent stage=recovery-restore-administrator-"
          "task outcome=failed error=" +
              ensured.error().message);
      restore_failure = ensured.error().unsettled ? Failure::administrator_task_revocation_failed
                                                  : Failure::administrator_task_registration_failed;
    }
  }
  auto restored = restore_product_runtime(s, state);
  if (!restored || !*restored) {
    state.record_transition_failure(Failure::recovery_failed);
    if (restored) {
      log_run_mode_line(rl::SemanticLogKind::terminal_failure,
                        "[windows-run-mode] event=transition-parent stage=ownership-recovery "
                        "outcome=invalid-state target=" +
                            target);
    } else {
      log_run_mode_line(
          rl::SemanticLogKind::terminal_failure,
          fmt::format("[windows-run-mode] event=transition-parent stage=ownership-recovery "
                      "outcome=runtime-restore-failed target={} error={}",
                      target, restored.error()));
    }
    emit_changed(s);
    return OwnershipRecovery::not_restored;
  }
  OwnershipRecovery result = OwnershipRecovery::not_restored;
  {
    auto slot = state.slot().lock();
    auto* marker = slot.poisoned() ? nullptr : std::get_if<RecoveryMarker>(&*slot);
    if (marker != nullptr && marker->token == record.token) {
      *slot = EmptySlot{};
      result = OwnershipRecovery::primary_restored;
    }
  }
  state.record_transition_failure(restore_failure      ? *restore_failure
                                  : rollback_failure   ? *rollback_failure
                                  : preference_failure ? *preference_failure
                                                       : hint);
  log_run_mode_line(
      rl::SemanticLogKind::degraded,
      "[windows-run-mode] event=transition-parent stage=ownership-recovery outcome=restored "
      "target=" +
          target);
  emit_changed(s);
  return result;
}

std::string begin_disposition(const core::Result<bool>& begun) {
  if (begun) return *begun ? "Ok(true)" : "Ok(false)";
  return fmt::format("Err(\"{}\")", begun.error());
}

}  // namespace

core::Json to_json(const RunModeHandoffOutcome& outcome) {
  core::Json json = core::Json::object();
  json["committed"] = outcome.committed;
  json["target"] = serialize_windows_run_mode(outcome.target);
  json["failure"] = serialize_run_mode_failure_code(outcome.failure);
  return json;
}

core::Result<RunModeHandoffOutcome> run_windows_run_mode_product_handoff(
    const TransitionServices& s, WindowsRunModeState& state, const std::string& transition_id) {
  PendingTransition record;
  {
    auto slot = TRY(state.slot().lock_or_fail(transition_slot_unavailable));
    auto* pending = std::get_if<PendingTransition>(&*slot);
    if (pending == nullptr || pending->token != transition_id)
      return RunModeHandoffOutcome{false, own_mode(), Failure::transition_closed};
    record = std::move(*pending);
    *slot = HandoffMarker{record.token, record.child_process_id, record.target};
  }
  const WindowsRunMode target = record.target;
  const std::string target_name = target_text(target);
  auto ended = [&](Failure failure) {
    state.record_transition_failure(failure);
    return RunModeHandoffOutcome{false, target, failure};
  };
  if (target == WindowsRunMode::ordinary) {
    if (auto deleted = run_administrator_task_deletion(s.identifier); !deleted) {
      log_run_mode_line(
          rl::SemanticLogKind::degraded,
          "[windows-run-mode] event=transition-parent stage=revoke-administrator-task "
          "outcome=failed error=" +
              deleted.error().message);
      state.record_transition_failure(Failure::administrator_task_revocation_failed);
      (void)close_transition_connection(s.identifier, record);
      clear_handoff_marker(state, record.token);
      return RunModeHandoffOutcome{false, target, Failure::administrator_task_revocation_failed};
    }
  }
  const bool preference_was_administrator =
      record.previous_preference == WindowsRunMode::administrator;
  const bool rollback_task = record.administrator_task_repaired && !preference_was_administrator;
  const bool restore_task = preference_was_administrator && target == WindowsRunMode::ordinary;
  std::optional<WindowsRunMode> previous;
  if (record.persist_preference) {
    auto persisted = persist_preference(*s.store, target);
    if (!persisted) {
      log_run_mode_line(
          rl::SemanticLogKind::terminal_failure,
          fmt::format("[windows-run-mode] event=transition-parent stage=persist-preference "
                      "outcome=failed target={} error={}",
                      target_name, persisted.error()));
      state.record_transition_failure(Failure::preference_persistence_failed);
      const bool r = roll_back_administrator_task(
          s, rollback_task, "rollback-administrator-task-after-preference-failure");
      const auto restored = restore_administrator_task(
          s, restore_task, "restore-administrator-task-after-preference-failure");
      const bool closed = close_transition_connection(s.identifier, record);
      const Failure failure = !closed    ? Failure::administrator_task_revocation_failed
                              : restored ? *restored
                              : r        ? Failure::administrator_task_revocation_failed
                                         : Failure::preference_persistence_failed;
      clear_handoff_marker(state, record.token);
      return ended(failure);
    }
    previous = *persisted;
  }
  // The undo of the steps before the takeover: preference, task rollback, task restore.
  auto undo_failure = [&](std::string_view rollback_stage, std::string_view restore_stage,
                          Failure own) {
    const bool p = roll_back_preference(s, target, previous);
    const bool r = roll_back_administrator_task(s, rollback_task, rollback_stage);
    const auto restored = restore_administrator_task(s, restore_task, restore_stage);
    return restored ? *restored
           : r      ? Failure::administrator_task_revocation_failed
           : p      ? Failure::preference_persistence_failed
                    : own;
  };
  auto begun = begin_activation_handoff(state);
  if (!begun || !*begun) {
    const Failure failure = undo_failure("rollback-administrator-task-after-handoff-start-failure",
                                         "restore-administrator-task-after-handoff-start-failure",
                                         Failure::commit_failed);
    log_run_mode_line(
        rl::SemanticLogKind::terminal_failure,
        fmt::format("[windows-run-mode] event=transition-parent stage=begin-product-handoff "
                    "outcome=failed target={} disposition={}",
                    target_name, begin_disposition(begun)));
    state.record_transition_failure(failure);
    const bool closed = close_transition_connection(s.identifier, record);
    clear_handoff_marker(state, record.token);
    return RunModeHandoffOutcome{false, target,
                                 closed ? failure : Failure::administrator_task_revocation_failed};
  }
  auto stopped = s.runtime->stop();
  if (!stopped) {
    Failure failure = undo_failure("rollback-administrator-task-after-runtime-stop-failure",
                                   "restore-administrator-task-after-runtime-stop-failure",
                                   Failure::commit_failed);
    auto restored = restore_product_runtime(s, state);
    if (!restored) {
      log_run_mode_line(
          rl::SemanticLogKind::terminal_failure,
          fmt::format("[windows-run-mode] event=transition-parent stage=restore-product-runtime "
                      "outcome=failed target={} error={}",
                      target_name, restored.error()));
      failure = Failure::recovery_failed;
    } else if (!*restored) {
      failure = Failure::recovery_failed;
    }
    log_run_mode_line(
        rl::SemanticLogKind::terminal_failure,
        fmt::format("[windows-run-mode] event=transition-parent stage=stop-product-runtime "
                    "outcome=failed target={} error={}",
                    target_name, stopped.error()));
    state.record_transition_failure(failure);
    const bool closed = close_transition_connection(s.identifier, record);
    if (TRY(read_activation_phase(state)) != ActivationPhase::handoff)
      clear_handoff_marker(state, record.token);
    return RunModeHandoffOutcome{false, target,
                                 closed ? failure : Failure::administrator_task_revocation_failed};
  }
  log_run_mode_line(rl::SemanticLogKind::lifecycle,
                    fmt::format("[windows-run-mode] event=transition-parent stage=product-handoff "
                                "outcome=started pid={} target={} trayRemoved={}",
                                platform::get_current_process_id(), target_name, *stopped));
  const RecoveryRecord recovery{record.token,
                                record.child_single_instance_window,
                                record.child_process_id,
                                target,
                                rollback_task,
                                restore_task,
                                previous,
                                record.development_supervisor_process_id};
  TakeoverResult taken = release_single_instance_primary_route(s, record, transition_id, recovery);
  if (taken.committed) {
    state.clear_transition_failure();
    return RunModeHandoffOutcome{true, target, std::nullopt};
  }
  if (!taken.recovery) {
    const bool r = roll_back_administrator_task(s, rollback_task,
                                                "rollback-administrator-task-after-commit-failure");
    const auto restored_task = restore_administrator_task(
        s, restore_task, "restore-administrator-task-after-commit-failure");
    std::optional<Failure> own = taken.failure;
    if (previous) {
      if (auto persisted = persist_preference(*s.store, *previous); !persisted) {
        log_run_mode_line(
            rl::SemanticLogKind::terminal_failure,
            fmt::format("[windows-run-mode] event=transition-parent stage=rollback-preference "
                        "outcome=failed target={} error={}",
                        target_name, persisted.error()));
        own = Failure::preference_persistence_failed;
      }
    }
    auto restored = restore_product_runtime(s, state);
    std::optional<Failure> failure;
    if (restored && *restored) {
      failure = restored_task ? restored_task
                : r           ? std::optional(Failure::administrator_task_revocation_failed)
                              : own;
    } else if (restored) {
      log_run_mode_line(rl::SemanticLogKind::terminal_failure,
                        "[windows-run-mode] event=transition-parent stage=restore-product-runtime "
                        "outcome=invalid-state target=" +
                            target_name);
      failure = Failure::recovery_failed;
    } else {
      log_run_mode_line(
          rl::SemanticLogKind::terminal_failure,
          fmt::format("[windows-run-mode] event=transition-parent stage=restore-product-runtime "
                      "outcome=failed target={} error={}",
                      target_name, restored.error()));
      failure = Failure::recovery_failed;
    }
    if (restored) clear_handoff_marker(state, record.token);
    const Failure recorded = failure.value_or(Failure::commit_failed);
    state.record_transition_failure(recorded);
    return RunModeHandoffOutcome{false, target, recorded};
  }
  {
    auto slot = TRY(state.slot().lock_or_fail(transition_slot_unavailable));
    auto* marker = std::get_if<HandoffMarker>(&*slot);
    if (marker == nullptr || marker->token != recovery.token ||
        marker->child_process_id != recovery.child_process_id || marker->target != target)
      return core::fail("Windows run-mode transition recovery does not own the active commit");
    *slot = RecoveryMarker{recovery.token};
  }
  const OwnershipRecovery recovered = recover_single_instance_ownership(
      s, state, *taken.recovery, taken.failure.value_or(Failure::recovery_failed));
  state.record_transition_failure(Failure::recovery_failed);
  return RunModeHandoffOutcome{false, target, Failure::recovery_failed, recovered};
}

}  // namespace velquist_lib::windows_run_mode
