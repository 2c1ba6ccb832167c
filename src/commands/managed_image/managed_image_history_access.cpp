#include "src/commands/managed_image/managed_image_history_access.h"

namespace velquist_lib::commands::managed_image {

core::Result<core::Json, ManagedImageError> use_managed_image_content(const ManagedImageStore&,
                                                                      const ManagedImageHandle&,
                                                                      const ManagedImageContentUse&) {
  return std::unexpected(new_managed_image_error(ManagedImageErrorCode::unknown_asset, ManagedImageStage::read,
                                                 "managed image asset is unknown"));
}

core::Result<ManagedImageHandle, ManagedImageError> import_managed_image_from_file(const ManagedImageStore&,
                                                                                   const std::filesystem::path&) {
  return std::unexpected(new_managed_image_error(ManagedImageErrorCode::registry_unavailable,
                                                 ManagedImageStage::register_image,
                                                 "managed image registry is unavailable"));
}

}  // namespace velquist_lib::commands::managed_image
