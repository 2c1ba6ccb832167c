#include "src/windows_run_mode/administrator_task_rollback.h"

#include "src/runtime_logging/semantic_log.h"
#include "src/windows_run_mode/administrator_task_inspection.h"

namespace velquist_lib::windows_run_mode {

std::string_view administrator_task_rollback_name(AdministratorTaskRollback rollback) {
  switch (rollback) {
    case AdministratorTaskRollback::not_required:
      return "NotRequired";
    case AdministratorTaskRollback::revoked:
      return "Revoked";
    case AdministratorTaskRollback::failed:
      return "Failed";
  }
  return "Failed";
}

AdministratorTaskRollback roll_back_uncommitted_administrator_task(std::string_view identifier,
                                                                   bool wanted) {
  if (!wanted) return AdministratorTaskRollback::not_required;
  auto deleted = run_administrator_task_deletion(identifier);
  if (deleted) return AdministratorTaskRollback::revoked;
  runtime_logging::log_semantic_event_for_target(
      runtime_logging::SemanticLogKind::terminal_failure, "velquist_lib::windows_run_mode",
      "[windows-run-mode] event=transition-parent stage=rollback-uncommitted-administrator-task "
      "outcome=failed error=" +
          deleted.error().message);
  return AdministratorTaskRollback::failed;
}

}  // namespace velquist_lib::windows_run_mode
