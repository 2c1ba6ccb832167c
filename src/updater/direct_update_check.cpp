#include "src/updater/direct_update_check.h"

#include "src/core/url.h"
#include "src/desktop_app_identity/app_identity_facts.h"
#include "src/updater/update_feed.h"
#include "src/updater/update_install.h"

namespace velquist_lib::updater {

namespace {

std::string encode_placeholder(std::string text) {
  std::size_t at = 0;
  while ((at = text.find(version_placeholder, at)) != std::string::npos) {
    text.replace(at, version_placeholder.size(), encoded_version_placeholder);
    at += encoded_version_placeholder.size();
  }
  return text;
}

core::Result<std::string> checked_endpoint(const std::string& endpoint, std::string_view dimension,
                                           bool first) {
  if (endpoint.find(dimension) == std::string::npos) {
    return core::fail("updater endpoint does not match selected dimension: " + endpoint);
  }
  if (first) {
    if (!endpoint.ends_with("/from/{{current_version}}.json") &&
        !endpoint.ends_with("/from/%7B%7Bcurrent_version%7D%7D.json")) {
      return core::fail(std::string(
          "first updater endpoint must be the version-aware from/{{current_version}} manifest"));
    }
  } else if (!endpoint.ends_with("/latest.json")) {
    return core::fail(std::string("second updater endpoint must be latest.json"));
  }
  const std::string encoded = encode_placeholder(endpoint);
  const auto url = core::parse_url(encoded);
  if (!url) return core::fail("invalid updater endpoint URL: " + url.error());
  if (url->scheme != "https")
    return core::fail(std::string("updater endpoints must use https in release builds"));
  return encoded;
}

}  // namespace

core::Result<DirectUpdaterCheckRequest, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<DirectUpdaterCheckRequest>) {
  DirectUpdaterCheckRequest request;
  TRY(core::decode_json_record(json, {.name = "DirectUpdaterCheckRequest"},
                               {{"platform", request.platform},
                                {"track", request.track},
                                {"endpoints", request.endpoints}}));
  return request;
}

core::Result<std::vector<std::string>> direct_check_endpoints(
    const DirectUpdaterCheckRequest& request, std::string_view app_identifier) {
  if (!desktop_app_identity::is_production_app_identifier(app_identifier)) {
    return core::fail(std::string("direct updater is unavailable for this application identity"));
  }
  if (request.platform != "windows" && request.platform != "macos" && request.platform != "linux") {
    return core::fail("unsupported updater platform: " + request.platform);
  }
  if (request.track != "beta" && request.track != "stable") {
    return core::fail("unsupported updater track: " + request.track);
  }
  if (request.endpoints.size() != 2)
    return core::fail(std::string("direct updater check requires exactly two endpoints"));
  const std::string dimension = "/updates/" + request.platform + "/direct/" + request.track + "/";
  std::vector<std::string> endpoints;
  endpoints.push_back(TRY(checked_endpoint(request.endpoints[0], dimension, true)));
  endpoints.push_back(TRY(checked_endpoint(request.endpoints[1], dimension, false)));
  return endpoints;
}

std::uint32_t OfferedUpdates::keep(const std::string& webview_label, OfferedUpdate update) {
  std::lock_guard guard(lock_);
  const std::uint32_t rid = next_rid_++;
  by_page_[webview_label].emplace(rid, Offer{std::move(update), nullptr});
  return rid;
}

bool OfferedUpdates::keep_installer(const std::string& webview_label, std::uint32_t rid,
                                    std::shared_ptr<const VerifiedInstaller> installer) {
  std::lock_guard guard(lock_);
  const auto page = by_page_.find(webview_label);
  if (page == by_page_.end()) return false;
  const auto found = page->second.find(rid);
  if (found == page->second.end()) return false;
  found->second.installer = std::move(installer);
  return true;
}

