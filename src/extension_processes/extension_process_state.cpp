#include "src/extension_processes/extension_process_state.h"

#include <future>

#include "src/core/thread.h"

namespace velquist_lib::extension_processes {

core::Status clean_up_extension_processes_at_exit(
    const std::shared_ptr<ExtensionProcessRegistry>& registry, std::chrono::milliseconds limit) {
  auto promise = std::make_shared<std::promise<ProcessStatus>>();
  auto outcome = promise->get_future();
  auto thread = core::spawn_named_thread("vq-process-exit", [registry, promise] {
    promise->set_value(cleanup_extension_processes_on_app_exit(*registry));
  });
  if (!thread)
    return core::fail(std::string(error_kind_name(ExtensionProcessErrorKind::termination_failed)));
  (void)thread;  // detached: a clean-up past the limit is left to finish alone
  if (outcome.wait_for(limit) != std::future_status::ready) return core::fail("CleanupTimedOut");
  auto cleaned = outcome.get();
  if (!cleaned) return core::fail(std::string(error_kind_name(cleaned.error().kind)));
  return {};
}

}  // namespace velquist_lib::extension_processes
