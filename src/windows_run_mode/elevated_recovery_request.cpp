#include "src/windows_run_mode/elevated_recovery_request.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <thread>

#include "src/core/uuid.h"
#include "src/platform/elevation_launch.h"
#include "src/platform/environment.h"
#include "src/platform/loopback_socket.h"
#include "src/platform/processes.h"
#include "src/platform/system_messages.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/windows_run_mode/elevation_hresult.h"
#include "src/windows_run_mode/process_identity.h"
#include "src/windows_run_mode/run_mode_messages.h"
#include "src/windows_run_mode/run_mode_protocol.h"

namespace velquist_lib::windows_run_mode {

namespace {

namespace rl = runtime_logging;
using namespace std::chrono_literals;

constexpr auto connect_limit = 15s;
constexpr auto helper_accept_poll = 20ms;
constexpr auto hello_limit = 1s;
constexpr auto grant_write_limit = 1s;
constexpr auto preflight_limit = 15s;
constexpr auto result_limit = 20s;
// The hello names the target this launch asked about, under its token.
core::Status check_hello(platform::LoopbackSocket& connection, const std::string& token,
                         const RecoveryTarget& target) {
  const core::Json hello = TRY(read_run_mode_protocol_object(connection));
  for (const char* member : {"token", "process_id", "creation_time"}) {
    if (!hello.contains(member))
      return core::fail(parse_failure(fmt::format("missing field `{}`", member)));
  }
  const bool matches = hello["token"].is_string() && hello["token"].get<std::string>() == token &&
                       hello["process_id"].is_number_unsigned() &&
                       hello["process_id"].get<std::uint64_t>() == target.process_id &&
                       hello["creation_time"].is_number_unsigned() &&
                       hello["creation_time"].get<std::uint64_t>() == target.creation_time;
  if (!matches)
    return core::fail(std::string("elevated recovery helper handshake did not match its target"));
  return {};
}

// The helper's connection, once it comes; or why it never will.
core::Result<platform::LoopbackSocket> await_helper(platform::LoopbackListener& receiver,
                                                    const platform::ProcessHandle& helper) {
  const auto deadline = std::chrono::steady_clock::now() + connect_limit;
  for (;;) {
    auto accepted = receiver.try_accept();
    if (!accepted) return core::fail("accept elevated recovery result: " + accepted.error().text());
    if (*accepted) return std::move(**accepted);
    auto waited = platform::wait_for_process(helper, 0);
    const std::uint32_t result = waited ? *waited : platform::wait_result::failed;
    if (result == platform::wait_result::timeout) {
      if (std::chrono::steady_clock::now() >= deadline)
        return core::fail(std::string("elevated recovery helper did not connect to its requester"));
      std::this_thread::sleep_for(helper_accept_poll);
      continue;
    }
    if (result == platform::wait_result::object_0) {
      auto code = platform::get_exit_code_process(helper);
      if (!code)
        return core::fail("read elevated recovery helper exit: " +
                          platform::win32_error_text(code.error().code));
      return core::fail(
          fmt::format("elevated recovery helper exited before reporting (exit code {})", *code));
    }
    return core::fail(
        fmt::format("wait for elevated recovery helper failed: WAIT_EVENT({})", result));
  }
}

// Hello, the helper's preflight, the grant, and its result.
core::Status run_exchange(platform::LoopbackSocket& connection, const std::string& token,
                          const RecoveryTarget& target) {
  if (auto set = connection.set_receive_timeout(hello_limit); !set)
    return core::fail("configure elevated recovery handshake: " + set.error().text());
  if (auto set = connection.set_send_timeout(grant_write_limit); !set)
    return core::fail("configure elevated recovery grant: " + set.error().text());
  TRY(check_hello(connection, token, target));

  if (auto set = connection.set_receive_timeout(preflight_limit); !set)
    return core::fail("configure elevated recovery approval read: " + set.error().text());
  auto preflight = read_recovery_helper_event(connection);
  if (!preflight) return core::fail("receive elevated recovery preflight: " + preflight.error());
  if (const auto* ready = std::get_if<RecoveryHelperReady>(&*preflight);
      ready && ready->token == token) {
    TRY(write_run_mode_token_message(connection, token));
  } else if (const auto* finished = std::get_if<RecoveryHelperFinished>(&*preflight);
             finished && finished->token == token && finished->error) {
    // The helper refused before anything was granted.
    return core::fail(*finished->error);
  } else {
    return core::fail(std::string("elevated recovery preflight did not match its grant"));
  }

  if (auto set = connection.set_receive_timeout(result_limit); !set)
    return core::fail("configure elevated recovery result read: " + set.error().text());
  auto result = read_recovery_helper_event(connection);
  if (!result) {
    auto ended = platform::wait_for_process(target.process, 0);
    if (ended && *ended == platform::wait_result::object_0) {
      VQ_LOG_SEMANTIC(
          rl::SemanticLogKind::degraded,
          "[single-instance] elevated recovery result unavailable after target exit: {}",
          result.error());
      return {};
    }
    return core::fail("receive elevated recovery result: " + result.error());
  }
  const auto* finished = std::get_if<RecoveryHelperFinished>(&*result);
  if (!finished || finished->token != token)
    return core::fail(std::string("elevated recovery result did not match its grant"));
  if (finished->error) return core::fail(*finished->error);
  return {};
}

}  // namespace

core::Status run_elevated_hung_primary_recovery(const RecoveryTarget& target,
                                                std::string_view request_id) {
  auto executable = platform::current_executable_path();
  if (!executable)
    return core::fail("read recovery helper executable: " + executable.error().text());
  auto own = platform::open_process(
      platform::process_access::synchronize | platform::process_access::query_limited_information,
      platform::current_process_id());
  if (!own)
    return core::fail("open recovery requester: " + platform::win32_error_text(own.error().code));
  const std::uint64_t own_creation_time = TRY(read_process_creation_time(*own));

  auto receiver = platform::LoopbackListener::listen();
  if (!receiver)
    return core::fail("bind elevated recovery result receiver: " + receiver.error().text());
  const std::string token = core::new_uuid_v4_text();
  const std::string parameters =
      fmt::format("{}{}:{}:routed:{}:{}:{}:{}:{}", recovery_helper_switch, target.process_id,
                  target.creation_time, request_id, receiver->port(), token, own->process_id(),
                  own_creation_time);

  auto helper =
      platform::launch_elevated(executable->string(), parameters, platform::ElevatedWindow::hidden);
  if (!helper) {
    if (hresult_from_win32(helper.error().code) == hresult_cancelled)
      return core::fail(std::string("administrator confirmation was cancelled"));
    return core::fail("start elevated recovery helper: " +
                      platform::win32_error_text(helper.error().code));
  }
  if (!*helper) return core::fail(std::string("elevated recovery helper has no process handle"));
  platform::LoopbackSocket connection = TRY(await_helper(*receiver, *helper));
  const core::Status exchanged = run_exchange(connection, token, target);
  connection.close();
  return exchanged;
}

}  // namespace velquist_lib::windows_run_mode