std::shared_ptr<const VerifiedInstaller> OfferedUpdates::installer(const std::string& webview_label,
                                                                   std::uint32_t rid) const {
  std::lock_guard guard(lock_);
  const auto page = by_page_.find(webview_label);
  if (page == by_page_.end()) return nullptr;
  const auto found = page->second.find(rid);
  return found == page->second.end() ? nullptr : found->second.installer;
}

std::optional<OfferedUpdate> OfferedUpdates::find(const std::string& webview_label,
                                                  std::uint32_t rid) const {
  std::lock_guard guard(lock_);
  const auto page = by_page_.find(webview_label);
  if (page == by_page_.end()) return std::nullopt;
  const auto found = page->second.find(rid);
  if (found == page->second.end()) return std::nullopt;
  return found->second.update;
}

core::Json offered_update_reply(std::uint32_t rid, const OfferedUpdate& update) {
  core::Json reply = core::Json::object();
  reply["rid"] = rid;
  reply["currentVersion"] = update.current_version;
  reply["version"] = update.version;
  reply["date"] = update.date ? core::Json(*update.date) : core::Json();
  reply["body"] = update.body ? core::Json(*update.body) : core::Json();
  reply["rawJson"] = update.raw_json;
  return reply;
}

core::Result<core::Json> run_update_check(UpdaterRuntime& runtime,
                                          const std::vector<std::string>& endpoints,
                                          const std::string& webview_label) {
  if (!runtime.engine) return core::fail(std::string("updater has no HTTP client"));
  const auto deadline = std::chrono::steady_clock::now() + direct_check_time_limit;
  auto checked = check_update_feed(endpoints, runtime.current_version, runtime.key,
                                   http_feed_fetch(*runtime.engine, deadline));
  if (!checked) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return core::fail("direct updater check timed out after " +
                        std::to_string(direct_check_time_limit.count()) + "s");
    }
    return core::fail(std::move(checked).error());
  }
  if (!*checked) return core::Json(nullptr);
  const std::uint32_t rid = runtime.offered.keep(webview_label, **checked);
  return offered_update_reply(rid, **checked);
}

core::Status download_offered_update(UpdaterRuntime& runtime, const std::string& webview_label,
                                     std::uint32_t rid, FetchProgress progress,
                                     std::chrono::milliseconds time_limit) {
  const auto offered = runtime.offered.find(webview_label, rid);
  if (!offered) return core::fail("no offered update has the resource id " + std::to_string(rid));
  if (!runtime.engine) return core::fail(std::string("updater has no HTTP client"));
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  auto installer = TRY(download_update_installer(
      offered->raw_json, runtime.key,
      http_feed_fetch(*runtime.engine, deadline, std::move(progress), "application/octet-stream")));
  runtime.offered.keep_installer(webview_label, rid,
                                 std::make_shared<const VerifiedInstaller>(std::move(installer)));
  return {};
}

core::Status install_downloaded_update(UpdaterRuntime& runtime, const std::string& webview_label,
                                       std::uint32_t rid) {
  const auto installer = runtime.offered.installer(webview_label, rid);
  if (!installer) {
    if (!runtime.offered.find(webview_label, rid))
      return core::fail("no offered update has the resource id " + std::to_string(rid));
    return core::fail("update " + std::to_string(rid) + " has not been downloaded");
  }
  TRY(install_update(*installer, runtime.update_folder, runtime.install_mode));
  return {};
}

core::Result<core::Json> direct_updater_check(const DirectUpdaterCheckRequest& request,
                                              std::string_view app_identifier,
                                              UpdaterRuntime* runtime,
                                              const std::string& webview_label) {
  const std::vector<std::string> endpoints = TRY(direct_check_endpoints(request, app_identifier));
  if (runtime == nullptr) return core::fail(std::string("updater is not registered"));
  return run_update_check(*runtime, endpoints, webview_label);
}

}  // namespace velquist_lib::updater
