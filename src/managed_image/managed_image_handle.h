#pragma once

#include <cstdint>
#include <string>

#include "src/core/json.h"
#include "src/core/json_decode.h"

// The only form in which a managed image crosses the IPC boundary: which
// asset, under which lease, and the descriptor the store checks it against.
namespace velquist_lib::commands::managed_image {

inline constexpr std::string_view managed_image_handle_kind = "managed-image";

struct ManagedImageHandle {
  std::string kind;
  std::string asset_id;
  std::string lease_id;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string mime_type;
  std::uint64_t byte_size = 0;
};

// Members in the order kind, assetId, leaseId, width, height, mimeType, byteSize.
core::Json to_json(const ManagedImageHandle& handle);

core::Result<ManagedImageHandle, core::JsonError> decode_json(const core::Json& json,
                                                              core::JsonTag<ManagedImageHandle>);

}  // namespace velquist_lib::commands::managed_image
