// The notification area's rows of the control table: tray.list, tray.click
// and tray.restart (Explorer ends and comes back); and the notification
// centre's: toasts.list, toasts.setting.
#include <algorithm>
#include <array>
#include <utility>

#include "src/platform/standin/desktop/control_ops.h"
#include "src/platform/standin/desktop/notification_area_model.h"
#include "src/platform/standin/desktop/toast_model.h"

namespace platform::standin {

namespace {

core::Result<core::Json> tray_list(Desktop& desktop, const core::Json&) {
  core::Json icons = core::Json::array();
  for (const auto& icon : notification_area_model(desktop).icons()) icons.push_back(to_json(icon));
  return core::Json{{"icons", std::move(icons)}};
}

// The icon named by "hwnd" and "uid", or by "tooltip", or the only one.
core::Result<NotifyIconRecord> icon_argument(Desktop& desktop, const core::Json& request) {
  const auto icons = notification_area_model(desktop).icons();
  if (request.contains("hwnd")) {
    const auto hwnd = static_cast<std::uintptr_t>(TRY(integer_argument(request, "hwnd")));
    const auto uid = request.contains("uid") ? TRY(integer_argument(request, "uid")) : -1;
    for (const auto& icon : icons) {
      if (icon.hwnd.value == hwnd && (uid < 0 || icon.uid == static_cast<std::uint32_t>(uid)))
        return icon;
    }
    return core::fail("no notification-area icon of that window");
  }
  if (request.contains("tooltip")) {
    const std::string tooltip = TRY(string_argument(request, "tooltip"));
    for (const auto& icon : icons) {
      if (icon.tooltip == tooltip) return icon;
    }
    return core::fail("no notification-area icon with the tooltip \"" + tooltip + "\"");
  }
  if (icons.size() != 1)
    return core::fail("name the icon by \"hwnd\" or \"tooltip\": the area holds " +
                      std::to_string(icons.size()));
  return icons.front();
}

core::Result<core::Json> tray_click(Desktop& desktop, const core::Json& request) {
  const NotifyIconRecord icon = TRY(icon_argument(desktop, request));
  std::string button = "left";
  if (request.contains("button")) button = TRY(string_argument(request, "button"));
  std::string action = "click";
  if (request.contains("action")) action = TRY(string_argument(request, "action"));
  TRY(notification_area_model(desktop).click(icon.hwnd, icon.uid, button, action));
  return to_json(icon);
}

core::Result<core::Json> tray_restart(Desktop& desktop, const core::Json&) {
  // Explorer's desktop window goes and comes back with it, under a new handle.
  if (const auto shell = desktop.window_info(desktop.shell_window())) {
    desktop.end_process(shell->process_id);
    TRY(desktop.start_shell());
  }
  notification_area_model(desktop).restart_taskbar();
  return core::Json::object();
}

core::Result<core::Json> toasts_list(Desktop& desktop, const core::Json&) {
  core::Json toasts = core::Json::array();
  for (const auto& toast : toast_model(desktop).shown()) toasts.push_back(to_json(toast));
  return core::Json{{"toasts", std::move(toasts)}};
}

constexpr std::array<std::pair<ToastSetting, std::string_view>, 5> toast_setting_texts{{
    {ToastSetting::enabled, "enabled"},
    {ToastSetting::disabled_for_application, "disabled_for_application"},
    {ToastSetting::disabled_for_user, "disabled_for_user"},
    {ToastSetting::disabled_by_group_policy, "disabled_by_group_policy"},
    {ToastSetting::disabled_by_manifest, "disabled_by_manifest"},
}};

// Sets the user's notification setting when "setting" is given; answers it.
core::Result<core::Json> toasts_setting(Desktop& desktop, const core::Json& request) {
  if (request.contains("setting")) {
    const std::string wanted = TRY(string_argument(request, "setting"));
    const auto* found = std::find_if(toast_setting_texts.begin(), toast_setting_texts.end(),
                                     [&](const auto& entry) { return entry.second == wanted; });
    if (found == toast_setting_texts.end())
      return core::fail("unknown notification setting \"" + wanted + "\"");
    toast_model(desktop).set_setting(found->first);
  }
  const ToastSetting now = toast_model(desktop).setting();
  for (const auto& [value, text] : toast_setting_texts) {
    if (value == now) return core::Json{{"setting", text}};
  }
  return core::Json{{"setting", "unknown"}};
}

}  // namespace

void register_notification_area_control_ops(ControlOpTable& table) {
  table.add("tray.list", tray_list);
  table.add("tray.click", tray_click);
  table.add("tray.restart", tray_restart);
  table.add("toasts.list", toasts_list);
  table.add("toasts.setting", toasts_setting);
}

}  // namespace platform::standin
