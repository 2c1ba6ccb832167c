#include "src/managed_image/managed_image_leases.h"

#include "src/managed_image/managed_image_lease_ids.h"
#include "src/managed_image/managed_image_registration.h"

namespace velquist_lib::commands::managed_image {

namespace {

using Stage = ManagedImageStage;

bool descriptor_matches(const ManagedImageAsset& asset, const ManagedImageHandle& handle) {
  return handle.kind == managed_image_handle_kind && handle.width == asset.width &&
         handle.height == asset.height && handle.mime_type == asset.mime_type &&
         handle.byte_size == asset.byte_size;
}

}  // namespace

core::Json to_json(const ManagedImageRelease& release) {
  core::Json json = core::Json::object();
  json["released"] = release.released;
  json["deleted"] = release.deleted;
  return json;
}

core::Result<ManagedImageHandle, ManagedImageError> retain_managed_image(
    const ManagedImageStore& store, const ManagedImageHandle& handle) {
  TRY(store.ensure_root(Stage::retain));
  auto registry = TRY(store.lock_registry(Stage::retain));
  ManagedImageAsset* asset = TRY(validate_managed_image_lease(*registry, handle, Stage::retain));
  std::string lease_id = new_managed_image_lease_id(handle.asset_id);
  asset->leases.insert(lease_id);
  return make_managed_image_handle(*asset, handle.asset_id, std::move(lease_id));
}

core::Result<ManagedImageRelease, ManagedImageError> release_managed_image(
    const ManagedImageStore& store, const ManagedImageHandle& handle) {
  TRY(store.ensure_root(Stage::release));
  auto registry = TRY(store.lock_registry(Stage::release));
  auto found = registry->assets.find(handle.asset_id);
  if (found == registry->assets.end()) return ManagedImageRelease{};
  ManagedImageAsset& asset = found->second;
  if (!descriptor_matches(asset, handle))
    return core::fail(
        new_managed_image_error(ManagedImageErrorCode::invalid_descriptor, Stage::release,
                                "managed image descriptor does not match the native asset"));
  ManagedImageRelease reply;
  // A lease issued for this image and no longer active was released before.
  if (asset.leases.erase(handle.lease_id) == 1) {
    reply.released = true;
  } else if (!managed_image_lease_id_issued(handle.asset_id, handle.lease_id)) {
    return core::fail(new_managed_image_error(ManagedImageErrorCode::invalid_or_expired_lease,
                                              Stage::release,
                                              "managed image lease is invalid or expired"));
  }
  if (!asset.leases.empty()) return reply;
  asset.released = true;
  // With a reader left, the last reader removes the content.
  reply.deleted = run_managed_image_deferred_cleanup(*registry, handle.asset_id);
  return reply;
}

}  // namespace velquist_lib::commands::managed_image
