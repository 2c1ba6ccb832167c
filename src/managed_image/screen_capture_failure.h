#pragma once

#include <optional>
#include <string>
#include <string_view>

// Why a screen capture failed, and the message the capture paths report.
namespace velquist_lib::commands::managed_image {

enum class ScreenCaptureFailureReason {
  not_granted,
  provider_unavailable,
  protected_content,
  no_frame,
  timed_out,
  provider_failed,
  invalid_rectangle,
};

// "not_granted", "provider_unavailable", ...: the JSON names.
std::string_view screen_capture_failure_reason_text(ScreenCaptureFailureReason reason);

// A detail that is not blank after trimming is the message, unchanged;
// otherwise the reason's own message, or none for not_granted and
// provider_unavailable, whose callers say it themselves.
std::optional<std::string> describe_screen_capture_failure(ScreenCaptureFailureReason reason,
                                                           std::optional<std::string_view> detail);

}  // namespace velquist_lib::commands::managed_image
