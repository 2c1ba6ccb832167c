#pragma once

#include <optional>
#include <string>

#include "src/core/result.h"
#include "src/extension_data_download/data_file_result.h"
#include "src/extension_files/extension_identity.h"
#include "src/extension_http/extension_network.h"

// Putting a downloaded candidate in place inside an instance's data
// directory: moved onto the target, or one file extracted onto it from a
// kept zip archive.
namespace velquist_lib::commands::extension_data_download {

struct DataFilePreparationRequest {
  extension::ExtensionInstance instance;
  std::string task_id;
  std::string source_path;
  std::string target_path;
  bool archive = false;
  std::optional<std::string> accept;  // only for an archive
};

// A moved candidate never replaces an existing target; an extracted file does.
core::Result<ExtensionDataFileResult, extension_network::ExtensionNetworkError>
prepare_data_file_download(const extension::ExtensionStorageContext& storage,
                           const DataFilePreparationRequest& request);

}  // namespace velquist_lib::commands::extension_data_download
