#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/notify_icon/notify_icon.h"
#include "src/shell/service.h"

namespace shell {
class App;
}  // namespace shell

// The program's one tray icon, "main-tray", with its stable identity, and the
// "system-tray" service that makes the click delivery ready at start.
namespace velquist_lib::commands::system_tray {

inline constexpr std::string_view main_tray_id = "main-tray";
// The icon's GUID {4DDB3747-172D-442F-9C97-D11D1D50E74B}.
inline constexpr notify_icon::GuidValue main_tray_guid{0x4DDB3747172D442Full,
                                                       0x9C97D11D1D50E74Bull};
inline constexpr std::string_view main_tray_tooltip = "Vel Quist";
inline constexpr std::uint32_t main_tray_icon_size_px = 64;

// Owns the icon; dropped on the main thread with the app's states.
struct MainTrayState {
  std::unique_ptr<notify_icon::NotifyIcon> icon;
};

// Registers the click delivery (unless there is one) and says the icon comes later.
shell::Service system_tray_service();

// The tray step of the product runtime's activation: none when
// app.disableTray is true (a failed read keeps the tray), else the icon with
// its identity, image and tooltip and the click handler. Main thread.
// disable_tray: the setting's value (none when absent) or the read's error.
core::Status activate_main_tray(shell::App& app, const std::vector<std::uint8_t>& icon_rgba,
                                const core::Result<std::optional<bool>>& disable_tray);

}  // namespace velquist_lib::commands::system_tray
