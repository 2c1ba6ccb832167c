#include "src/updater/update_feed.h"

#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "src/core/semver.h"
#include "src/updater/release_date.h"

namespace velquist_lib::updater {

namespace {

namespace http = platform::http;

std::string with_version(std::string url, std::string_view version) {
  for (std::string_view mark : {version_placeholder, encoded_version_placeholder}) {
    std::size_t at = 0;
    while ((at = url.find(mark, at)) != std::string::npos) {
      url.replace(at, mark.size(), version);
      at += version.size();
    }
  }
  return url;
}

core::Result<core::Semver> version_of(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  return core::Semver::parse(text);
}

std::optional<std::string> optional_text(const core::Json& manifest, std::string_view key) {
  const auto found = manifest.find(key);
  if (found == manifest.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

core::Result<std::optional<OfferedUpdate>> read_manifest(const FeedResponse& manifest,
                                                         const std::string& url,
                                                         std::string_view current_version,
                                                         const UpdateSigningKey& key,
                                                         const FeedFetch& fetch) {
  const FeedResponse signature = TRY(fetch(url + ".sig", signature_size_limit));
  if (signature.status != 200) {
    return core::fail("update signature " + url + ".sig answered HTTP " +
                      std::to_string(signature.status));
  }
  TRY(verify_minisign_signature(manifest.body, signature.body, key));
  core::Json raw = core::Json::parse(manifest.body, nullptr, false);
  if (raw.is_discarded() || !raw.is_object())
    return core::fail("update manifest is not a JSON object: " + url);
  const auto offered_text = optional_text(raw, "version");
  if (!offered_text) return core::fail("update manifest has no version: " + url);
  const core::Semver offered = TRY(version_of(*offered_text));
  const core::Semver running = TRY(version_of(current_version));
  // The same version or an older one is never offered: no downgrade.
  if (core::compare_precedence(offered, running) != std::strong_ordering::greater) {
    return std::optional<OfferedUpdate>();
  }
  std::optional<std::string> date;
  if (const auto published = optional_text(raw, "pub_date"))
    date = TRY(rfc3339_release_date(*published));
  return std::optional(OfferedUpdate{
      .current_version = std::string(current_version),
      .version = offered.text(),
      .date = std::move(date),
      .body = optional_text(raw, "notes"),
      .raw_json = std::move(raw),
  });
}

// One exchange's state between the engine's callbacks and the waiting caller.
struct FetchWait {
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  core::Result<FeedResponse> result = core::fail(std::string("update feed request did not finish"));
  FeedResponse response;
  std::shared_ptr<http::Transfer> transfer;

  void finish(core::Result<FeedResponse> outcome) {
    std::lock_guard guard(lock);
    if (done) return;
    result = std::move(outcome);
    done = true;
    changed.notify_all();
  }
};

std::optional<std::uint64_t> content_length(const http::ResponseHead& head) {
  for (const auto& [name, value] : head.headers) {
    if (name != "content-length") continue;
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error == std::errc() && end == value.data() + value.size()) return length;
  }
  return std::nullopt;
}

void read_body(const std::shared_ptr<FetchWait>& wait, std::size_t limit,
               const std::shared_ptr<const FetchProgress>& progress) {
  wait->transfer->read(
      [wait, limit, progress](core::Result<std::optional<std::string>, http::TransferError> chunk) {
        if (!chunk) return wait->finish(core::fail(http::transfer_error_text(chunk.error())));
        if (!*chunk) return wait->finish(std::move(wait->response));
        if (wait->response.body.size() + (*chunk)->size() > limit) {
          wait->transfer->cancel();
          return wait->finish(
              core::fail("update feed answer is larger than " + std::to_string(limit) + " bytes"));
        }
        wait->response.body += **chunk;
        if (progress->chunk) progress->chunk((*chunk)->size());
        read_body(wait, limit, progress);
      });
}

}  // namespace

core::Result<std::optional<OfferedUpdate>> check_update_feed(
    const std::vector<std::string>& endpoints, std::string_view current_version,
    const UpdateSigningKey& key, const FeedFetch& fetch) {
  std::string last_failure = "update feed has no endpoints";
  for (const std::string& endpoint : endpoints) {
    const std::string url = with_version(endpoint, current_version);
    auto manifest = fetch(url, manifest_size_limit);
    if (!manifest) {
      last_failure = manifest.error();
      continue;
    }
    if (manifest->status == 204) return std::optional<OfferedUpdate>();
    if (manifest->status != 200) {
      last_failure = "update feed " + url + " answered HTTP " + std::to_string(manifest->status);
      continue;
    }
    return read_manifest(*manifest, url, current_version, key, fetch);
  }
  return core::fail(last_failure);
}

FeedFetch http_feed_fetch(http::TransferEngine& engine,
                          std::chrono::steady_clock::time_point deadline, FetchProgress progress,
                          std::string accept) {
  auto shared = std::make_shared<const FetchProgress>(std::move(progress));
  return [&engine, deadline, shared, accept](const std::string& url,
                                             std::size_t limit) -> core::Result<FeedResponse> {
    auto wait = std::make_shared<FetchWait>();
    http::TransferRequest request;
    request.method = "GET";
    request.url = url;
    request.headers.push_back({"accept", accept});
    auto exchange = engine.begin(
        std::move(request),
        [wait, limit, shared](std::shared_ptr<http::Transfer> transfer,
                              core::Result<http::ResponseHead, http::TransferError> head) {
          if (!head) return wait->finish(core::fail(http::transfer_error_text(head.error())));
          {
            std::lock_guard guard(wait->lock);
            wait->transfer = transfer;
            wait->response.status = head->status;
          }
          if (shared->started) shared->started(content_length(*head));
          read_body(wait, limit, shared);
        });
    std::unique_lock guard(wait->lock);
    if (!wait->changed.wait_until(guard, deadline, [&] { return wait->done; })) {
      guard.unlock();
      exchange->cancel();
      return core::fail(std::string("update feed request timed out"));
    }
    return std::move(wait->result);
  };
}

}  // namespace velquist_lib::updater
