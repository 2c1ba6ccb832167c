#include "src/commands/managed_image/managed_image_error.h"

#include <array>
#include <utility>

#include "src/core/uuid.h"

namespace velquist_lib::commands::managed_image {

namespace {

constexpr std::array<std::pair<ManagedImageErrorCode, std::string_view>, 13> code_words{{
    {ManagedImageErrorCode::unsupported_format, "unsupported_format"},
    {ManagedImageErrorCode::invalid_image, "invalid_image"},
    {ManagedImageErrorCode::encoded_size_limit, "encoded_size_limit"},
    {ManagedImageErrorCode::decoded_pixel_limit, "decoded_pixel_limit"},
    {ManagedImageErrorCode::dimension_limit, "dimension_limit"},
    {ManagedImageErrorCode::unknown_asset, "unknown_asset"},
    {ManagedImageErrorCode::invalid_or_expired_lease, "invalid_or_expired_lease"},
    {ManagedImageErrorCode::invalid_descriptor, "invalid_descriptor"},
    {ManagedImageErrorCode::asset_unavailable, "asset_unavailable"},
    {ManagedImageErrorCode::clipboard_write_failed, "clipboard_write_failed"},
    {ManagedImageErrorCode::history_snapshot_failed, "history_snapshot_failed"},
    {ManagedImageErrorCode::cleanup_failed, "cleanup_failed"},
    {ManagedImageErrorCode::registry_unavailable, "registry_unavailable"},
}};

constexpr std::array<std::pair<ManagedImageStage, std::string_view>, 9> stage_words{{
    {ManagedImageStage::register_image, "register"},
    {ManagedImageStage::retain, "retain"},
    {ManagedImageStage::read, "read"},
    {ManagedImageStage::release, "release"},
    {ManagedImageStage::decode_queue, "decode_queue"},
    {ManagedImageStage::clipboard_decode, "clipboard_decode"},
    {ManagedImageStage::clipboard_write, "clipboard_write"},
    {ManagedImageStage::history_snapshot, "history_snapshot"},
    {ManagedImageStage::gc, "gc"},
}};

constexpr std::size_t diagnostic_uuid_chars = 24;

}  // namespace

std::string_view managed_image_error_code_text(ManagedImageErrorCode code) {
  for (const auto& [value, word] : code_words) {
    if (value == code) return word;
  }
  return "registry_unavailable";
}

std::string_view managed_image_stage_text(ManagedImageStage stage) {
  for (const auto& [value, word] : stage_words) {
    if (value == stage) return word;
  }
  return "read";
}

core::Json to_json(const ManagedImageError& error) {
  core::Json json = core::Json::object();
  json["causeSummary"] = error.cause_summary;
  json["code"] = managed_image_error_code_text(error.code);
  json["diagnosticId"] = error.diagnostic_id;
  json["stage"] = managed_image_stage_text(error.stage);
  return json;
}

std::string new_managed_image_diagnostic_id() {
  return "op-" + core::new_uuid_v4_text().substr(0, diagnostic_uuid_chars);
}

ManagedImageError new_managed_image_error(ManagedImageErrorCode code, ManagedImageStage stage,
                                          std::string_view cause_summary) {
  return ManagedImageError{code, stage, new_managed_image_diagnostic_id(), std::string(cause_summary)};
}

}  // namespace velquist_lib::commands::managed_image
