#include <fmt/format.h>

#include "src/platform/capture.h"

namespace platform {

std::string_view capture_access_status_reason(std::int32_t status) {
  switch (status) {
    case 0:
      return "denied_by_system";
    case 1:
      return "capability_not_declared";
    case 2:
      return "denied_by_user";
    case 3:
      return "user_prompt_required";
    default:
      return "unknown_access_status";
  }
}

namespace {

std::string optional_text(const std::optional<std::int32_t>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

}  // namespace

std::string capture_border_debug_text(const std::optional<CaptureBorderUnavailable>& border) {
  if (!border) return "Ok(())";
  return fmt::format(
      "Err(CaptureBorderUnavailable {{ stage: \"{}\", reason: \"{}\", access_status: {}, "
      "hresult: {}, cleanup_hresult: {} }})",
      border->stage, border->reason, optional_text(border->access_status),
      optional_text(border->hresult), optional_text(border->cleanup_hresult));
}

}  // namespace platform
