#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/json.h"
#include "src/core/poison_mutex.h"
#include "src/core/result.h"

// The files behind the renderer's history: one flat folder of files named
// after the SHA-256 of their content, written through a staging file and a
// rename, each fresh write leased until the renderer has recorded it.
namespace velquist_lib::commands::history_artifacts {

inline constexpr std::string_view history_dir_name = "ocr-history";
inline constexpr std::string_view owner_unavailable_text =
    "history artifact filesystem owner is unavailable";
inline constexpr std::string_view locator_invalid_text = "history artifact locator is invalid";
inline constexpr std::string_view locator_outside_text =
    "history artifact locator is outside the managed directory";
inline constexpr std::string_view not_content_addressed_text =
    "history artifact path is not content-addressed";
inline constexpr std::string_view file_unavailable_text = "history artifact file is unavailable";
inline constexpr std::string_view read_worker_failed_text = "history artifact read worker failed";
// A blocking task of the other commands that faulted: this, then the fault's text.
inline constexpr std::string_view task_failed_prefix = "task failed: ";
inline constexpr std::string_view not_regular_text =
    "history artifact path is not a regular managed file";
inline constexpr std::string_view directory_unavailable_text =
    "history artifact directory is unavailable";
inline constexpr std::string_view resolves_outside_text =
    "history artifact path resolves outside the managed directory";
inline constexpr std::string_view lease_mismatch_text =
    "history artifact write lease does not match its managed path";
inline constexpr std::string_view awaiting_registration_text =
    "history artifact is still awaiting database registration";

// The write leases and the start-up flag, behind one lock that a failed
// holder poisons for the rest of the process. Thread-safe.
class HistoryArtifactOwner {
 public:
  struct Fields {
    std::map<std::uint64_t, std::filesystem::path> write_leases;
    bool startup_recovery_pending = true;
  };
  using Access = core::PoisonMutex<Fields>::Guard;

  core::Result<Access> lock();
  std::uint64_t next_lease_id() { return lease_counter_.fetch_add(1) + 1; }
  std::uint64_t next_staging_number() { return staging_counter_.fetch_add(1); }

 private:
  core::PoisonMutex<Fields> fields_;
  std::atomic<std::uint64_t> lease_counter_{0};
  std::atomic<std::uint64_t> staging_counter_{0};
};

// The one owner of this process.
std::shared_ptr<HistoryArtifactOwner> process_history_artifact_owner();

struct HistoryArtifactWriteResult {
  std::string managed_path;  // "ocr-history/<hash>.<ext>"
  std::string content_hash;
  std::uint64_t byte_size = 0;
  std::string media_type;
  std::uint64_t write_lease_id = 0;
};
core::Json to_json(const HistoryArtifactWriteResult& result);

// What the commands need: the folder (resolved per call, as the storage
// layout may fail) and the owner.
struct HistoryArtifactContext {
  std::function<core::Result<std::filesystem::path>()> resolve_history_dir;
  std::shared_ptr<HistoryArtifactOwner> owner;
};

// Locator to managed path; touches no file.
core::Result<std::filesystem::path> resolve_history_artifact_locator(
    const std::filesystem::path& history_dir, std::string_view locator);
// The managed path of an existing regular file inside the folder.
core::Result<std::filesystem::path> resolve_regular_history_artifact(
    const std::filesystem::path& history_dir, std::string_view locator);

enum class Verification { valid, invalid };
core::Result<Verification> verify_history_artifact_file(const std::filesystem::path& path,
                                                        std::uint64_t expected_size,
                                                        std::string_view expected_hash);

// Stores the bytes (or reuses an equal file) and leases the result. The
// folder exists already.
core::Result<HistoryArtifactWriteResult> persist_history_artifact(
    HistoryArtifactOwner& owner, const std::filesystem::path& history_dir, std::string_view bytes,
    std::string_view media_type, std::string_view extension);

// True when a lease was removed, false when no lease has the number.
core::Result<bool> release_write_lease(HistoryArtifactOwner::Access& access,
                                       std::uint64_t write_lease_id,
                                       const std::filesystem::path& managed_path);
bool awaiting_registration(const HistoryArtifactOwner::Access& access,
                           const std::filesystem::path& managed_path);

// Deletes staging leftovers and lists the unleased artifacts, sorted; empty
// once recovery has finished or when the folder is absent.
core::Result<std::vector<std::string>> scan_history_artifacts_at_startup(
    HistoryArtifactOwner& owner, const std::filesystem::path& history_dir);
core::Status finish_history_artifact_recovery(HistoryArtifactOwner& owner);

// The stored media type and the file extension of a write.
struct StoredMediaType {
  std::string media_type;
  std::string extension;
};
StoredMediaType stored_media_type(const std::optional<std::string>& media_type);

}  // namespace velquist_lib::commands::history_artifacts
