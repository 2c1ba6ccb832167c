#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "src/core/result.h"
#include "src/platform/webview.h"

// The browser's user-data folder is let go only once a predecessor has ended:
// a quitting primary, or a transition's parent, can still hold it after the
// single-instance mutex has passed on (a successor killed mid-takeover leaves
// the mutex to the next start while the parent still tears down). The start
// that owns the mutex waits for such a holder a while before it gives up.
namespace velquist_lib {

using WebviewEnvironmentFactory =
    std::function<core::Result<std::shared_ptr<platform::WebviewEnvironment>>(
        platform::WebviewEnvironmentOptions)>;

struct WebviewFolderWait {
  std::chrono::milliseconds limit{10000};
  std::chrono::milliseconds pause{100};
};

// Creates the environment, again after each pause while another process
// holds the folder; any other failure, or a holder past the limit, is the
// creation's own error.
core::Result<std::shared_ptr<platform::WebviewEnvironment>> create_environment_once_folder_free(
    const platform::WebviewEnvironmentOptions& options, const WebviewEnvironmentFactory& create,
    WebviewFolderWait wait = {});

}  // namespace velquist_lib
