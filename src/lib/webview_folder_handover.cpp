#include "src/lib/webview_folder_handover.h"

#include <fmt/format.h>

#include <thread>

#include "src/platform/webview_user_data.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib {

namespace {

namespace rl = runtime_logging;

bool folder_held_elsewhere(const std::string& error) {
  return error.find(platform::webview_user_data_folder_in_use_text) != std::string::npos;
}

}  // namespace

core::Result<std::shared_ptr<platform::WebviewEnvironment>> create_environment_once_folder_free(
    const platform::WebviewEnvironmentOptions& options, const WebviewEnvironmentFactory& create,
    WebviewFolderWait wait) {
  const auto started = std::chrono::steady_clock::now();
  int attempts = 1;
  auto created = create(options);
  while (!created && folder_held_elsewhere(created.error())) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    if (waited >= wait.limit) {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                      "[webview-lifecycle] event=user-data-folder-wait outcome=still-held "
                      "waitedMs={} attempts={}",
                      waited.count(), attempts);
      return created;
    }
    if (attempts == 1) {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::lifecycle,
                      "[webview-lifecycle] event=user-data-folder-wait outcome=waiting limitMs={}",
                      wait.limit.count());
    }
    std::this_thread::sleep_for(wait.pause);
    created = create(options);
    ++attempts;
    if (created) {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::lifecycle,
                      "[webview-lifecycle] event=user-data-folder-wait outcome=released "
                      "waitedMs={} attempts={}",
                      std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count(),
                      attempts);
    }
  }
  return created;
}

}  // namespace velquist_lib
