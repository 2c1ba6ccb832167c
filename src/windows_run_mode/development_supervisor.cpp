#include "src/windows_run_mode/development_supervisor.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>
#include <utility>

#include "src/core/ascii.h"
#include "src/core/thread.h"
#include "src/desktop_app_identity/app_identity_facts.h"
#include "src/platform/kernel_objects.h"
#include "src/platform/process_image_path.h"
#include "src/platform/system_messages.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/windows_run_mode/process_identity.h"
#include "src/windows_run_mode/run_mode_log.h"
#include "src/windows_run_mode/single_instance_window.h"

namespace velquist_lib::windows_run_mode {

namespace {

namespace rl = runtime_logging;
using namespace std::chrono_literals;

constexpr auto successor_limit = 500ms;
constexpr auto successor_poll = 10ms;

// This process's executable in lower case and its account.
struct OwnIdentity {
  std::string image_path;
  std::string user_sid;
};

core::Result<OwnIdentity> own_identity(std::string_view side) {
  auto image = platform::query_process_image_path(platform::get_current_process_id());
  if (!image) return core::fail(fmt::format("observe development {} executable identity", side));
  auto sid = platform::current_process_user_sid();
  if (!sid) {
    return core::fail(fmt::format("observe development {} account: {}", side,
                                  platform::user_sid_failure_text(sid.error())));
  }
  return OwnIdentity{core::ascii_lowercase(*image), *sid};
}

bool matches_product_identity(platform::ProcessId process_id, std::string_view image_path,
                              std::string_view user_sid) {
  auto image = platform::query_process_image_path(process_id);
  if (!image || !equal_ignoring_ascii_case(core::ascii_lowercase(*image), image_path)) return false;
  auto process =
      platform::open_process(platform::process_access::query_limited_information, process_id);
  if (!process) return false;
  auto sid = platform::get_process_user_sid(*process);
  return sid && equal_ignoring_ascii_case(*sid, user_sid);
}

bool ended(std::uint32_t result) {
  return result == platform::wait_result::object_0 || result == platform::wait_result::abandoned;
}

std::uint32_t wait_without_limit(const platform::ProcessHandle& process) {
  auto waited = platform::wait_for_process(process, platform::infinite_wait_ms);
  return waited ? *waited : platform::wait_result::failed;
}

struct Supervision {
  std::string identifier;
  platform::ProcessId product_process_id = 0;
  platform::ProcessHandle product;
  OwnIdentity own;
  std::function<void()> exit_with_zero;
};

void run_development_product_supervisor(Supervision s) {
  for (;;) {
    const std::uint32_t result = wait_without_limit(s.product);
    s.product = platform::ProcessHandle();
    if (!ended(result)) {
      log_run_mode_line(
          rl::SemanticLogKind::degraded,
          fmt::format("[windows-run-mode] event=development-supervisor stage=wait "
                      "outcome=failed childPid={} error=wait for development product process "
                      "exit failed: {}",
                      s.product_process_id, result));
      s.exit_with_zero();
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + successor_limit;
    std::optional<std::string> last_error;
    std::optional<platform::ProcessId> adopted;
    while (!adopted) {
      if (auto found = find_development_successor(s.identifier, s.product_process_id,
                                                  s.own.image_path, s.own.user_sid)) {
        auto opened = open_process_for_exit_monitoring(*found, "development successor");
        if (!opened) {
          last_error = opened.error();
        } else if (find_development_successor(s.identifier, s.product_process_id, s.own.image_path,
                                              s.own.user_sid) == found) {
          s.product = std::move(*opened);
          adopted = found;
          break;
        } else {
          last_error = fmt::format("canonical route changed while adopting process {}", *found);
        }
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        if (last_error) {
          log_run_mode_line(
              rl::SemanticLogKind::degraded,
              fmt::format("[windows-run-mode] event=development-supervisor "
                          "stage=adopt-successor outcome=failed previousPid={} error={}",
                          s.product_process_id, *last_error));
        } else {
          log_run_mode_line(rl::SemanticLogKind::lifecycle,
                            fmt::format("[windows-run-mode] event=development-supervisor "
                                        "outcome=product-exited childPid={}",
                                        s.product_process_id));
        }
        s.exit_with_zero();
        return;
      }
      std::this_thread::sleep_for(successor_poll);
    }
    log_run_mode_line(rl::SemanticLogKind::lifecycle,
                      fmt::format("[windows-run-mode] event=development-supervisor "
                                  "outcome=successor-adopted previousPid={} childPid={}",
                                  s.product_process_id, *adopted));
    s.product_process_id = *adopted;
  }
}

}  // namespace

core::Result<platform::ProcessHandle> open_process_for_exit_monitoring(
    platform::ProcessId process_id, std::string_view label) {
  auto process = platform::open_process(platform::process_access::synchronize, process_id);
  if (!process) {
    return core::fail(fmt::format("open {} process for exit monitoring: {}", label,
                                  platform::win32_error_text(process.error().code)));
  }
  return std::move(*process);
}

std::optional<platform::ProcessId> find_development_successor(
    std::string_view identifier, platform::ProcessId current_process_id,
    std::string_view image_path, std::string_view user_sid) {
  const platform::Hwnd window = platform::find_window(single_instance_window_class(identifier),
                                                      single_instance_window_title(identifier));
  if (!window) return std::nullopt;
  platform::ProcessId owner = 0;
  if (platform::get_window_thread_process_id(window, &owner) == 0 || owner == 0 ||
      owner == current_process_id)
    return std::nullopt;
  if (!matches_product_identity(owner, image_path, user_sid)) return std::nullopt;
  return owner;
}

core::Status start_development_product_supervisor(std::string identifier,
                                                  platform::ProcessId product_process_id,
                                                  std::function<void()> exit_with_zero) {
  OwnIdentity own = TRY(own_identity("supervisor"));
  platform::ProcessHandle product =
      TRY(open_process_for_exit_monitoring(product_process_id, "development product"));
  Supervision supervision{std::move(identifier), product_process_id, std::move(product),
                          std::move(own), exit_with_zero};
  auto shared = std::make_shared<Supervision>(std::move(supervision));
  auto started = core::spawn_named_thread("vq-development-product-supervisor", [shared] {
    run_development_product_supervisor(std::move(*shared));
  });
  if (!started) {
    exit_with_zero();
    return core::fail("start development product supervisor: " + started.error().text());
  }
  return {};
}

core::Status start_development_supervisor_watchdog(std::string_view identifier,
                                                   platform::ProcessId supervisor_process_id,
                                                   std::function<void()> exit_with_zero) {
  if (!desktop_app_identity::is_development_app_identifier(identifier))
    return core::fail(std::string("development supervisor is only valid for development builds"));
  const OwnIdentity own = TRY(own_identity("product"));
  if (!matches_product_identity(supervisor_process_id, own.image_path, own.user_sid)) {
    return core::fail(
        std::string("development supervisor identity does not match the product runtime"));
  }
  auto supervisor = std::make_shared<platform::ProcessHandle>(
      TRY(open_process_for_exit_monitoring(supervisor_process_id, "development supervisor")));
  auto started = core::spawn_named_thread(
      "vq-development-supervisor-watchdog", [supervisor, supervisor_process_id, exit_with_zero] {
        const std::uint32_t result = wait_without_limit(*supervisor);
        *supervisor = platform::ProcessHandle();
        if (ended(result)) {
          log_run_mode_line(rl::SemanticLogKind::lifecycle,
                            fmt::format("[windows-run-mode] event=development-watchdog "
                                        "outcome=supervisor-exited supervisorPid={}",
                                        supervisor_process_id));
        } else {
          log_run_mode_line(
              rl::SemanticLogKind::degraded,
              fmt::format("[windows-run-mode] event=development-watchdog stage=wait "
                          "outcome=failed supervisorPid={} error=wait for development "
                          "supervisor process exit failed: {}",
                          supervisor_process_id, result));
        }
        exit_with_zero();
      });
  if (!started)
    return core::fail("start development supervisor watchdog: " + started.error().text());
  return {};
}

}  // namespace velquist_lib::windows_run_mode
