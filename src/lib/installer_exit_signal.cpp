#include "src/lib/installer_exit_signal.h"

#include <fmt/format.h>

#include <array>
#include <fstream>
#include <system_error>
#include <thread>

#include "src/app_lifecycle/app_lifecycle.h"
#include "src/core/random.h"
#include "src/platform/desktop_types.h"
#include "src/platform/kernel_objects.h"
#include "src/core/thread.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib {

namespace {

namespace rl = runtime_logging;

std::string system_error_text(platform::Win32Error error) {
  return "(" + platform::hresult_hex(platform::hresult_from_win32(error.code)) + ")";
}

// A version-4 UUID's 32 lower-case digits, no hyphens.
std::string new_exit_token() {
  std::array<std::uint8_t, 16> bytes{};
  core::fill_random_bytes(bytes);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  std::string token;
  for (std::uint8_t byte : bytes) token += fmt::format("{:02x}", byte);
  return token;
}

void run_installer_exit_signal_wait(shell::App::Link app, platform::KernelHandle event) {
  core::name_current_thread("installer-exit-signal");
  auto waited = platform::wait_for_single_object(event, platform::infinite_wait_ms);
  const std::uint32_t result = waited ? *waited : platform::wait_result::failed;
  if (result == platform::wait_result::object_0) {
    const bool posted = app.run([](shell::App& live) {
      live.post_to_main_thread(
          [&live] { commands::app_lifecycle::prepare_application_exit(live, "installer_exit_signal"); });
    });
    if (!posted) {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[installer] dispatch dedicated exit signal failed: {}",
                      "the application has ended");
    }
  } else {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[installer] dedicated exit signal wait failed: WAIT_EVENT({})",
                    result);
  }
  (void)platform::close_handle(event);
}

core::Status arm(shell::App& app, const InstallerExitSignalInputs& inputs) {
  auto sid = platform::current_process_user_sid();
  if (!sid) return core::fail("read current process user SID: " + system_error_text(sid.error()));
  const std::string name = std::string(installer_exit_event_prefix) + new_exit_token();
  auto created = platform::create_event_with_security(name, false, false, installer_exit_event_sddl(*sid));
  if (!created) {
    // The descriptor is built first: its failure and the event's read alike
    // as the system's error of the call that failed.
    return core::fail("create event: " + system_error_text(created.error()));
  }
  const platform::KernelHandle event = created->handle;
  auto close_and_fail = [event](std::string text) -> core::Status {
    (void)platform::close_handle(event);
    return core::fail(std::move(text));
  };
  auto root = inputs.resolve_local_data_root ? inputs.resolve_local_data_root()
                                             : core::Result<std::filesystem::path>(core::fail("no local data root"));
  if (!root) return close_and_fail(root.error());
  std::error_code error;
  std::filesystem::create_directories(*root, error);
  if (error) return close_and_fail("create signal directory: " + error.message());
  {
    std::ofstream file(*root / installer_exit_signal_file, std::ios::binary | std::ios::trunc);
    file << name << "\r\n";
    file.flush();
    if (!file) return close_and_fail("publish event name: could not write " +
                                     (*root / installer_exit_signal_file).string());
  }
  try {
    std::thread(run_installer_exit_signal_wait, app.link(), event).detach();
  } catch (const std::system_error& failure) {
    return close_and_fail(std::string("start event listener: ") + failure.what());
  }
  return {};
}

}  // namespace

std::string installer_exit_event_sddl(std::string_view user_sid) {
  return fmt::format("D:P(A;;GA;;;SY)(A;;GA;;;{})S:(ML;;NW;;;ME)", user_sid);
}

void install_installer_exit_signal(shell::App& app, const InstallerExitSignalInputs& inputs) {
  if (inputs.app_identifier != installer_exit_identifier) return;
  if (auto armed = arm(app, inputs); !armed) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[installer] dedicated exit signal unavailable: {}",
                    armed.error());
    return;
  }
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::lifecycle, "[installer] dedicated exit signal ready");
}

shell::Service installer_exit_signal_service(InstallerExitSignalInputs inputs) {
  shell::Service service("installer-exit-signal");
  service.setup([inputs = std::move(inputs)](shell::App& app) -> core::Status {
    install_installer_exit_signal(app, inputs);
    return {};
  });
  return service;
}

}  // namespace velquist_lib
