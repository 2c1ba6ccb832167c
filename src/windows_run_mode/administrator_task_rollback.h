#pragma once

#include <string_view>

// A transition that is given up takes back the administrator task it
// registered, unless the user preferred the administrator mode before it.
namespace velquist_lib::windows_run_mode {

enum class AdministratorTaskRollback { not_required, revoked, failed };

// "NotRequired", "Revoked" or "Failed", as the log lines print it.
std::string_view administrator_task_rollback_name(AdministratorTaskRollback rollback);

// Deletes the task when wanted; a failed deletion is logged.
AdministratorTaskRollback roll_back_uncommitted_administrator_task(std::string_view identifier,
                                                                   bool wanted);

}  // namespace velquist_lib::windows_run_mode
