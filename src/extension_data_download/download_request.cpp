#include "src/extension_data_download/download_request.h"

#include <algorithm>
#include <utility>

#include "src/core/url.h"
#include "src/extension_data_download/data_file_result.h"
#include "src/shell_permissions/url_pattern.h"

namespace velquist_lib::commands::extension_data_download {

namespace {

namespace net = extension_network;
namespace perms = shell_permissions;

net::ExtensionNetworkError transfer_failure(std::string_view task_id, std::string message,
                                            bool retryable) {
  return file_acquisition_error(task_id, "transfer", std::move(message), retryable);
}

}  // namespace

core::Result<std::shared_ptr<DownloadExchange>, net::ExtensionNetworkError>
open_data_file_download_response(http::TransferEngine& engine, std::string_view task_id,
                                 std::string_view download_url, net::ExtensionNetworkAccess access,
                                 std::uint64_t range_start,
                                 const std::optional<std::string>& validator) {
  auto parsed = perms::parse_url_components(download_url);
  if (!parsed) {
    return core::fail(file_acquisition_error(task_id, "source-resolution",
                                             "Invalid download URL: " + parsed.error(), false));
  }
  const perms::UrlComponents initial = *parsed;
  perms::UrlComponents current = initial;
  if (!net::is_extension_network_url_allowed(initial, access))
    return core::fail(
        net::network_permission_blocked_error(net::initial_url_not_allowed, initial, initial));
  for (int hop = 0;; ++hop) {
    http::TransferRequest request;
    request.method = "GET";
    request.url = perms::url_text(current);
    request.max_redirections = 0;
    request.headers.emplace_back("User-Agent", data_download_user_agent);
    if (range_start > 0) {
      request.headers.emplace_back("Range", "bytes=" + std::to_string(range_start) + "-");
      if (validator) request.headers.emplace_back("If-Range", *validator);
    }
    auto exchange = DownloadExchange::open(engine, std::move(request));
    if (!exchange) {
      return core::fail(transfer_failure(
          task_id, "Download failed: " + http::transfer_error_text(exchange.error()), true));
    }
    const int status = (*exchange)->head().status;
    if (status < 300 || status > 399) return std::move(*exchange);
    (*exchange)->cancel();
    if (hop >= max_data_download_redirects)
      return core::fail(transfer_failure(task_id, "Download failed: too many redirects", true));
    const auto location = header_value((*exchange)->head(), "location");
    if (!location)
      return core::fail(
          transfer_failure(task_id, "Download redirect missing Location header", true));
    if (!visible_ascii(*location)) {
      return core::fail(transfer_failure(
          task_id, "Invalid download redirect Location header: not visible ASCII", false));
    }
    auto next = core::parse_url(*location, &current.url);
    if (!next) {
      return core::fail(
          transfer_failure(task_id, "Invalid download redirect URL: " + next.error(), false));
    }
    perms::UrlComponents target = perms::url_components(std::move(*next));
    if (!net::is_extension_network_url_allowed(target, access))
      return core::fail(
          net::network_permission_blocked_error(net::redirect_url_not_allowed, initial, target));
    current = std::move(target);
  }
}

bool visible_ascii(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7e);
  });
}

std::optional<std::string> header_value(const http::ResponseHead& head, std::string_view name) {
  for (const auto& [key, value] : head.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

}  // namespace velquist_lib::commands::extension_data_download
