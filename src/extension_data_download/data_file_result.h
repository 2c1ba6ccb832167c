#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/extension_http/extension_network.h"

// What the data-file commands answer: the placed file on success, the
// file-acquisition error record on failure.
namespace velquist_lib::commands::extension_data_download {

struct ExtensionDataFileResult {
  std::string path;  // the request's target path, never the resolved one
  std::optional<std::string> filename;
  std::uint64_t size = 0;
  bool archive = false;
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
};

// All six keys in order, absent values null.
core::Json to_json(const ExtensionDataFileResult& result);

// Outcome, etag and lastModified left unset.
extension_network::FileAcquisitionError file_acquisition_error(std::string_view task_id,
                                                               std::string_view stage,
                                                               std::string message, bool retryable);

}  // namespace velquist_lib::commands::extension_data_download
