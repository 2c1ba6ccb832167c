#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/extension_data_download/data_file_result.h"
#include "src/extension_files/data_path_placement.h"
#include "src/extension_files/extension_identity.h"
#include "src/extension_http/extension_network.h"
#include "src/platform/http_client.h"

// The resumable download of one data file into an extension instance's data
// directory: bytes go to `<target>.part` with the server's validators kept
// beside it, a later call with the same target resumes with a Range request
// guarded by If-Range, and a pause or cancel left in the download control
// registry under the task id stops it while the body streams. Blocks its
// caller's thread for the whole transfer.
namespace velquist_lib::commands::extension_data_download {

struct DataFileDownloadRequest {
  extension::ExtensionInstance instance;
  std::string download_url;
  std::string target_path;
  std::string task_id;
  std::optional<std::string> source_filename;
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  extension_network::ExtensionNetworkAccess network_access =
      extension_network::ExtensionNetworkAccess::deny;
  // The whole file, resumed bytes included: a longer answer is refused
  // ("Download is larger than {max} bytes") and nothing of it kept.
  std::uint64_t max_bytes = extension::max_data_file_bytes;
};

// Receives each "extension:file-download-progress" payload; best effort.
using DownloadProgressSink = std::function<void(const core::Json&)>;

// A finished file is moved onto the target, or, when its name ends in
// ".zip", kept beside it as `<target>.archive` for extraction.
core::Result<ExtensionDataFileResult, extension_network::ExtensionNetworkError>
run_resumable_data_file_download(const extension::ExtensionStorageContext& storage,
                                 const DataFileDownloadRequest& request,
                                 const DownloadProgressSink& progress,
                                 platform::http::EngineSettings settings = {});

}  // namespace velquist_lib::commands::extension_data_download
