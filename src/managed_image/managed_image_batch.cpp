#include "src/managed_image/managed_image_batch.h"

#include "src/managed_image/managed_image_registration.h"

namespace velquist_lib::commands::managed_image {

core::Json to_json(const ManagedImageBatch& batch) {
  core::Json images = core::Json::array();
  for (const ManagedImageHandle& handle : batch.images) images.push_back(to_json(handle));
  core::Json json = core::Json::object();
  json["images"] = std::move(images);
  json["rejectedCount"] = batch.rejected_count;
  return json;
}

ManagedImageBatch collect_managed_image_handles(const ManagedImageStore& store,
                                                std::span<const std::filesystem::path> paths) {
  ManagedImageBatch batch;
  for (const std::filesystem::path& path : paths) {
    if (auto handle = import_managed_image_file(store, path)) {
      batch.images.push_back(std::move(*handle));
    } else {
      ++batch.rejected_count;
    }
  }
  return batch;
}

}  // namespace velquist_lib::commands::managed_image
