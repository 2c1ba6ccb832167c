#pragma once

#include <cstdint>
#include <string_view>

#include "src/platform/desktop_types.h"
#include "src/platform/windowing.h"
#include "src/shell/window_event.h"

namespace shell {
class App;
}  // namespace shell

// The compatibility chrome kept right while a window lives: its frame
// refreshed on size and DPI messages, style changes from outside filtered
// through the catalogue's styles, and Windows 10's rounded region following
// maximise, restore and DPI. Called by the window procedure before the
// message goes on; nothing is consumed.
namespace velquist_lib::commands::window {

// WM_STYLECHANGING's record (STYLESTRUCT).
struct StyleChange {
  std::uint32_t style_old = 0;
  std::uint32_t style_new = 0;
};

void keep_window_chrome_on_message(shell::App& app, std::string_view label, platform::Hwnd hwnd,
                                   std::uint32_t message, platform::WParam wparam,
                                   platform::LParam lparam);

// The listener the compatibility chrome hangs on its windows: resize and
// scale-factor changes (told as resizes) of a window with compatibility
// chrome refresh its frame.
void refresh_chrome_on_window_event(shell::App& app, const shell::WindowEvent& event);

}  // namespace velquist_lib::commands::window
