#include "src/system_tray/tray_popup_failure_notice.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "src/diagnostic_logging/native_ipc_timing.h"
#include "src/platform/hresult_error_text.h"
#include "src/platform/toast_notifications.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/selection_capture/selection_text.h"

namespace velquist_lib::commands::system_tray {

namespace {

constexpr std::string_view extension_id_prefix = "extension-";
constexpr std::size_t max_extension_id_tail = 64;
constexpr std::string_view toast_title = "Velquist";

constexpr std::array<std::pair<platform::ToastSetting, std::string_view>, 4> disabled_setting_names{
    {
        {platform::ToastSetting::disabled_for_application, "disabled_for_application"},
        {platform::ToastSetting::disabled_for_user, "disabled_for_user"},
        {platform::ToastSetting::disabled_by_group_policy, "disabled_by_group_policy"},
        {platform::ToastSetting::disabled_by_manifest, "disabled_by_manifest"},
    }};

std::string_view permission_name(platform::ToastSetting setting) {
  for (const auto& [value, name] : disabled_setting_names) {
    if (value == setting) return name;
  }
  return "unknown";
}

bool extension_id_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

bool is_extension_diagnostic_id(std::string_view text) {
  if (!text.starts_with(extension_id_prefix)) return false;
  const std::string_view tail = text.substr(extension_id_prefix.size());
  return !tail.empty() && tail.size() <= max_extension_id_tail &&
         std::all_of(tail.begin(), tail.end(), extension_id_byte);
}

core::Status notify_tray_popup_open_failure(std::string_view caller_label, std::string_view app_id,
                                            std::string_view body, std::string_view diagnostic_id) {
  if (caller_label != "capsule")
    return core::fail(std::string("tray_popup_notification_caller_not_allowed"));
  const std::string trimmed_body = selection_capture::trim_unicode_whitespace(body);
  if (trimmed_body.empty() || trimmed_body.size() > max_popup_failure_body_bytes) {
    return core::fail(std::string("tray_popup_notification_body_invalid"));
  }
  const std::string trimmed_id = selection_capture::trim_unicode_whitespace(diagnostic_id);
  if (!diagnostic_logging::is_diagnostic_operation_id(trimmed_id) &&
      !is_extension_diagnostic_id(trimmed_id)) {
    return core::fail(std::string("tray_popup_notification_diagnostic_id_invalid"));
  }
  auto setting = platform::read_toast_setting(app_id);
  if (!setting) {
    const std::string step = setting.error().step == platform::ToastSettingStep::create_notifier
                                 ? "create toast notifier: "
                                 : "read toast notification setting: ";
    return core::fail("tray_popup_notification_permission_check_failed: " + step +
                      platform::hresult_error_text(setting.error().code));
  }
  if (*setting != platform::ToastSetting::enabled) {
    runtime_logging::log_semantic_event_for_target(
        runtime_logging::SemanticLogKind::step, "velquist_lib::plugins::system_tray",
        "[tray] popup-open notification skipped diagnosticId=" + trimmed_id +
            " permission=" + std::string(permission_name(*setting)));
    return {};
  }
  if (auto shown =
          platform::show_toast(app_id, platform::ToastText{std::string(toast_title), trimmed_body});
      !shown) {
    return core::fail("tray_popup_notification_failed: windows notification send failed: " +
                      platform::hresult_error_text(shown.error()));
  }
  return {};
}

}  // namespace velquist_lib::commands::system_tray
