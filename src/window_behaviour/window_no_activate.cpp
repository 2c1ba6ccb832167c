#include "src/window_behaviour/window_no_activate.h"

#include <fmt/format.h>

#include "src/application_window_runtime/capsule_focus_boundary.h"
#include "src/platform/windowing.h"
#include "src/shell/app.h"
#include "src/window_behaviour/window_handle.h"

namespace velquist_lib::commands::window {

core::Status apply_window_no_activate_style(shell::App& app, std::string_view label) {
  const platform::Hwnd hwnd = TRY(window_handle(app, label));
  auto current = platform::get_window_long_ptr(hwnd, platform::gwl::exstyle);
  if (!current)
    return core::fail(
        fmt::format("GetWindowLongW failed with Win32 error {}", current.error().code));
  const auto style = static_cast<std::uint32_t>(*current);
  if ((style & platform::ws_ex::noactivate) == 0) {
    auto written = platform::set_window_long_ptr(
        hwnd, platform::gwl::exstyle,
        static_cast<std::intptr_t>(style | platform::ws_ex::noactivate));
    if (!written)
      return core::fail(
          fmt::format("SetWindowLongW failed with Win32 error {}", written.error().code));
    auto read_back = platform::get_window_long_ptr(hwnd, platform::gwl::exstyle);
    if (!read_back)
      return core::fail(
          fmt::format("GetWindowLongW failed with Win32 error {}", read_back.error().code));
    if ((static_cast<std::uint32_t>(*read_back) & platform::ws_ex::noactivate) == 0) {
      return core::fail(std::string("WS_EX_NOACTIVATE was not applied to the window"));
    }
  }
  if (label != "capsule") return {};
  auto& boundary = app.state<application_window_runtime::CapsuleFocusBoundary>();
  boundary.set_keyboard_activation_allowed(false);
  return boundary.install(hwnd);
}

}  // namespace velquist_lib::commands::window
