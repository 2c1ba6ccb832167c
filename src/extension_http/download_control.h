#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/extension_http/extension_network.h"

// What the renderer asks of a running data-file download: pause or cancel,
// left in one process-wide registry under the download's task id, for the
// download to find while its body streams. Any thread; the lock is held for
// one lookup, insert or removal.
namespace velquist_lib::commands::extension_network {

enum class DownloadControl { pause, cancel };

// Inserts or overwrites the task's request, so the later of a pause and a
// cancel wins: "Failed to lock download control registry: {e}".
core::Status set_download_control(std::string_view task_id, DownloadControl control);

// The task's request, left in place; none without one (or with a failed lock).
std::optional<DownloadControl> read_download_control(std::string_view task_id);

// Forgets the task's request; nothing to do without one.
void clear_download_control(std::string_view task_id);

// How a paused download ends: retryable, with the validators a resume sends.
FileAcquisitionError download_paused_error(std::string task_id, std::optional<std::string> etag,
                                           std::optional<std::string> last_modified);
// How a cancelled download ends: not retryable, no validators.
FileAcquisitionError download_cancelled_error(std::string task_id);

}  // namespace velquist_lib::commands::extension_network
