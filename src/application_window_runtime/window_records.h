#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/json.h"

// Two fixed records the renderer reads: the error value of the desktop
// cursor commands, and the default window sizes.
namespace velquist_lib::application_window_runtime {

enum class DesktopCapabilityErrorCode : std::uint8_t {
  capability_unavailable,
  desktop_context_unavailable,
  forbidden_caller,
};

enum class DesktopCapabilityErrorReason : std::uint8_t {
  platform_adapter_unavailable,
  caller_not_allowed,
  desktop_context_observation_failed,
  permission_not_granted,
  permission_observation_unavailable,
  accessibility_not_granted,
  global_event_monitor_create_failed,
  event_queue_transition_overflow,
  unsupported_platform,
};

std::string_view desktop_capability_error_code_text(DesktopCapabilityErrorCode code);
std::string_view desktop_capability_error_reason_text(DesktopCapabilityErrorReason reason);

struct DesktopCapabilityError {
  DesktopCapabilityErrorCode code = DesktopCapabilityErrorCode::capability_unavailable;
  DesktopCapabilityErrorReason reason = DesktopCapabilityErrorReason::platform_adapter_unavailable;
  std::optional<std::string> native_cause;  // the key is left out when none
};

// {"code", "reason"[, "nativeCause"]}
void to_json(core::Json& json, const DesktopCapabilityError& error);

struct WindowDefaultSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

void to_json(core::Json& json, const WindowDefaultSize& size);

// {"main":{"width":1024,"height":800},"translation":{"width":400,"height":600}}
core::Json window_defaults();

}  // namespace velquist_lib::application_window_runtime
