#include "src/windows_run_mode/development_generation.h"

#include <algorithm>

#include "src/platform/kernel_objects.h"
#include "src/platform/processes.h"
#include "src/platform/windowing.h"
#include "src/windows_run_mode/launch_forwarding.h"
#include "src/windows_run_mode/single_instance_window.h"

namespace velquist_lib::windows_run_mode {

std::optional<std::uint32_t> orphaned_development_supervisor(std::string_view app_identifier) {
  const platform::Hwnd window = platform::find_window(single_instance_window_class(app_identifier),
                                                      single_instance_window_title(app_identifier));
  if (!window) return std::nullopt;
  auto answer = platform::send_message_timeout(
      window, single_instance_message::supervisor_query, 0, 0,
      platform::smto::block | platform::smto::abortifhung, launch_send_limit_ms);
  if (!answer || *answer <= 0 || static_cast<std::uint64_t>(*answer) > UINT32_MAX)
    return std::nullopt;
  const auto supervisor = static_cast<std::uint32_t>(*answer);
  auto process = platform::open_process(platform::process_access::synchronize, supervisor);
  if (!process) {
    if (process.error().code == platform::error_code::invalid_parameter) return supervisor;
    return std::nullopt;
  }
  auto waited = platform::wait_for_process(*process, 0);
  if (waited &&
      (*waited == platform::wait_result::object_0 || *waited == platform::wait_result::abandoned))
    return supervisor;
  return std::nullopt;
}

core::Result<ReacquireOutcome> await_previous_development_generation(
    const OwnerCommandSender& owner, const core::Clock& clock) {
  const auto deadline = clock.monotonic() + previous_generation_wait_limit;
  for (;;) {
    if (TRY(await_single_instance_mutex_worker(owner, 0, false)) == ReacquireOutcome::acquired)
      return ReacquireOutcome::acquired;
    const auto now = clock.monotonic();
    if (now >= deadline) return ReacquireOutcome::timed_out;
    clock.wait_until(std::min(now + previous_generation_poll, deadline));
  }
}

}  // namespace velquist_lib::windows_run_mode
