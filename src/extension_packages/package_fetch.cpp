#include "src/extension_packages/package_fetch.h"

#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "src/core/ascii.h"
#include "src/extension_packages/manifest_checks.h"
#include "src/extension_packages/package_intake.h"
#include "src/shell/http/http_status.h"

namespace velquist_lib::commands::extension {

namespace {

namespace http = platform::http;

std::string status_text(int status) {
  const std::string_view phrase = shell::http::http_reason_phrase(status);
  return std::to_string(status) + " " +
         (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase));
}

std::optional<std::uint64_t> announced_length(const http::ResponseHead& head) {
  for (const auto& [name, value] : head.headers) {
    if (name != "content-length") continue;
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error == std::errc() && end == value.data() + value.size()) return length;
  }
  return std::nullopt;
}

// One download's state between the engine's callbacks and the waiting caller.
struct DownloadWait {
  std::mutex lock;
  std::condition_variable changed;
  // Guarded by lock.
  bool head_done = false;
  bool body_done = false;
  std::optional<std::string> failure;
  int status = 0;
  std::optional<std::uint64_t> total;
  std::shared_ptr<http::Transfer> transfer;
  std::string body;

  void set(const std::function<void()>& change) {
    std::lock_guard guard(lock);
    change();
    changed.notify_all();
  }
};

void read_body(const std::shared_ptr<DownloadWait>& wait) {
  wait->transfer->read([wait](core::Result<std::optional<std::string>, http::TransferError> chunk) {
    if (!chunk) {
      return wait->set([&] {
        wait->failure = "Download read error: " + http::transfer_error_text(chunk.error());
        wait->body_done = true;
      });
    }
    if (!*chunk) return wait->set([&] { wait->body_done = true; });
    bool over = false;
    wait->set([&] {
      if (wait->body.size() + (*chunk)->size() > max_package_download_bytes) {
        wait->failure = "Download read error: the package is larger than " +
                        std::to_string(max_package_download_bytes) + " bytes";
        wait->body_done = true;
        over = true;
        return;
      }
      wait->body += **chunk;
    });
    if (over) return wait->transfer->cancel();
    read_body(wait);
  });
}

core::Json progress_payload(const std::string& temp_id, std::uint64_t downloaded,
                            std::optional<std::uint64_t> total) {
  core::Json payload = core::Json::object();
  payload["localId"] = temp_id;
  payload["downloadedBytes"] = downloaded;
  payload["totalBytes"] = total ? core::Json(*total) : core::Json(nullptr);
  return payload;
}

core::Result<std::string> download(const std::string& temp_id, std::string_view url,
                                   const InstallProgressSink& progress,
                                   http::EngineSettings settings) {
  auto engine = http::TransferEngine::start(std::move(settings), "vq-package-fetch");
  if (!engine) return core::fail("Download failed: " + engine.error());
  auto wait = std::make_shared<DownloadWait>();
  http::TransferRequest request;
  request.method = "GET";
  request.url = std::string(url);
  request.headers.push_back({"User-Agent", "Velquist/1.0"});
  (*engine)->begin(
      std::move(request), [wait](std::shared_ptr<http::Transfer> transfer,
                                 core::Result<http::ResponseHead, http::TransferError> head) {
        wait->set([&] {
          wait->head_done = true;
          wait->transfer = std::move(transfer);
          if (!head) {
            wait->failure = "Download failed: " + http::transfer_error_text(head.error());
            return;
          }
          wait->status = head->status;
          wait->total = announced_length(*head);
        });
      });
  std::unique_lock guard(wait->lock);
  wait->changed.wait(guard, [&] { return wait->head_done; });
  if (wait->failure) return core::fail(*wait->failure);
  if (wait->status < 200 || wait->status > 299) {
    wait->transfer->cancel();
    return core::fail("HTTP " + status_text(wait->status) + ": download failed");
  }
  const auto total = wait->total;
  guard.unlock();
  if (progress) progress(progress_payload(temp_id, 0, total));
  read_body(wait);
  guard.lock();
  wait->changed.wait(guard, [&] { return wait->body_done; });
  if (wait->failure) return core::fail(*wait->failure);
  std::string body = std::move(wait->body);
  guard.unlock();
  if (progress) progress(progress_payload(temp_id, body.size(), total));
  return body;
}

}  // namespace

core::Result<core::Json> extension_fetch_to_temp(const ExtensionStorageContext& context,
                                                 std::string_view download_url,
                                                 const std::optional<std::string>& sha256,
                                                 const InstallProgressSink& progress,
                                                 platform::http::EngineSettings settings) {
  const std::string expected =
      sha256 ? core::ascii_lowercase(trim_unicode_white_space(*sha256)) : std::string();
  if (expected.empty()) {
    return core::fail(std::string(
        "Extension packages installed from the network must include sha256 integrity metadata."));
  }
  const auto prepared = TRY(new_prepared_directory(context));
  auto steps = [&]() -> core::Result<PreparedPackage> {
    std::string body = TRY(download(prepared.temp_id, download_url, progress, std::move(settings)));
    std::string actual = hash_package_bytes(body);
    if (actual != expected)
      return core::fail("SHA256 mismatch: expected " + expected + ", got " + actual);
    return prepare_extension_package(body, std::move(actual), prepared);
  };
  return to_json(TRY(remove_dir_on_error(steps(), prepared.dir)));
}

}  // namespace velquist_lib::commands::extension
