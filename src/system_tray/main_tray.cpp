#include "src/system_tray/main_tray.h"

#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"
#include "src/system_tray/tray_activation.h"
#include "src/system_tray/tray_click.h"

namespace velquist_lib::commands::system_tray {

namespace {

namespace rl = velquist_lib::runtime_logging;

}  // namespace

shell::Service system_tray_service() {
  shell::Service service("system-tray");
  service.setup([](shell::App& app) -> core::Status {
    if (app.try_state<TrayActivationDelivery>() == nullptr) app.manage<TrayActivationDelivery>();
    log_tray_line(rl::SemanticLogKind::lifecycle,
                  "[tray] creation deferred until Windows product runtime activation");
    return {};
  });
  return service;
}

core::Status activate_main_tray(shell::App& app, const std::vector<std::uint8_t>& icon_rgba,
                                const core::Result<std::optional<bool>>& disable_tray) {
  if (auto* existing = app.try_state<MainTrayState>(); existing != nullptr && existing->icon)
    return {};
  if (!disable_tray) {
    log_tray_line(rl::SemanticLogKind::degraded,
                  "[tray] " + disable_tray.error() + "; keeping tray available");
  } else if (disable_tray->value_or(false)) {
    log_tray_line(rl::SemanticLogKind::lifecycle, "[tray] disabled by app.disableTray setting");
    return {};
  }
  if (auto configured =
          notify_icon::configure_windows_tray_identity(std::string(main_tray_id), main_tray_guid);
      !configured) {
    return core::fail("configure stable Windows tray identity for 'main-tray': " +
                      to_text(configured.error()));
  }
  auto image = notify_icon::create_notify_icon_image(icon_rgba, main_tray_icon_size_px,
                                                     main_tray_icon_size_px);
  if (!image) return core::fail("create main tray: " + notify_icon::to_text(image.error()));
  notify_icon::NotifyIconAttributes attributes;
  attributes.id = std::string(main_tray_id);
  attributes.icon = *image;
  attributes.tooltip = std::string(main_tray_tooltip);
  attributes.guid = main_tray_guid;
  // The icon lives in the app's states, so the app outlives every click.
  auto icon = notify_icon::NotifyIcon::create(
      std::move(attributes),
      [&app](const notify_icon::NotifyIconEvent& event) { handle_tray_click(app, event); });
  if (!icon) return core::fail("create main tray: " + to_text(icon.error()));
  if (auto* existing = app.try_state<MainTrayState>()) {
    existing->icon = std::move(*icon);
  } else {
    app.manage<MainTrayState>().icon = std::move(*icon);
  }
  return {};
}

}  // namespace velquist_lib::commands::system_tray
