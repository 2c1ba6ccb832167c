#include "src/commands/managed_image/managed_image_clipboard_image.h"

namespace velquist_lib::commands::managed_image {

core::Result<ManagedImageClipboardImage, ManagedImageError> decode_managed_image_for_clipboard(
    const ManagedImageStore&, const ManagedImageHandle&) {
  return std::unexpected(new_managed_image_error(ManagedImageErrorCode::unknown_asset, ManagedImageStage::read,
                                                 "managed image asset is unknown"));
}

}  // namespace velquist_lib::commands::managed_image
