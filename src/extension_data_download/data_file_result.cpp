#include "src/extension_data_download/data_file_result.h"

#include <utility>

namespace velquist_lib::commands::extension_data_download {

namespace {
core::Json optional_text(const std::optional<std::string>& value) {
  return value ? core::Json(*value) : core::Json(nullptr);
}
}  // namespace

core::Json to_json(const ExtensionDataFileResult& result) {
  core::Json json = core::Json::object();
  json["path"] = result.path;
  json["filename"] = optional_text(result.filename);
  json["size"] = result.size;
  json["archive"] = result.archive;
  json["etag"] = optional_text(result.etag);
  json["lastModified"] = optional_text(result.last_modified);
  return json;
}

extension_network::FileAcquisitionError file_acquisition_error(std::string_view task_id,
                                                               std::string_view stage,
                                                               std::string message,
                                                               bool retryable) {
  return {.task_id = std::string(task_id),
          .stage = std::string(stage),
          .outcome = std::nullopt,
          .message = std::move(message),
          .retryable = retryable,
          .etag = std::nullopt,
          .last_modified = std::nullopt};
}

}  // namespace velquist_lib::commands::extension_data_download
