#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "src/platform/desktop_types.h"

// Desktop notifications in the system's shape: a toast notifier made for an
// application id (ToastNotificationManager.CreateToastNotifierWithId), its
// Setting, and a toast of the generic template's two text lines. Windows:
// WinRT; the stand-in: the desktop model's list of shown toasts.
namespace platform {

// ToastNotifier.Setting's values.
enum class ToastSetting : std::int32_t {
  enabled = 0,
  disabled_for_application = 1,
  disabled_for_user = 2,
  disabled_by_group_policy = 3,
  disabled_by_manifest = 4,
};

struct ToastText {
  std::string title;  // UTF-8, the first text line
  std::string body;   // UTF-8, the second
};

// Which step of reading the setting failed, and its code.
enum class ToastSettingStep : std::uint8_t { create_notifier, read_setting };
struct ToastSettingFailure {
  ToastSettingStep step = ToastSettingStep::create_notifier;
  HResult code = 0;
};

// The Setting of a notifier made for app_id.
core::Result<ToastSetting, ToastSettingFailure> read_toast_setting(std::string_view app_id);

// Shows one toast under app_id, every other attribute left as the system's.
HResultResult<void> show_toast(std::string_view app_id, const ToastText& text);

}  // namespace platform
