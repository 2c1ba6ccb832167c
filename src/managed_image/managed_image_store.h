#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "src/managed_image/managed_image_error.h"
#include "src/core/poison_mutex.h"
#include "src/core/result.h"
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
  std::set<std::string> leases;
  std::set<std::string> released_leases;
  platform::FileIdentity identity;
  std::uint64_t readers = 0;
  bool released = false;
};

struct ManagedImageRegistry {
  std::unordered_map<std::string, ManagedImageAsset> assets;
};

// The folder as first established: its final path and its identity, so a
// folder replaced or re-pointed by a link since is refused.
struct ManagedImageRoot {
  std::filesystem::path canonical;
  platform::FileIdentity identity;
};

// Thread-safe; the root lock and the registry lock guard their own records.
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

 private:
  const std::filesystem::path folder_;
  mutable core::PoisonMutex<std::optional<ManagedImageRoot>> root_;
  mutable core::PoisonMutex<ManagedImageRegistry> registry_;
};

}  // namespace velquist_lib::commands::managed_image
