#include "src/managed_image/managed_image_decode_lease.h"

#include <utility>

#include "src/managed_image/managed_image_registration.h"

namespace velquist_lib::commands::managed_image {

namespace {

using Stage = ManagedImageStage;

ManagedImageError content_unavailable() {
  return new_managed_image_error(ManagedImageErrorCode::asset_unavailable, Stage::read,
                                 content_unavailable_cause);
}

}  // namespace

ManagedImageDecodeLease::ManagedImageDecodeLease(const ManagedImageStore& store,
                                                 const ManagedImageAsset& asset,
                                                 std::string asset_id, platform::HeldFile file)
    : store_(&store),
      asset_id_(std::move(asset_id)),
      content_path_(asset.content_path),
      mime_type_(asset.mime_type),
      byte_size_(asset.byte_size),
      width_(asset.width),
      height_(asset.height),
      identity_(asset.identity),
      file_(std::move(file)) {}

ManagedImageDecodeLease::ManagedImageDecodeLease(ManagedImageDecodeLease&& other) noexcept
    : store_(other.store_),
      asset_id_(std::move(other.asset_id_)),
      content_path_(std::move(other.content_path_)),
      mime_type_(std::move(other.mime_type_)),
      byte_size_(other.byte_size_),
      width_(other.width_),
      height_(other.height_),
      identity_(other.identity_),
      file_(std::move(other.file_)) {
  other.store_ = nullptr;
  other.file_.reset();
}

ManagedImageDecodeLease::~ManagedImageDecodeLease() {
  release();
}

void ManagedImageDecodeLease::release() {
  if (store_ == nullptr) return;
  const ManagedImageStore& store = *store_;
  store_ = nullptr;
  file_.reset();
  // A root or lock that fails leaves the reader counted: the content then
  // stays until the next start's clean-up.
  if (!store.ensure_root(Stage::release)) return;
  auto registry = store.lock_registry(Stage::release);
  if (!registry) return;
  auto found = (*registry)->assets.find(asset_id_);
  if (found == (*registry)->assets.end()) return;
  ManagedImageAsset& asset = found->second;
  if (asset.readers > 0) --asset.readers;
  if (asset.readers == 0 && asset.released && asset.leases.empty())
    (void)run_managed_image_deferred_cleanup(**registry, asset_id_);
}

core::Result<ManagedImageDecodeLease, ManagedImageError> open_managed_image_decode_lease(
    const ManagedImageStore& store, const ManagedImageHandle& handle) {
  TRY(store.ensure_root(Stage::read));
  auto registry = TRY(store.lock_registry(Stage::read));
  ManagedImageAsset* asset = TRY(validate_managed_image_lease(*registry, handle, Stage::read));
  platform::HeldFile file =
      TRY(open_managed_image_content(asset->content_path, asset->identity, Stage::read));
  ++asset->readers;
  return ManagedImageDecodeLease(store, *asset, handle.asset_id, std::move(file));
}

core::Result<std::vector<std::uint8_t>, ManagedImageError> read_managed_image_content(
    const ManagedImageDecodeLease& lease) {
  if (lease.store_ == nullptr) return core::fail(content_unavailable());
  TRY(lease.store_->ensure_root(Stage::read));
  std::string bytes;
  {
    platform::HeldFile again =
        TRY(open_managed_image_content(lease.content_path_, lease.identity_, Stage::read));
    auto read = again.read_all(lease.byte_size_);
    if (!read) return core::fail(content_unavailable());
    bytes = std::move(*read);
  }
  TRY(lease.store_->ensure_root(Stage::read));
  if (bytes.size() != lease.byte_size_) return core::fail(content_unavailable());
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void await_managed_image_decode(const ManagedImageStore& store, const ManagedImageHandle& handle,
                                ManagedImageDecodeReady ready) {
  auto lease = open_managed_image_decode_lease(store, handle);
  if (!lease) {
    ready(core::fail(std::move(lease).error()));
    return;
  }
  store.decode_queue().acquire(
      [lease = std::move(*lease), ready = std::move(ready)](ManagedImageDecodeSlot slot) mutable {
        ready(ManagedImageDecodeAccess{std::move(lease), std::move(slot)});
      });
}

}  // namespace velquist_lib::commands::managed_image
