#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/json.h"

// The one error record of region translation: the frame capture, the
// overlay's update and shutdown and the overlay thread fail with it.
namespace velquist_lib::region_translation {

inline constexpr std::string_view region_translation_log_target =
    "velquist_lib::commands::region_translation";

enum class RegionTranslationErrorKind : std::uint8_t {
  unsupported_platform,
  capture_exclusion_unavailable,
  capture_exclusion_failed,
  invalid_region,
  protected_content,
  no_frame,
  capture_failed,
  overlay_failed,
  release_failed,
};

// "unsupported-platform", ...: the JSON code.
std::string_view error_kind_code(RegionTranslationErrorKind kind);
// "UnsupportedPlatform", ...: the name log lines write.
std::string_view error_kind_log_name(RegionTranslationErrorKind kind);

struct RegionTranslationError {
  RegionTranslationErrorKind kind = RegionTranslationErrorKind::capture_failed;
  std::string stage;  // kebab-case: "validate-region", "capture", ...
  std::string diagnostic;
  std::optional<std::int32_t> native_error_code;
  friend bool operator==(const RegionTranslationError&, const RegionTranslationError&) = default;
};

// {diagnostic, kind, nativeErrorCode, stage}: the keys in alphabetical order,
// the code null when absent.
core::Json to_json(const RegionTranslationError& error);

// "Some(-2147024891)" or "None", as the log lines write a code.
std::string native_code_log_text(std::optional<std::int32_t> code);

// The HRESULT of a thread's last error: the code itself when it reads as 0 or
// negative, else (code & 0xFFFF) | 0x80070000 as a signed number.
std::int32_t hresult_from_last_error(std::uint32_t code);

}  // namespace velquist_lib::region_translation
