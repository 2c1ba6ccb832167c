#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/platform/http_client.h"
#include "src/updater/minisign_signature.h"

// The update feed: a JSON manifest per endpoint, {"version", "pub_date"?,
// "notes"?, ...}, signed beside it ("{manifest URL}.sig", minisign). An
// update is offered only when the manifest's signature verifies under the
// build's key and its version is above the running one; a manifest larger
// than the limit is refused before it is read further.
namespace velquist_lib::updater {

// What a feed or check URL carries in place of the running version, as written
// and as percent-encoded.
inline constexpr std::string_view version_placeholder = "{{current_version}}";
inline constexpr std::string_view encoded_version_placeholder = "%7B%7Bcurrent_version%7D%7D";

inline constexpr std::size_t manifest_size_limit = 256 * 1024;
inline constexpr std::size_t signature_size_limit = 4 * 1024;

struct FeedResponse {
  int status = 0;
  std::string body;
};

// GETs `url`, failing past `limit` body bytes; the text is the failure.
using FeedFetch =
    std::function<core::Result<FeedResponse>(const std::string& url, std::size_t limit)>;

struct OfferedUpdate {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;  // RFC 3339, in its regular form
  std::optional<std::string> body;  // release notes
  core::Json raw_json;              // the manifest as received
};

// Each endpoint in turn, with the running version in its placeholder
// ("{{current_version}}" or its encoded form): the first that answers
// decides. 204 means no update; an endpoint that fails or answers another
// status passes to the next, and when none is left its failure is the
// answer. A bad signature, a manifest that is not valid (its publication
// time not RFC 3339, say), or one that does not offer a newer version is
// decided there: the first two fail, the last is no update.
core::Result<std::optional<OfferedUpdate>> check_update_feed(
    const std::vector<std::string>& endpoints, std::string_view current_version,
    const UpdateSigningKey& key, const FeedFetch& fetch);

// What a download reports as it goes, from the HTTP client's thread: the
// length the answer announces (none when it gives none) once its head is in,
// then each arrived chunk's size.
struct FetchProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> chunk;
};

// A fetch over the HTTP client that ends by `deadline`, asking for `accept`.
FeedFetch http_feed_fetch(platform::http::TransferEngine& engine,
                          std::chrono::steady_clock::time_point deadline,
                          FetchProgress progress = {}, std::string accept = "application/json");

}  // namespace velquist_lib::updater
