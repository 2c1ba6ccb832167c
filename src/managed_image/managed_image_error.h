#pragma once

#include <string>
#include <string_view>

#include "src/core/json.h"

// The error record every managed-image operation fails with. Commands reject
// the call with its JSON object, not with a text.
namespace velquist_lib::commands::managed_image {

// Why an image's content cannot be had: its file is gone or unreadable.
inline constexpr std::string_view content_unavailable_cause =
    "managed image content is unavailable";

enum class ManagedImageErrorCode {
  unsupported_format,
  invalid_image,
  encoded_size_limit,
  decoded_pixel_limit,
  dimension_limit,
  unknown_asset,
  invalid_or_expired_lease,
  invalid_descriptor,
  asset_unavailable,
  clipboard_write_failed,
  history_snapshot_failed,
  cleanup_failed,
  registry_unavailable,
};

enum class ManagedImageStage {
  register_image,
  retain,
  read,
  release,
  decode_queue,
  clipboard_decode,
  clipboard_write,
  history_snapshot,
  gc,
};

// "unknown_asset", "clipboard_write", ...: the wire words, also used in logs.
std::string_view managed_image_error_code_text(ManagedImageErrorCode code);
std::string_view managed_image_stage_text(ManagedImageStage stage);
// "UnknownAsset", "Register", ...: the names log lines and other components'
// messages print.
std::string_view managed_image_error_code_log_name(ManagedImageErrorCode code);
std::string_view managed_image_stage_log_name(ManagedImageStage stage);

struct ManagedImageError {
  ManagedImageErrorCode code = ManagedImageErrorCode::registry_unavailable;
  ManagedImageStage stage = ManagedImageStage::read;
  std::string diagnostic_id;
  std::string cause_summary;
};

// Members in the order causeSummary, code, diagnosticId, stage.
core::Json to_json(const ManagedImageError& error);

// "op-" and the first 24 of the 32 hex digits of a fresh random UUID.
std::string new_managed_image_diagnostic_id();

// An error with a fresh diagnostic id.
ManagedImageError new_managed_image_error(ManagedImageErrorCode code, ManagedImageStage stage,
                                          std::string_view cause_summary);

}  // namespace velquist_lib::commands::managed_image
