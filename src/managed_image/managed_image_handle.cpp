#include "src/managed_image/managed_image_handle.h"

namespace velquist_lib::commands::managed_image {

core::Json to_json(const ManagedImageHandle& handle) {
  core::Json json = core::Json::object();
  json["kind"] = handle.kind;
  json["assetId"] = handle.asset_id;
  json["leaseId"] = handle.lease_id;
  json["width"] = handle.width;
  json["height"] = handle.height;
  json["mimeType"] = handle.mime_type;
  json["byteSize"] = handle.byte_size;
  return json;
}

core::Result<ManagedImageHandle, core::JsonError> decode_json(const core::Json& json,
                                                              core::JsonTag<ManagedImageHandle>) {
  ManagedImageHandle handle;
  TRY(core::decode_json_record(json, {.name = "ManagedImageHandle", .denies_unknown_fields = true},
                               {{"kind", handle.kind},
                                {"assetId", handle.asset_id},
                                {"leaseId", handle.lease_id},
                                {"width", handle.width},
                                {"height", handle.height},
                                {"mimeType", handle.mime_type},
                                {"byteSize", handle.byte_size}}));
  return handle;
}

}  // namespace velquist_lib::commands::managed_image
