#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/extension_http/extension_network.h"

// One file out of a downloaded zip archive: the first entry, in central
// directory order, whose extension is accepted, written to a staging
// sibling of the target and renamed over it. The archive stays in place.
namespace velquist_lib::commands::extension_data_download {

// Lower-case extensions without their dots, from a comma-separated text;
// empty pieces and pieces with "/" dropped. With none, the extension of the
// target's own file name, if it has one.
std::vector<std::string> parse_accepted_extensions(const std::optional<std::string>& accept,
                                                   const std::filesystem::path& target);

// The chosen entry's file name (empty when it has none in UTF-8).
core::Result<std::string, extension_network::ExtensionNetworkError> extract_downloaded_data_archive(
    std::string_view task_id, const std::filesystem::path& archive,
    const std::filesystem::path& target, const std::optional<std::string>& accept);

}  // namespace velquist_lib::commands::extension_data_download
