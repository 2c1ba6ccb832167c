#include "src/extension_http/download_control.h"

#include <map>
#include <utility>

#include "src/core/poison_mutex.h"

namespace velquist_lib::commands::extension_network {

namespace {

// Task id -> the request not yet acted on.
core::PoisonMutex<std::map<std::string, DownloadControl, std::less<>>>& registry() {
  static auto* controls =
      new core::PoisonMutex<std::map<std::string, DownloadControl, std::less<>>>();
  return *controls;
}

}  // namespace

core::Status set_download_control(std::string_view task_id, DownloadControl control) {
  auto controls = registry().lock();
  if (controls.poisoned()) {
    return core::fail("Failed to lock download control registry: " +
                      std::string(core::poisoned_lock_text));
  }
  (*controls)[std::string(task_id)] = control;
  return {};
}

std::optional<DownloadControl> read_download_control(std::string_view task_id) {
  auto controls = registry().lock();
  if (controls.poisoned()) return std::nullopt;
  const auto found = controls->find(task_id);
  if (found == controls->end()) return std::nullopt;
  return found->second;
}

void clear_download_control(std::string_view task_id) {
  auto controls = registry().lock();
  if (controls.poisoned()) return;
  if (const auto found = controls->find(task_id); found != controls->end()) controls->erase(found);
}

FileAcquisitionError download_paused_error(std::string task_id, std::optional<std::string> etag,
                                           std::optional<std::string> last_modified) {
  return FileAcquisitionError{.task_id = std::move(task_id),
                              .stage = "transfer",
                              .outcome = "paused",
                              .message = "Download paused",
                              .retryable = true,
                              .etag = std::move(etag),
                              .last_modified = std::move(last_modified)};
}

FileAcquisitionError download_cancelled_error(std::string task_id) {
  return FileAcquisitionError{.task_id = std::move(task_id),
                              .stage = "transfer",
                              .outcome = "cancelled",
                              .message = "Download cancelled",
                              .retryable = false,
                              .etag = std::nullopt,
                              .last_modified = std::nullopt};
}

}  // namespace velquist_lib::commands::extension_network
