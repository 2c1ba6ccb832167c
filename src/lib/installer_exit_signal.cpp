#include "src/lib/installer_exit_signal.h"

#include <fmt/format.h>

#include <array>
#include <system_error>
#include <thread>

#include "src/app_lifecycle/app_lifecycle.h"
#include "src/core/os_error.h"
#include "src/core/random.h"
#include "src/core/thread.h"
#include "src/platform/desktop_types.h"
#include "src/platform/files.h"
#include "src/platform/kernel_objects.h"
#include "src/platform/process_token.h"
#include "src/platform/system_messages.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"

namespace velquist_lib {

namespace {

namespace rl = runtime_logging;

std::string system_error_text(platform::Win32Error error) {
  return platform::win32_error_text(error.code);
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
          [&live] { commands::app_lifecycle::prepare_application_exit(live); });
    });
    if (!posted) {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                      "[installer] dispatch dedicated exit signal failed: {}",
                      "the application has ended");
    }
  } else {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                    "[installer] dedicated exit signal wait failed: WAIT_EVENT({})", result);
  }
  (void)platform::close_handle(event);
}

core::Status arm(shell::App& app, const InstallerExitSignalInputs& inputs) {
  auto sid = platform::read_current_user_sid();
  if (!sid) return core::fail(platform::user_sid_failure_text(sid.error()));
  const std::string name = std::string(installer_exit_event_prefix) + new_exit_token();
  platform::KernelHandle event;
  {
    // The descriptor goes back to the system whether the event was made or not.
    auto descriptor = platform::security_descriptor_from_sddl(installer_exit_event_sddl(*sid));
    if (!descriptor)
      return core::fail("build event security descriptor: " +
                        system_error_text(descriptor.error()));
    auto created = platform::create_event_secured(name, false, false, *descriptor);
    if (!created) return core::fail("create event: " + system_error_text(created.error()));
    event = created->handle;
  }
  auto close_and_fail = [event](std::string text) -> core::Status {
    (void)platform::close_handle(event);
    return core::fail(std::move(text));
  };
  auto root = inputs.resolve_local_data_root
                  ? inputs.resolve_local_data_root()
                  : core::Result<std::filesystem::path>(core::fail("no local data root"));
  if (!root) return close_and_fail(root.error());
  if (auto made = platform::create_folder_all(*root); !made) {
    return close_and_fail("create signal directory: " + made.error().text());
  }
  if (auto written = platform::write_file(*root / installer_exit_signal_file, name + "\r\n");
      !written) {
    return close_and_fail("publish event name: " + written.error().text());
  }
  try {
    std::thread(run_installer_exit_signal_wait, app.link(), event).detach();
  } catch (const std::system_error& failure) {
    return close_and_fail("start event listener: " +
                          core::os_error_text(failure.code().value(), failure.code().message()));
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
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                    "[installer] dedicated exit signal unavailable: {}", armed.error());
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
