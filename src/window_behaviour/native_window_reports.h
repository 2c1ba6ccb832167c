#pragma once

#include <cstdint>
#include <string_view>

#include "src/platform/desktop_types.h"
#include "src/platform/windowing.h"

namespace shell {
class App;
}  // namespace shell

// What the window procedure tells the rest of the program about changes the
// window system made by itself: the frame and state after a move, a resize,
// a minimise, maximise or restore (the shell's window then matches and its
// listeners, the window-state saves among them, hear of it), a DPI change,
// an activation or deactivation, a change of the system's colour settings,
// and every activation change of the translation panel, which its blur-hide
// decision reads. Nothing is consumed.
namespace velquist_lib::commands::window {

void report_native_window_message(shell::App& app, std::string_view label, platform::Hwnd hwnd,
                                  std::uint32_t message, platform::WParam wparam,
                                  platform::LParam lparam);

}  // namespace velquist_lib::commands::window
