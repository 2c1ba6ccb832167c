#include "src/lib/recovery_helper_session.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>

#include "src/core/json_reader.h"
#include "src/log_redaction/redaction.h"
#include "src/platform/environment.h"
#include "src/platform/kernel_objects.h"
#include "src/platform/loopback_socket.h"
#include "src/platform/processes.h"
#include "src/platform/system_messages.h"
#include "src/platform/windowing.h"
#include "src/windows_run_mode/hung_primary_recovery.h"
#include "src/windows_run_mode/process_identity.h"
#include "src/windows_run_mode/run_mode_messages.h"
#include "src/windows_run_mode/run_mode_protocol.h"
#include "src/windows_run_mode/unrouted_recovery_target.h"

namespace velquist_lib {

namespace {

namespace wrm = windows_run_mode;
using namespace std::chrono_literals;

constexpr std::size_t reported_error_limit = 1024;
constexpr std::uint32_t wm_null = 0x0000;

// The requester's process, kept open for the whole session.
struct Requester {
  platform::ProcessHandle process;
  std::uint64_t creation_time = 0;
};

core::Result<Requester> check_requester(const RecoveryHelperArgument& argument) {
  auto process = platform::open_process(
      platform::process_access::synchronize | platform::process_access::query_limited_information,
      argument.requester_process_id);
  if (!process)
    return core::fail("open recovery requester: " +
                      platform::win32_error_text(process.error().code));
  TRY(wrm::verify_existing_process_identity(argument.requester_process_id));
  const std::uint64_t created = TRY(wrm::read_process_creation_time(*process));
  if (created != argument.requester_creation_time)
    return core::fail(std::string("recovery requester changed"));
  return Requester{std::move(*process), created};
}

bool requester_still_runs(const Requester& requester) {
  auto waited = platform::wait_for_process(requester.process, 0);
  if (!waited || *waited != platform::wait_result::timeout) return false;
  auto created = wrm::read_process_creation_time(requester.process);
  return created && *created == requester.creation_time;
}

core::Result<wrm::RecoveryTarget> observe_target(const RecoveryHelperArgument& argument,
                                                 std::string_view app_identifier,
                                                 const core::Clock& clock) {
  if (argument.target_mode == "routed") {
    const platform::Hwnd window = wrm::locate_existing_single_instance_window(app_identifier);
    if (!window) return core::fail(std::string("recovery target no longer owns the app"));
    return wrm::observe_single_instance_window_process(app_identifier, window);
  }
  if (argument.target_mode == "unrouted" && argument.route_detail == "none") {
    auto target = TRY(wrm::open_unrouted_recovery_target(app_identifier, true,
                                                         argument.requester_process_id, clock));
    if (!target) return core::fail(std::string("unrouted recovery target is no longer unique"));
    return std::move(*target);
  }
  return core::fail(std::string("invalid recovery helper target mode"));
}

// A window that answers a null message within the probe limit is not hung.
bool answers(const wrm::RecoveryTarget& target) {
  if (!target.window) return false;
  return static_cast<bool>(platform::send_message_timeout(
      target.window, wm_null, 0, 0, platform::smto::abortifhung, wrm::hang_probe_limit_ms));
}

// The grant as an object or as an array of its one value.
core::Result<std::string> read_grant_token(platform::LoopbackSocket& socket) {
  const std::string line = TRY(wrm::read_run_mode_protocol_line(socket));
  auto parsed = core::parse_json(line);
  if (!parsed) return core::fail(wrm::parse_failure(parsed.error().text()));
  if (parsed->is_array() && parsed->size() == 1 && (*parsed)[0].is_string())
    return (*parsed)[0].get<std::string>();
  auto grant = wrm::token_message_from_json(*parsed);
  if (!grant) return core::fail(wrm::parse_failure(grant.error()));
  return grant->token;
}

core::Status terminate_recovery_target(const RecoveryHelperArgument& argument,
                                       std::string_view app_identifier,
                                       platform::LoopbackSocket& socket, const core::Clock& clock) {
  const Requester requester = TRY(check_requester(argument));
  const wrm::RecoveryTarget target = TRY(observe_target(argument, app_identifier, clock));
  if (target.process_id != argument.target_process_id ||
      target.creation_time != argument.target_creation_time)
    return core::fail(std::string("recovery target changed"));
  if (answers(target)) return core::fail(std::string("recovery target became responsive"));
  if (!TRY(wrm::observe_existing_primary_process(app_identifier, target, clock)))
    return core::fail(std::string("recovery target no longer owns the app"));
  if (!requester_still_runs(requester))
    return core::fail(std::string("recovery requester exited before termination"));

  TRY(wrm::write_recovery_helper_event(socket, wrm::RecoveryHelperReady{argument.token}));
  if (TRY(read_grant_token(socket)) != argument.token)
    return core::fail(std::string("elevated recovery grant token did not match"));

  if (!requester_still_runs(requester))
    return core::fail(std::string("recovery requester exited after granting termination"));
  if (!TRY(wrm::observe_existing_primary_process(app_identifier, target, clock)))
    return core::fail(std::string("recovery target changed after granting termination"));
  if (answers(target))
    return core::fail(std::string("recovery target became responsive after granting termination"));
  const auto ended =
      TRY(wrm::terminate_existing_process_checked(target.creation_time, target.process_id));
  if (ended == wrm::TerminationResult::access_denied)
    return core::fail(std::string("access to the existing process was denied"));
  auto waited = platform::wait_for_process(target.process, wrm::recovery_wait_limit_ms);
  const std::uint32_t result = waited ? *waited : platform::wait_result::failed;
  if (result != platform::wait_result::object_0)
    return core::fail("recovery target did not exit: WAIT_EVENT(" + std::to_string(result) + ")");
  return {};
}

// The text the requester gets: redacted, and no longer than the limit in
// characters, cut on a character boundary.
std::string reported_error(const std::string& error) {
  std::string text = log_redaction::redact_diagnostic_text(error);
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (characters++ == reported_error_limit) {
      text.resize(at);
      break;
    }
  }
  return text;
}

}  // namespace

RecoveryHelperExit run_recovery_helper(const RecoveryHelperArgument& argument,
                                       std::string_view app_identifier, const core::Clock& clock) {
  auto socket = platform::LoopbackSocket::connect(argument.result_port, 1s);
  if (!socket) return {2, "connect elevated recovery requester: " + socket.error().text()};
  if (auto set = socket->set_receive_timeout(5s); !set)
    return {2, "configure elevated recovery grant read: " + set.error().text()};
  if (auto set = socket->set_send_timeout(1s); !set)
    return {2, "configure elevated recovery report: " + set.error().text()};
  core::Json hello = core::Json::object();
  hello["token"] = argument.token;
  hello["process_id"] = argument.target_process_id;
  hello["creation_time"] = argument.target_creation_time;
  if (auto sent = wrm::write_run_mode_protocol_message(*socket, hello); !sent)
    return {2, sent.error()};

  const core::Status terminated =
      terminate_recovery_target(argument, app_identifier, *socket, clock);
  const wrm::RecoveryHelperFinished finished{
      argument.token,
      terminated ? std::nullopt : std::optional<std::string>(reported_error(terminated.error()))};
  const core::Status reported = wrm::write_recovery_helper_event(*socket, finished);
  socket->close();
  if (terminated && reported) return {0, {}};
  if (reported) return {2, terminated.error()};
  if (terminated) return {2, "report recovery result after termination: " + reported.error()};
  return {2, terminated.error() + "; report recovery result: " + reported.error()};
}

}  // namespace velquist_lib
