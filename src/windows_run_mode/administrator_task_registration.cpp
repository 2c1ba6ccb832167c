#include "src/windows_run_mode/administrator_task_registration.h"

#include "src/platform/kernel_objects.h"
#include "src/platform/processes.h"
#include "src/platform/system_messages.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/windows_run_mode/administrator_task_inspection.h"
#include "src/windows_run_mode/process_integrity.h"
#include "src/windows_run_mode/run_mode_log.h"
#include "src/windows_run_mode/task_security.h"

namespace velquist_lib::windows_run_mode {

namespace ts = platform::task_scheduler;

namespace {

constexpr std::string_view task_author = "Velquist";
constexpr std::string_view task_description =
    "Start Velquist as administrator after this startup option is enabled.";

std::string_view register_step_text(ts::DefinitionStep step) {
  using Step = ts::DefinitionStep;
  switch (step) {
    case Step::new_task:
      return "create administrator task definition: ";
    case Step::open_registration_info:
      return "open administrator task registration info: ";
    case Step::configure_registration_info:
      return "configure administrator task registration info: ";
    case Step::open_settings:
      return "open administrator task settings: ";
    case Step::configure_settings:
      return "configure administrator task settings: ";
    case Step::open_principal:
      return "open administrator task principal: ";
    case Step::configure_principal:
      return "configure administrator task principal: ";
    case Step::open_actions:
      return "open administrator task actions: ";
    case Step::create_exec_action:
      return "create administrator task exec action: ";
    case Step::configure_exec_action:
      return "configure administrator task exec action: ";
    default:
      return "register administrator task: ";
  }
}

ts::NewTaskDefinition task_definition(const AdministratorTaskSpec& spec) {
  ts::NewTaskDefinition definition;
  definition.author = std::string(task_author);
  definition.description = std::string(task_description);
  definition.settings.allow_demand_start = true;
  definition.settings.multiple_instances = ts::instances_ignore_new;
  definition.settings.stop_if_going_on_batteries = false;
  definition.settings.disallow_start_if_on_batteries = false;
  definition.settings.start_when_available = false;
  definition.settings.execution_time_limit = "PT0S";
  definition.settings.enabled = true;
  definition.user_id = spec.user_sid;
  definition.logon_type = ts::logon_interactive_token;
  definition.run_level = ts::run_level_highest;
  definition.action = ts::ExecActionValues{spec.executable.string(), spec.arguments,
                                           spec.working_directory.string()};
  return definition;
}

// The folder, made when missing, with its DACL set back when it differs.
core::Result<ts::TaskFolder> open_task_folder(const ts::TaskService& service,
                                              const ts::TaskFolder& root,
                                              const AdministratorTaskSpec& spec,
                                              const std::string& sddl) {
  auto opened = service.get_folder(spec.folder_path);
  if (!opened && !ts::is_not_found(opened.error()))
    return com_fail("open administrator task folder: ", opened.error());
  auto folder = opened ? std::move(opened) : root.create_folder(spec.folder_name, sddl);
  if (!folder) return com_fail("create administrator task folder: ", folder.error());
  auto security = folder->security_descriptor(ts::dacl_security_information);
  if (!security)
    return com_fail("read administrator task folder security descriptor: ", security.error());
  if (task_security_matches(sddl, *security)) return std::move(*folder);
  if (auto repaired = folder->set_security_descriptor(sddl); !repaired)
    return com_fail("repair administrator task folder security: ", repaired.error());
  security = folder->security_descriptor(ts::dacl_security_information);
  if (!security)
    return com_fail("read repaired administrator task folder security: ", security.error());
  if (!task_security_matches(sddl, *security))
    return core::fail(std::string("administrator task folder failed strict security readback"));
  return std::move(*folder);
}

core::Status register_steps(const AdministratorTaskSpec& spec, const AbandonFlag& abandoned) {
  const ts::TaskService service = TRY(connect_task_scheduler());
  auto root = service.get_folder("\\");
  if (!root) return com_fail("open Task Scheduler root: ", root.error());
  const std::string sddl = administrator_task_sddl(spec.user_sid);
  const ts::TaskFolder folder = TRY(open_task_folder(service, *root, spec, sddl));
  if (abandoned->load())
    return core::fail(std::string("administrator task registration cancelled before mutation"));
  auto task = folder.register_task_definition(service, spec.task_name, task_definition(spec),
                                              ts::create_or_update | ts::dont_add_principal_ace,
                                              spec.user_sid, ts::logon_interactive_token, sddl);
  if (!task) return com_fail(register_step_text(task.error().step), task.error().error);
  const AdministratorTaskInspection inspection =
      TRY(inspect_administrator_task(folder, *task, spec.task_name));
  if (!verify_administrator_task(spec, inspection))
    return core::fail(std::string("registered administrator task failed strict readback"));
  if (abandoned->load())
    return core::fail(std::string("administrator task registration settled after its deadline"));
  return {};
}

}  // namespace

core::Result<void, AdministratorTaskError> register_administrator_task(
    const AdministratorTaskSpec& spec, const AbandonFlag& abandoned) {
  auto registered = register_steps(spec, abandoned);
  if (registered) return {};
  // Whatever failed, no task of that name stays behind.
  auto cleaned = delete_administrator_task(spec);
  if (cleaned) return std::unexpected(AdministratorTaskError{registered.error(), false});
  return std::unexpected(AdministratorTaskError{
      registered.error() + "; administrator task cleanup failed: " + cleaned.error(), true});
}

core::Result<void, AdministratorTaskError> run_administrator_task_registration(
    AdministratorTaskSpec spec) {
  return run_task_operation<void>(
      "register",
      "administrator task registration timed out while cleanup is settling operation_id=", true,
      [spec = std::move(spec)](const AbandonFlag& abandoned) {
        return register_administrator_task(spec, abandoned);
      });
}

core::Result<bool, AdministratorTaskError> ensure_administrator_task(std::string_view identifier) {
  auto rid = current_process_integrity_rid();
  if (!rid || *rid < platform::integrity_rid_high)
    return std::unexpected(AdministratorTaskError{
        "administrator task can only be registered by an elevated process", false});
  auto sid = platform::current_process_user_sid();
  if (!sid)
    return std::unexpected(
        AdministratorTaskError{platform::user_sid_failure_text(sid.error()), false});
  auto spec = resolve_administrator_task_spec(identifier, *sid);
  if (!spec) return std::unexpected(AdministratorTaskError{spec.error(), false});
  auto state = run_administrator_task_inspection(*spec);
  if (!state) return std::unexpected(AdministratorTaskError{state.error(), false});
  if (*state == AdministratorTaskState::valid) return false;
  if (auto registered = run_administrator_task_registration(std::move(*spec)); !registered)
    return std::unexpected(registered.error());
  return true;
}

RunModeTransitionFailure report_administrator_task_registration_failure(
    const AdministratorTaskError& error) {
  const RunModeTransitionFailure failure =
      error.unsettled ? RunModeTransitionFailure::administrator_task_revocation_failed
                      : RunModeTransitionFailure::administrator_task_registration_failed;
  runtime_logging::log_semantic_event_for_target(
      runtime_logging::SemanticLogKind::degraded, run_mode_log_target,
      "[windows-run-mode] event=administrator-task stage=register outcome=failed failure=" +
          std::string(failure_text(failure)) + " error=" + error.message);
  return failure;
}

core::Result<bool, RunModeTransitionFailure> repair_administrator_task_for_child(
    std::string_view identifier, WindowsRunMode target, bool repair_requested) {
  if (target != WindowsRunMode::administrator) return false;
  auto sid = platform::current_process_user_sid();
  if (!sid) {
    runtime_logging::log_semantic_event_for_target(
        runtime_logging::SemanticLogKind::degraded, run_mode_log_target,
        "[windows-run-mode] event=administrator-task stage=current-user outcome=failed error=" +
            platform::user_sid_failure_text(sid.error()));
    return std::unexpected(RunModeTransitionFailure::administrator_task_registration_failed);
  }
  if (!repair_requested) return false;
  auto rid = current_process_integrity_rid();
  if (!rid || *rid < platform::integrity_rid_high)
    return std::unexpected(RunModeTransitionFailure::target_integrity_mismatch);
  auto spec = resolve_administrator_task_spec(identifier, *sid);
  if (!spec) {
    runtime_logging::log_semantic_event_for_target(
        runtime_logging::SemanticLogKind::degraded, run_mode_log_target,
        "[windows-run-mode] event=administrator-task stage=build-spec outcome=failed error=" +
            spec.error());
    return std::unexpected(RunModeTransitionFailure::administrator_task_registration_failed);
  }
  if (auto registered = run_administrator_task_registration(std::move(*spec)); !registered)
    return std::unexpected(report_administrator_task_registration_failure(registered.error()));
  return true;
}

}  // namespace velquist_lib::windows_run_mode
