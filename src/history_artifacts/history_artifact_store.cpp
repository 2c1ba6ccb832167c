#include "src/history_artifacts/history_artifact_store.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "src/core/sha256.h"
#include "src/platform/atomic_file.h"
#include "src/platform/environment.h"
#include "src/platform/files.h"

namespace velquist_lib::commands::history_artifacts {

namespace fs = std::filesystem;

namespace {

bool is_lower_hex_digest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The text before the last "."; a name without one, or whose only "." leads, is its own stem.
std::string_view file_stem(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Splits on both separators, dropping empty and later "." components; the
// kinds the path parser gives special meaning to are not plain names.
struct Component {
  std::string text;
  bool plain = true;
};

std::vector<Component> locator_components(std::string_view locator) {
  std::vector<Component> out;
  bool rooted = !locator.empty() && (locator.front() == '/' || locator.front() == '\\');
  if (rooted) out.push_back({"/", false});
  std::size_t start = 0;
  while (start <= locator.size()) {
    std::size_t end = locator.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = locator.size();
    std::string_view part = locator.substr(start, end - start);
    if (!part.empty()) {
      const bool first = out.empty();
      const bool drive = first && part.size() >= 2 && part[1] == ':';
      if (part == "." && !first) {
        // A "." after the first component means nothing.
      } else {
        // A NUL would end the name early at the system: another file.
        const bool nul = part.find('\0') != std::string_view::npos;
        out.push_back({std::string(part), !(part == "." || part == ".." || drive || nul)});
      }
    }
    start = end + 1;
  }
  return out;
}

std::string error_text(const core::OsError& error) {
  return error.text();
}

bool same_components(const fs::path& a, const fs::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool starts_with_components(const fs::path& path, const fs::path& prefix) {
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
    if (p == path.end() || *p != *q) return false;
  }
  return true;
}

// A staging leftover: ".", 64 hex digits, ".", at least four more characters, ending ".tmp".
bool is_staging_leftover(std::string_view name) {
  if (name.size() < 2 || name.front() != '.') return false;
  const auto rest = name.substr(1);
  const auto dot = rest.find('.');
  if (dot == std::string_view::npos || !is_lower_hex_digest(rest.substr(0, dot))) return false;
  const auto tail = rest.substr(dot + 1);
  return tail.size() >= 4 && name.ends_with(".tmp");
}

}  // namespace

core::Result<HistoryArtifactOwner::Access> HistoryArtifactOwner::lock() {
  return fields_.lock_or_fail(owner_unavailable_text);
}

std::shared_ptr<HistoryArtifactOwner> process_history_artifact_owner() {
  static const auto owner = std::make_shared<HistoryArtifactOwner>();
  return owner;
}

core::Json to_json(const HistoryArtifactWriteResult& result) {
  core::Json json = core::Json::object();
  json["managedPath"] = result.managed_path;
  json["contentHash"] = result.content_hash;
  json["byteSize"] = result.byte_size;
  json["mediaType"] = result.media_type;
  json["writeLeaseId"] = result.write_lease_id;
  return json;
}

StoredMediaType stored_media_type(const std::optional<std::string>& media_type) {
  if (!media_type) return {"application/octet-stream", "bin"};
  struct Known {
    std::string_view media_type;
    std::string_view extension;
  };
  static constexpr Known known[] = {
      {"image/png", "png"}, {"image/jpeg", "jpg"}, {"audio/mpeg", "mp3"}, {"audio/wav", "wav"}};
  for (const auto& entry : known) {
    if (*media_type == entry.media_type) return {*media_type, std::string(entry.extension)};
  }
  return {*media_type, "bin"};
}

core::Result<fs::path> resolve_history_artifact_locator(const fs::path& history_dir,
                                                        std::string_view locator) {
  const auto parts = locator_components(locator);
  if (parts.size() < 2 || !parts[0].plain || !parts[1].plain)
    return core::fail(std::string(locator_invalid_text));
  if (parts[0].text != history_dir_name || parts.size() > 2)
    return core::fail(std::string(locator_outside_text));
  if (!is_lower_hex_digest(file_stem(parts[1].text)))
    return core::fail(std::string(not_content_addressed_text));
  return history_dir / parts[1].text;
}

core::Result<fs::path> resolve_regular_history_artifact(const fs::path& history_dir,
                                                        std::string_view locator) {
  auto managed = TRY(resolve_history_artifact_locator(history_dir, locator));
  auto status = platform::path_status(managed, platform::LinkMode::no_follow);
  if (!status) return core::fail(std::string(file_unavailable_text));
  if (status->is_directory || status->is_link) return core::fail(std::string(not_regular_text));
  auto canonical_dir = platform::final_path(history_dir);
  if (!canonical_dir) return core::fail(std::string(directory_unavailable_text));
  auto canonical_file = platform::final_path(managed);
  if (!canonical_file) return core::fail(std::string(file_unavailable_text));
  if (!starts_with_components(*canonical_file, *canonical_dir))
    return core::fail(std::string(resolves_outside_text));
  return managed;
}

core::Result<Verification> verify_history_artifact_file(const fs::path& path,
                                                        std::uint64_t expected_size,
                                                        std::string_view expected_hash) {
  auto metadata = platform::file_metadata(path);
  if (!metadata) return core::fail("inspect history artifact: " + error_text(metadata.error()));
  if (!metadata->is_file || metadata->size_bytes != expected_size) return Verification::invalid;
  auto bytes = platform::read_file(path);
  if (!bytes) return core::fail("read history artifact: " + error_text(bytes.error()));
  return core::sha256_hex(*bytes) == expected_hash ? Verification::valid : Verification::invalid;
}

namespace {

// The target's state when its metadata can be read; none otherwise.
core::Result<std::optional<Verification>> check_target(const fs::path& target, std::uint64_t size,
                                                       std::string_view hash) {
  if (!platform::file_metadata(target)) return std::optional<Verification>{};
  return std::optional<Verification>{TRY(verify_history_artifact_file(target, size, hash))};
}

HistoryArtifactWriteResult leased_result(HistoryArtifactOwner& owner,
                                         HistoryArtifactOwner::Access& access,
                                         const fs::path& target, std::string hash,
                                         std::uint64_t size, std::string_view media_type) {
  const std::uint64_t lease = owner.next_lease_id();
  access->write_leases.emplace(lease, target);
  return {std::string(history_dir_name) + "/" + platform::path_text(target.filename()),
          std::move(hash), size, std::string(media_type), lease};
}

}  // namespace

core::Result<HistoryArtifactWriteResult> persist_history_artifact(HistoryArtifactOwner& owner,
                                                                  const fs::path& history_dir,
                                                                  std::string_view bytes,
                                                                  std::string_view media_type,
                                                                  std::string_view extension) {
  auto access = TRY(owner.lock());
  std::string hash = core::sha256_hex(bytes);
  const fs::path target = history_dir / (hash + "." + std::string(extension));
  const std::uint64_t size = bytes.size();

  // An equal file is reused; a wrong one is replaced by the rename that
  // publishes the new one, so no moment leaves neither on disk.
  auto existing = TRY(check_target(target, size, hash));
  if (existing == Verification::valid)
    return leased_result(owner, access, target, std::move(hash), size, media_type);

  const auto publish = [&] {
    const fs::path staging =
        history_dir / ("." + hash + "." + std::to_string(platform::current_process_id()) + "." +
                       std::to_string(owner.next_staging_number()) + ".tmp");
    platform::AtomicWriteOptions options;
    options.temporary_path = staging;
    auto written = platform::write_file_atomically(target, bytes, options);
    if (!written) (void)platform::remove_file(staging);
    return written;
  };
  auto written = publish();
  if (written) return leased_result(owner, access, target, std::move(hash), size, media_type);
  if (written.error().step == platform::AtomicWriteStep::create_temporary ||
      written.error().step == platform::AtomicWriteStep::write ||
      written.error().step == platform::AtomicWriteStep::flush) {
    return core::fail("write history artifact staging file: " + error_text(written.error().error));
  }
  // The publish failed (or only its folder sync did): a complete target of
  // the same content is as good.
  auto after = TRY(check_target(target, size, hash));
  if (after == Verification::valid)
    return leased_result(owner, access, target, std::move(hash), size, media_type);
  if (after == Verification::invalid) {
    // A wrong file that cannot be renamed over (a folder, a read-only file):
    // only now, with the bytes known to be writable, it is removed.
    auto removed = platform::remove_file(target);
    if (!removed && !platform::is_not_found(removed.error()))
      return core::fail("replace invalid history artifact: " + error_text(removed.error()));
    written = publish();
    if (written) return leased_result(owner, access, target, std::move(hash), size, media_type);
  }
  return core::fail("publish history artifact: " + error_text(written.error().error));
}

core::Result<bool> release_write_lease(HistoryArtifactOwner::Access& access,
                                       std::uint64_t write_lease_id, const fs::path& managed_path) {
  auto found = access->write_leases.find(write_lease_id);
  if (found == access->write_leases.end()) return false;
  if (!same_components(found->second, managed_path))
    return core::fail(std::string(lease_mismatch_text));
  access->write_leases.erase(found);
  return true;
}

bool awaiting_registration(const HistoryArtifactOwner::Access& access,
                           const fs::path& managed_path) {
  return std::any_of(
      access->write_leases.begin(), access->write_leases.end(),
      [&](const auto& lease) { return same_components(lease.second, managed_path); });
}

core::Result<std::vector<std::string>> scan_history_artifacts_at_startup(
    HistoryArtifactOwner& owner, const fs::path& history_dir) {
  auto access = TRY(owner.lock());
  if (!access->startup_recovery_pending) return std::vector<std::string>{};
  if (!platform::file_metadata(history_dir)) return std::vector<std::string>{};
  auto listing = platform::read_folder_names(history_dir);
  if (!listing) return core::fail(error_text(listing.error()));
  if (listing->entry_error) return core::fail(error_text(*listing->entry_error));
  std::vector<std::string> found;
  for (const auto& name : listing->names) {
    const fs::path path = history_dir / name;
    auto metadata = platform::file_metadata(path);
    if (!metadata || !metadata->is_file) continue;
    if (awaiting_registration(access, path)) continue;
    const std::string text = platform::path_text(name);
    if (fs::path(text) != name) continue;  // not valid text
    if (is_staging_leftover(text)) {
      auto removed = platform::remove_file(path);
      if (!removed)
        return core::fail("remove history artifact staging file: " + error_text(removed.error()));
      continue;
    }
    if (is_lower_hex_digest(file_stem(text)))
      found.push_back(std::string(history_dir_name) + "/" + text);
  }
  std::sort(found.begin(), found.end());
  return found;
}

core::Status finish_history_artifact_recovery(HistoryArtifactOwner& owner) {
  auto access = TRY(owner.lock());
  access->startup_recovery_pending = false;
  return {};
}

}  // namespace velquist_lib::commands::history_artifacts
