#include "src/extension_data_download/data_file_preparation.h"

#include <filesystem>
#include <system_error>

#include "src/core/utf.h"
#include "src/extension_data_download/data_archive_extraction.h"
#include "src/extension_data_download/data_file_space.h"
#include "src/extension_files/data_path_placement.h"
#include "src/extension_files/data_path_resolution.h"

namespace velquist_lib::commands::extension_data_download {

namespace fs = std::filesystem;

core::Result<ExtensionDataFileResult, extension_network::ExtensionNetworkError>
prepare_data_file_download(const extension::ExtensionStorageContext& storage,
                           const DataFilePreparationRequest& request) {
  const auto fail = [&](std::string message, bool retryable) {
    return core::fail(
        file_acquisition_error(request.task_id, "storage", std::move(message), retryable));
  };
  auto source =
      extension::resolve_extension_data_target_path(storage, request.instance, request.source_path);
  if (!source) return fail(source.error(), false);
  auto target =
      extension::resolve_extension_data_target_path(storage, request.instance, request.target_path);
  if (!target) return fail(target.error(), false);
  std::error_code lookup;
  const auto found = fs::status(*source, lookup);
  if (lookup || !fs::exists(found)) return fail("Downloaded candidate was not found", true);

  std::optional<std::string> filename;
  if (request.archive) {
    auto extracted =
        extract_downloaded_data_archive(request.task_id, *source, *target, request.accept);
    if (!extracted) return core::fail(std::move(extracted.error()));
    filename = std::move(*extracted);
  } else {
    if (!extension::same_path(*source, *target)) {
      if (auto published = extension::publish_data_file(*source, *target, false); !published)
        return fail("Failed to prepare downloaded file: " + published.error(), true);
    }
    const auto name = target->filename().u8string();
    std::string text(name.begin(), name.end());
    if (core::is_valid_utf8(text)) filename = std::move(text);
  }
  std::error_code size_error;
  const auto size = fs::file_size(*target, size_error);
  if (size_error)
    return fail("Failed to stat prepared file: " + system_error_text(size_error), true);
  return ExtensionDataFileResult{.path = request.target_path,
                                 .filename = std::move(filename),
                                 .size = size,
                                 .archive = false,
                                 .etag = std::nullopt,
                                 .last_modified = std::nullopt};
}

}  // namespace velquist_lib::commands::extension_data_download
