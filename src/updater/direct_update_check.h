#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/json.h"
#include "src/core/json_decode.h"
#include "src/core/result.h"
#include "src/platform/http_client.h"
#include "src/updater/update_download.h"
#include "src/updater/update_feed.h"

// The direct distribution's update check: the renderer names the release
// track, the platform and the two manifest endpoints; they must match the
// running build and the feed's layout before the feed is asked, within 12
// seconds. An offered update is kept for the calling page under a resource
// id, so the page can later name that very update.
namespace velquist_lib::updater {

inline constexpr std::chrono::seconds direct_check_time_limit{12};

struct DirectUpdaterCheckRequest {
  std::string platform;
  std::string track;
  std::vector<std::string> endpoints;
};
core::Result<DirectUpdaterCheckRequest, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<DirectUpdaterCheckRequest>);

// The two endpoints as the check uses them (placeholder encoded), or the
// first refusal: identity, platform, track, count, then each endpoint.
core::Result<std::vector<std::string>> direct_check_endpoints(
    const DirectUpdaterCheckRequest& request, std::string_view app_identifier);

// The updates offered to each page, by resource id, with the checked
// installer of those the page downloaded.
class OfferedUpdates {
 public:
  std::uint32_t keep(const std::string& webview_label, OfferedUpdate update);
  std::optional<OfferedUpdate> find(const std::string& webview_label, std::uint32_t rid) const;
  // False when the page was offered no update of that id.
  bool keep_installer(const std::string& webview_label, std::uint32_t rid,
                      std::shared_ptr<const VerifiedInstaller> installer);
  std::shared_ptr<const VerifiedInstaller> installer(const std::string& webview_label,
                                                     std::uint32_t rid) const;

 private:
  struct Offer {
    OfferedUpdate update;
    std::shared_ptr<const VerifiedInstaller> installer;
  };
  mutable std::mutex lock_;
  // Guarded by lock_.
  std::uint32_t next_rid_ = 1;
  std::map<std::string, std::map<std::uint32_t, Offer>, std::less<>> by_page_;
};

// The production build's updater, registered in the app: its key, its
// configured endpoints, the HTTP client it asks the feed with, the updates it
// offered, and where and how a downloaded update is installed.
struct UpdaterRuntime {
  UpdateSigningKey key;
  std::vector<std::string> endpoints;
  std::string current_version;
  std::filesystem::path update_folder;
  std::string install_mode;
  std::unique_ptr<platform::http::TransferEngine> engine;
  OfferedUpdates offered;
};

// {rid, currentVersion, version, date, body, rawJson}, or null.
core::Json offered_update_reply(std::uint32_t rid, const OfferedUpdate& update);

// Asks the feed at `endpoints` within the time limit and keeps an offered
// update for the page: "direct updater check timed out after 12s" past it.
core::Result<core::Json> run_update_check(UpdaterRuntime& runtime,
                                          const std::vector<std::string>& endpoints,
                                          const std::string& webview_label);

// "download": the page's offered update `rid`, its installer fetched within
// `time_limit` (progress reported as it arrives) and kept only once its
// signature verifies. "no offered update has the resource id {rid}" for an
// id the page was not given.
core::Status download_offered_update(UpdaterRuntime& runtime, const std::string& webview_label,
                                     std::uint32_t rid, FetchProgress progress,
                                     std::chrono::milliseconds time_limit);

// "install": the page's downloaded update `rid` written and started; "update
// {rid} has not been downloaded" before its download.
core::Status install_downloaded_update(UpdaterRuntime& runtime, const std::string& webview_label,
                                       std::uint32_t rid);

// The whole command: the request checked, then the feed asked.
core::Result<core::Json> direct_updater_check(const DirectUpdaterCheckRequest& request,
                                              std::string_view app_identifier,
                                              UpdaterRuntime* runtime,
                                              const std::string& webview_label);

}  // namespace velquist_lib::updater
