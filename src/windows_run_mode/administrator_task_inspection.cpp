#include "src/windows_run_mode/administrator_task_inspection.h"

#include "src/platform/kernel_objects.h"
#include "src/platform/system_messages.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/selection_capture/selection_text.h"
#include "src/windows_run_mode/process_identity.h"
#include "src/windows_run_mode/task_security.h"

namespace velquist_lib::windows_run_mode {

namespace ts = platform::task_scheduler;

namespace {

std::string_view read_step_text(ts::DefinitionStep step) {
  using Step = ts::DefinitionStep;
  switch (step) {
    case Step::read_principal:
      return "read administrator task principal: ";
    case Step::read_principal_fields:
      return "read administrator task principal fields: ";
    case Step::read_actions:
      return "read administrator task actions: ";
    case Step::read_triggers:
      return "read administrator task triggers: ";
    case Step::count_triggers:
      return "count administrator task triggers: ";
    case Step::count_actions:
      return "count administrator task actions: ";
    case Step::read_exec_action:
      return "read administrator task exec action: ";
    case Step::read_exec_fields:
      return "read administrator task exec fields: ";
    case Step::read_settings:
      return "read administrator task settings: ";
    case Step::read_setting_fields:
      return "read administrator task setting fields: ";
    default:
      return "read administrator task definition: ";
  }
}

}  // namespace

std::string normalize_task_path(const std::filesystem::path& path) {
  std::string text = path.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  while (!text.empty() && text.back() == '\\') text.pop_back();
  return selection_capture::unicode_lowercase(text);
}

core::Result<AdministratorTaskInspection> inspect_administrator_task(const ts::TaskFolder& folder,
                                                                     const ts::RegisteredTask& task,
                                                                     std::string task_name) {
  AdministratorTaskInspection inspection;
  inspection.task_name = std::move(task_name);
  auto folder_security = folder.security_descriptor(ts::dacl_security_information);
  if (!folder_security)
    return com_fail("read administrator task folder security descriptor: ",
                    folder_security.error());
  inspection.folder_security = *folder_security;
  auto definition = task.read_definition();
  if (!definition)
    return com_fail(read_step_text(definition.error().step), definition.error().error);
  inspection.user_id = definition->user_id;
  inspection.interactive_token_logon = definition->logon_type == ts::logon_interactive_token;
  inspection.highest_run_level = definition->run_level == ts::run_level_highest;
  inspection.action_count = definition->action_count;
  inspection.trigger_count = definition->trigger_count;
  // With another count than one, nothing else is read and the record cannot verify.
  if (inspection.action_count != 1 || !definition->action || !definition->settings)
    return inspection;
  inspection.executable = definition->action->path;
  inspection.arguments = definition->action->arguments;
  inspection.working_directory = definition->action->working_directory;
  const ts::TaskSettingsValues& settings = *definition->settings;
  inspection.allow_demand_start = settings.allow_demand_start;
  inspection.disallow_start_on_batteries = settings.disallow_start_if_on_batteries;
  inspection.execution_time_limit = settings.execution_time_limit;
  inspection.ignore_new_instances = settings.multiple_instances == ts::instances_ignore_new;
  inspection.start_when_available = settings.start_when_available;
  inspection.stop_on_batteries = settings.stop_if_going_on_batteries;
  auto enabled = task.enabled();
  if (!enabled) return com_fail("read administrator task enabled state: ", enabled.error());
  inspection.enabled = settings.enabled && *enabled;
  auto task_security = task.security_descriptor(ts::dacl_security_information);
  if (!task_security)
    return com_fail("read administrator task security descriptor: ", task_security.error());
  inspection.task_security = *task_security;
  return inspection;
}

bool verify_administrator_task(const AdministratorTaskSpec& spec,
                               const AdministratorTaskInspection& inspection) {
  if (inspection.task_name != spec.task_name) return false;
  // A principal named by account rather than SID is not resolved here: it
  // counts as a difference, and the task is registered anew.
  if (inspection.user_id.size() != spec.user_sid.size() ||
      !equal_ignoring_ascii_case(inspection.user_id, spec.user_sid))
    return false;
  if (normalize_task_path(inspection.executable) != normalize_task_path(spec.executable))
    return false;
  if (normalize_task_path(inspection.working_directory) !=
      normalize_task_path(spec.working_directory))
    return false;
  if (inspection.arguments != spec.arguments) return false;
  const bool settings_hold = inspection.action_count == 1 && inspection.trigger_count == 0 &&
                             inspection.allow_demand_start &&
                             !inspection.disallow_start_on_batteries && inspection.enabled &&
                             inspection.execution_time_limit == "PT0S" &&
                             inspection.interactive_token_logon &&
                             inspection.ignore_new_instances && inspection.highest_run_level &&
                             !inspection.start_when_available && !inspection.stop_on_batteries;
  if (!settings_hold) return false;
  const std::string expected = administrator_task_sddl(spec.user_sid);
  return task_security_matches(expected, inspection.folder_security) &&
         task_security_matches(expected, inspection.task_security);
}

core::Result<AdministratorTaskState> inspect_administrator_task_worker(
    const AdministratorTaskSpec& spec) {
  const ts::TaskService service = TRY(connect_task_scheduler());
  auto folder = service.get_folder(spec.folder_path);
  if (!folder) {
    if (ts::is_not_found(folder.error())) return AdministratorTaskState::missing;
    return com_fail("open administrator task folder: ", folder.error());
  }
  auto task = folder->get_task(spec.task_name);
  if (!task) {
    if (ts::is_not_found(task.error())) return AdministratorTaskState::missing;
    return com_fail("open administrator task: ", task.error());
  }
  const AdministratorTaskInspection inspection =
      TRY(inspect_administrator_task(*folder, *task, spec.task_name));
  return verify_administrator_task(spec, inspection) ? AdministratorTaskState::valid
                                                     : AdministratorTaskState::invalid;
}

core::Status delete_administrator_task(const AdministratorTaskSpec& spec) {
  const ts::TaskService service = TRY(connect_task_scheduler());
  auto folder = service.get_folder(spec.folder_path);
  if (!folder) {
    if (ts::is_not_found(folder.error())) return {};
    return com_fail("open administrator task folder for deletion: ", folder.error());
  }
  if (auto deleted = folder->delete_task(spec.task_name);
      !deleted && !ts::is_not_found(deleted.error()))
    return com_fail("delete administrator task: ", deleted.error());
  auto remaining = folder->get_task(spec.task_name);
  if (remaining) return core::fail(std::string("administrator task remained after deletion"));
  if (!ts::is_not_found(remaining.error()))
    return com_fail("confirm administrator task deletion: ", remaining.error());
  auto root = service.get_folder("\\");
  if (!root) return {};
  if (auto removed = root->delete_folder(spec.folder_name);
      !removed && !ts::is_not_found(removed.error())) {
    runtime_logging::log_semantic_event_for_target(
        runtime_logging::SemanticLogKind::degraded, "velquist_lib::windows_run_mode",
        "[windows-run-mode] event=administrator-task-folder stage=delete-empty-folder "
        "outcome=retained error=" +
            com_error_text("", removed.error()));
  }
  return {};
}

core::Result<AdministratorTaskState> run_administrator_task_inspection(AdministratorTaskSpec spec) {
  auto state = run_task_operation<AdministratorTaskState>(
      "inspect", "administrator task inspection timed out operation_id=", false,
      [spec = std::move(spec)](
          const AbandonFlag&) -> core::Result<AdministratorTaskState, AdministratorTaskError> {
        auto found = inspect_administrator_task_worker(spec);
        if (!found) return std::unexpected(AdministratorTaskError{found.error(), false});
        return *found;
      });
  if (!state) return core::fail(state.error().message);
  return *state;
}

core::Result<void, AdministratorTaskError> run_administrator_task_deletion(
    std::string_view identifier) {
  auto sid = platform::current_process_user_sid();
  if (!sid)
    return std::unexpected(
        AdministratorTaskError{platform::user_sid_failure_text(sid.error()), false});
  auto spec = resolve_administrator_task_spec(identifier, *sid);
  if (!spec) return std::unexpected(AdministratorTaskError{spec.error(), false});
  return run_task_operation<void>(
      "delete",
      "administrator task deletion timed out while deletion is settling operation_id=", true,
      [spec = std::move(*spec)](const AbandonFlag&) -> core::Result<void, AdministratorTaskError> {
        auto deleted = delete_administrator_task(spec);
        if (!deleted) return std::unexpected(AdministratorTaskError{deleted.error(), false});
        return {};
      });
}

}  // namespace velquist_lib::windows_run_mode
