#pragma once

#include <cstdint>
#include <vector>

#include "src/commands/managed_image/managed_image_error.h"
#include "src/commands/managed_image/managed_image_handle.h"
#include "src/commands/managed_image/managed_image_store.h"
#include "src/core/result.h"

// A managed image decoded for the clipboard: 8-bit RGBA, rows top to bottom,
// width x height x 4 bytes.
namespace velquist_lib::commands::managed_image {

struct ManagedImageClipboardImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Checks the handle against the store and decodes the asset's content. The
// store keeps no registry yet, so every handle names an unknown asset
// ("unknown_asset" at stage "read"), as a store without images answers.
core::Result<ManagedImageClipboardImage, ManagedImageError> decode_managed_image_for_clipboard(
    const ManagedImageStore& store, const ManagedImageHandle& handle);

}  // namespace velquist_lib::commands::managed_image
