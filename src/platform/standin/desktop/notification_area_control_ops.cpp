// The notification area's rows of the control table: tray.list, tray.click
// and tray.restart (Explorer ends and comes back).
#include "src/platform/standin/desktop/control_ops.h"
#include "src/platform/standin/desktop/notification_area_model.h"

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
      if (icon.hwnd.value == hwnd && (uid < 0 || icon.uid == static_cast<std::uint32_t>(uid))) return icon;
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
  if (icons.size() != 1) return core::fail("name the icon by \"hwnd\" or \"tooltip\": the area holds " +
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
  notification_area_model(desktop).restart_taskbar();
  return core::Json::object();
}

}  // namespace

void register_notification_area_control_ops(ControlOpTable& table) {
  table.add("tray.list", tray_list);
  table.add("tray.click", tray_click);
  table.add("tray.restart", tray_restart);
}

}  // namespace platform::standin
