/*
 * Turns region translation's error kinds and native codes into the texts and numbers that JSON and
 * log lines carry.
 */
#include "src/region_translation/region_translation_error.h"

#include <fmt/format.h>

namespace velquist_lib::region_translation {

namespace {

struct KindNames {
  std::string_view code;
  std::string_view log_name;
};

// Indexed by the enum's numeric value, so the rows must keep the order of
// RegionTranslationErrorKind. A new kind needs its row at the same place and a larger size; a
// value past the end makes at() throw.
constexpr std::array<KindNames, 9> kind_names{{
    {"unsupported-platform", "UnsupportedPlatform"},
    {"capture-exclusion-unavailable", "CaptureExclusionUnavailable"},
    {"capture-exclusion-failed", "CaptureExclusionFailed"},
    {"invalid-region", "InvalidRegion"},
    {"protected-content", "ProtectedContent"},
    {"no-frame", "NoFrame"},
    {"capture-failed", "CaptureFailed"},
    {"overlay-failed", "OverlayFailed"},
    {"release-failed", "ReleaseFailed"},
}};

}  // namespace

std::string_view error_kind_code(RegionTranslationErrorKind kind) {
  return kind_names.at(static_cast<std::size_t>(kind)).code;
}

std::string_view error_kind_log_name(RegionTranslationErrorKind kind) {
  return kind_names.at(static_cast<std::size_t>(kind)).log_name;
}

core::Json to_json(const RegionTranslationError& error) {
  return core::Json{
      {"diagnostic", error.diagnostic},
      {"kind", error_kind_code(error.kind)},
      {"nativeErrorCode",
       error.native_error_code ? core::Json(*error.native_error_code) : core::Json(nullptr)},
      {"stage", error.stage}};
}

std::string native_code_log_text(std::optional<std::int32_t> code) {
  return code ? fmt::format("Some({})", *code) : std::string("None");
}

std::int32_t hresult_from_last_error(std::uint32_t code) {
  const auto as_signed = static_cast<std::int32_t>(code);
  if (as_signed <= 0) return as_signed;
  // Only the low 16 bits survive: 5 (access denied) becomes 0x80070005, which reads as
  // -2147024891. A code with the top bit set is already negative and was returned unchanged above.
  return static_cast<std::int32_t>((code & 0xFFFFu) | 0x80070000u);
}

}  // namespace velquist_lib::region_translation
