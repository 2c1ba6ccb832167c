#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

#include "src/core/result.h"
#include "src/notify_icon/notify_icon.h"
#include "src/system_tray/tray_activation.h"

namespace shell {
class App;
}  // namespace shell

// What a click on the main tray icon does: the left button's release asks
// for the main window, the right button's for the capsule's tray popup. The
// request goes to the capsule renderer while its listener is ready; a
// main-window request that cannot go there opens the window natively.
namespace velquist_lib::commands::system_tray {

// The icon's event handler. Main thread; never blocks on the renderer.
void handle_tray_click(shell::App& app, const notify_icon::NotifyIconEvent& event);

// "desktop context is unavailable: DesktopContextObservationFailed; cause=..."
// when no monitor answers for the point.
core::Result<TrayPopupGeometry> observe_popup_geometry(std::int32_t x, std::int32_t y);

// Truncated toward zero and clamped to i32; NaN is 0.
std::int32_t tray_coordinate(double value);

core::Status emit_tray_activation(shell::App& app, const TrayActivation& activation);

// The tray's own way to the main window: the router's open-main road; on
// failure the user is told with a notification. Blocks; task threads only.
core::Status open_main_window_from_tray(shell::App& app, std::stop_token stop = {});

}  // namespace velquist_lib::commands::system_tray
