#pragma once

#include <cstdint>
#include <string>

#include "src/core/result.h"
#include "src/platform/desktop_types.h"

// The notification-area icon layer's errors, and the 128-bit values that
// become an icon's stable GUID.
namespace velquist_lib::notify_icon {

struct GuidValue {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  auto operator<=>(const GuidValue&) const = default;
};

// "0x" and the lower-case hexadecimal digits without leading zeros.
std::string guid_value_hex(GuidValue value);

enum class NotifyIconErrorKind { os_error, not_main_thread, windows_tray_guid_conflict };

struct NotifyIconError {
  NotifyIconErrorKind kind = NotifyIconErrorKind::os_error;
  std::string os_text{};  // os_error: the system error's text
  std::string configured_id{};
  GuidValue configured_guid{};
  std::string requested_id{};
  GuidValue requested_guid{};
};

std::string to_text(const NotifyIconError& error);

// A system error as the layer reports it: "Invalid window handle. (os error
// 1400)", the system's description and the code.
std::string system_error_text(platform::Win32Error error);
NotifyIconError os_error(platform::Win32Error error);

template <class T>
using NotifyIconResult = core::Result<T, NotifyIconError>;

}  // namespace velquist_lib::notify_icon
