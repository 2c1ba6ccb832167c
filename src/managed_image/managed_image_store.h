#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "src/core/poison_mutex.h"
#include "src/core/result.h"
#include "src/managed_image/managed_image_decode_queue.h"
#include "src/managed_image/managed_image_error.h"
#include "src/platform/held_files.h"
#include "src/platform/new_file.h"

// The managed images (screenshots, dropped, pasted and imported images): the
// encoded bytes of each in one file of a private folder in the system's
// temporary folder, and an in-memory registry of the assets and their leases
// that lives as long as the process. The renderer only ever holds handles.
namespace velquist_lib::commands::managed_image {

// One registered image.
struct ManagedImageAsset {
  std::string mime_type;
  std::uint64_t byte_size = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::filesystem::path content_path;  // directly inside the canonical root
  // The active leases; one released before is told by its id alone
  // (managed_image_lease_ids.h), so none is kept after its release.
  std::set<std::string> leases;
  platform::FileIdentity identity;
  std::uint64_t readers = 0;  // open decode leases
  bool released = false;      // no lease left; the content's removal is pending
};

struct ManagedImageRegistry {
  std::unordered_map<std::string, ManagedImageAsset> assets;
};

// The folder as first established: its final path, its identity, and a
// handle held open for the store's life, so it can be neither deleted nor
// renamed; a folder replaced or re-pointed by a link since is refused.
struct ManagedImageRoot {
  std::filesystem::path canonical;
  platform::FileIdentity identity;
  platform::HeldFile handle;
};

// Thread-safe; the root lock and the registry lock guard their own records
// and are never held together.
class ManagedImageStore {
 public:
  using RegistryGuard = core::PoisonMutex<ManagedImageRegistry>::Guard;

  explicit ManagedImageStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& folder() const { return folder_; }

  // Creates the folder on first use and checks it on every use: a folder,
  // no link, the same one as first established. Any failure is
  // registry_unavailable at `stage`. Blocking.
  core::Result<std::filesystem::path, ManagedImageError> ensure_root(ManagedImageStage stage) const;

  // registry_unavailable at `stage` when a holder failed while holding it.
  core::Result<RegistryGuard, ManagedImageError> lock_registry(ManagedImageStage stage) const;

  // At most two decodes at a time, waiters served in arrival order.
  ManagedImageDecodeQueue& decode_queue() const { return decode_queue_; }

 private:
  const std::filesystem::path folder_;
  mutable core::PoisonMutex<std::optional<ManagedImageRoot>> root_;
  mutable core::PoisonMutex<ManagedImageRegistry> registry_;
  mutable ManagedImageDecodeQueue decode_queue_{2};
};

// A read handle on a plain file (no folder, no link), with the expected
// identity when one is given; asset_unavailable at `stage` otherwise.
core::Result<platform::HeldFile, ManagedImageError> open_managed_image_content(
    const std::filesystem::path& path, const std::optional<platform::FileIdentity>& expected,
    ManagedImageStage stage);

// Deletes the file through a handle once it is known to be `identity`:
// cleanup_failed when it cannot be opened (a reader holds it), read or
// deleted; asset_unavailable when it is not a plain file or another file.
core::Result<void, ManagedImageError> remove_managed_image_content(
    const std::filesystem::path& path, const platform::FileIdentity& identity,
    ManagedImageStage stage);

// The same for a file known only by name: its identity is read first.
core::Result<void, ManagedImageError> remove_managed_image_file(const std::filesystem::path& path,
                                                                ManagedImageStage stage);

std::optional<ManagedImageAsset> remove_managed_image_asset(ManagedImageRegistry& registry,
                                                            const std::string& asset_id);

// The warning of a content removal that failed after its last lease ended.
void log_managed_image_deferred_cleanup_failure(const ManagedImageError& error);

// For an asset released with no reader left: its content removed and its
// entry gone, or the failure logged and the asset kept pending removal.
// True when the content is gone. The caller holds the registry lock.
bool run_managed_image_deferred_cleanup(ManagedImageRegistry& registry,
                                        const std::string& asset_id);

}  // namespace velquist_lib::commands::managed_image
