#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/extension_data_download/download_exchange.h"
#include "src/extension_http/extension_network.h"

// The request of a data-file download and its redirects, followed here hop
// by hop so that every location is checked against the extension's network
// access before anything is sent to it.
namespace velquist_lib::commands::extension_data_download {

inline constexpr std::string_view data_download_user_agent = "Velquist/1.0";
inline constexpr int max_data_download_redirects = 10;

// The first answer that is not a redirect (300 to 399), its body unread.
// With a range start above 0 every hop carries Range (and If-Range with the
// validator). The engine must follow no redirect of its own.
core::Result<std::shared_ptr<DownloadExchange>, extension_network::ExtensionNetworkError>
open_data_file_download_response(http::TransferEngine& engine, std::string_view task_id,
                                 std::string_view download_url,
                                 extension_network::ExtensionNetworkAccess access,
                                 std::uint64_t range_start,
                                 const std::optional<std::string>& validator);

// Only tabs and visible ASCII: what a header value may hold.
bool visible_ascii(std::string_view value);

// The first header of that name, spelled as given.
std::optional<std::string> header_value(const http::ResponseHead& head, std::string_view name);

}  // namespace velquist_lib::commands::extension_data_download
