#include "src/windows_run_mode/run_mode_commands.h"

#include "src/runtime_logging/semantic_log.h"
#include "src/windows_run_mode/administrator_task_inspection.h"
#include "src/windows_run_mode/administrator_task_registration.h"
#include "src/windows_run_mode/administrator_task_rollback.h"
#include "src/windows_run_mode/process_integrity.h"
#include "src/windows_run_mode/run_mode_log.h"
#include "src/windows_run_mode/run_mode_messages.h"
#include "src/windows_run_mode/run_mode_preference.h"

namespace velquist_lib::windows_run_mode {

namespace {

constexpr std::string_view unchangeable =
    "Windows run-mode preference cannot be changed in the current state";

core::Result<WindowsRunModePreferenceSaveResult> failed_save(
    WindowsRunModeState& state, const client_kv_store::StoreContext& store,
    RunModeTransitionFailure failure) {
  state.record_transition_failure(failure);
  WindowsRunModePreferenceSaveResult result;
  result.snapshot = TRY(snapshot_windows_run_mode(state, store));
  result.failure = failure;
  return result;
}

}  // namespace

core::Json to_json(const WindowsRunModePreferenceSaveResult& result) {
  core::Json json = core::Json::object();
  json["saved"] = result.saved;
  json["snapshot"] = to_json(result.snapshot);
  json["failure"] = serialize_run_mode_failure_code(result.failure);
  return json;
}

core::Result<WindowsRunModePreferenceSaveResult> save_windows_run_mode_preference(
    WindowsRunModeState& state, const client_kv_store::StoreContext& store,
    std::string_view identifier, WindowsRunMode target) {
  if (TRY(state.child_state())) return core::fail(std::string(unchangeable));
  {
    auto slot = state.slot().lock();
    if (slot.poisoned())
      return core::fail(std::string("Windows run-mode transition state is unavailable"));
    if (!slot_empty(*slot)) return core::fail(std::string(unchangeable));
  }
  const auto current = current_process_run_mode();
  if (!current || *current != target)
    return core::fail(
        std::string("save-only Windows run-mode preference must match the current process"));
  const std::string target_text(run_mode_log_text(target));
  auto previous = read_stored_run_mode_preference(store);
  if (!previous) {
    log_run_mode_line(
        runtime_logging::SemanticLogKind::terminal_failure,
        "[windows-run-mode] event=save-preference stage=read-initial-preference outcome=failed "
        "target=" +
            target_text + " error=" + previous.error());
    return core::fail(previous.error());
  }

  bool registered_now = false;
  std::optional<AdministratorTaskError> task_error;
  RunModeTransitionFailure task_failure =
      RunModeTransitionFailure::administrator_task_revocation_failed;
  if (target == WindowsRunMode::administrator) {
    auto ensured = ensure_administrator_task(identifier);
    if (ensured) {
      registered_now = *ensured;
    } else {
      task_error = ensured.error();
      task_failure = ensured.error().unsettled
                         ? RunModeTransitionFailure::administrator_task_revocation_failed
                         : RunModeTransitionFailure::administrator_task_registration_failed;
    }
  } else if (auto deleted = run_administrator_task_deletion(identifier); !deleted) {
    task_error = deleted.error();
  }
  if (task_error) {
    log_run_mode_line(
        runtime_logging::SemanticLogKind::degraded,
        "[windows-run-mode] event=save-preference stage=administrator-task outcome=failed target=" +
            target_text + " failure=" + std::string(failure_text(task_failure)) +
            " error=" + task_error->message);
    return failed_save(state, store, task_failure);
  }

  if (auto persisted = persist_windows_run_mode_preference(store, target); !persisted) {
    const auto rollback = roll_back_uncommitted_administrator_task(
        identifier, registered_now && *previous != WindowsRunMode::administrator);
    log_run_mode_line(
        runtime_logging::SemanticLogKind::terminal_failure,
        "[windows-run-mode] event=save-preference stage=persist outcome=failed target=" +
            target_text + " error=" + persisted.error());
    return failed_save(state, store,
                       rollback == AdministratorTaskRollback::failed
                           ? RunModeTransitionFailure::administrator_task_revocation_failed
                           : RunModeTransitionFailure::preference_persistence_failed);
  }
  state.clear_transition_failure();
  WindowsRunModePreferenceSaveResult result;
  result.saved = true;
  result.snapshot = TRY(snapshot_windows_run_mode(state, store));
  return result;
}

bool close_transition_connection(std::string_view identifier, PendingTransition record) {
  const auto rollback = roll_back_uncommitted_administrator_task(
      identifier, record.administrator_task_repaired &&
                      record.previous_preference != WindowsRunMode::administrator);
  if (record.connection) {
    // The child needs no answer; a failed write changes nothing here.
    (void)write_parent_transition_command(*record.connection, Abort{record.token});
    record.connection->close();
  }
  return rollback != AdministratorTaskRollback::failed;
}

core::Result<bool> abort_windows_run_mode_transition(WindowsRunModeState& state,
                                                     std::string_view identifier,
                                                     const std::string& transition_id) {
  std::optional<PendingTransition> taken;
  {
    auto slot = state.slot().lock();
    if (slot.poisoned())
      return core::fail(std::string("Windows run-mode transition state is unavailable"));
    if (auto* pending = std::get_if<PendingTransition>(&*slot);
        pending != nullptr && pending->token == transition_id) {
      taken = std::move(*pending);
      *slot = EmptySlot{};
    }
  }
  if (!taken) return false;
  if (!close_transition_connection(identifier, std::move(*taken)))
    state.record_transition_failure(RunModeTransitionFailure::administrator_task_revocation_failed);
  return true;
}

}  // namespace velquist_lib::windows_run_mode
