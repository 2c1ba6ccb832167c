#include "src/managed_image/managed_image_registration.h"

#include <algorithm>
#include <optional>

#include "src/core/uuid.h"
#include "src/image_codec/image_decoder.h"
#include "src/managed_image/managed_image_lease_ids.h"
#include "src/platform/bounded_file.h"
#include "src/platform/files.h"

namespace velquist_lib::commands::managed_image {

namespace {

namespace codec = image_codec;
using Code = ManagedImageErrorCode;
using Stage = ManagedImageStage;

ManagedImageError content_unavailable_at(Stage stage) {
  return new_managed_image_error(Code::asset_unavailable, stage, content_unavailable_cause);
}

std::string stem_of(std::string_view asset_id) {
  std::string stem(asset_id);
  std::erase(stem, '-');
  return stem;
}

}  // namespace

ManagedImageHandle make_managed_image_handle(const ManagedImageAsset& asset, std::string asset_id,
                                             std::string lease_id) {
  return ManagedImageHandle{std::string(managed_image_handle_kind),
                            std::move(asset_id),
                            std::move(lease_id),
                            asset.width,
                            asset.height,
                            asset.mime_type,
                            asset.byte_size};
}

core::Result<ManagedImageHandle, ManagedImageError> register_managed_image_bytes(
    const ManagedImageStore& store, std::span<const std::uint8_t> bytes) {
  if (bytes.size() > managed_image_max_encoded_bytes)
    return core::fail(new_managed_image_error(Code::encoded_size_limit, Stage::register_image,
                                              "encoded image exceeds the byte limit"));
  const auto format =
      codec::recognise_image_format(bytes.first(std::min<std::size_t>(bytes.size(), 16)));
  if (!format)
    return core::fail(new_managed_image_error(Code::unsupported_format, Stage::register_image,
                                              "image format is not supported"));
  auto size = codec::read_image_size(bytes, *format);
  if (!size)
    return core::fail(new_managed_image_error(Code::invalid_image, Stage::register_image,
                                              "encoded image header is invalid"));
  if (size->width > managed_image_max_edge_pixels || size->height > managed_image_max_edge_pixels)
    return core::fail(new_managed_image_error(Code::dimension_limit, Stage::register_image,
                                              "image edge exceeds the dimension limit"));
  if (static_cast<std::uint64_t>(size->width) * size->height > managed_image_max_pixels)
    return core::fail(new_managed_image_error(Code::decoded_pixel_limit, Stage::register_image,
                                              "decoded image exceeds the pixel limit"));
  const std::filesystem::path root = TRY(store.ensure_root(Stage::register_image));

  std::string asset_id = core::new_uuid_v4_text();
  std::string lease_id = new_managed_image_lease_id(asset_id);
  const std::string stem = stem_of(asset_id);
  const std::filesystem::path staging = root / ("staging-" + stem + ".tmp");
  const std::filesystem::path content =
      root / ("image-" + stem + "." + std::string(codec::image_format_extension(*format)));
  {
    auto file = platform::open_new_file(staging);
    if (!file) return core::fail(content_unavailable_at(Stage::register_image));
    const bool written = file->write_all(bytes) && file->flush_to_disk() && file->close();
    if (!written || !platform::rename_path(staging, content)) {
      (void)platform::remove_file(staging);
      return core::fail(content_unavailable_at(Stage::register_image));
    }
  }
  std::optional<platform::FileIdentity> identity;
  if (auto written = platform::HeldFile::open_file(content)) {
    if (auto info = written->info()) identity = info->identity;
  }
  if (!identity) {
    (void)remove_managed_image_file(content, Stage::register_image);
    return core::fail(content_unavailable_at(Stage::register_image));
  }

  ManagedImageAsset asset;
  asset.mime_type = std::string(codec::image_format_mime_type(*format));
  asset.byte_size = bytes.size();
  asset.width = size->width;
  asset.height = size->height;
  asset.content_path = content;
  asset.leases.insert(lease_id);
  asset.identity = *identity;
  auto registry = store.lock_registry(Stage::register_image);
  if (!registry) {
    (void)remove_managed_image_content(content, *identity, Stage::register_image);
    return core::fail(std::move(registry).error());
  }
  ManagedImageHandle handle = make_managed_image_handle(asset, asset_id, std::move(lease_id));
  (*registry)->assets.insert_or_assign(std::move(asset_id), std::move(asset));
  return handle;
}

core::Result<ManagedImageHandle, ManagedImageError> import_managed_image_file(
    const ManagedImageStore& store, const std::filesystem::path& path) {
  // Only a plain file: a device or pipe named in a copied file list would
  // never end its read.
  auto bytes = platform::read_bounded_file(path, managed_image_max_encoded_bytes);
  if (!bytes && bytes.error().failure == platform::BoundedReadFailure::too_large)
    return core::fail(
        new_managed_image_error(Code::encoded_size_limit, Stage::register_image,
                                "encoded image exceeds the managed image size limit"));
  if (!bytes) return core::fail(content_unavailable_at(Stage::register_image));
  return register_managed_image_bytes(
      store, std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
}

core::Result<ManagedImageAsset*, ManagedImageError> validate_managed_image_lease(
    ManagedImageRegistry& registry, const ManagedImageHandle& handle, ManagedImageStage stage) {
  auto found = registry.assets.find(handle.asset_id);
  if (found == registry.assets.end())
    return core::fail(
        new_managed_image_error(Code::unknown_asset, stage, "managed image asset is unknown"));
  ManagedImageAsset& asset = found->second;
  if (handle.kind != managed_image_handle_kind || handle.width != asset.width ||
      handle.height != asset.height || handle.mime_type != asset.mime_type ||
      handle.byte_size != asset.byte_size)
    return core::fail(
        new_managed_image_error(Code::invalid_descriptor, stage,
                                "managed image descriptor does not match the native asset"));
  if (!asset.leases.contains(handle.lease_id))
    return core::fail(new_managed_image_error(Code::invalid_or_expired_lease, stage,
                                              "managed image lease is invalid or expired"));
  return &asset;
}

}  // namespace velquist_lib::commands::managed_image
