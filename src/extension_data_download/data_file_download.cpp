/*
 * Fetches a URL into a part file and publishes it at the target, or beside it when the name says
 * zip. The part file and its metadata carry a download from one run to the next: a pause or a read
 * error leaves both, while a cancel, an empty body or one past the limit removes them. The
 * validators in the metadata decide whether the next run may resume. Pause and cancel requests are
 * looked up by task id while chunks arrive, and the entry point clears them around each run.
 */
#include "src/extension_data_download/data_file_download.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "src/core/ascii.h"
#include "src/extension_data_download/data_file_space.h"
#include "src/extension_data_download/download_request.h"
#include "src/extension_files/data_path_placement.h"
#include "src/extension_files/data_path_resolution.h"
#include "src/extension_files/partial_download_metadata.h"
#include "src/extension_http/download_control.h"
#include "src/shell/http/http_status.h"

namespace velquist_lib::commands::extension_data_download {

namespace {

namespace fs = std::filesystem;
namespace net = extension_network;
namespace ext = extension;
using Error = net::ExtensionNetworkError;
using Outcome = core::Result<ExtensionDataFileResult, Error>;

// The longest wait for a chunk before control requests are looked at again, so a stalled transfer
// can still be paused or cancelled.
constexpr std::chrono::milliseconds control_poll{100};

std::string status_text(int status) {
  const std::string_view phrase = shell::http::http_reason_phrase(status);
  return std::to_string(status) + " " +
         (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase));
}

// Accepts one leading plus, which from_chars itself refuses, and then digits to the very end:
// "+12" gives 12, while "", "-1", "12x" and a number past 64 bits give none.
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "bytes {start}-…/…" whose start is the range start.
bool content_range_continues(const http::ResponseHead& head, std::uint64_t range_start) {
  const auto value = header_value(head, "content-range");
  if (!value || !visible_ascii(*value) || !value->starts_with("bytes ")) return false;
  // From "bytes 500-999/1000" the cuts leave "500-999" and then "500", which must equal the offset
  // asked for.
  std::string_view rest = std::string_view(*value).substr(6);
  rest = rest.substr(0, rest.find('/'));
  rest = rest.substr(0, rest.find('-'));
  const auto start = parse_decimal(rest);
  return start && *start == range_start;
}

// The body's length as it arrives: a Content-Length of a body sent unencoded.
std::optional<std::uint64_t> exact_body_length(const http::ResponseHead& head) {
  // With a content coding the length counts encoded bytes, so it is treated as unknown. The same
  // goes for a length that does not parse.
  if (const auto encoding = header_value(head, "content-encoding");
      encoding && core::ascii_lowercase(*encoding) != "identity")
    return std::nullopt;
  const auto length = header_value(head, "content-length");
  return length ? parse_decimal(*length) : std::nullopt;
}

// A value with other characters counts as absent, so it is neither stored as a validator nor
// reported.
std::optional<std::string> visible_header(const http::ResponseHead& head, std::string_view name) {
  auto value = header_value(head, name);
  if (value && visible_ascii(*value)) return value;
  return std::nullopt;
}

// A name given by the request wins as it stands. Otherwise "/files/b.zip?x=1" gives "b.zip", and a
// path that ends in a slash gives none. Percent escapes are kept as written.
std::optional<std::string> chosen_file_name(const DataFileDownloadRequest& request) {
  if (request.source_filename) return request.source_filename;
  std::string_view url = request.download_url;
  url = url.substr(0, url.find('?'));
  if (const auto slash = url.rfind('/'); slash != std::string_view::npos)
    url.remove_prefix(slash + 1);
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!url.empty() && blank(url.front())) url.remove_prefix(1);
  while (!url.empty() && blank(url.back())) url.remove_suffix(1);
  if (url.empty()) return std::nullopt;
  return std::string(url);
}

// Used for cleanup on the way to another result, which a failed removal must not replace.
void remove_file_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// One download's inputs. All but the settings are references to the caller's objects, so a Run
// must not outlive the call that made it.
struct Run {
  const ext::ExtensionStorageContext& storage;
  const DataFileDownloadRequest& request;
  const DownloadProgressSink& progress;
  http::EngineSettings settings;

