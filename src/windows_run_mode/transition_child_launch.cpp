#include "src/windows_run_mode/transition_child_launch.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "src/core/base64.h"
#include "src/platform/elevation_launch.h"
#include "src/platform/environment.h"
#include "src/platform/kernel_objects.h"
#include "src/platform/system_messages.h"
#include "src/platform/task_scheduler.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/windows_run_mode/administrator_task_inspection.h"
#include "src/windows_run_mode/administrator_task_operation.h"
#include "src/windows_run_mode/elevation_hresult.h"
#include "src/windows_run_mode/process_integrity.h"
#include "src/windows_run_mode/run_mode_log.h"
#include "src/windows_run_mode/transition_arguments.h"

namespace velquist_lib::windows_run_mode {

namespace {

namespace ts = platform::task_scheduler;
namespace rl = runtime_logging;
using namespace std::chrono_literals;

constexpr auto ready_wait = 15s;
constexpr auto child_accept_poll = 20ms;
constexpr auto ready_read_limit = 2000ms;
constexpr auto ready_write_limit = 2s;
constexpr std::string_view launch_timeout_text =
    "administrator task launch dispatch unknown operation_id=";

// "started", or the launch's outcome.
using RouteEnd = std::optional<ChildLaunchOutcome>;

RouteEnd administrator_route(std::string_view identifier, TransitionChildContext& context,
                             const std::string& executable) {
  auto sid = platform::current_process_user_sid();
  if (!sid) return ChildLaunchOutcome(platform::user_sid_failure_text(sid.error()));
  auto spec = resolve_administrator_task_spec(identifier, *sid);
  if (!spec) return ChildLaunchOutcome(spec.error());
  auto state = run_administrator_task_inspection(*spec);
  if (!state) {
    log_run_mode_line(
        rl::SemanticLogKind::degraded,
        "[windows-run-mode] event=administrator-task stage=inspect outcome=failed error=" +
            state.error());
    return ChildLaunchOutcome(RunModeTransitionFailure::administrator_task_launch_failed);
  }
  if (*state == AdministratorTaskState::valid) {
    context.repair_administrator_task = false;
    if (auto launched =
            run_administrator_task_launch(*spec, encode_administrator_task_payload(context));
        !launched) {
      log_run_mode_line(
          rl::SemanticLogKind::degraded,
          "[windows-run-mode] event=administrator-task stage=launch outcome=failed error=" +
              launched.error());
      return ChildLaunchOutcome(RunModeTransitionFailure::administrator_task_launch_failed);
    }
    return std::nullopt;
  }
  context.repair_administrator_task = true;
  auto elevated = platform::launch_elevated(executable, build_transition_child_arguments(context));
  if (!elevated) {
    const std::uint32_t hresult = hresult_from_win32(elevated.error().code);
    if (hresult == hresult_cancelled) return ChildLaunchOutcome(ConfirmationCancelled{});
    return ChildLaunchOutcome("request administrator launch: " +
                              platform::win32_error_text(elevated.error().code));
  }
  return std::nullopt;
}

// Which process the shell's launch takes its token from, and at what integrity.
void log_pre_launch(const std::string& diagnostic_id, platform::ProcessId explorer) {
  const auto rid = explorer == 0 ? std::nullopt : process_integrity_rid(explorer);
  log_run_mode_line(
      rl::SemanticLogKind::lifecycle,
      fmt::format("[windows-run-mode] event=ordinary-launch-diagnostic diagnosticId={} "
                  "stage=pre-launch outcome=observed launchAuthority=explorer-com "
                  "explorerPid={} explorerIntegrityRid={}",
                  diagnostic_id, explorer, rid ? std::to_string(*rid) : "unavailable"));
}

RouteEnd ordinary_route(const TransitionChildContext& context, const std::string& executable,
                        const std::string& diagnostic_id) {
  std::error_code failed;
  const std::string directory = std::filesystem::current_path(failed).string();
  if (auto launched = platform::launch_through_desktop_shell(
          executable, build_transition_child_arguments(context), directory,
          [&diagnostic_id](platform::ProcessId explorer) {
            log_pre_launch(diagnostic_id, explorer);
          });
      !launched) {
    return ChildLaunchOutcome(launched.error());
  }
  return std::nullopt;
}

ChildLaunchOutcome wait_for_child(const TransitionChildContext& context,
                                  platform::LoopbackListener listener) {
  const auto deadline = std::chrono::steady_clock::now() + ready_wait;
  platform::LoopbackSocket connection;
  for (;;) {
    auto accepted = listener.try_accept();
    if (!accepted) return RunModeTransitionFailure::launch_failed;
    if (!*accepted) {
      if (std::chrono::steady_clock::now() >= deadline) return std::string(ready_timeout_text);
      std::this_thread::sleep_for(child_accept_poll);
      continue;
    }
    if (!(*accepted)->peer_is_loopback()) continue;
    connection = std::move(**accepted);
    break;
  }
  if (!connection.set_receive_timeout(ready_read_limit) ||
      !connection.set_send_timeout(ready_write_limit))
    return std::string(child_handshake_rejected_text);
  auto ready = read_child_ready_message(connection);
  if (!ready || ready->parent_process_id != context.parent_process_id ||
      ready->token != context.token || ready->target != context.target)
    return std::string(child_handshake_rejected_text);
  if (!ready->failure) {
    return ChildLaunched{std::make_shared<platform::LoopbackSocket>(std::move(connection)),
                         std::move(*ready)};
  }
  switch (*ready->failure) {
    case RunModeTransitionFailure::administrator_account_mismatch:
    case RunModeTransitionFailure::administrator_task_registration_failed:
    case RunModeTransitionFailure::administrator_task_revocation_failed:
      return *ready->failure;
    default:
      return std::string(child_handshake_rejected_text);
  }
}

}  // namespace

std::string build_transition_child_arguments(const TransitionChildContext& context) {
  return fmt::format(
      "{0}token={1} {0}port={2} {0}target={3} {0}persist={4} {0}parent={5} "
      "{0}development-supervisor={6} {0}initial-preference={7} {0}repair-task={8}",
      transition_switch_prefix, context.token, context.port, run_mode_text(context.target),
      context.persist_preference ? 1 : 0, context.parent_process_id,
      context.development_supervisor_process_id.value_or(0),
      run_mode_text(context.initial_preference), context.repair_administrator_task ? 1 : 0);
}

std::string encode_administrator_task_payload(const TransitionChildContext& context) {
  return core::base64_encode(to_json(context).dump(), core::Base64Alphabet::url_safe,
                             core::Base64Padding::unpadded);
}

core::Status run_administrator_task_launch(const AdministratorTaskSpec& spec,
                                           const std::string& payload) {
  auto launched = run_task_operation<void>(
      "launch", launch_timeout_text, true,
      [spec, payload](const AbandonFlag&) -> core::Result<void, AdministratorTaskError> {
        auto fail = [](std::string text) {
          return std::unexpected(AdministratorTaskError{std::move(text), false});
        };
        auto service = connect_task_scheduler();
        if (!service) return fail(service.error());
        auto folder = service->get_folder(spec.folder_path);
        if (!folder)
          return fail(
              com_error_text("open administrator task folder for launch: ", folder.error()));
        auto task = folder->get_task(spec.task_name);
        if (!task)
          return fail(com_error_text("open administrator task for launch: ", task.error()));
        auto inspection = inspect_administrator_task(*folder, *task, spec.task_name);
        if (!inspection) return fail(inspection.error());
        if (!verify_administrator_task(spec, *inspection))
          return fail("administrator task changed before launch");
        if (auto ran = task->run(payload); !ran)
          return fail(com_error_text("run administrator task: ", ran.error()));
        return {};
      });
  if (launched) return {};
  if (launched.error().message.starts_with(launch_timeout_text)) {
    log_run_mode_line(
        rl::SemanticLogKind::degraded,
        "[windows-run-mode] event=administrator-task stage=launch outcome=dispatch-unknown "
        "operation_id=" +
            launched.error().message.substr(launch_timeout_text.size()));
    return {};
  }
  return core::fail(launched.error().message);
}

ChildLaunchOutcome launch_transition_child(std::string_view identifier,
                                           TransitionChildContext& context,
                                           const std::string& diagnostic_id,
                                           platform::LoopbackListener listener) {
  auto executable = platform::current_executable_path();
  if (!executable) return "resolve current executable: " + executable.error().text();
  const RouteEnd ended = context.target == WindowsRunMode::administrator
                             ? administrator_route(identifier, context, executable->string())
                             : ordinary_route(context, executable->string(), diagnostic_id);
  if (ended) return *ended;
  return wait_for_child(context, std::move(listener));
}

}  // namespace velquist_lib::windows_run_mode