  net::FileAcquisitionError failure(std::string_view stage, std::string message,
                                    bool retryable) const {
    return file_acquisition_error(request.task_id, stage, std::move(message), retryable);
  }

  void send(const core::Json& payload) const {
    if (progress) progress(payload);
  }

  // Past the limit: nothing of the download is kept, and a retry would only
  // fetch the same again.
  net::FileAcquisitionError too_large(const fs::path& part) const {
    remove_file_quietly(part);
    ext::remove_partial_download_metadata(part);
    return failure("validation",
                   "Download is larger than " + std::to_string(request.max_bytes) + " bytes",
                   false);
  }

  Outcome operator()();
};

// The order matters: the part file settles the range start, the response confirms or resets it,
// the validators are stored, and only then are bytes written. After a restart the old metadata is
// still in stored, so later steps read it only while range_start is above zero.
Outcome Run::operator()() {
  const std::string& task = request.task_id;
  auto resolved =
      ext::resolve_extension_data_target_path(storage, request.instance, request.target_path);
  if (!resolved) return core::fail(failure("storage", resolved.error(), false));
  const fs::path target = *resolved;
  if (target.has_parent_path()) {
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error)
      return core::fail(failure(
          "storage", "Failed to create download directory: " + system_error_text(error), true));
  }
  const fs::path part = ext::part_file_path(target);

  // Resume only bytes whose validators are known.
  std::uint64_t range_start = 0;
  std::optional<std::string> validator;
  std::optional<ext::PartialDownloadMetadata> stored;
  std::error_code size_error;
  const auto part_size = fs::file_size(part, size_error);
  // With no bytes to continue, leftover metadata would describe nothing, so it goes too. A size
  // that cannot be read is handled the same way.
  if (size_error || part_size == 0) {
    ext::remove_partial_download_metadata(part);
  } else {
    auto metadata = ext::read_partial_download_metadata(part);
    if (!metadata) return core::fail(failure("storage", metadata.error(), true));
    stored = *metadata;
    // Bytes without metadata take the validators the request brought along, which are written down
    // before they are relied on.
    if (!stored) {
      auto written =
          ext::write_partial_download_metadata(part, request.etag, request.last_modified);
      if (!written) return core::fail(failure("storage", written.error(), true));
      stored = *written;
    }
    if (stored && (stored->etag || stored->last_modified)) {
      range_start = part_size;
      // The ETag is preferred; the modification date serves only when there is none.
      validator = stored->etag ? stored->etag : stored->last_modified;
    } else {
      // Without a validator there is no telling whether the remote file is still the one these
      // bytes came from, so the download starts from zero.
      std::error_code error;
      fs::remove(part, error);
      if (error) {
        return core::fail(failure(
            "storage",
            "Failed to restart unvalidated partial download: " + system_error_text(error), true));
      }
      ext::remove_partial_download_metadata(part);
      stored.reset();
    }
  }

  auto engine = http::TransferEngine::start(settings, "vq-data-download");
  if (!engine)
    return core::fail(
        failure("transfer", "Failed to create download client: " + engine.error(), true));
  auto opened = open_data_file_download_response(**engine, task, request.download_url,
                                                 request.network_access, range_start, validator);
  if (!opened) return core::fail(std::move(opened.error()));
  auto exchange = std::move(*opened);

  const int status = exchange->head().status;
  // Suppose 500 bytes are held. A 206 starting at 500 continues them. A 200 brings the whole body,
  // 412 rejects the condition, 416 rejects the range, and a 206 from another offset would leave a
  // gap or an overlap, so these four start over. Other statuses fail and leave the part file for a
  // later try.
  bool restart = false;
  if (range_start == 0) {
    if (status < 200 || status > 299)
      return core::fail(
          failure("transfer", "HTTP " + status_text(status) + ": download failed", true));
  } else if (status == 206 && content_range_continues(exchange->head(), range_start)) {
  } else if (status == 200 || status == 412 || status == 416 || status == 206) {
    restart = true;
  } else {
    return core::fail(
        failure("transfer", "HTTP " + status_text(status) + ": download failed", true));
  }
  if (restart) {
    // The first response is dropped before its replacement is requested. The second request
    // carries no range and no validator, so a success status is all it has to show.
    exchange->cancel();
    remove_file_quietly(part);
    ext::remove_partial_download_metadata(part);
    range_start = 0;
    validator.reset();
    auto again = open_data_file_download_response(**engine, task, request.download_url,
                                                  request.network_access, 0, std::nullopt);
    if (!again) return core::fail(std::move(again.error()));
    exchange = std::move(*again);
    const int again_status = exchange->head().status;
    if (again_status < 200 || again_status > 299) {
      return core::fail(failure(
          "transfer", "HTTP " + status_text(again_status) + ": download restart failed", true));
    }
  }

  const auto& head = exchange->head();
  std::optional<std::string> etag = visible_header(head, "etag");
  std::optional<std::string> last_modified = visible_header(head, "last-modified");
  // A resumed response may leave out validators, and the stored ones still describe the file.
  // After a restart they belong to the discarded bytes and are not carried over.
  if (!etag && range_start > 0 && stored) etag = stored->etag;
  if (!last_modified && range_start > 0 && stored) last_modified = stored->last_modified;
  // Stored ahead of the first body byte, so that a transfer cut off at any later point leaves a
  // part file that can be judged for resuming.
  if (auto written = ext::write_partial_download_metadata(part, etag, last_modified); !written)
    return core::fail(failure("storage", written.error(), true));

  std::optional<std::uint64_t> total;
  if (const auto length = exact_body_length(head)) {
    // The length covers only what is still to come: 500 bytes held and a length of 300 make 800. A
    // sum that would wrap leaves the total empty, which the next test treats as past the limit.
    if (*length <= UINT64_MAX - range_start) total = range_start + *length;
    if (!total || *total > request.max_bytes) {
      exchange->cancel();
      return core::fail(too_large(part));
    }
    // Only the remaining bytes need room, as the earlier ones are already on the disk.
    if (auto space = ensure_free_space(part, *length, "download the file"); !space)
      return core::fail(failure("storage", space.error(), true));
  }
  const auto optional_json = [](const std::optional<std::string>& value) {
    return value ? core::Json(*value) : core::Json(nullptr);
  };
  const auto total_json = total ? core::Json(*total) : core::Json(nullptr);
  // The first report gives the starting offset and the validators; those sent per chunk carry just
  // the count, the task and the total. An unknown total is null.
  send(core::Json{{"downloadedBytes", range_start},
                  {"etag", optional_json(etag)},
                  {"lastModified", optional_json(last_modified)},
                  {"taskId", task},
                  {"totalBytes", total_json}});

  std::ofstream file;
  errno = 0;
  // Appending keeps the bytes a confirmed range continues; a fresh body truncates whatever is
  // there.
  if (range_start > 0) {
    file.open(part, std::ios::binary | std::ios::app);
    if (!file)
      return core::fail(
          failure("storage", "Failed to open partial download file: " + errno_error_text(), true));
  } else {
    file.open(part, std::ios::binary | std::ios::trunc);
    if (!file)
      return core::fail(failure(
          "storage", "Failed to create temporary download file: " + errno_error_text(), true));
  }
  std::uint64_t written = range_start;
  for (;;) {
    // The result has layers: no value means the wait ran out, an error means the transfer failed,
    // an empty inner value means the body ended, and otherwise there are bytes.
    auto chunk = exchange->next_chunk(control_poll);
    // A request is looked at between blocks and before one is written.
    const bool data_or_wait = !chunk || (*chunk && **chunk);
    // Not asked once the body has ended or failed, so a late pause or cancel cannot undo a
    // download that is already complete.
    const auto control = data_or_wait ? net::read_download_control(task) : std::nullopt;
    if (control) {
      exchange->cancel();
      file.close();
      // A pause keeps the part file and its metadata and hands back the validators; a cancel below
      // removes both.
      if (*control == net::DownloadControl::pause)
        return core::fail(net::download_paused_error(task, etag, last_modified));
      remove_file_quietly(part);
      ext::remove_partial_download_metadata(part);
      net::clear_download_control(task);
      return core::fail(net::download_cancelled_error(task));
    }
    if (!chunk) continue;
    if (!*chunk)
      return core::fail(failure(
          "transfer", "Download read error: " + http::transfer_error_text(chunk->error()), true));
    if (!**chunk) break;
    const std::string& bytes = ***chunk;
    // Guards bodies whose length was not announced. With a limit of 1000 and 900 written, a chunk
    // of 100 passes and one of 101 does not. The min keeps the subtraction from wrapping when a
    // resumed part is already past the limit, leaving room for nothing.
    if (bytes.size() > request.max_bytes - std::min(written, request.max_bytes)) {
      exchange->cancel();
      file.close();
      return core::fail(too_large(part));
    }
    errno = 0;
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing each chunk brings a write error out here, before the bytes are counted and
    // reported.
    file.flush();
    if (!file) {
      return core::fail(
          failure("storage", "Failed to write download chunk: " + errno_error_text(), true));
    }
    written += bytes.size();
    send(core::Json{{"downloadedBytes", written}, {"taskId", task}, {"totalBytes", total_json}});
  }
  file.close();

  // The count includes resumed bytes, so this means a fresh download that brought nothing.
  if (written == 0) {
    remove_file_quietly(part);
    ext::remove_partial_download_metadata(part);
    return core::fail(failure("validation", "Downloaded file is empty", true));
  }
  const auto filename = chosen_file_name(request);
  // Decided by the name alone, without looking at the content; with no name the file is not an
  // archive.
  const bool archive = filename && core::ascii_lowercase(*filename).ends_with(".zip");
  fs::path placed = target;
  std::string reply_path = request.target_path;
  if (archive) {
    // The zip goes next to the target and leaves the target's own path alone. The reply path gets
    // the suffix too, so that it names the file actually placed.
    placed = ext::suffixed_sibling_path(target, "archive");
    reply_path += ".archive";
    if (auto published = ext::publish_data_file(part, placed, true); !published) {
      return core::fail(
          failure("archive", "Failed to retain downloaded archive: " + published.error(), true));
    }
  } else if (auto published = ext::publish_data_file(part, placed, true); !published) {
    return core::fail(
        failure("storage", "Failed to finalize download: " + published.error(), true));
  }
  // Dropped only after publishing succeeded; until then the validators stay on record.
  ext::remove_partial_download_metadata(part);
  net::clear_download_control(task);
  std::error_code stat_error;
  // Read from the placed file, so the reply reports what is on the disk and not the running count.
  const auto size = fs::file_size(placed, stat_error);
  if (stat_error) {
    return core::fail(failure(
        "storage", "Failed to stat downloaded file: " + system_error_text(stat_error), true));
  }
  return ExtensionDataFileResult{.path = std::move(reply_path),
                                 .filename = filename,
                                 .size = size,
                                 .archive = archive,
                                 .etag = etag,
                                 .last_modified = last_modified};
}

}  // namespace

Outcome run_resumable_data_file_download(const ext::ExtensionStorageContext& storage,
                                         const DataFileDownloadRequest& request,
                                         const DownloadProgressSink& progress,
                                         http::EngineSettings settings) {
  const std::string_view url = request.download_url;
  // Tested before anything is created or cleared, so a refused URL has no side effects.
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return core::fail(file_acquisition_error(request.task_id, "source-resolution",
                                             "Only HTTP(S) download URLs are supported", false));
  }
  // A request left over from an earlier run of the same task would stop this one at its first
  // chunk. Clearing again afterwards drops one that came too late to be seen, and the pause that
  // ended the run.
  net::clear_download_control(request.task_id);
  Outcome outcome = Run{storage, request, progress, std::move(settings)}();
  net::clear_download_control(request.task_id);
  return outcome;
}

}  // namespace velquist_lib::commands::extension_data_download
